#pragma once
// Per-renderer property overrides: values a renderer applies on top of its materials when it
// draws, without copying them. A renderer keeps a copy of the block it is given; changing the
// block afterwards changes nothing until it is given again. A texture in a block does not keep
// its asset loaded: UnloadUnusedAssets sees only what materials and scene objects refer to.

#include <map>
#include <string>

#include "engine/assets/asset_types.h"

namespace engine {

class MaterialPropertyBlock {
public:
    using Value = Material::Value;

    void SetFloat(const std::string& name, float value) { m_values[name] = value; }
    void SetInt(const std::string& name, int value) { m_values[name] = float(value); }
    void SetColor(const std::string& name, glm::vec4 value) { m_values[name] = value; }
    void SetVector(const std::string& name, glm::vec4 value) { m_values[name] = value; }
    void SetTexture(const std::string& name, Texture2D* value) {
        m_values[name] = Ref<Texture2D>(value);
    }
    bool HasProperty(const std::string& name) const { return m_values.contains(name); }
    // 0, a zero vector or null when the block has no such value of that kind.
    float GetFloat(const std::string& name) const {
        const float* value = Find<float>(name);
        return value ? *value : 0.0f;
    }
    int GetInt(const std::string& name) const { return int(GetFloat(name)); }
    glm::vec4 GetColor(const std::string& name) const {
        const glm::vec4* value = Find<glm::vec4>(name);
        return value ? *value : glm::vec4(0);
    }
    glm::vec4 GetVector(const std::string& name) const { return GetColor(name); }
    Texture2D* GetTexture(const std::string& name) const {
        const Ref<Texture2D>* value = Find<Ref<Texture2D>>(name);
        return value ? value->Get() : nullptr;
    }
    void Clear() { m_values.clear(); }
    bool isEmpty() const { return m_values.empty(); }
    const std::map<std::string, Value>& values() const { return m_values; }

    // The value a draw sees: the block's when it has one, else the material's.
    template <typename T>
    const T* Find(const std::string& name) const {
        auto it = m_values.find(name);
        return it == m_values.end() ? nullptr : std::get_if<T>(&it->second);
    }

private:
    std::map<std::string, Value> m_values;
};

} // namespace engine
