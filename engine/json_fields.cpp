/*
 * Reads typed values out of a parsed JSON tree and turns a mismatch into a failed Status.
 * ParseObject makes the tree; a JsonFields is then a view over one object in it, holding a pointer
 * and not a copy, and Objects makes further views for nested elements. The typed readers look a
 * field up with Find and check its kind before converting it. Kind faults run from WrongKind
 * through Fault, which adds the path, to Failure, which adds the document. The readers with a
 * fallback use it just for an absent field.
 */
#include "engine/json_fields.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace engine {

// The library would dump a NaN or an infinity as null and lose the value, so these become strings
// that FloatOfJson understands.
nlohmann::json FloatJson(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    return value;
}

std::optional<double> FloatOfJson(const nlohmann::json& value) {
    if (value.is_number()) {
        return value.get<double>();
    }
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        if (text == "NaN") {
            return std::numeric_limits<double>::quiet_NaN();
        }
        // The match is exact and case-sensitive, so "inf" or "+Infinity" ends as nullopt. The
        // first character alone then tells the sign.
        if (text == "Infinity" || text == "-Infinity") {
            return text[0] == '-' ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity();
        }
    }
    return std::nullopt;
}

namespace {

using nlohmann::json;

// JSON has one kind of number; whether it is whole is the reader's business.
std::string_view KindOf(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "a boolean";
    case json::value_t::string:
        return "a string";
    case json::value_t::array:
        return "an array";
    case json::value_t::object:
        return "an object";
    // Signed, unsigned and floating-point numbers are separate types in the library and all land
    // here.
    default:
        return "a number";
    }
}

// The reason framed by the document it is about, or alone when there is no document name.
Status Failure(const std::string& document, std::string reason) {
    // With a document the reason becomes a sentence with a full stop; without one it stays a bare
    // fragment for the caller to frame.
    if (document.empty()) {
        return Status::Failure(std::move(reason));
    }
    return Status::Failure(fmt::format("Failed to read '{}': {}.", document, reason));
}

} // namespace

JsonFields::JsonFields(const json& object, std::string document, std::string path)
    : m_object(&object), m_document(std::move(document)), m_path(std::move(path)) {}

Result<json> JsonFields::ParseObject(std::string_view text, const std::string& document) {
    // The last argument turns exceptions off: bad text gives a discarded value instead of a throw.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        // Parsed again with exceptions for the place of the fault.
        try {
            json ignored = json::parse(text);
            (void)ignored;
        } catch (const json::exception& error) {
            // A parse error, or a number too large for a double (out_of_range).
            std::string_view what = error.what();
            // The library's messages start with a tag such as "[json.exception.parse_error.101] ".
            // Cutting two characters past the position of "] " leaves the readable part.
            if (size_t id = what.find("] "); what.starts_with("[json.") && id != what.npos) {
                what.remove_prefix(id + 2);
            }
            return Failure(document, fmt::format("not valid JSON ({})", what));
        }
        return Failure(document, "not valid JSON");
    }
    if (!parsed.is_object()) {
        return Failure(document, fmt::format("it is {}, expected an object", KindOf(parsed)));
    }
    return parsed;
}

bool JsonFields::Has(std::string_view field) const {
    return Find(field) != nullptr;
}

// Null means absent. A view over something that is not an object has no fields, so its required
// fields report as missing. A found pointer leads into the document's own tree.
const json* JsonFields::Find(std::string_view field) const {
    if (!m_object->is_object()) {
        return nullptr;
    }
    auto it = m_object->find(field);
    return it == m_object->end() ? nullptr : &*it;
}

// In a view with the path "bundles[2]", "name" becomes "bundles[2].name"; with an empty path it
// stays "name".
std::string JsonFields::Name(std::string_view field) const {
    return m_path.empty() ? std::string(field) : m_path + "." + std::string(field);
}

Status JsonFields::Fault(std::string_view field, std::string_view reason) const {
    return Failure(m_document, fmt::format("field '{}' {}", Name(field), reason));
}

// A null pointer stands for an absent field. A JSON null that is present has a value here and is
// reported as "null".
Status JsonFields::WrongKind(std::string_view field, const json* value,
                             std::string_view expected) const {
    return Fault(field, fmt::format("is {}, expected {}",
                                    value != nullptr ? KindOf(*value) : "missing", expected));
}

Result<std::string> JsonFields::String(std::string_view field) const {
    const json* value = Find(field);
    if (value == nullptr || !value->is_string()) {
        return WrongKind(field, value, "a string");
    }
    return value->get<std::string>();
}

Result<int64_t> JsonFields::Integer(std::string_view field) const {
    const json* value = Find(field);
    // A number written with a fraction or an exponent, such as 3.0, is stored as floating point
    // and refused here: "is a number, expected an integer".
    if (value == nullptr || !value->is_number_integer()) {
        return WrongKind(field, value, "an integer");
    }
    // The parser stores non-negative integers as unsigned, so values up to 2^64-1 can arrive.
    // Above 9223372036854775807 the conversion to int64_t would turn them negative.
    if (value->is_number_unsigned() &&
        value->get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())) {
        return Fault(field, "is too large an integer");
    }
    return value->get<int64_t>();
}

Result<double> JsonFields::Number(std::string_view field) const {
    const json* value = Find(field);
    // Whole numbers pass too, so 3 reads as 3.0.
    if (value == nullptr || !value->is_number()) {
        return WrongKind(field, value, "a number");
    }
    return value->get<double>();
}

Result<const json*> JsonFields::Array(std::string_view field) const {
    const json* value = Find(field);
    if (value == nullptr || !value->is_array()) {
        return WrongKind(field, value, "an array");
    }
    return value;
}

Result<const json*> JsonFields::Object(std::string_view field) const {
    const json* value = Find(field);
    if (value == nullptr || !value->is_object()) {
        return WrongKind(field, value, "an object");
    }
    return value;
}

// All or nothing: the first element that is not an object fails the whole read. An empty array
// gives an empty vector.
Result<std::vector<JsonFields>> JsonFields::Objects(std::string_view field) const {
    Result<const json*> array = Array(field);
    if (!array) {
        return array.status();
    }
    std::vector<JsonFields> objects;
    for (size_t i = 0; i < (*array)->size(); ++i) {
        std::string element = fmt::format("{}[{}]", field, i);
        const json& item = (**array)[i];
        if (!item.is_object()) {
            // The element goes in without the path because Fault adds it. The view made below
            // needs the full name, such as "bundles[2].files[0]", as its own path.
            return WrongKind(element, &item, "an object");
        }
        objects.emplace_back(item, m_document, Name(element));
    }
    return objects;
}

// Has is also true for an explicit null, which therefore goes to the strict reader and fails
// instead of taking the fallback.
Result<std::string> JsonFields::String(std::string_view field, std::string fallback) const {
    return Has(field) ? String(field) : Result<std::string>(std::move(fallback));
}

Result<int64_t> JsonFields::Integer(std::string_view field, int64_t fallback) const {
    return Has(field) ? Integer(field) : Result<int64_t>(fallback);
}

Result<double> JsonFields::Number(std::string_view field, double fallback) const {
    return Has(field) ? Number(field) : Result<double>(fallback);
}

Result<bool> JsonFields::Boolean(std::string_view field, bool fallback) const {
    const json* value = Find(field);
    if (value == nullptr) {
        return fallback;
    }
    if (!value->is_boolean()) {
        return WrongKind(field, value, "true or false");
    }
    return value->get<bool>();
}

Result<std::vector<std::string>> JsonFields::Strings(std::string_view field,
                                                     std::vector<std::string> fallback) const {
    if (!Has(field)) {
        return fallback;
    }
    Result<const json*> array = Array(field);
    if (!array) {
        // Array's own message would ask for just "an array", so it is replaced. Find cannot return
        // null here, since Has was true above.
        return Fault(field,
                     fmt::format("is {}, expected an array of strings", KindOf(*Find(field))));
    }
    std::vector<std::string> strings;
    for (size_t i = 0; i < (*array)->size(); ++i) {
        const json& item = (**array)[i];
        if (!item.is_string()) {
            return WrongKind(fmt::format("{}[{}]", field, i), &item, "a string");
        }
        strings.push_back(item.get<std::string>());
    }
    return strings;
}

} // namespace engine
