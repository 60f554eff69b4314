#pragma once
// The engine's log: three levels, any number of sinks, safe to call from any thread.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace engine {

enum class LogLevel { Info, Warning, Error };

std::string_view ToString(LogLevel level);

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called under the log's lock, so sinks need no locking of their own for writes.
    virtual void Write(LogLevel level, std::string_view text) = 0;
};

class Log {
public:
    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }

    template <typename... Args>
    static void Info(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Info, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Warning(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Warning, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    static void Error(fmt::format_string<Args...> format, Args&&... args) {
        Write(LogLevel::Error, fmt::format(format, std::forward<Args>(args)...));
    }

    static void Write(LogLevel level, std::string_view text);

    static void AddSink(std::shared_ptr<LogSink> sink);
    static void RemoveSink(const std::shared_ptr<LogSink>& sink);
    // Entries below this level reach no sink. Info by default.
    static void SetMinimumLevel(LogLevel level);
};

// Writes "level: text" lines to stderr. Installed by programs, not by the library.
class StderrLogSink : public LogSink {
public:
    void Write(LogLevel level, std::string_view text) override;
};

// One line per entry: level, a tab, the text. Newlines inside a text are written as "\n" so
// that an entry stays on one line.
class FileLogSink : public LogSink {
public:
    explicit FileLogSink(const std::string& path);
    ~FileLogSink() override;
    FileLogSink(const FileLogSink&) = delete;
    FileLogSink& operator=(const FileLogSink&) = delete;
    bool IsOpen() const { return m_file != nullptr; }
    void Write(LogLevel level, std::string_view text) override;

private:
    std::FILE* m_file = nullptr;
};

// Keeps every entry for tests to read back.
class MemoryLogSink : public LogSink {
public:
    struct Entry {
        LogLevel level;
        std::string text;
    };
    void Write(LogLevel level, std::string_view text) override;

    std::vector<Entry> Entries() const;
    std::vector<std::string> Lines() const;
    bool Contains(std::string_view text) const;            // an entry equal to text
    bool ContainsSubstring(std::string_view needle) const; // an entry containing needle
    size_t Count(std::string_view text) const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
};

// Adds a sink for the lifetime of the scope; handy in tests.
class ScopedLogSink {
public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink) : m_sink(std::move(sink)) {
        Log::AddSink(m_sink);
    }
    ~ScopedLogSink() { Log::RemoveSink(m_sink); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    std::shared_ptr<LogSink> m_sink;
};

} // namespace engine
