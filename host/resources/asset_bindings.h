#pragma once
// Script bindings of the engine's assets: Object (its name), TextAsset, Texture2D, Sprite, Font,
// Material, AssetBundleManifest, AssetBundle and Resources. The engine layer knows nothing of
// scripts, so the host binds them beside the manager that hands them out.

namespace script {
class Bindings;
}

namespace host {

void BindAssetClasses(script::Bindings& bindings);

} // namespace host
