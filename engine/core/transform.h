#pragma once
// Position, rotation and scale relative to the parent, and the hierarchy's view from a component.
// The hierarchy itself is owned by GameObject; a Transform reads and changes it.

#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "engine/core/component.h"

namespace engine {

// Which axes a rotation is about: the world's, or the object's own.
enum class Space { World = 0, Self = 1 };

class Transform : public Component {
    VANTROK_OBJECT(Transform, Component)
    Transform() = default;

    Transform* parent() const;
    // Keeps the world pose by default, as re-parenting in an editor does.
    void SetParent(Transform* parent, bool worldPositionStays = true);
    int childCount() const;
    Transform* GetChild(int index) const;
    int GetSiblingIndex() const;
    void SetSiblingIndex(int index);
    void SetAsFirstSibling() { SetSiblingIndex(0); }
    void SetAsLastSibling();
    // "A/B/C" below this transform, inactive children included; nullptr when missing.
    Transform* Find(std::string_view path) const;
    Transform* root() const;
    bool IsChildOf(const Transform* ancestor) const;

    const glm::vec3& localPosition() const { return m_localPosition; }
    const glm::quat& localRotation() const { return m_localRotation; }
    const glm::vec3& localScale() const { return m_localScale; }
    void SetLocalPosition(const glm::vec3& position);
    void SetLocalRotation(const glm::quat& rotation);
    void SetLocalScale(const glm::vec3& scale);
    // Euler angles in degrees, applied Z, then X, then Y.
    glm::vec3 localEulerAngles() const;
    void SetLocalEulerAngles(const glm::vec3& degrees);

    glm::vec3 position() const;
    glm::quat rotation() const;
    glm::vec3 lossyScale() const;
    glm::vec3 eulerAngles() const;
    void SetPosition(const glm::vec3& position);
    void SetRotation(const glm::quat& rotation);
    void SetEulerAngles(const glm::vec3& degrees);

    glm::mat4 localToWorldMatrix() const;
    glm::mat4 worldToLocalMatrix() const;
    glm::vec3 TransformPoint(const glm::vec3& point) const;
    glm::vec3 InverseTransformPoint(const glm::vec3& point) const;
    void Translate(const glm::vec3& delta) { SetLocalPosition(m_localPosition + delta); }
    // Turns by Euler angles in degrees (Z, then X, then Y) about the object's own axes or the
    // world's.
    void Rotate(const glm::vec3& degrees, Space relativeTo = Space::Self);

    static glm::quat EulerToQuaternion(const glm::vec3& degrees);
    static glm::vec3 QuaternionToEuler(const glm::quat& rotation);

protected:
    // Called after this transform's own pose changed, or after it or one of its ancestors was
    // re-parented. An ancestor's move alone is not told: world poses are computed when asked,
    // so moving a list's content does not visit every card below it.
    virtual void OnTransformChanged() {}

private:
    friend class GameObject;
    // The whole subtree: its chain of parents changed.
    void NotifyChanged();
    // This transform only: its local pose changed.
    void NotifyPoseChanged() { OnTransformChanged(); }

    glm::vec3 m_localPosition{0.0f};
    glm::quat m_localRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 m_localScale{1.0f};
};

} // namespace engine
