#pragma once
// Sorting layers: named groups that order what is drawn, back to front. Each layer has a fixed id
// (what components store) and a place in the order (what sorting compares). "Default" has id 0.

#include <string>
#include <string_view>
#include <vector>

namespace engine {

class SortingLayer {
public:
    struct Layer {
        int id;
        std::string name;
    };
    // Appends a layer at the front of the order (drawn last) and returns its id; an existing
    // name returns its id.
    static int Add(std::string_view name);
    // 0 ("Default") for an unknown name, as engines do.
    static int NameToID(std::string_view name);
    // "" for an unknown id.
    static std::string IDToName(int id);
    // The place in the order; 0 for an unknown id.
    static int GetLayerValueFromID(int id);
    static bool IsValid(int id);
    static std::vector<Layer> layers();
    // Back to "Default" alone (tests).
    static void Reset();
};

} // namespace engine
