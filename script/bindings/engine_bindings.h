#pragma once
// The engine types scripts build and drive scenes with, under their plain names, one function per
// engine area. Components are found and added by type name ("RectTransform", "Image").

#include "script/binding.h"

namespace script {

// Every area below.
void BindEngine(Bindings& bindings);

// Object, GameObject, Component, Behaviour, Transform, Time, PlayerPrefs and Application.
void BindEngineCore(Bindings& bindings);
// RectTransform and the widgets scripts drive: texts, images, buttons, sliders, canvas groups,
// canvases, scroll views, shadows and outlines.
void BindEngineUi(Bindings& bindings);
// The UI's event data: pointer, base and axis event data and the raycast results they hold.
void BindEngineUiEvents(Bindings& bindings);
// Camera and the ray through a screen point.
void BindEngineCamera(Bindings& bindings);
// Input: touches and the mouse.
void BindEngineInput(Bindings& bindings);
// Screen and PlayerPrefs.
void BindEngineApplication(Bindings& bindings);
// The assets: TextAsset, Texture2D, Sprite, Font, Material, AssetBundleManifest, AssetBundle and
// Resources.
void BindEngineAssets(Bindings& bindings);
// The world's render data: renderers (mesh, skinned mesh, sprite, particle system, trail), mesh
// filters, meshes, property blocks, particle systems, lights, Shader and SortingLayer.
void BindEngineRender(Bindings& bindings);
// Sound: AudioClip and AudioSource.
void BindEngineAudio(Bindings& bindings);
// Animation: AnimatorController, Animator and its state information, and TextAnimation.
void BindEngineAnimation(Bindings& bindings);
// Debug: the engine's log.
void BindEngineDebug(Bindings& bindings);

} // namespace script
