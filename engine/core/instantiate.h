#pragma once
// Copies of object trees: templates and scene objects alike become new detached trees.

#include <memory>

namespace engine {

class GameObject;

// A deep copy of a tree: every component with its fields; references into the copied tree point
// at the copies, references outside it stay. The copy is detached.
std::unique_ptr<GameObject> CloneTree(const GameObject& original);

// Copies `original` under `parent` (or into the active scene) and returns the copy, named
// "<name>(Clone)". Without a parent, or with worldPositionStays, the copy takes the original's
// world position, rotation and scale; otherwise its local ones. Its hooks run as it is attached.
GameObject* Instantiate(const GameObject& original, GameObject* parent = nullptr,
                        bool worldPositionStays = false);

} // namespace engine
