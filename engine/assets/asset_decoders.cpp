/*
 * Turns the bytes of an asset into an object, choosing the decoder by the asset's kind.
 * DecodeAsset is the entry point: it tries the built-in kinds first, then the decoders registered
 * by kind, and treats whatever is left as text. References to other assets go through the caller's
 * resolver, which may load and decode those assets before the current one is complete. Failures
 * come back as a status with a message and nothing is logged here. The table of registered
 * decoders is the one piece of shared state.
 */
#include "engine/assets/asset_decoders.h"

#include <map>

#include <nlohmann/json.hpp>

#include "engine/assets/asset_types.h"
#include "engine/assets/data_asset.h"
#include "engine/assets/render_assets.h"
#include "engine/core/game_object.h"
#include "engine/core/scene_file.h"
#include "engine/json_fields.h"
#include "engine/render/texture.h"

namespace engine {

namespace {

using Json = nlohmann::json;

// Gives the numbers only when the array has exactly `count` items and all are numeric: with count
// 4, [0, 0, 8, 8] passes, while [0, 0, 8] or an item in quotes gives nothing.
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

// Checks the form of the reference before calling the resolver, so a missing field, passed in as
// JSON null, fails here with a readable message.
Result<Object*> ResolveField(const Json& value, const TypeInfo& wanted,
                             const AssetResolver& resolve) {
    if (!value.is_object() || !value.contains("asset") || !value["asset"].is_string()) {
        return Status::Failure("expects {\"asset\": name}");
    }
    return resolve(value["asset"].get<std::string>(), &wanted);
}

Result<std::unique_ptr<Object>> DecodeSprite(const Json& doc, const AssetResolver& resolve) {
    Result<Object*> resolved =
        ResolveField(doc.value("texture", Json()), Texture2D::StaticType(), resolve);
    if (!resolved) {
        return Status::Failure("texture: " + resolved.error());
    }
    // The cast relies on the resolver having honoured the wanted type; a resolver that ignores
    // `wanted` would break it.
    auto* texture = static_cast<Texture2D*>(*resolved);
    auto sprite = std::make_shared<Sprite>();
    sprite->texture = texture->texture();
    // Without a "rect" the sprite covers the whole texture: one of 64 by 32 pixels gives {0, 0,
    // 64, 32}.
    sprite->rect = {0, 0, static_cast<float>(texture->width()),
                    static_cast<float>(texture->height())};
    if (doc.contains("rect")) {
        auto rect = Numbers(doc["rect"], 4);
        if (!rect) {
            return Status::Failure("rect expects [x, y, width, height]");
        }
        sprite->rect = {(*rect)[0], (*rect)[1], (*rect)[2], (*rect)[3]};
    }
    if (doc.contains("border")) {
        auto border = Numbers(doc["border"], 4);
        if (!border) {
            return Status::Failure("border expects [left, bottom, right, top]");
        }
        sprite->border = {(*border)[0], (*border)[1], (*border)[2], (*border)[3]};
    }
    Result<double> pixelsPerUnit = JsonFields(doc).Number("pixelsPerUnit", 100.0);
    if (!pixelsPerUnit) {
        return pixelsPerUnit.status();
    }
    sprite->pixelsPerUnit = static_cast<float>(*pixelsPerUnit);
    if (doc.contains("pivot")) {
        auto pivot = Numbers(doc["pivot"], 2);
        if (!pivot) {
            return Status::Failure("pivot expects [x, y]");
        }
        sprite->pivot = {(*pivot)[0], (*pivot)[1]};
    }
    return std::make_unique<SpriteAsset>(texture, std::move(sprite));
}

// Builds the material from its shader name, queue and properties. One bad property refuses the
// whole material, so a half-filled one is not handed out.
Result<std::unique_ptr<Object>> DecodeMaterial(const Json& doc, const AssetResolver& resolve) {
    JsonFields fields(doc);
    Result<std::string> shader = fields.String("shader", "");
    if (!shader) {
        return shader.status();
    }
    Result<int64_t> queue = fields.Integer("renderQueue", -1);
    if (!queue) {
        return queue.status();
    }
    auto material = std::make_unique<Material>(*shader);
    material->SetRenderQueue(int(*queue));
    // Static because `properties` holds a pointer, which must stay valid through the loop when the
    // document has no "properties".
    static const Json kNoProperties = Json::object();
    Result<const Json*> properties =
        fields.Has("properties") ? fields.Object("properties") : &kNoProperties;
    if (!properties) {
        return properties.status();
    }
    // The JSON form of a value picks its type: 0.5 is a float, [1, 0, 0, 1] a colour, and the rest
    // must be a texture reference. An array of three numbers is therefore refused with the message
    // about {"asset": name}.
    for (const auto& [name, value] : (*properties)->items()) {
        if (value.is_number()) {
            material->SetFloat(name, value.get<float>());
        } else if (auto vector = Numbers(value, 4)) {
            material->SetColor(name, {(*vector)[0], (*vector)[1], (*vector)[2], (*vector)[3]});
        } else {
            Result<Object*> texture = ResolveField(value, Texture2D::StaticType(), resolve);
            if (!texture) {
                return Status::Failure("property '" + name + "': " + texture.error());
            }
            material->SetTexture(name, static_cast<Texture2D*>(*texture));
        }
    }
    return material;
}

std::map<std::string, ExtraAssetDecoder, std::less<>>& ExtraDecoders() {
    // Created on first use, so a decoder can be registered from another file's static initialiser
    // whatever the order of initialisation.
    static std::map<std::string, ExtraAssetDecoder, std::less<>> decoders;
    return decoders;
}

} // namespace

void RegisterAssetDecoder(std::string kind, ExtraAssetDecoder decoder) {
    ExtraDecoders()[std::move(kind)] = std::move(decoder);
}

// The pointer stays valid while other kinds are registered, as map nodes do not move. Registering
// the same kind again changes the decoder behind it.
const ExtraAssetDecoder* FindAssetDecoder(std::string_view kind) {
    auto& decoders = ExtraDecoders();
    auto it = decoders.find(kind);
    return it == decoders.end() ? nullptr : &it->second;
}

Result<std::unique_ptr<Object>> DecodeAsset(std::string_view kind, const std::string& name,
                                            std::vector<uint8_t> bytes, const std::string& where,
                                            const AssetResolver& resolve) {
    // A view into `bytes`, not a copy. The branches that move `bytes` away must not read `text`
    // afterwards.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::unique_ptr<Object> asset;
    if (kind == "GameObject") {
        std::vector<std::unique_ptr<GameObject>> roots;
        SceneFileOptions options;
        options.resolveAsset = resolve;
        if (Status read = ReadSceneFile(text, where, roots, options); !read) {
            return read;
        }
        // An asset is a single object, so a scene file with no root or with several cannot be a
        // template.
        if (roots.size() != 1) {
            return Status::Failure("a template holds exactly one root object, not " +
                                   std::to_string(roots.size()));
        }
        return std::unique_ptr<Object>(std::move(roots.front())); // keeps the name in the file
    }
    if (kind == "Texture2D") {
        auto texture = Texture2D::Decode(bytes, name);
        if (!texture) {
            return texture.status();
        }
        asset = *std::move(texture);
    } else if (kind == "AssetBundleManifest") {
        auto data = ManifestData::Parse(text);
        if (!data) {
            return data.status();
        }
        asset = std::make_unique<AssetBundleManifest>(*std::move(data));
    } else if (kind == "Sprite" || kind == "Material") {
        Result<Json> doc = JsonFields::ParseObject(text, {});
        if (!doc) {
            return doc.status();
        }
        auto decoded =
            kind == "Sprite" ? DecodeSprite(*doc, resolve) : DecodeMaterial(*doc, resolve);
        if (!decoded) {
            return decoded;
        }
        asset = *std::move(decoded);
    } else if (IsRenderAssetKind(kind)) {
        auto decoded = DecodeRenderAsset(kind, name, std::move(bytes));
        if (!decoded) {
            return decoded;
        }
        asset = *std::move(decoded);
    } else if (kind == kDataAssetKind) {
        auto decoded = DecodeDataAsset(text, resolve);
        if (!decoded) {
            return decoded;
        }
        asset = *std::move(decoded);
    } else if (kind == "Font") {
        // Looked up after the built-in kinds, so a decoder registered under a name such as
        // "Sprite" is not reached from here.
        asset = std::make_unique<FontAsset>(std::move(bytes));
    } else if (const ExtraAssetDecoder* decoder = FindAssetDecoder(kind)) {
        auto decoded = (*decoder)(name, bytes, resolve);
        if (!decoded) {
            return decoded;
        }
        asset = *std::move(decoded);
    } else {
        // An unknown kind is not an error: its bytes are kept as a text asset.
        asset = std::make_unique<TextAsset>(std::move(bytes));
    }
    // Templates have returned earlier and keep their own name; the other kinds are named after
    // their entry here.
    asset->SetName(name);
    return asset;
}

} // namespace engine
