#include "sdk/services/scenario.h"

#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "engine/files/file_util.h"

namespace sdk {
namespace {

using json = nlohmann::ordered_json;

struct BadScenario {
    std::string where;
    std::string what;
};

// Reads the fields of one JSON object, refusing keys it was not told about.
class Fields {
public:
    Fields(const json& object, std::string where) : m_object(object), m_where(std::move(where)) {
        if (!object.is_object()) {
            throw BadScenario{m_where, "expected an object"};
        }
    }
    Fields(const Fields&) = delete;
    Fields& operator=(const Fields&) = delete;

    // After the last field: a key that no reader asked for is a typo, not a setting.
    void Done() const {
        for (const auto& [key, value] : m_object.items()) {
            if (!m_known.contains(key)) {
                throw BadScenario{Path(key), "unknown key"};
            }
        }
    }

    std::string Path(std::string_view key) const {
        return m_where.empty() ? std::string(key) : fmt::format("{}.{}", m_where, key);
    }
    const json* Find(std::string_view key) {
        m_known.emplace(key);
        auto found = m_object.find(key);
        return found == m_object.end() ? nullptr : &*found;
    }
    void String(std::string_view key, std::string& out) {
        if (const json* value = Find(key)) {
            if (!value->is_string()) {
                throw BadScenario{Path(key), "expected a string"};
            }
            out = value->get<std::string>();
        }
    }
    void Int(std::string_view key, int& out, int min) {
        if (const json* value = Find(key)) {
            if (!value->is_number_integer() || value->get<int64_t>() < min ||
                value->get<int64_t>() > 1'000'000) {
                throw BadScenario{Path(key), fmt::format("expected an integer from {}", min)};
            }
            out = value->get<int>();
        }
    }
    void Seconds(std::string_view key, double& out) {
        if (const json* value = Find(key)) {
            if (!value->is_number() || value->get<double>() < 0) {
                throw BadScenario{Path(key), "expected a number of seconds, 0 or more"};
            }
            out = value->get<double>();
        }
    }
    // A list of entries (a single entry stands for a list of one), none empty.
    template <class T, class ReadOne>
    void List(std::string_view key, std::vector<T>& out, ReadOne readOne) {
        const json* value = Find(key);
        if (value == nullptr) {
            return;
        }
        std::vector<T> read;
        if (value->is_array()) {
            if (value->empty()) {
                throw BadScenario{Path(key), "expected at least one entry"};
            }
            for (size_t i = 0; i < value->size(); ++i) {
                read.push_back(readOne((*value)[i], fmt::format("{}[{}]", Path(key), i)));
            }
        } else {
            read.push_back(readOne(*value, Path(key)));
        }
        out = std::move(read);
    }

private:
    const json& m_object;
    std::string m_where;
    std::set<std::string, std::less<>> m_known;
};

template <class E, size_t N>
E ReadChoice(const json& value, const std::string& where,
             const std::array<std::pair<std::string_view, E>, N>& choices) {
    std::string names;
    for (const auto& [name, choice] : choices) {
        if (value.is_string() && value.get<std::string>() == name) {
            return choice;
        }
        names += names.empty() ? "" : ", ";
        names += name;
    }
    throw BadScenario{where, "expected one of " + names};
}

constexpr std::array<std::pair<std::string_view, FacebookLogin::Result>, 4> kLoginResults{{
    {"success", FacebookLogin::Result::Success},
    {"cancelled", FacebookLogin::Result::Cancelled},
    {"error", FacebookLogin::Result::Error},
    {"raw", FacebookLogin::Result::Raw},
}};

bool ReadOutcome(const json& value, const std::string& where) {
    constexpr std::array<std::pair<std::string_view, bool>, 2> kOutcomes{{
        {"success", true},
        {"failure", false},
    }};
    return ReadChoice(value, where, kOutcomes);
}

void ReadFacebook(const json& value, FacebookScenario& out) {
    Fields fields(value, "facebook");
    fields.Int("initFrames", out.initFrames, 1);
    fields.Int("resultFrames", out.resultFrames, 1);
    fields.List("logins", out.logins, [](const json& entry, const std::string& where) {
        FacebookLogin login;
        Fields one(entry, where);
        if (const json* result = one.Find("result")) {
            login.result = ReadChoice(*result, one.Path("result"), kLoginResults);
        }
        one.String("userId", login.userId);
        one.String("accessToken", login.accessToken);
        one.String("error", login.error);
        one.String("raw", login.raw);
        one.Done();
        return login;
    });
    if (const json* graph = fields.Find("graphResult")) {
        if (!graph->is_object()) {
            throw BadScenario{fields.Path("graphResult"), "expected an object"};
        }
        out.graphResult = *graph;
    }
    fields.String("graphError", out.graphError);
    fields.Done();
}

PushMessage ReadMessage(const json& value, const std::string& where) {
    PushMessage message;
    Fields fields(value, where);
    fields.String("from", message.from);
    fields.String("link", message.link);
    if (const json* notification = fields.Find("notification")) {
        Fields parts(*notification, fields.Path("notification"));
        PushNotification read;
        parts.String("title", read.title);
        parts.String("body", read.body);
        parts.Done();
        message.notification = std::move(read);
    }
    if (const json* data = fields.Find("data")) {
        if (!data->is_object()) {
            throw BadScenario{fields.Path("data"), "expected an object of strings"};
        }
        for (const auto& [key, text] : data->items()) {
            if (!text.is_string()) {
                throw BadScenario{fields.Path("data") + "." + key, "expected a string"};
            }
            message.data.emplace_back(key, text.get<std::string>());
        }
    }
    fields.Done();
    return message;
}

void ReadPush(const json& value, PushScenario& out) {
    Fields fields(value, "push");
    if (const json* status = fields.Find("dependencies")) {
        std::optional<DependencyStatus> parsed =
            status->is_string() ? ParseDependencyStatus(status->get<std::string>()) : std::nullopt;
        if (!parsed) {
            throw BadScenario{fields.Path("dependencies"), "expected a dependency status name"};
        }
        out.dependencies = *parsed;
    }
    fields.String("token", out.token);
    if (const json* events = fields.Find("events")) {
        if (!events->is_array()) {
            throw BadScenario{fields.Path("events"), "expected a list"};
        }
        for (size_t i = 0; i < events->size(); ++i) {
            std::string where = fmt::format("push.events[{}]", i);
            Fields one((*events)[i], where);
            PushEvent event;
            one.Seconds("at", event.at);
            if (const json* token = one.Find("token")) {
                if (!token->is_string()) {
                    throw BadScenario{one.Path("token"), "expected a string"};
                }
                event.token = token->get<std::string>();
            }
            if (const json* message = one.Find("message")) {
                event.message = ReadMessage(*message, one.Path("message"));
            }
            one.Done();
            if (event.token.has_value() == event.message.has_value()) {
                throw BadScenario{where, "expected either \"token\" or \"message\""};
            }
            if (!out.events.empty() && event.at < out.events.back().at) {
                throw BadScenario{one.Path("at"), "expected the events in time order"};
            }
            out.events.push_back(std::move(event));
        }
    }
    fields.Done();
}

void ReadPlayGames(const json& value, PlayGamesScenario& out) {
    Fields fields(value, "playGames");
    fields.Int("resultFrames", out.resultFrames, 1);
    fields.List("signIns", out.signIns, [](const json& entry, const std::string& where) {
        PlayGamesSignIn signIn;
        Fields one(entry, where);
        if (const json* result = one.Find("result")) {
            signIn.success = ReadOutcome(*result, one.Path("result"));
        }
        one.String("userName", signIn.userName);
        one.String("userId", signIn.userId);
        one.String("error", signIn.error);
        one.Done();
        return signIn;
    });
    fields.List("achievements", out.achievements, ReadOutcome);
    fields.List("scores", out.scores, ReadOutcome);
    fields.Done();
}

void ReadDevice(const json& value, DeviceFacts& out) {
    Fields fields(value, "device");
    fields.String("countryZipCode", out.countryZipCode);
    fields.String("localMacAddress", out.localMacAddress);
    fields.String("imei", out.imei);
    fields.String("imsi", out.imsi);
    fields.String("osVersion", out.osVersion);
    fields.String("model", out.model);
    fields.String("screen", out.screen);
    fields.Done();
}

} // namespace

std::optional<ServicesScenario> ServicesScenario::Parse(std::string_view text, std::string* error) {
    json root = json::parse(text, nullptr, false);
    if (root.is_discarded()) {
        *error = "not JSON";
        return std::nullopt;
    }
    ServicesScenario scenario;
    try {
        Fields fields(root, "");
        if (const json* value = fields.Find("facebook")) {
            ReadFacebook(*value, scenario.facebook);
        }
        if (const json* value = fields.Find("push")) {
            ReadPush(*value, scenario.push);
        }
        if (const json* value = fields.Find("playGames")) {
            ReadPlayGames(*value, scenario.playGames);
        }
        if (const json* value = fields.Find("device")) {
            ReadDevice(*value, scenario.device);
        }
        fields.Done();
    } catch (const BadScenario& bad) {
        *error = bad.where.empty() ? bad.what : fmt::format("{}: {}", bad.where, bad.what);
        return std::nullopt;
    }
    return scenario;
}

std::optional<ServicesScenario> ServicesScenario::Load(const std::string& path,
                                                       std::string* error) {
    std::string readError;
    std::optional<std::string> text = engine::ReadFileText(path, &readError);
    if (!text) {
        *error = fmt::format("Failed to read the services scenario '{}': {}", path, readError);
        return std::nullopt;
    }
    std::string parseError;
    std::optional<ServicesScenario> scenario = Parse(*text, &parseError);
    if (!scenario) {
        *error = fmt::format("Failed to read the services scenario '{}': {}", path, parseError);
    }
    return scenario;
}

} // namespace sdk
