#pragma once
// Cstolua.ChangeLayer.change(trans, targetLayer): moves an object and everything below it to the
// render layer of that name; an unknown name changes nothing.

#include <string_view>

#include "engine/core/transform.h"

namespace host {

struct ChangeLayer {
    static void change(engine::Transform* trans, std::string_view targetLayer);
};

} // namespace host
