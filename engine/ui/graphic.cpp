/*
 * Turns UI components into triangles and text on the render target, and tests screen points
 * against their rectangles. Drawing runs the shadow and outline effects on the object first and
 * the graphic itself last, each pass going through DrawOnce. Images and plain graphics build a
 * mesh in local space, which is mapped to the screen vertex by vertex; text overrides that step
 * and hands a cached layout to the text renderer. The draw context supplies the camera, the target
 * and the group alpha throughout.
 */
#include "engine/ui/graphic.h"

#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/render/camera.h"
#include "engine/render/render_target.h"
#include "engine/ui/canvas.h"
#include "engine/ui/rect_transform.h"

namespace engine {

VANTROK_REGISTER_TYPE(Graphic) {
    type.Field("color", &Graphic::color, FieldKind::Color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Field("material", &Graphic::material);
}

VANTROK_REGISTER_TYPE(Image) {
    type.Field("sprite", &Image::sprite)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillAmount", &Image::fillAmount)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field("preserveAspect", &Image::preserveAspect);
}

VANTROK_REGISTER_TYPE(RawImage) {
    type.Field("texture", &RawImage::texture);
}

VANTROK_REGISTER_TYPE(Text) {
    type.Field("text", &Text::text)
        .Field("font", &Text::font)
        .Field("fontSize", &Text::fontSize)
        .Field("fontStyle", &Text::fontStyle)
        .Field("alignment", &Text::alignment)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText)
        .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
        .Field("resizeTextMinSize", &Text::resizeTextMinSize)
        .Field("resizeTextMaxSize", &Text::resizeTextMaxSize)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow);
}

VANTROK_REGISTER_TYPE(Shadow) {
    type.Field("effectColor", &Shadow::effectColor, FieldKind::Color)
        .Field("effectDistance", &Shadow::effectDistance)
        .Field("useGraphicAlpha", &Shadow::useGraphicAlpha);
}

VANTROK_REGISTER_TYPE(Outline) {}

// Without a camera, x and y already are pixels and z is dropped.
glm::vec2 UiDrawContext::ToScreen(const glm::vec3& world) const {
    return camera ? glm::vec2(camera->WorldToScreenPoint(world)) : glm::vec2(world);
}

// Maps the local origin and the two unit points, and takes the differences as axes. For an overlay
// transform at (100, 50) with scale 2, o is (100, 50), ex (2, 0) and ey (0, 2), so local (10, 5)
// lands on (120, 60). The z column stays that of the identity, which suits points with z 0.
glm::mat4 UiDrawContext::LocalToScreen(const glm::mat4& localToWorld) const {
    auto at = [&](float x, float y) {
        return ToScreen(glm::vec3(localToWorld * glm::vec4(x, y, 0, 1)));
    };
    glm::vec2 o = at(0, 0), ex = at(1, 0) - o, ey = at(0, 1) - o;
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(ex, 0, 0);
    m[1] = glm::vec4(ey, 0, 0);
    m[3] = glm::vec4(o, 0, 1);
    return m;
}

RectTransform* Graphic::rectTransform() const {
    return Cast<RectTransform>(transform());
}

// The search starts at the graphic's own object and passes over disabled canvases; the result is
// null when none is found.
Canvas* Graphic::canvas() const {
    for (GameObject* go = gameObject(); go; go = go->parentObject()) {
        auto* c = go->GetComponent<Canvas>();
        if (c && c->IsActiveAndEnabled())
            return c;
    }
    return nullptr;
}

void Graphic::PopulateMesh(Mesh2D& mesh) const {
    if (RectTransform* rt = rectTransform())
        BuildImageMesh(nullptr, rt->rect(), ToColor(DrawColor()), {}, mesh);
}

// Tests the rectangle alone; raycastTarget is not consulted here.
bool Graphic::Raycast(glm::vec2 screenPoint, const Camera* camera) const {
    RectTransform* rt = rectTransform();
    return rt != nullptr && rt->ContainsScreenPoint(screenPoint, camera);
}

// Effects run in component order and before the graphic, since later drawing covers earlier.
// Outline derives from Shadow, so the one cast finds both.
void Graphic::Draw(UiDrawContext& context) const {
    for (const auto& component : gameObject()->components()) {
        auto* effect = Cast<Shadow>(component.get());
        if (effect == nullptr || !effect->IsEnabled())
            continue;
        Color c = ToColor(effect->effectColor);
        // A half transparent graphic (0.5) with an effect alpha of 0.5 casts a copy at 0.25, so
        // effects fade along with it.
        if (effect->useGraphicAlpha)
            c.a *= DrawColor().a;
        glm::vec2 d = effect->effectDistance;
        // A distance of (1, -1) gives the offsets (1, -1), (1, 1), (-1, -1) and (-1, 1).
        if (effect->IsA<Outline>()) {
            for (glm::vec2 offset : {glm::vec2(d.x, d.y), glm::vec2(d.x, -d.y),
                                     glm::vec2(-d.x, d.y), glm::vec2(-d.x, -d.y)})
                DrawOnce(context, offset, c);
        } else {
            DrawOnce(context, d, c);
        }
    }
    DrawOnce(context, {0, 0}, std::nullopt);
}

// The mesh is built anew on each call, so an outlined graphic populates it five times per draw.
void Graphic::DrawOnce(UiDrawContext& context, glm::vec2 offset, std::optional<Color> solid) const {
    Mesh2D mesh;
    PopulateMesh(mesh);
    if (mesh.indices.empty())
        return;
    glm::mat4 toScreen = context.LocalToScreen(transform()->localToWorldMatrix());
    for (Vertex2D& v : mesh.vertices) {
        // The offset is added before the transform, so it scales and turns with the graphic.
        glm::vec4 s = toScreen * glm::vec4(v.position + offset, 0, 1);
        v.position = {s.x, s.y};
        // The mesh was built with the draw colour, so its alpha is divided out again; otherwise it
        // would count twice when useGraphicAlpha is set. With solid alpha 0.25 and both vertex and
        // draw alpha 0.5, the result is 0.25. The floor of 1e-6 prevents a division by zero for
        // invisible graphics.
        if (solid)
            v.color = solid->WithAlpha(solid->a * v.color.a / std::max(DrawColor().a, 1e-6f));
        // Applied after the solid colour, so the group alpha fades effect copies too.
        v.color.a *= context.alpha;
    }
    context.target.DrawTriangles(MainTexture(), mesh.vertices, mesh.indices);
}

// An override asset that resolves wins even if its sprite is null; there is no falling back to
// sprite then.
std::shared_ptr<Sprite> Image::activeSprite() const {
    if (SpriteAsset* s = overrideSprite.Get())
        return s->sprite();
    if (SpriteAsset* s = sprite.Get())
        return s->sprite();
    return nullptr;
}

// The ratio of sprite pixels to canvas units: a sprite at 200 on a canvas with reference 100 gives
// 2. A missing sprite or canvas counts as 100, and a reference of zero or less gives 1, which
// avoids dividing by it.
float Image::pixelsPerUnit() const {
    std::shared_ptr<Sprite> s = activeSprite();
    Canvas* c = canvas();
    float reference = c ? c->referencePixelsPerUnit : 100.0f;
    float spritePpu = s ? s->pixelsPerUnit : 100.0f;
    return reference > 0 ? spritePpu / reference : 1.0f;
}

void Image::PopulateMesh(Mesh2D& mesh) const {
    RectTransform* rt = rectTransform();
    if (rt == nullptr)
        return;
    ImageMeshSettings settings;
    settings.type = type;
    settings.fillMethod = fillMethod;
    settings.fillOrigin = fillOrigin;
    settings.fillAmount = fillAmount;
    settings.fillClockwise = fillClockwise;
    settings.fillCenter = fillCenter;
    settings.preserveAspect = preserveAspect;
    settings.borderScale = pixelsPerUnit();
    // The temporary shared pointer lives until the call returns, so the raw pointer stays valid
    // throughout it.
    BuildImageMesh(activeSprite().get(), rt->rect(), ToColor(DrawColor()), settings, mesh);
}

const Texture* Image::MainTexture() const {
    // The sprite keeps its texture alive; the sprite itself lives as long as its asset.
    std::shared_ptr<Sprite> s = activeSprite();
    return s ? s->texture.get() : nullptr;
}

void Image::SetNativeSize() {
    std::shared_ptr<Sprite> s = activeSprite();
    RectTransform* rt = rectTransform();
    if (s == nullptr || rt == nullptr)
        return;
    // The size is set after the anchors meet, so it is the last word on the rectangle. A 200 by
    // 100 sprite with a ratio of 2 becomes 100 by 50.
    rt->SetAnchorMax(rt->anchorMin());
    rt->SetSizeDelta(s->Size() / pixelsPerUnit());
}

void RawImage::PopulateMesh(Mesh2D& mesh) const {
    if (RectTransform* rt = rectTransform()) {
        Rect r = rt->rect();
        mesh.AddQuad(r.min(), r.max(), uvRect.min(), uvRect.max(), ToColor(DrawColor()));
    }
}

const Texture* RawImage::MainTexture() const {
    Texture2D* t = texture.Get();
    return t ? t->texture().get() : nullptr;
}

void RawImage::SetNativeSize() {
    Texture2D* t = texture.Get();
    RectTransform* rt = rectTransform();
    if (t == nullptr || rt == nullptr)
        return;
    rt->SetAnchorMax(rt->anchorMin());
    // Only the part shown counts: a texture 256 wide with uvRect.width 0.5 gives 128. Unlike
    // Image, no pixels-per-unit ratio applies.
    rt->SetSizeDelta({float(t->width()) * uvRect.width, float(t->height()) * uvRect.height});
}

void Text::SetFontAsset(const FontAsset& asset) {
    // A name already registered keeps its bytes (they back open fonts); same name, same font.
    FontLibrary::Instance().AddFontData(asset.GetName(), asset.bytes());
    font = asset.GetName();
}

// Layout() compares this copy to detect changes, so a field that affects layout must be copied
// here. Colour and visibleCharacters are absent, and changing them keeps the cached layout.
TextSettings Text::Settings() const {
    TextSettings s;
    s.font = font;
    s.fontSize = fontSize;
    s.fontStyle = fontStyle;
    s.alignment = alignment;
    s.lineSpacing = lineSpacing;
    s.richText = supportRichText;
    s.resizeTextForBestFit = resizeTextForBestFit;
    s.resizeTextMinSize = resizeTextMinSize;
    s.resizeTextMaxSize = resizeTextMaxSize;
    s.horizontalOverflow = horizontalOverflow;
    s.verticalOverflow = verticalOverflow;
    return s;
}

// The returned reference points into the cache, and a later call that finds a change overwrites
// it.
const TextLayout& Text::Layout() const {
    RectTransform* rt = rectTransform();
    glm::vec2 size = rt ? rt->rect().size() : glm::vec2(0);
    TextSettings settings = Settings();
    if (!m_layout || m_layoutText != text || !(m_layoutSettings == settings) ||
        m_layoutSize != size) {
        m_layout = LayoutText(text, settings, size);
        m_layoutText = text;
        m_layoutSettings = settings;
        m_layoutSize = size;
    }
    return *m_layout;
}

// Lays out afresh on each call, leaving the cache alone. Wrapping is off and best fit is disabled,
// so the width is that of the text at fontSize.
float Text::preferredWidth() const {
    TextSettings s = Settings();
    s.horizontalOverflow = HorizontalWrapMode::Overflow;
    s.verticalOverflow = VerticalWrapMode::Overflow;
    s.resizeTextForBestFit = false;
    constexpr float kHuge = 1e6f;
    return LayoutText(text, s, {kHuge, kHuge}).preferred.x;
}

// Keeps the horizontal mode and the current width, so wrapped text reports the height it needs at
// that width.
float Text::preferredHeight() const {
    TextSettings s = Settings();
    s.verticalOverflow = VerticalWrapMode::Overflow;
    RectTransform* rt = rectTransform();
    float width = rt ? rt->rect().width : 0;
    return LayoutText(text, s, {width, 1e6f}).preferred.y;
}

void Text::DrawOnce(UiDrawContext& context, glm::vec2 offset, std::optional<Color> solid) const {
    RectTransform* rt = rectTransform();
    if (rt == nullptr || text.empty())
        return;
    const TextLayout& full = Layout();
    std::optional<TextLayout> cut;
    // Zero leaves no runs, so nothing shows; a negative count skips the cut and its copy.
    if (visibleCharacters >= 0) {
        // Runs keep their top-left corner, so a run's first characters draw where they stand.
        cut = full;
        cut->runs.clear();
        int left = visibleCharacters;
        for (const TextRun& run : full.runs) {
            if (left <= 0)
                break;
            size_t bytes = 0;
            // Counts UTF-8 characters, not bytes: a lead byte is taken together with the
            // continuation bytes (10xxxxxx) after it, so none is split. For "aé", three bytes,
            // left = 1 keeps one byte and left = 2 keeps all three. What remains of left carries
            // over to the next run.
            while (bytes < run.text.size() && left > 0) {
                ++bytes;
                while (bytes < run.text.size() && (uint8_t(run.text[bytes]) & 0xC0) == 0x80)
                    ++bytes;
                --left;
            }
            TextRun part = run;
            part.text.resize(bytes);
            cut->runs.push_back(std::move(part));
        }
    }
    const TextLayout& layout = cut ? *cut : full;
    Rect r = rt->rect();
    // Shifts the origin to the rectangle's corner: with r.x = -50 and r.y = -10, layout point (0,
    // 0) lands on local (-50, -10).
    glm::mat4 local =
        transform()->localToWorldMatrix() * glm::translate(glm::mat4(1.0f), glm::vec3(r.x, r.y, 0));
    context.text.Draw(context.target, layout, context.LocalToScreen(local),
                      solid ? *solid : ToColor(DrawColor()), context.alpha, solid.has_value(),
                      offset);
}

} // namespace engine
