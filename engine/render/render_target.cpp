/*
 * Owns a 32-bit surface and the SDL software renderer that draws into it, and turns y-up vertices
 * with v-up texture coordinates into SDL calls. DrawQuad feeds DrawTriangles, which drops
 * non-finite triangles, finds the SDL texture in a cache and then tries exact rectangle copies
 * through CopyQuads; other textured triangles are clipped and split before SDL gets them. Clear
 * starts a frame by advancing the counter that stamps cached textures, and the garbage collector
 * uses those stamps to drop the idle ones. Cached textures belong to the current renderer, so they
 * go whenever it is replaced. ReadPixel and SavePng take the surface as it stands, so queued
 * drawing needs a Flush first.
 */
#include "engine/render/render_target.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include <SDL.h>
#include <SDL_image.h>
#include <fmt/format.h>

#include "engine/core/memory.h"
#include "engine/files/file_util.h"

namespace engine {

namespace {
// Clamps before scaling, so out-of-range colours saturate instead of wrapping; 0.5 gives 127.5 and
// rounds to 128.
uint8_t ToByte(float v) {
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}
} // namespace

RenderTarget::RenderTarget(int width, int height) {
    Resize(width, height);
    // The callback holds this object's address, so the object must stay where it is until the
    // destructor removes the callback.
    m_collector = GarbageCollector::Add([this] { return DropUnusedTextures(); });
}

RenderTarget::~RenderTarget() {
    // The order matters: the collector must not call into a half-destroyed object, textures must
    // go before the renderer that made them, and the renderer before the surface it draws into.
    GarbageCollector::Remove(m_collector);
    DropTextures();
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_surface)
        SDL_FreeSurface(m_surface);
}

// Read from the surface rather than stored, so it reports the real size: a target asked for with
// width 0 reports 1.
int RenderTarget::Width() const {
    return m_surface->w;
}
int RenderTarget::Height() const {
    return m_surface->h;
}

void RenderTarget::DropTextures() {
    for (auto& [id, cached] : m_textures)
        SDL_DestroyTexture(cached.texture);
    m_textures.clear();
}

void RenderTarget::Resize(int width, int height) {
    // An unchanged size keeps the picture, the cached textures and the clip. Any other size loses
    // all three.
    if (m_surface && m_surface->w == width && m_surface->h == height)
        return;
    // Destroying the renderer also destroys its textures, so the cache has to be emptied first or
    // it would hold dead pointers.
    DropTextures();
    if (m_renderer)
        SDL_DestroyRenderer(m_renderer);
    if (m_surface)
        SDL_FreeSurface(m_surface);
    // Sizes below 1 are raised to 1, so there is a surface to draw into. The format matches the
    // channel shifts in ReadPixel and the rasterizer.
    m_surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1), 32,
                                               SDL_PIXELFORMAT_ARGB8888);
    if (!m_surface)
        throw std::runtime_error(fmt::format("Failed to create surface: {}", SDL_GetError()));
    m_renderer = SDL_CreateSoftwareRenderer(m_surface);
    if (!m_renderer)
        throw std::runtime_error(fmt::format("Failed to create renderer: {}", SDL_GetError()));
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
    m_clip.reset();
}

size_t RenderTarget::DropUnusedTextures() {
    size_t dropped = 0;
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // Drops textures whose owner is gone and those not drawn since the last Clear. A texture
        // stamped in frame 7 goes once the counter is 8, unless TextureFor has stamped it again; a
        // dropped one whose owner lives is uploaded anew when next drawn.
        if (it->second.owner.expired() || it->second.frame < m_frame) {
            SDL_DestroyTexture(it->second.texture);
            // The iterator returned by erase replaces the erased one, which may no longer be
            // advanced.
            it = m_textures.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

void RenderTarget::Clear(Color color) {
    // Makes every existing stamp older than the current frame, so from here on only textures drawn
    // again count as used.
    ++m_frame;
    // Textures whose owners are gone are released here, once per frame.
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        // Only ownerless textures go here. One that is merely unused this frame stays cached until
        // the collector runs, which saves uploading it again if it comes back.
        if (it->second.owner.expired()) {
            SDL_DestroyTexture(it->second.texture);
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }
    // SDL's rectangle and m_clip are always changed together, so drawing through SDL and direct
    // pixel access follow the same clip.
    SDL_RenderSetClipRect(m_renderer, nullptr);
    m_clip.reset();
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(m_renderer, ToByte(color.r), ToByte(color.g), ToByte(color.b),
                           ToByte(color.a));
    SDL_RenderClear(m_renderer);
    // Back to blending, the mode Resize sets up for drawing.
    SDL_SetRenderDrawBlendMode(m_renderer, SDL_BLENDMODE_BLEND);
}

// Must be called before anything touches the surface's pixels directly, as RasterizeTriangles
// does, to keep the drawing order.
void RenderTarget::Flush() {
    SDL_RenderFlush(m_renderer);
}

void RenderTarget::SetClip(const std::optional<Rect>& clip) {
    // Stored unrounded; RasterizeTriangles rounds it by the same rule, so both ways of drawing
    // cover the same pixels.
    m_clip = clip;
    if (!clip) {
        SDL_RenderSetClipRect(m_renderer, nullptr);
        return;
    }
    // Pixel centres inside the rectangle are drawn.
    int x0 = int(std::lround(clip->xMin())), x1 = int(std::lround(clip->xMax()));
    int y0 = int(std::lround(clip->yMin())), y1 = int(std::lround(clip->yMax()));
    // SDL counts y from the top, so the upper limit gives the start: with height 100, a clip from
    // y = 10 to 30 becomes y = 70 with height 20.
    SDL_Rect r{x0, Height() - y1, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    if (r.w == 0 || r.h == 0) {
        // SDL treats an empty clip rectangle as no clipping; park it outside the surface.
        r = {-2, -2, 1, 1};
    }
    SDL_RenderSetClipRect(m_renderer, &r);
}

// The cache keeps ownership of the returned texture, so callers must not destroy it or hold it
// across a Clear, a Resize or a collection. A cached entry is returned as first uploaded; the
// surface is not read again for the same Id.
SDL_Texture* RenderTarget::TextureFor(const Texture& texture) {
    auto it = m_textures.find(texture.Id());
    if (it != m_textures.end()) {
        it->second.frame = m_frame;
        return it->second.texture;
    }
    SDL_Texture* sdl = SDL_CreateTextureFromSurface(m_renderer, texture.Surface());
    // A failed upload is not cached, so the next draw tries again.
    if (!sdl)
        return nullptr;
    SDL_SetTextureBlendMode(sdl, SDL_BLENDMODE_BLEND);
    // Only a weak reference is held: the cache does not keep the texture alive, and its expiry
    // tells the cleanup that the entry can go.
    m_textures.emplace(texture.Id(), CachedTexture{texture.weak_from_this(), sdl, m_frame});
    return sdl;
}

namespace {
// SDL's software rasterizer overflows its fixed-point texture stepping on textured triangles
// about 1000 pixels across; such triangles are clipped to the target, then cut in halves (at the
// longest edge) until they are below this size. The cut keeps the affine mapping, so the picture
// is the same.
constexpr float kMaxTexturedSpan = 512;

// Appends the triangle as three plain vertices, or cuts its longest edge and handles both halves.
// An edge spanning 1200 pixels becomes 600, then 300, which is below the limit.
void AddSplit(std::vector<SDL_Vertex>& out, const SDL_Vertex& a, const SDL_Vertex& b,
              const SDL_Vertex& c, int depth) {
    auto span = [](const SDL_Vertex& p, const SDL_Vertex& q) {
        return std::max(std::abs(p.position.x - q.position.x),
                        std::abs(p.position.y - q.position.y));
    };
    float ab = span(a, b), bc = span(b, c), ca = span(c, a);
    // The span is the larger of the x and y extents, not the length. The depth limit bounds the
    // recursion at 2^13 = 8192 pieces for one triangle.
    if (std::max({ab, bc, ca}) <= kMaxTexturedSpan || depth > 12) {
        out.insert(out.end(), {a, b, c});
        return;
    }
    auto mid = [](const SDL_Vertex& p, const SDL_Vertex& q) {
        SDL_Vertex m;
        m.position = {(p.position.x + q.position.x) / 2, (p.position.y + q.position.y) / 2};
        m.tex_coord = {(p.tex_coord.x + q.tex_coord.x) / 2, (p.tex_coord.y + q.tex_coord.y) / 2};
        // The sums are made in int, so they cannot overflow a byte; halves round down, as 255 and
        // 0 give 127.
        m.color = {uint8_t((p.color.r + q.color.r) / 2), uint8_t((p.color.g + q.color.g) / 2),
                   uint8_t((p.color.b + q.color.b) / 2), uint8_t((p.color.a + q.color.a) / 2)};
        return m;
    };
    // On a tie the earlier edge is cut. Both halves share the new corner m and keep the winding of
    // the whole.
    if (ab >= bc && ab >= ca) {
        SDL_Vertex m = mid(a, b);
        AddSplit(out, a, m, c, depth + 1);
        AddSplit(out, m, b, c, depth + 1);
    } else if (bc >= ca) {
        SDL_Vertex m = mid(b, c);
        AddSplit(out, a, b, m, depth + 1);
        AddSplit(out, a, m, c, depth + 1);
    } else {
        SDL_Vertex m = mid(c, a);
        AddSplit(out, a, b, m, depth + 1);
        AddSplit(out, m, b, c, depth + 1);
    }
}

// A point of a triangle being clipped, in double precision: a triangle may reach far beyond the
// target (a scaled or rotated image), where float positions have no precision left.
struct ClipPoint {
    // Colours stay on the 0 to 255 scale but as doubles, so several cuts in a row add no rounding
    // until FromClip.
    double x, y, u, v, r, g, b, a;
};

ClipPoint ToClip(const SDL_Vertex& s) {
    return {s.position.x,      s.position.y,      s.tex_coord.x,     s.tex_coord.y,
            double(s.color.r), double(s.color.g), double(s.color.b), double(s.color.a)};
}

SDL_Vertex FromClip(const ClipPoint& p) {
    // Rounds to the nearest byte value. lround returns long, and std::clamp needs limits of that
    // same type.
    auto byte = [](double c) { return uint8_t(std::clamp(std::lround(c), 0L, 255L)); };
    SDL_Vertex s;
    s.position = {float(p.x), float(p.y)};
    s.tex_coord = {float(p.u), float(p.v)};
    s.color = {byte(p.r), byte(p.g), byte(p.b), byte(p.a)};
    return s;
}

// Adds the part of triangle abc inside [0, width] x [0, height], cut to pieces the rasterizer
// draws whole. The cut keeps the affine mapping of positions to texture and colour.
void AddClipped(std::vector<SDL_Vertex>& out, const SDL_Vertex& a, const SDL_Vertex& b,
                const SDL_Vertex& c, float width, float height) {
    auto inside = [&](const SDL_Vertex& p) {
        return p.position.x >= 0 && p.position.x <= width && p.position.y >= 0 &&
               p.position.y <= height;
    };
    // The common case skips the conversion to double and back, so the vertices stay exactly as
    // given.
    if (inside(a) && inside(b) && inside(c)) {
        AddSplit(out, a, b, c, 0);
        return;
    }
    std::vector<ClipPoint> polygon = {ToClip(a), ToClip(b), ToClip(c)};
    // One edge of the target at a time: keep = signed distance inside (>= 0 is kept).
    auto clip = [&polygon](auto keep) {
        std::vector<ClipPoint> kept;
        for (size_t i = 0; i < polygon.size(); ++i) {
            const ClipPoint& p = polygon[i];
            const ClipPoint& q = polygon[(i + 1) % polygon.size()];
            double dp = keep(p), dq = keep(q);
            if (dp >= 0) {
                kept.push_back(p);
            }
            if ((dp >= 0) != (dq >= 0)) {
                // The distances have different signs, so the divisor is not zero. With width 800
                // and an edge from x = 600 to 1000 they are 200 and -200, so t = 0.5 and the new
                // corner lies at x = 800.
                double t = dp / (dp - dq);
                kept.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.u + (q.u - p.u) * t,
                                p.v + (q.v - p.v) * t, p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t,
                                p.b + (q.b - p.b) * t, p.a + (q.a - p.a) * t});
            }
        }
        polygon = std::move(kept);
    };
    clip([](const ClipPoint& p) { return p.x; });
    clip([&](const ClipPoint& p) { return double(width) - p.x; });
    clip([](const ClipPoint& p) { return p.y; });
    clip([&](const ClipPoint& p) { return double(height) - p.y; });
    // Four cuts leave at most seven corners, which make five triangles. A triangle fully outside
    // leaves an empty polygon and adds nothing.
    for (size_t i = 1; i + 1 < polygon.size(); ++i) {
        AddSplit(out, FromClip(polygon[0]), FromClip(polygon[i]), FromClip(polygon[i + 1]), 0);
    }
}
} // namespace

// Draws all the quads or none: false means nothing was drawn and the caller must draw the
// triangles itself. That is why the quads are first checked and collected, and copied only once
// the whole list has passed.
bool RenderTarget::CopyQuads(const Texture& texture, SDL_Texture* sdlTexture,
                             std::span<const Vertex2D> vertices, std::span<const int> indices) {
    // Textured triangles are sampled about a texel off by the software rasterizer; upright
    // rectangles in one colour (text runs, most images) are copied exactly instead. They come
    // as Mesh2D::AddQuad lays them out: corners lower-left, upper-left, upper-right, lower-right.
    if (indices.size() % 6 != 0)
        return false;
    struct Copy {
        SDL_Rect src;
        SDL_FRect dst;
        Color color;
    };
    std::vector<Copy> copies;
    const float tw = float(texture.Width()), th = float(texture.Height());
    for (size_t q = 0; q < indices.size(); q += 6) {
        const int* i = &indices[q];
        // Accepts only the index pattern 0 1 2, 0 2 3, in which the second triangle reuses the
        // first and third corner; the fourth corner is then the last index.
        if (i[3] != i[0] || i[4] != i[2])
            return false;
        for (int k : {0, 1, 2, 5})
            if (i[k] < 0 || size_t(i[k]) >= vertices.size())
                return false;
        const Vertex2D &a = vertices[i[0]], &b = vertices[i[1]], &c = vertices[i[2]],
                       &d = vertices[i[5]];
        // Exact comparison is meant: sides that are even slightly tilted cannot be copied as a
        // rectangle and go to the triangle path.
        if (a.position.x != b.position.x || b.position.y != c.position.y ||
            c.position.x != d.position.x || d.position.y != a.position.y)
            return false;
        if (!(a.color == b.color && a.color == c.color && a.color == d.color))
            return false;
        // Mirrored or empty quads, in position or in texture coordinates, are left to the triangle
        // path as well.
        if (!(c.position.x > a.position.x && c.position.y > a.position.y && c.uv.x > a.uv.x &&
              c.uv.y > a.uv.y))
            return false;
        Copy copy;
        int x0 = int(std::lround(a.uv.x * tw)), x1 = int(std::lround(c.uv.x * tw));
        // v runs up and texel rows run down, so the top edge comes from c: for a height of 64, v
        // from 0.5 to 1 gives rows 0 to 32, the upper half.
        int y0 = int(std::lround((1 - c.uv.y) * th)), y1 = int(std::lround((1 - a.uv.y) * th));
        copy.src = {x0, y0, x1 - x0, y1 - y0};
        copy.dst = {a.position.x, float(Height()) - c.position.y, c.position.x - a.position.x,
                    c.position.y - a.position.y};
        copy.color = a.color;
        // A source that rounds to no texels adds no copy, but the list still counts as handled.
        if (copy.src.w > 0 && copy.src.h > 0)
            copies.push_back(copy);
    }
    // Copies run in index order, so overlapping quads cover each other just as their triangles
    // would.
    for (const Copy& copy : copies) {
        SDL_SetTextureColorMod(sdlTexture, ToByte(copy.color.r), ToByte(copy.color.g),
                               ToByte(copy.color.b));
        SDL_SetTextureAlphaMod(sdlTexture, ToByte(copy.color.a));
        SDL_RenderCopyF(m_renderer, sdlTexture, &copy.src, &copy.dst);
    }
    // The texture is cached and shared by later draws, so this call's tint must not stay on it.
    SDL_SetTextureColorMod(sdlTexture, 255, 255, 255);
    SDL_SetTextureAlphaMod(sdlTexture, 255);
    return true;
}

void RenderTarget::DrawTriangles(const Texture* texture, std::span<const Vertex2D> vertices,
                                 std::span<const int> indices) {
    if (vertices.empty() || indices.size() < 3)
        return;
    // SDL's rasterizer reads outside the texture at non-finite coordinates (a NaN fill amount
    // or layout from a script): triangles touching such a vertex are not drawn.
    auto finite = [](const Vertex2D& v) {
        return std::isfinite(v.position.x) && std::isfinite(v.position.y) &&
               std::isfinite(v.uv.x) && std::isfinite(v.uv.y);
    };
    // Declared out here because indices is pointed at it below, and it has to live until the last
    // draw call.
    std::vector<int> kept;
    // The list is rebuilt only if some vertex is non-finite; otherwise the caller's indices are
    // used without a copy.
    if (!std::all_of(vertices.begin(), vertices.end(), finite)) {
        for (size_t i = 0; i + 2 < indices.size(); i += 3) {
            bool ok = true;
            // The range check comes first, so finite is never asked about a vertex that does not
            // exist.
            for (size_t k = i; k < i + 3; ++k)
                ok = ok && indices[k] >= 0 && size_t(indices[k]) < vertices.size() &&
                     finite(vertices[size_t(indices[k])]);
            if (ok)
                kept.insert(kept.end(), indices.begin() + long(i), indices.begin() + long(i) + 3);
        }
        if (kept.empty())
            return;
        indices = kept;
    }
    SDL_Texture* sdlTexture = texture ? TextureFor(*texture) : nullptr;
    const float height = float(Height());
    // The rasterizer also reads the texel at u * width, one past the end for u = 1: keep texture
    // coordinates half a texel inside. A 1:1 copy still maps every pixel to its own texel.
    glm::vec2 lo(0, 0), hi(1, 1);
    if (texture != nullptr) {
        // For a width of 64 this keeps u between 0.0078 and 0.9922. The max avoids a division by
        // zero, and a width of 1 pins u to 0.5.
        glm::vec2 half(0.5f / float(std::max(texture->Width(), 1)),
                       0.5f / float(std::max(texture->Height(), 1)));
        lo = half;
        hi = glm::vec2(1) - half;
    }
    std::vector<SDL_Vertex> converted;
    converted.reserve(vertices.size());
    for (const Vertex2D& v : vertices) {
        SDL_Vertex s;
        // Both axes flip for SDL, which puts y = 0 at the top and v = 0 at the first texel row.
        s.position = {v.position.x, height - v.position.y};
        s.color = {ToByte(v.color.r), ToByte(v.color.g), ToByte(v.color.b), ToByte(v.color.a)};
        s.tex_coord = {std::clamp(v.uv.x, lo.x, hi.x), std::clamp(1.0f - v.uv.y, lo.y, hi.y)};
        converted.push_back(s);
    }
    // Triangles without a texture need no splitting, as the overflow concerns texture stepping
    // only. A texture that could not be uploaded also ends here, drawn in its vertex colours.
    if (sdlTexture == nullptr) {
        SDL_RenderGeometry(m_renderer, nullptr, converted.data(), int(converted.size()),
                           indices.data(), int(indices.size()));
        return;
    }
    // Takes the original vertices, not the converted ones: it flips y itself, and the half-texel
    // inset would cost it a texel, as u = 0 would become 0.5 texels and round to 1.
    if (CopyQuads(*texture, sdlTexture, vertices, indices))
        return;
    std::vector<SDL_Vertex> split;
    split.reserve(indices.size());
    for (size_t i = 0; i + 2 < indices.size(); i += 3) {
        int a = indices[i], b = indices[i + 1], c = indices[i + 2];
        // Negative values are ruled out before the cast to size_t; a triangle with a bad index is
        // left out and the rest are drawn.
        if (a < 0 || b < 0 || c < 0 || size_t(std::max({a, b, c})) >= converted.size())
            continue;
        AddClipped(split, converted[a], converted[b], converted[c], float(Width()), height);
    }
    // The pieces are stored as consecutive triples, so no index list is passed.
    SDL_RenderGeometry(m_renderer, sdlTexture, split.data(), int(split.size()), nullptr, 0);
}

// The corners go lower-left, upper-left, upper-right, lower-right, the layout CopyQuads
// recognises, so a textured quad of positive size with unmirrored texture coordinates is copied
// exactly.
void RenderTarget::DrawQuad(const Texture* texture, const Rect& dst, Color color, const Rect& uv) {
    const Vertex2D v[4] = {
        {{dst.x, dst.y}, color, {uv.x, uv.y}},
        {{dst.x, dst.y + dst.height}, color, {uv.x, uv.y + uv.height}},
        {{dst.x + dst.width, dst.y + dst.height}, color, {uv.x + uv.width, uv.y + uv.height}},
        {{dst.x + dst.width, dst.y}, color, {uv.x + uv.width, uv.y}},
    };
    static constexpr int kQuad[6] = {0, 1, 2, 0, 2, 3};
    DrawTriangles(texture, v, kQuad);
}

// Takes y up, so y = 0 reads the last row of the surface. Positions outside the target give
// Color::Clear() instead of reading past the pixels.
Color RenderTarget::ReadPixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return Color::Clear();
    int row = Height() - 1 - y;
    auto* pixels = static_cast<const uint8_t*>(m_surface->pixels);
    uint32_t p = *reinterpret_cast<const uint32_t*>(pixels + row * m_surface->pitch + x * 4);
    return {float((p >> 16) & 0xff) / 255.0f, float((p >> 8) & 0xff) / 255.0f,
            float(p & 0xff) / 255.0f, float(p >> 24) / 255.0f};
}

Status RenderTarget::SavePng(const std::string& path) const {
    // Encode into memory, then hand the bytes to the atomic writer.
    std::vector<uint8_t> bytes;
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw)
        return Status::Failure(
            fmt::format("Failed to write screenshot '{}': {}", path, SDL_GetError()));
    // The stream only borrows the vector, which lives until this function returns, after the
    // encoder has closed the stream.
    rw->hidden.unknown.data1 = &bytes;
    rw->write = [](SDL_RWops* ops, const void* data, size_t size, size_t count) -> size_t {
        auto* out = static_cast<std::vector<uint8_t>*>(ops->hidden.unknown.data1);
        auto* p = static_cast<const uint8_t*>(data);
        // Appending is enough because the encoder writes from front to back; for the same reason
        // seek can simply refuse.
        out->insert(out->end(), p, p + size * count);
        // Returning the full count reports that everything was written; a smaller number would be
        // taken as a failed write.
        return count;
    };
    rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return -1; };
    rw->close = [](SDL_RWops* ops) -> int {
        SDL_FreeRW(ops);
        return 0;
    };
    // The final 1 hands the stream over: SDL_image closes it, which calls the close function above
    // and frees it, so it must not be freed here.
    if (IMG_SavePNG_RW(m_surface, rw, 1) != 0)
        return Status::Failure(
            fmt::format("Failed to write screenshot '{}': {}", path, IMG_GetError()));
    // The file is touched only after encoding has succeeded, so a failed encode leaves an existing
    // picture at that path as it was.
    return WriteFileAtomic(path, std::span<const uint8_t>(bytes), Durability::Fast);
}

} // namespace engine
