#pragma once
// Facade messages and the roles that receive them.

#include <any>
#include <string>
#include <utility>

namespace host {

// The body of a message is any value: a SocketMessage, a string, or nothing.
using MessageBody = std::any;

class IMessage {
public:
    virtual ~IMessage() = default;
    virtual const std::string& Name() const = 0;
    virtual const MessageBody& Body() const = 0;
    virtual void SetBody(MessageBody body) = 0;
    virtual const std::string& Type() const = 0;
    virtual void SetType(std::string type) = 0;
    virtual std::string ToString() const = 0;
};

class Message : public IMessage {
public:
    explicit Message(std::string name, MessageBody body = {}, std::string type = {})
        : m_name(std::move(name)), m_type(std::move(type)), m_body(std::move(body)) {}

    const std::string& Name() const override { return m_name; }
    const MessageBody& Body() const override { return m_body; }
    void SetBody(MessageBody body) override { m_body = std::move(body); }
    const std::string& Type() const override { return m_type; }
    void SetType(std::string type) override { m_type = std::move(type); }
    std::string ToString() const override;

private:
    std::string m_name;
    std::string m_type;
    MessageBody m_body;
};

class ICommand {
public:
    virtual ~ICommand() = default;
    virtual void Execute(const IMessage& message) = 0;
};

// Base of the facade's commands: one object per message, dropped after Execute.
class ControllerCommand : public ICommand {
public:
    void Execute(const IMessage&) override {}
};

// Something that observes message names. A view leaves the dispatcher when it is destroyed, so
// the dispatcher never calls into a destroyed view.
class IView {
public:
    virtual ~IView();
    virtual void OnMessage(const IMessage& message) = 0;
};

} // namespace host
