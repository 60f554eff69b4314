#include "engine/assets/asset_decoders.h"

#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/game_object.h"
#include "engine/core/scene_file.h"
#include "engine/json_fields.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

using Json = nlohmann::json;

std::optional<std::vector<float>> Numbers(const Json& value, size_t count) {
    if (!value.is_array() || value.size() != count) {
        return std::nullopt;
    }
    std::vector<float> out;
    for (const auto& item : value) {
        if (!item.is_number()) {
            return std::nullopt;
        }
        out.push_back(item.get<float>());
    }
    return out;
}

Object* ResolveField(const Json& value, const TypeInfo& wanted, const AssetResolver& resolve,
                     std::string* error) {
    if (!value.is_object() || !value.contains("asset") || !value["asset"].is_string()) {
        *error = "expects {\"asset\": name}";
        return nullptr;
    }
    return resolve(value["asset"].get<std::string>(), &wanted, error);
}

std::unique_ptr<Object> DecodeSprite(const Json& doc, const AssetResolver& resolve,
                                     std::string* error) {
    auto* texture = static_cast<Texture2D*>(
        ResolveField(doc.value("texture", Json()), Texture2D::StaticType(), resolve, error));
    if (texture == nullptr) {
        *error = "texture: " + *error;
        return nullptr;
    }
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture->texture();
    sprite->rect = {0, 0, static_cast<float>(texture->width()),
                    static_cast<float>(texture->height())};
    if (doc.contains("rect")) {
        auto rect = Numbers(doc["rect"], 4);
        if (!rect) {
            *error = "rect expects [x, y, width, height]";
            return nullptr;
        }
        sprite->rect = {(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    }
    if (doc.contains("border")) {
        auto border = Numbers(doc["border"], 4);
        if (!border) {
            *error = "border expects [left, bottom, right, top]";
            return nullptr;
        }
        sprite->border = {(*border)[0], (*border)[1], (*border)[2], (*border)[3]};
    }
    Result<double> pixelsPerUnit = JsonFields(doc).Number("pixelsPerUnit", 100.0);
    if (!pixelsPerUnit) {
        *error = pixelsPerUnit.error();
        return nullptr;
    }
    sprite->pixelsPerUnit = static_cast<float>(*pixelsPerUnit);
    return std::make_unique<SpriteAsset>(texture, std::move(sprite));
}

std::unique_ptr<Object> DecodeMaterial(const Json& doc, const AssetResolver& resolve,
                                       std::string* error) {
    JsonFields fields(doc);
    Result<std::string> shader = fields.String("shader", "");
    if (!shader) {
        *error = shader.error();
        return nullptr;
    }
    auto material = std::make_unique<Material>(*shader);
    static const Json kNoProperties = Json::object();
    Result<const Json*> properties =
        fields.Has("properties") ? fields.Object("properties") : &kNoProperties;
    if (!properties) {
        *error = properties.error();
        return nullptr;
    }
    for (const auto& [name, value] : (*properties)->items()) {
        if (value.is_number()) {
            material->SetFloat(name, value.get<float>());
        } else if (auto vector = Numbers(value, 4)) {
            material->SetColor(name, {(*vector)[0], (*vector)[1], (*vector)[2], (*vector)[3]});
        } else if (auto* texture = static_cast<Texture2D*>(
                       ResolveField(value, Texture2D::StaticType(), resolve, error))) {
            material->SetTexture(name, texture);
        } else {
            *error = "property '" + name + "': " + *error;
            return nullptr;
        }
    }
    return material;
}

} // namespace

std::unique_ptr<Object> DecodeAsset(std::string_view kind, const std::string& name,
                                    std::vector<uint8_t> bytes, const std::string& where,
                                    const AssetResolver& resolve, std::string* error) {
    std::unique_ptr<Object> asset;
    if (kind == "GameObject") {
        std::vector<std::unique_ptr<GameObject>> roots;
        SceneFileOptions options;
        options.resolveAsset = resolve;
        Status read = ReadSceneFile(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), where,
            roots, options);
        if (!read) {
            *error = read.error();
            return nullptr;
        }
        if (roots.size() != 1) {
            *error =
                "a template holds exactly one root object, not " + std::to_string(roots.size());
            return nullptr;
        }
        return std::move(roots.front()); // keeps the name written in the file
    }
    if (kind == "Texture2D") {
        auto texture = Texture2D::Decode(bytes, name);
        if (!texture) {
            *error = texture.error();
            return nullptr;
        }
        asset = *std::move(texture);
    } else if (kind == "Sprite" || kind == "Material" || kind == "AssetBundleManifest") {
        if (kind == "AssetBundleManifest") {
            std::string text(bytes.begin(), bytes.end());
            auto data = ManifestData::Parse(text);
            if (!data) {
                *error = data.error();
                return nullptr;
            }
            asset = std::make_unique<AssetBundleManifest>(*std::move(data));
        } else {
            Result<Json> doc = JsonFields::ParseObject(
                std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), {});
            if (!doc) {
                *error = doc.error();
                return nullptr;
            }
            asset = kind == "Sprite" ? DecodeSprite(*doc, resolve, error)
                                     : DecodeMaterial(*doc, resolve, error);
        }
    } else if (kind == "Font") {
        asset = std::make_unique<FontAsset>(std::move(bytes));
    } else {
        asset = std::make_unique<TextAsset>(std::move(bytes));
    }
    if (asset) {
        asset->SetName(name);
    }
    return asset;
}

} // namespace engine
