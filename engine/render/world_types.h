#pragma once
// The types of the world's content: renderers, mesh filters, particle systems, trails, lights,
// animators, audio sources and their assets (meshes, animator controllers, audio clips). Scene
// files and scripts create them by name; the UI system registers them with its own (a static
// library drops object files that nothing references).

namespace engine {

void RegisterWorldTypes();

} // namespace engine
