#pragma once
// Script bindings of the skeletons: the runtime's own (SkeletonData, SkeletonRig,
// SkeletonRigGraphic, TrackPlay and SkeletonEvent as handed to scripts) and the controllers
// Cstolua.SpineController and Cstolua.SpineUIController. Registers the runtime's asset decoder
// and types too, so that bundles and scene files can hold skeletons.

namespace script {
class Bindings;
}

namespace host {

void BindSkeletons(script::Bindings& bindings);

} // namespace host
