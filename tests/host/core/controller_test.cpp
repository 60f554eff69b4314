/*
 * Tests how messages are dispatched to commands and views: both append a string to one shared
 * record, and the tests compare that record with the expected sequence of calls. The fixture
 * clears the record and the creation count before a test starts, but registrations live on in the
 * controller, so the tests take their commands out again. Most tests send through the controller
 * itself; the last one goes through the facade.
 */
#include <gtest/gtest.h>

#include "host/core/controller.h"
#include "host/core/facade.h"
#include "host/core/noti_const.h"

namespace {

using host::AppFacade;
using host::CommandOf;
using host::Controller;
using host::IMessage;
using host::Message;

// The dispatcher is process-wide: each test uses names of its own and removes them.
struct Record {
    std::vector<std::string> calls;
};
Record g_record;

class RecordingCommand : public host::ControllerCommand {
public:
    // Counts constructions, not calls, so a test can tell a new object per message from one object
    // used again.
    RecordingCommand() { ++s_created; }
    void Execute(const IMessage& message) override {
        // The pointer form of any_cast returns null instead of throwing when the body is empty or
        // holds another type; such a message is recorded as "-".
        auto body = std::any_cast<std::string>(&message.Body());
        g_record.calls.push_back("command " + message.Name() + " " + (body ? *body : "-"));
    }
    static inline int s_created = 0;
};

class RecordingView : public host::IView {
public:
    explicit RecordingView(std::string tag) : m_tag(std::move(tag)) {}
    void OnMessage(const IMessage& message) override {
        g_record.calls.push_back(m_tag + " " + message.Name());
        // Calling an empty std::function throws, so a view without a callback has to skip the
        // call.
        if (onMessage) {
            onMessage();
        }
    }
    std::function<void()> onMessage;

private:
    std::string m_tag;
};

class Dispatcher : public testing::Test {
protected:
    void SetUp() override {
        g_record = {};
        RecordingCommand::s_created = 0;
    }
    host::IController& controller = Controller::Instance();
};

TEST_F(Dispatcher, CommandGetsAFreshObjectPerMessage) {
    controller.RegisterCommand("test.cmd", CommandOf<RecordingCommand>());
    controller.ExecuteCommand(Message("test.cmd", std::string("a")));
    controller.ExecuteCommand(Message("test.cmd"));
    EXPECT_EQ(g_record.calls,
              (std::vector<std::string>{"command test.cmd a", "command test.cmd -"}));
    // Two messages, two constructions: registering the command builds no object.
    EXPECT_EQ(RecordingCommand::s_created, 2);
    controller.RemoveCommand("test.cmd");
    EXPECT_FALSE(controller.HasCommand("test.cmd"));
    controller.ExecuteCommand(Message("test.cmd"));
    EXPECT_EQ(g_record.calls.size(), 2u);
}

TEST_F(Dispatcher, ViewsHearOnlyNamesWithoutACommandInRegistrationOrder) {
    RecordingView first("first"), second("second"), other("other");
    controller.RegisterViewCommand(&first, {"test.a"});
    controller.RegisterViewCommand(&second, {"test.b"});
    controller.RegisterViewCommand(&other, {"test.c"});
    // A second registration appends only the names the view lacks.
    controller.RegisterViewCommand(&second, {"test.a", "test.b"});
    // The view "second" took "test.a" later than "first" did, so it is called after it.
    controller.ExecuteCommand(Message("test.a"));
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"first test.a", "second test.a"}));

    g_record = {};
    // A command takes the name over: both views still hold "test.a", but neither hears it until
    // the command is removed.
    controller.RegisterCommand("test.a", CommandOf<RecordingCommand>());
    controller.ExecuteCommand(Message("test.a"));
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"command test.a -"}));
    controller.RemoveCommand("test.a");

    g_record = {};
    // Only this one name is dropped: "second" still hears "test.b", and once, although it was
    // registered for it twice.
    controller.RemoveViewCommand(&second, {"test.a"});
    controller.ExecuteCommand(Message("test.a"));
    controller.ExecuteCommand(Message("test.b"));
    controller.ExecuteCommand(Message("test.nobody"));
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"first test.a", "second test.b"}));
}

// Commands and views run outside the dispatcher's lock: they may register, remove and send.
TEST_F(Dispatcher, HandlersMayUseTheDispatcherAndRemoveEachOther) {
    auto second = std::make_unique<RecordingView>("second");
    RecordingView first("first");
    first.onMessage = [&] {
        controller.RegisterCommand("test.inner", CommandOf<RecordingCommand>());
        controller.ExecuteCommand(Message("test.inner"));
        // The view dies while "test.outer" is still being sent, before its turn; the dispatcher
        // must not call it from a list taken earlier, hence no "second test.outer" in the record.
        second.reset(); // a destroyed view leaves the dispatcher
    };
    controller.RegisterViewCommand(&first, {"test.outer"});
    controller.RegisterViewCommand(second.get(), {"test.outer"});
    controller.ExecuteCommand(Message("test.outer"));
    EXPECT_EQ(g_record.calls,
              (std::vector<std::string>{"first test.outer", "command test.inner -"}));
    controller.RemoveCommand("test.inner");
    controller.RemoveViewCommand(&first, {"test.outer"});
}

TEST_F(Dispatcher, FacadeRegistersAndRemovesManyNames) {
    auto& facade = AppFacade::Instance();
    facade.RegisterMultiCommand(CommandOf<RecordingCommand>(), {"test.m1", "test.m2"});
    facade.SendMessageCommand("test.m2", std::string("x"));
    EXPECT_EQ(g_record.calls, (std::vector<std::string>{"command test.m2 x"}));
    facade.RemoveMultiCommand({"test.m1", "test.m2"});
    EXPECT_FALSE(facade.HasCommand("test.m1"));
    EXPECT_FALSE(facade.HasCommand("test.m2"));
}

} // namespace
