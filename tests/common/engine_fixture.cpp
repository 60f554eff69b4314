/*
 * Registers Recorder and its label field with the engine's type system.
 */
#include "tests/common/engine_fixture.h"

namespace vantrok::test {
VANTROK_REGISTER_TYPE(Recorder) {
    type.Field("label", &Recorder::label);
}
} // namespace vantrok::test
