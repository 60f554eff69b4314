/*
 * Turns the JSON text of a services scenario into a ServicesScenario that starts with the defaults
 * and takes over the values the text gives. Parse and Load both end in Read, which hands one child
 * object per service to a function of its own. That function pulls its fields through a Reader,
 * which notes the names asked for, and calls Done last so that a leftover key counts as a fault.
 * Faults travel as a BadScenario exception up to Read, which turns them back into a failed Status;
 * the first one ends the reading, and no half-filled scenario is returned.
 */
#include "sdk/services/scenario.h"

#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "engine/files/file_util.h"
#include "engine/json_fields.h"

namespace sdk {
namespace {

using json = nlohmann::json;

// A fault of the file, in the JSON field reader's words.
struct BadScenario {
    engine::Status status;
};

// One object of the scenario: its fields through the JSON field reader, and every key it holds
// checked against the ones read, since a key no reader asks for is a typo, not a setting.
class Reader {
public:
    // Keeps a reference to the object, not a copy, so the parsed JSON has to outlive the reader.
    // m_fields is declared before m_path and so gets its path before the move empties it.
    Reader(const json& object, const std::string& document, std::string path)
        : m_object(object), m_fields(object, document, path), m_document(document),
          m_path(std::move(path)) {}

    // Unwraps a read value or throws its failure, so callers can read field after field without
    // checking each one. It has to run inside Read's try block.
    template <class T>
    static T Take(engine::Result<T> read) {
        if (!read) {
            throw BadScenario{read.status()};
        }
        return *std::move(read);
    }
    [[noreturn]] void Fail(std::string_view field, std::string_view reason) const {
        throw BadScenario{m_fields.Fault(field, reason)};
    }

    // Null means the key is left out; a key set to JSON null still gives a pointer. Asking is
    // enough to mark the key as known, so a caller that then reads the value by itself still
    // satisfies Done.
    const json* Find(std::string_view field) {
        m_known.emplace(field);
        auto found = m_object.find(field);
        return found == m_object.end() ? nullptr : &*found;
    }
    // The current value of out goes along as the fallback, so a field left out keeps the default
    // set in the struct.
    void String(std::string_view field, std::string& out) {
        m_known.emplace(field);
        out = Take(m_fields.String(field, out));
    }
    void Int(std::string_view field, int& out, int min) {
        m_known.emplace(field);
        int64_t value = Take(m_fields.Integer(field, out));
        // Checked while still 64 bits wide: narrowed first, 4294967297 would turn into 1 and pass.
        if (value < min || value > 1'000'000) {
            Fail(field, fmt::format("is {}, expected an integer from {} to 1000000", value, min));
        }
        out = static_cast<int>(value);
    }
    void Seconds(std::string_view field, double& out) {
        m_known.emplace(field);
        out = Take(m_fields.Number(field, out));
        if (out < 0) {
            Fail(field, "is negative, expected seconds, 0 or more");
        }
    }
    // The object inside; nullopt when the field is left out.
    std::optional<Reader> Child(std::string_view field) {
        if (Find(field) == nullptr) {
            return std::nullopt;
        }
        // The child gets the extended path: 'message' inside 'push.events[0]' reports its faults
        // under 'push.events[0].message'.
        return Reader(*Take(m_fields.Object(field)), m_document, Name(field));
    }
    // A list of entries (an entry written alone stands for a list of one); none empty. readOne
    // gets each entry with the reader that owns it and the entry's field name ("logins[1]").
    template <class T, class ReadOne>
    void List(std::string_view field, std::vector<T>& out, ReadOne readOne) {
        const json* value = Find(field);
        if (value == nullptr) {
            return;
        }
        // Filled apart from out, so the given entries replace the default list instead of being
        // added to it.
        std::vector<T> read;
        if (!value->is_array()) {
            read.push_back(readOne(*value, *this, std::string(field)));
        } else if (value->empty()) {
            // Refused because OutcomeAt falls back on the last entry, which an empty list does not
            // have.
            Fail(field, "is an empty array, expected at least one entry");
        }
        for (size_t i = 0; value->is_array() && i < value->size(); ++i) {
            read.push_back(readOne((*value)[i], *this, fmt::format("{}[{}]", field, i)));
        }
        out = std::move(read);
    }
    Reader Entry(const json& value, std::string_view field) const {
        if (!value.is_object()) {
            Fail(field, "is not an object, expected an object");
        }
        return Reader(value, m_document, Name(field));
    }
    // Has to come after all reads of this object, since a key not asked for by then is reported as
    // unknown. Child objects are not looked into; they need a call on their own reader.
    void Done() const {
        for (const auto& [key, value] : m_object.items()) {
            if (!m_known.contains(key)) {
                Fail(key, "is not a key of the services scenario");
            }
        }
    }
    std::string Name(std::string_view field) const {
        return m_path.empty() ? std::string(field) : fmt::format("{}.{}", m_path, field);
    }

private:
    const json& m_object;
    engine::JsonFields m_fields;
    std::string m_document;
    std::string m_path;
    std::set<std::string, std::less<>> m_known;
};

// Compares the value exactly, case included, with the listed names and builds the wording of the
// fault on the way. For the four login results the list reads 'success', 'cancelled', 'error' or
// 'raw'; for the two outcomes, 'success' or 'failure'.
template <class E, size_t N>
E ReadChoice(const json& value, const Reader& owner, std::string_view field,
             const std::array<std::pair<std::string_view, E>, N>& choices) {
    std::string names;
    for (size_t i = 0; i < N; ++i) {
        if (value.is_string() && value.get<std::string>() == choices[i].first) {
            return choices[i].second;
        }
        names += i == 0 ? "" : i + 1 == N ? " or " : ", ";
        names += fmt::format("'{}'", choices[i].first);
    }
    std::string found = value.is_string() ? fmt::format("'{}'", value.get<std::string>())
                                          : std::string("not a string");
    owner.Fail(field, fmt::format("is {}, expected {}", found, names));
}

constexpr std::array<std::pair<std::string_view, FacebookLogin::Result>, 4> kLoginResults{{
    {"success", FacebookLogin::Result::Success},
    {"cancelled", FacebookLogin::Result::Cancelled},
    {"error", FacebookLogin::Result::Error},
    {"raw", FacebookLogin::Result::Raw},
}};

constexpr std::array<std::pair<std::string_view, bool>, 2> kOutcomes{{
    {"success", true},
    {"failure", false},
}};

bool ReadOutcome(const json& value, Reader& owner, const std::string& field) {
    return ReadChoice(value, owner, field, kOutcomes);
}

void ReadFacebook(Reader fields, FacebookScenario& out) {
    fields.Int("initFrames", out.initFrames, 1);
    fields.Int("resultFrames", out.resultFrames, 1);
    fields.List("logins", out.logins, [](const json& value, Reader& owner, const std::string& at) {
        Reader one = owner.Entry(value, at);
        FacebookLogin login;
        if (const json* result = one.Find("result")) {
            login.result = ReadChoice(*result, one, "result", kLoginResults);
        }
        one.String("userId", login.userId);
        one.String("accessToken", login.accessToken);
        one.String("error", login.error);
        one.String("raw", login.raw);
        one.Done();
        return login;
    });
    // Child is called just to refuse a value that is no object. Its reader is dropped without
    // Done, so the Graph result may hold any keys, and the JSON is then copied whole.
    if (fields.Child("graphResult")) {
        out.graphResult = *fields.Find("graphResult");
    }
    fields.String("graphError", out.graphError);
    fields.Done();
}

PushMessage ReadMessage(Reader fields) {
    PushMessage message;
    fields.String("from", message.from);
    fields.String("link", message.link);
    if (std::optional<Reader> notification = fields.Child("notification")) {
        PushNotification read;
        notification->String("title", read.title);
        notification->String("body", read.body);
        notification->Done();
        message.notification = std::move(read);
    }
    if (std::optional<Reader> data = fields.Child("data")) {
        // The keys are free here, so the loop takes them from the object itself and asks the
        // reader for each one, which makes a value that is no string fail under its own path. Done
        // would find nothing, as every key has been asked for.
        for (const auto& [key, text] : fields.Find("data")->items()) {
            std::string value;
            data->String(key, value);
            message.data.emplace_back(key, std::move(value));
        }
    }
    fields.Done();
    return message;
}

void ReadPush(Reader fields, PushScenario& out) {
    if (const json* status = fields.Find("dependencies")) {
        std::optional<DependencyStatus> parsed =
            status->is_string() ? ParseDependencyStatus(status->get<std::string>()) : std::nullopt;
        if (!parsed) {
            fields.Fail("dependencies", "is not a dependency status (docs/formats.md)");
        }
        out.dependencies = *parsed;
    }
    fields.String("token", out.token);
    if (const json* events = fields.Find("events")) {
        if (!events->is_array()) {
            fields.Fail("events", "is not an array, expected an array of events");
        }
        for (size_t i = 0; i < events->size(); ++i) {
            std::string at = fmt::format("events[{}]", i);
            Reader one = fields.Entry((*events)[i], at);
            PushEvent event;
            one.Seconds("at", event.at);
            // The presence of the key decides, not its content, so an empty token still makes a
            // token event.
            if (one.Find("token") != nullptr) {
                std::string token;
                one.String("token", token);
                event.token = std::move(token);
            }
            if (std::optional<Reader> message = one.Child("message")) {
                event.message = ReadMessage(std::move(*message));
            }
            one.Done();
            // True when both are there or both are missing; an event carries exactly one of the
            // two.
            if (event.token.has_value() == event.message.has_value()) {
                fields.Fail(at, "has to hold either \"token\" or \"message\"");
            }
            // Equal times pass and keep the file's order: 1, 2, 2 is accepted, while 1, 3, 2 fails
            // at events[2].
            if (!out.events.empty() && event.at < out.events.back().at) {
                one.Fail("at",
                         "is earlier than the event before, expected the events in time order");
            }
            out.events.push_back(std::move(event));
        }
    }
    fields.Done();
}

void ReadPlayGames(Reader fields, PlayGamesScenario& out) {
    fields.Int("resultFrames", out.resultFrames, 1);
    fields.List("signIns", out.signIns,
                [](const json& value, Reader& owner, const std::string& at) {
                    Reader one = owner.Entry(value, at);
                    PlayGamesSignIn signIn;
                    if (const json* result = one.Find("result")) {
                        signIn.success = ReadOutcome(*result, one, "result");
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

void ReadDevice(Reader fields, DeviceFacts& out) {
    fields.String("countryZipCode", out.countryZipCode);
    fields.String("localMacAddress", out.localMacAddress);
    fields.String("imei", out.imei);
    fields.String("imsi", out.imsi);
    fields.String("osVersion", out.osVersion);
    fields.String("model", out.model);
    fields.String("screen", out.screen);
    fields.Done();
}

// root lives to the end of the call and so outlasts the readers that refer into it. Text that is
// no JSON object returns before a reader exists.
engine::Result<ServicesScenario> Read(std::string_view text, const std::string& document) {
    engine::Result<json> root = engine::JsonFields::ParseObject(text, document);
    if (!root) {
        return root.status();
    }
    ServicesScenario scenario;
    try {
        Reader fields(*root, document, "");
        if (std::optional<Reader> part = fields.Child("facebook")) {
            ReadFacebook(std::move(*part), scenario.facebook);
        }
        if (std::optional<Reader> part = fields.Child("push")) {
            ReadPush(std::move(*part), scenario.push);
        }
        if (std::optional<Reader> part = fields.Child("playGames")) {
            ReadPlayGames(std::move(*part), scenario.playGames);
        }
        if (std::optional<Reader> part = fields.Child("device")) {
            ReadDevice(std::move(*part), scenario.device);
        }
        // Catches a misspelled section name, which would otherwise leave that service on its
        // defaults unnoticed.
        fields.Done();
    } catch (const BadScenario& bad) {
        return bad.status;
    }
    return scenario;
}

} // namespace

engine::Result<ServicesScenario> ServicesScenario::Parse(std::string_view text) {
    return Read(text, "");
}

// A file that cannot be read gives a message of its own; after that the path serves as the
// document name for the faults Read reports.
engine::Result<ServicesScenario> ServicesScenario::Load(const std::string& path) {
    engine::Result<std::string> text = engine::ReadFileText(path);
    if (!text) {
        return engine::Status::Failure(
            fmt::format("Failed to read the services scenario '{}': {}", path, text.error()));
    }
    return Read(*text, path);
}

} // namespace sdk
