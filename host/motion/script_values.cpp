/*
 * Puts a script getter's first result into words for the error ScriptGetter throws when that
 * result is missing or does not convert.
 */
#include "host/motion/script_values.h"

namespace host::detail {

std::string DescribeResult(const std::vector<script::LuaValue>& results) {
    // Must precede results[0], which needs an element; an explicit nil is reported separately.
    if (results.empty()) {
        return "nothing";
    }
    switch (results[0].GetKind()) {
    case script::LuaValue::Kind::Nil:
        return "nil";
    case script::LuaValue::Kind::Boolean:
        return "a boolean";
    case script::LuaValue::Kind::Number:
        return "a number";
    case script::LuaValue::Kind::String:
        return "a string";
    case script::LuaValue::Kind::Table:
        return "a table";
    case script::LuaValue::Kind::Function:
        return "a function";
    // Leaves the switch for the final return, which also catches any unlisted kind.
    case script::LuaValue::Kind::Other:
        break;
    }
    return "a userdata";
}

} // namespace host::detail
