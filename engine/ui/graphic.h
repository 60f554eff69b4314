#pragma once
// Graphics: UI components that draw into their rectangle and can be hit by raycasts. Image
// draws a sprite (simple, sliced, tiled or filled), RawImage a texture, Text a string. Shadow
// and Outline on the same object draw offset copies of the graphic in their colour underneath.

#include <optional>
#include <string>

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include "engine/assets/asset_types.h"
#include "engine/core/component.h"
#include "engine/render/image_mesh.h"
#include "engine/render/text_layout.h"
#include "engine/render/texture.h"

namespace engine {

class Camera;
class Canvas;
class RectTransform;

inline Color ToColor(glm::vec4 c) {
    return {c.r, c.g, c.b, c.a};
}

// What a graphic draws with: the picture, how canvas space maps to the screen, the alpha of the
// canvas groups above it and the clip rectangle of the masks above it (screen pixels).
struct UiDrawContext {
    RenderTarget& target;
    TextRenderer& text;
    const Camera* camera = nullptr; // null: world coordinates are screen pixels
    float alpha = 1;
    std::optional<Rect> clip;

    glm::vec2 ToScreen(const glm::vec3& world) const;
    // An affine map from a transform's local space to screen pixels (exact for overlay and
    // orthographic canvases; the tangent plane for perspective ones).
    glm::mat4 LocalToScreen(const glm::mat4& localToWorld) const;
};

class Graphic : public Behaviour {
    VANTROK_OBJECT(Graphic, Behaviour)

    glm::vec4 color{1, 1, 1, 1};
    bool raycastTarget = true;
    Ref<Material> material;

    RectTransform* rectTransform() const;
    // The nearest enabled canvas at or above the object.
    Canvas* canvas() const;

    // A colour that widgets multiply in (a button's tint); not part of color.
    glm::vec4 tint{1, 1, 1, 1};
    glm::vec4 DrawColor() const { return color * tint; }

    // The graphic's triangles in its rectangle's local space, and their texture.
    virtual void PopulateMesh(Mesh2D& mesh) const;
    virtual const Texture* MainTexture() const { return nullptr; }
    // Draws effects, then the graphic.
    virtual void Draw(UiDrawContext& context) const;
    // Whether a screen point hits it (beyond the rectangle test, e.g. a filled image's part).
    virtual bool Raycast(glm::vec2 screenPoint, const Camera* camera) const;
    virtual void SetNativeSize() {}

protected:
    Graphic() = default;
    // Draws the graphic alone, offset in local units, all in one colour when solid is given.
    virtual void DrawOnce(UiDrawContext& context, glm::vec2 offset,
                          std::optional<Color> solid) const;
};

class Image : public Graphic {
    VANTROK_OBJECT(Image, Graphic)
    Image() = default;

    Ref<SpriteAsset> sprite;
    // Shown instead of sprite while set (a button's state sprites).
    Ref<SpriteAsset> overrideSprite;
    ImageType type = ImageType::Simple;
    FillMethod fillMethod = FillMethod::Radial360;
    int fillOrigin = 0;
    float fillAmount = 1;
    bool fillClockwise = true;
    bool fillCenter = true;
    bool preserveAspect = false;

    // The sprite drawn: overrideSprite when set, else sprite; null when neither (or its texture
    // is gone).
    std::shared_ptr<Sprite> activeSprite() const;
    void PopulateMesh(Mesh2D& mesh) const override;
    const Texture* MainTexture() const override;
    // The sprite's size in canvas units, with the anchors brought together.
    void SetNativeSize() override;
    float pixelsPerUnit() const;
};

class RawImage : public Graphic {
    VANTROK_OBJECT(RawImage, Graphic)
    RawImage() = default;

    Ref<Texture2D> texture;
    Rect uvRect{0, 0, 1, 1};

    void PopulateMesh(Mesh2D& mesh) const override;
    const Texture* MainTexture() const override;
    void SetNativeSize() override;
};

class Text : public Graphic {
    VANTROK_OBJECT(Text, Graphic)
    Text() = default;

    std::string text;
    std::string font; // a font name; empty for the default font
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    TextAnchor alignment = TextAnchor::UpperLeft;
    float lineSpacing = 1;
    bool supportRichText = true;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    // How many characters are drawn, from the first laid out (-1: all). The layout stays that of
    // the whole text, so revealed characters do not move (typewriter effects).
    int visibleCharacters = -1;

    // Draws with a font asset (from a bundle): its bytes join the font library under the
    // asset's name, which becomes font.
    void SetFontAsset(const FontAsset& asset);

    // The layout for the current rectangle (kept until the text, a setting or the size changes).
    const TextLayout& Layout() const;
    float preferredWidth() const;
    float preferredHeight() const;

protected:
    void DrawOnce(UiDrawContext& context, glm::vec2 offset,
                  std::optional<Color> solid) const override;

private:
    TextSettings Settings() const;
    mutable std::optional<TextLayout> m_layout;
    mutable std::string m_layoutText;
    mutable TextSettings m_layoutSettings;
    mutable glm::vec2 m_layoutSize{0};
};

// A copy of the graphic under it, moved by effectDistance, in effectColor.
class Shadow : public Behaviour {
    VANTROK_OBJECT(Shadow, Behaviour)
    Shadow() = default;

    glm::vec4 effectColor{0, 0, 0, 0.5f};
    glm::vec2 effectDistance{1, -1};
    bool useGraphicAlpha = true;
};

// Four shadows, one towards each diagonal.
class Outline : public Shadow {
    VANTROK_OBJECT(Outline, Shadow)
    Outline() = default;
};

} // namespace engine
