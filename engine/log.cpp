/*
 * Passes log entries to a shared list of sinks and implements the sinks for stderr, a file and
 * memory. Log::Write filters by level, then calls the sinks in the order they were added, on the
 * caller's thread and with the state's mutex held. That mutex is not recursive, so a sink's Write
 * must not log, add or remove sinks itself, or it would deadlock.
 */
#include "engine/log.h"

#include <algorithm>
#include <cstdio>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::shared_ptr<LogSink>> sinks;
    LogLevel minimum = LogLevel::Info;
};

LogState& State() {
    // Built on first use, so even a static initializer elsewhere can log; C++ makes this
    // initialization thread-safe.
    static LogState state;
    return state;
}

} // namespace

std::string_view ToString(LogLevel level) {
    switch (level) {
    case LogLevel::Info:
        return "info";
    case LogLevel::Warning:
        return "warning";
    case LogLevel::Error:
        return "error";
    }
    return "info";
}

void Log::Write(LogLevel level, std::string_view text) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // Relies on the levels being declared from least to most severe.
    if (level < state.minimum) {
        return;
    }
    for (const auto& sink : state.sinks) {
        sink->Write(level, text);
    }
}

void Log::AddSink(std::shared_ptr<LogSink> sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.sinks.push_back(std::move(sink));
}

void Log::RemoveSink(const std::shared_ptr<LogSink>& sink) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    // Drops every copy of the pointer, so a sink added twice is gone after one call. Because of
    // the lock, no Log::Write is still using it on return.
    std::erase(state.sinks, sink);
}

void Log::SetMinimumLevel(LogLevel level) {
    LogState& state = State();
    std::lock_guard lock(state.mutex);
    state.minimum = level;
}

void StderrLogSink::Write(LogLevel level, std::string_view text) {
    fmt::print(stderr, "{}: {}\n", ToString(level), text);
}

FileLogSink::FileLogSink(const std::string& path) : m_file(std::fopen(path.c_str(), "a")) {}

FileLogSink::~FileLogSink() {
    if (m_file) {
        std::fclose(m_file);
    }
}

void FileLogSink::Write(LogLevel level, std::string_view text) {
    // If the file could not be opened, entries are dropped silently.
    if (!m_file) {
        return;
    }
    std::string line;
    line.reserve(text.size() + 16);
    line.append(ToString(level)).push_back('\t');
    for (char c : text) {
        if (c == '\n') {
            line.append("\\n");
        } else if (c != '\r') {
            // Carriage returns vanish, so a Windows line end leaves just the escaped newline.
            line.push_back(c);
        }
    }
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), m_file);
    // Flushing per entry hands the line to the system at once, so it outlives a crash of the
    // program.
    std::fflush(m_file);
}

void MemoryLogSink::Write(LogLevel level, std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back({level, std::string(text)});
}

std::vector<MemoryLogSink::Entry> MemoryLogSink::Entries() const {
    // Readers don't hold the log's lock, so this mutex keeps them apart from a Write on another
    // thread.
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<std::string> MemoryLogSink::Lines() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    lines.reserve(m_entries.size());
    for (const auto& entry : m_entries) {
        lines.push_back(entry.text);
    }
    return lines;
}

bool MemoryLogSink::Contains(std::string_view text) const {
    // Count takes the lock; taking it here too would deadlock.
    return Count(text) > 0;
}

bool MemoryLogSink::ContainsSubstring(std::string_view needle) const {
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) {
        return entry.text.find(needle) != std::string::npos;
    });
}

size_t MemoryLogSink::Count(std::string_view text) const {
    std::lock_guard lock(m_mutex);
    return static_cast<size_t>(
        std::count_if(m_entries.begin(), m_entries.end(),
                      [&](const Entry& entry) { return entry.text == text; }));
}

void MemoryLogSink::Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

} // namespace engine
