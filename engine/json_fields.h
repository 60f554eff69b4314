#pragma once
// The fields of a JSON object, read with one wording for every fault: the document, the field,
// the kind found and the kind expected.
//
//   Failed to read 'package.json': field 'version' is a number, expected a string.
//   Failed to read 'pack.json': field 'bundles[2].name' is missing, expected a string.
//
// Made without a document name, the fields give the reason alone ("field 'layer' is a string,
// expected an integer"), for readers whose lines already name the document and the place in it
// (scene files, bundle manifests).
//
// A field of another kind is a fault even where the field may be left out: a value that is not
// what the reader expects is refused, not read as its fallback.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/status.h"

namespace engine {

// JSON has no NaN or infinity: the files that keep floats as they are (settings, scene files)
// write those as the strings "NaN", "Infinity" and "-Infinity" and read them back.
nlohmann::json FloatJson(double value);
// A number, or one of those three strings; nullopt for anything else.
std::optional<double> FloatOfJson(const nlohmann::json& value);

class JsonFields {
public:
    // `object` must outlive the fields; `path` prefixes field names ("bundles[2]").
    explicit JsonFields(const nlohmann::json& object, std::string document = {},
                        std::string path = {});

    // Parses a whole document that must be a JSON object.
    static Result<nlohmann::json> ParseObject(std::string_view text, const std::string& document);

    bool Has(std::string_view field) const;

    // A field that must be there.
    Result<std::string> String(std::string_view field) const;
    Result<int64_t> Integer(std::string_view field) const;
    Result<double> Number(std::string_view field) const;
    // An array or object inside, which lives as long as the document.
    Result<const nlohmann::json*> Array(std::string_view field) const;
    Result<const nlohmann::json*> Object(std::string_view field) const;
    // The elements of an array field that must all be objects, named "field[i]".
    Result<std::vector<JsonFields>> Objects(std::string_view field) const;

    // A field that may be left out, which then reads as `fallback`.
    Result<std::string> String(std::string_view field, std::string fallback) const;
    Result<int64_t> Integer(std::string_view field, int64_t fallback) const;
    Result<double> Number(std::string_view field, double fallback) const;
    Result<bool> Boolean(std::string_view field, bool fallback) const;
    Result<std::vector<std::string>> Strings(std::string_view field,
                                             std::vector<std::string> fallback) const;

    // A fault of a field that the reader finds itself, in the same words ("field 'per' is
    // 'both', expected 'folder' or 'file'").
    Status Fault(std::string_view field, std::string_view reason) const;

    const nlohmann::json& Json() const { return *m_object; }
    // Where these fields are in the document ("bundles[2]"); empty for the document itself.
    const std::string& Path() const { return m_path; }

private:
    const nlohmann::json* Find(std::string_view field) const;
    std::string Name(std::string_view field) const;
    Status WrongKind(std::string_view field, const nlohmann::json* value,
                     std::string_view expected) const;

    const nlohmann::json* m_object;
    std::string m_document;
    std::string m_path;
};

} // namespace engine
