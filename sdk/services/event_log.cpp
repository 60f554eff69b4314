/*
 * Turns each call or callback into a JSON entry, keeps it in memory by service and, when there is
 * a directory, appends it to that service's file. Call and Callback differ only in the key that
 * holds the name; both go through Write, which opens a file on its service's first entry. One
 * mutex guards the entries and the files, so threads can write at the same time without mixing
 * lines.
 */
#include "sdk/services/event_log.h"

#include <chrono>
#include <cmath>

#include "engine/files/file_util.h"
#include "engine/log.h"

namespace sdk {
namespace {

// A steady clock does not jump when the system time is changed; only differences between two
// readings mean anything.
double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

EventLog::EventLog(std::string dir) : m_dir(std::move(dir)), m_start(SteadySeconds()) {
    if (!m_dir.empty()) {
        if (engine::Status status = engine::CreateDirectories(m_dir); !status) {
            engine::Log::Error("Failed to open the service event logs in '{}': {}", m_dir,
                               status.error());
            // An empty directory means memory only, so a log whose directory can't be made still
            // answers Entries.
            m_dir.clear();
        }
    }
}

EventLog::~EventLog() {
    for (auto& [service, file] : m_files) {
        // A null here marks a file that failed to open.
        if (file != nullptr) {
            std::fclose(file);
        }
    }
}

void EventLog::Call(std::string_view service, std::string_view call, EventArgs args) {
    Write(service, "call", call, std::move(args));
}

void EventLog::Callback(std::string_view service, std::string_view callback, EventArgs args) {
    Write(service, "callback", callback, std::move(args));
}

std::string EventLog::PathOf(std::string_view service) const {
    return m_dir.empty() ? std::string() : engine::JoinPath(m_dir, std::string(service) + ".jsonl");
}

void EventLog::Write(std::string_view service, std::string_view kind, std::string_view name,
                     EventArgs args) {
    // The entry is built and timed before the lock, so two threads can store entries in the
    // opposite order to their times.
    EventArgs entry = EventArgs::object();
    // Milliseconds are enough to order what people read; the line order is the true one.
    entry["time"] = std::round((SteadySeconds() - m_start) * 1000.0) / 1000.0;
    entry[std::string(kind)] = name;
    entry["args"] = std::move(args);
    // By default dump throws on invalid UTF-8; this mode writes a replacement character instead.
    // It runs before the entry is moved into memory, which keeps the original text.
    std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    std::lock_guard lock(m_mutex);
    auto entries = m_entries.find(service);
    if (entries == m_entries.end()) {
        entries = m_entries.emplace(std::string(service), std::vector<EventArgs>()).first;
    }
    entries->second.push_back(std::move(entry));
    if (m_dir.empty()) {
        return;
    }
    auto file = m_files.find(service);
    if (file == m_files.end()) {
        std::string path = PathOf(service);
        std::FILE* opened = std::fopen(path.c_str(), "w");
        if (opened == nullptr) {
            engine::Log::Error("Failed to open the service event log '{}'", path);
        }
        // A failed open is stored as null too, so the error is logged once and later entries of
        // that service stay in memory only.
        file = m_files.emplace(std::string(service), opened).first;
    }
    if (file->second != nullptr) {
        std::fputs(line.c_str(), file->second);
        std::fputc('\n', file->second);
        std::fflush(file->second);
    }
}

std::vector<EventArgs> EventLog::Entries(std::string_view service) const {
    std::lock_guard lock(m_mutex);
    auto entries = m_entries.find(service);
    return entries == m_entries.end() ? std::vector<EventArgs>() : entries->second;
}

} // namespace sdk
