#pragma once
// Canvases and what shapes their contents as a whole: canvas groups (alpha, interactable,
// blocks raycasts), the canvas scaler and rectangle masks.
//
// A root canvas fills the screen. Screen-space overlay canvases put canvas units on screen
// pixels (divided by the scale factor) and draw over everything; camera canvases sit
// planeDistance in front of their camera, scaled to fill its view, and sort with that camera.
// A nested canvas sorts with its own layer and order when overrideSorting is set; otherwise it
// belongs to its parent canvas.

#include <glm/vec2.hpp>

#include "engine/core/component.h"
#include "engine/render/camera.h"

namespace engine {

class RectTransform;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas : public Behaviour {
    VANTROK_OBJECT(Canvas, Behaviour)
    Canvas() = default;

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera;
    float planeDistance = 100;
    bool overrideSorting = false;
    int sortingLayerID = 0;
    int sortingOrder = 0;
    float scaleFactor = 1;
    float referencePixelsPerUnit = 100;

    std::string sortingLayerName() const;
    void SetSortingLayerName(const std::string& name);

    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The canvas whose sorting this one follows: itself when root or overriding.
    const Canvas* SortingCanvas() const;
    // The camera events and drawing go through; null for overlay canvases.
    Camera* EventCamera() const;
    RectTransform* rectTransform() const;

    // Root canvases: fits the rectangle to the screen (called every frame by the UI).
    void FitToScreen(int screenWidth, int screenHeight);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // Enabled canvases in the order they were enabled.
    static std::vector<Canvas*> ActiveCanvases();
};

class CanvasGroup : public Behaviour {
    VANTROK_OBJECT(CanvasGroup, Behaviour)
    CanvasGroup() = default;

    float alpha = 1;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

// Scales root canvases with the screen, so a layout made for one resolution fits any.
class CanvasScaler : public Behaviour {
    VANTROK_OBJECT(CanvasScaler, Behaviour)
    CanvasScaler() = default;

    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    float scaleFactor = 1; // ConstantPixelSize
    glm::vec2 referenceResolution{800, 600};
    float matchWidthOrHeight = 0; // 0 matches width, 1 height, between blends
    float referencePixelsPerUnit = 100;

    float ScaleFor(int screenWidth, int screenHeight) const;
};

// Clips the graphics below it, and their raycasts, to its rectangle.
class RectMask2D : public Behaviour {
    VANTROK_OBJECT(RectMask2D, Behaviour)
    RectMask2D() = default;
    RectTransform* rectTransform() const;
};

} // namespace engine
