#pragma once
// What the outside services would have been sent, for tests and people to read: one file of JSON
// lines per service ("<dir>/<service>.jsonl"), one line per call a client received or callback
// it delivered:
//
//   {"time":0.412,"call":"LogAppEvent","args":{"logEvent":"level_up","valueToSum":3,...}}
//   {"time":0.431,"callback":"LoginResult","args":{"cancelled":false,...}}
//
// "time" is seconds since the log was opened. A file is started afresh the first time a log
// writes to it. Safe to use from any thread; each line is flushed as it is written.

#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sdk {

using EventArgs = nlohmann::ordered_json;

class EventLog {
public:
    // An empty dir keeps the entries in memory only.
    explicit EventLog(std::string dir);
    ~EventLog();
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    void Call(std::string_view service, std::string_view call,
              EventArgs args = EventArgs::object());
    void Callback(std::string_view service, std::string_view callback,
                  EventArgs args = EventArgs::object());

    // Every entry so far of one service, oldest first.
    std::vector<EventArgs> Entries(std::string_view service) const;
    // "<dir>/<service>.jsonl"; empty without a dir.
    std::string PathOf(std::string_view service) const;

private:
    void Write(std::string_view service, std::string_view kind, std::string_view name,
               EventArgs args);

    std::string m_dir;
    double m_start = 0;
    mutable std::mutex m_mutex;
    std::map<std::string, std::FILE*, std::less<>> m_files;
    std::map<std::string, std::vector<EventArgs>, std::less<>> m_entries;
};

} // namespace sdk
