#pragma once
// Records of a worker-thread job queue. Start-up registers no thread manager, so nothing in the
// host produces them; they are kept for scripts and tools that expect the types.

#include <any>
#include <string>
#include <utility>
#include <vector>

namespace host {

struct NotiData {
    NotiData(std::string name, std::any param)
        : evName(std::move(name)), evParam(std::move(param)) {}
    std::string evName;
    std::any evParam;
};

struct ThreadEvent {
    std::string Key;
    std::vector<std::any> evParams;
};

} // namespace host
