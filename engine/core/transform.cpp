/*
 * Keeps a position, rotation and scale relative to the parent and derives world values from them.
 * Nothing in world space is cached here: each query walks up the parents, so its cost grows with
 * depth. World setters convert into the parent's space and end in the local setters, which store
 * the value and then announce the change. The hierarchy itself belongs to the game objects, and
 * the parent and child methods only translate between the two.
 */
#include "engine/core/transform.h"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"

namespace engine {
namespace {

// Maps an angle into 0 up to but not including 360. fmod keeps the sign of its input, so -450
// gives -90 and then 270.
float NormalizeDegrees(float degrees) {
    float wrapped = std::fmod(degrees, 360.0f);
    if (wrapped < 0) {
        wrapped += 360.0f;
    }
    // fmod can return 360 - epsilon rounding to 360 itself.
    return wrapped >= 360.0f ? 0.0f : wrapped;
}

} // namespace

// Goes through the setters, so a value set by reflection is normalized and announced like any
// other.
VANTROK_REGISTER_TYPE(Transform) {
    type.Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale);
}

Transform* Transform::parent() const {
    GameObject* parentObject = gameObject()->parentObject();
    return parentObject != nullptr ? parentObject->transform() : nullptr;
}

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    gameObject()->SetParent(newParent != nullptr ? newParent->gameObject() : nullptr,
                            worldPositionStays);
}

int Transform::childCount() const {
    return static_cast<int>(gameObject()->children().size());
}

Transform* Transform::GetChild(int index) const {
    const auto& children = gameObject()->children();
    if (index < 0 || index >= static_cast<int>(children.size())) {
        return nullptr;
    }
    return children[index]->transform();
}

int Transform::GetSiblingIndex() const {
    return gameObject()->SiblingIndex();
}

void Transform::SetSiblingIndex(int index) {
    gameObject()->SetSiblingIndex(index);
}

void Transform::SetAsLastSibling() {
    gameObject()->SetSiblingIndex(1 << 30);
}

// Walks one name at a time. Empty parts are skipped, so "/Arm//Hand" equals "Arm/Hand", and a path
// with no names gives null. The first child with a matching name is taken without backtracking: if
// two are called Arm and only the second has a Hand, "Arm/Hand" finds nothing.
Transform* Transform::Find(std::string_view path) const {
    const GameObject* current = gameObject();
    while (!path.empty() && current != nullptr) {
        size_t slash = path.find('/');
        std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (name.empty()) {
            continue;
        }
        const GameObject* next = nullptr;
        for (const auto& child : current->children()) {
            if (child->GetName() == name) {
                next = child.get();
                break;
            }
        }
        current = next;
    }
    return current != nullptr && current != gameObject() ? current->transform() : nullptr;
}

Transform* Transform::root() const {
    const Transform* top = this;
    while (Transform* up = top->parent()) {
        top = up;
    }
    return const_cast<Transform*>(top);
}

// A transform counts as a child of itself; a null ancestor gives false.
bool Transform::IsChildOf(const Transform* ancestor) const {
    for (const Transform* t = this; t != nullptr; t = t->parent()) {
        if (t == ancestor) {
            return true;
        }
    }
    return false;
}

void Transform::SetLocalPosition(const glm::vec3& position) {
    m_localPosition = position;
    NotifyPoseChanged();
}

void Transform::SetLocalRotation(const glm::quat& rotation) {
    // Keeps repeated turns from drifting away from unit length, which the matrix and inverse code
    // relies on.
    m_localRotation = glm::normalize(rotation);
    NotifyPoseChanged();
}

void Transform::SetLocalScale(const glm::vec3& scale) {
    m_localScale = scale;
    NotifyPoseChanged();
}

glm::vec3 Transform::localEulerAngles() const {
    return QuaternionToEuler(m_localRotation);
}

void Transform::SetLocalEulerAngles(const glm::vec3& degrees) {
    SetLocalRotation(EulerToQuaternion(degrees));
}

void Transform::Rotate(const glm::vec3& degrees, Space relativeTo) {
    glm::quat turn = EulerToQuaternion(degrees);
    // Multiplying on the right turns about the object's own axes, on the left about the world's.
    // The world case needs the full world rotation, which SetRotation converts back to local.
    if (relativeTo == Space::Self) {
        SetLocalRotation(m_localRotation * turn);
    } else {
        SetRotation(turn * rotation());
    }
}

glm::mat4 Transform::localToWorldMatrix() const {
    // Reads right to left: scale, rotate, move, then the parent's matrix. With position (1,0,0)
    // and scale 2, the point (1,0,0) lands at (3,0,0).
    glm::mat4 local = glm::translate(glm::mat4(1.0f), m_localPosition) *
                      glm::mat4_cast(m_localRotation) * glm::scale(glm::mat4(1.0f), m_localScale);
    const Transform* up = parent();
    return up != nullptr ? up->localToWorldMatrix() * local : local;
}

// Needs a non-zero scale on each axis up the whole chain, as a flattened matrix has no inverse.
glm::mat4 Transform::worldToLocalMatrix() const {
    return glm::inverse(localToWorldMatrix());
}

glm::vec3 Transform::position() const {
    const Transform* up = parent();
    return up != nullptr ? up->TransformPoint(m_localPosition) : m_localPosition;
}

glm::quat Transform::rotation() const {
    const Transform* up = parent();
    return up != nullptr ? up->rotation() * m_localRotation : m_localRotation;
}

// Multiplies the scales per axis and ignores rotation. Under a parent scaled (2,1,1), a child
// turned 90 degrees about Z still reports 2 for x, although its x axis lies along the parent's y.
glm::vec3 Transform::lossyScale() const {
    const Transform* up = parent();
    return up != nullptr ? up->lossyScale() * m_localScale : m_localScale;
}

glm::vec3 Transform::eulerAngles() const {
    return QuaternionToEuler(rotation());
}

void Transform::SetPosition(const glm::vec3& worldPosition) {
    const Transform* up = parent();
    SetLocalPosition(up != nullptr ? up->InverseTransformPoint(worldPosition) : worldPosition);
}

void Transform::SetRotation(const glm::quat& worldRotation) {
    const Transform* up = parent();
    // World rotation is parent times local, so the parent's inverse must go on the left.
    SetLocalRotation(up != nullptr ? glm::inverse(up->rotation()) * worldRotation : worldRotation);
}

void Transform::SetEulerAngles(const glm::vec3& degrees) {
    SetRotation(EulerToQuaternion(degrees));
}

glm::vec3 Transform::TransformPoint(const glm::vec3& point) const {
    return glm::vec3(localToWorldMatrix() * glm::vec4(point, 1.0f));
}

glm::vec3 Transform::InverseTransformPoint(const glm::vec3& point) const {
    return glm::vec3(worldToLocalMatrix() * glm::vec4(point, 1.0f));
}

// Rotations apply about Z, then X, then Y: q = Y * X * Z.
glm::quat Transform::EulerToQuaternion(const glm::vec3& degrees) {
    glm::vec3 r = glm::radians(degrees);
    glm::quat x = glm::angleAxis(r.x, glm::vec3(1, 0, 0));
    glm::quat y = glm::angleAxis(r.y, glm::vec3(0, 1, 0));
    glm::quat z = glm::angleAxis(r.z, glm::vec3(0, 0, 1));
    return y * x * z;
}

// Undoes EulerToQuaternion by reading the matrix of Y * X * Z, in which m[2][1] is -sin(x). X
// comes from asin and stays within 90 degrees of level, so (120,0,0) reads back as about
// (60,180,180), the same orientation.
glm::vec3 Transform::QuaternionToEuler(const glm::quat& rotation) {
    glm::mat3 m = glm::mat3_cast(glm::normalize(rotation)); // m[column][row]
    float sinX = -m[2][1];
    float x;
    float y;
    float z;
    // Applies within about a quarter degree of vertical, where the atan2 inputs below shrink
    // towards zero. Angles of (90,30,10) read back as (90,20,0).
    if (std::abs(sinX) > 0.99999f) {
        // Looking straight up or down: Y and Z turn about the same axis; put it all in Y.
        x = std::copysign(glm::half_pi<float>(), sinX);
        y = std::atan2(-m[0][2], m[0][0]);
        z = 0.0f;
    } else {
        x = std::asin(sinX);
        y = std::atan2(m[2][0], m[2][2]);
        z = std::atan2(m[0][1], m[1][1]);
    }
    return {NormalizeDegrees(glm::degrees(x)), NormalizeDegrees(glm::degrees(y)),
            NormalizeDegrees(glm::degrees(z))};
}

// Tells this transform first and then its whole subtree, inactive objects included, because a
// moved parent changes the world pose of everything below it.
void Transform::NotifyChanged() {
    OnTransformChanged();
    for (const auto& child : gameObject()->children()) {
        child->transform()->NotifyChanged();
    }
}

} // namespace engine
