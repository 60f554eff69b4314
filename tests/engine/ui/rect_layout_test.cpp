/*
 * Checks the rectangle arithmetic of the UI without an engine or a screen. PlaceRect turns a
 * parent rectangle and a layout into a local position, which is where the pivot lands, and a
 * rectangle measured from that pivot. Nested layouts feed the placed rectangle of one level in as
 * the parent of the next. World positions come from matrices multiplied in the same
 * parent-to-child order.
 */
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/ui/rect_layout.h"

namespace {

using engine::PlaceRect;
using engine::Rect;
using engine::RectLayout;

struct PlaceCase {
    const char* name;
    RectLayout layout;
    glm::vec2 localPosition;
    // Measured from the element's own pivot, so a pivot at the lower-left corner gives a rectangle
    // that starts at 0, 0.
    Rect rect;
};

// The parent: 400 x 300 with its pivot at its centre.
const Rect kParent{-200, -150, 400, 300};

TEST(RectLayout, PlacesRectanglesByAnchorsPivotAndOffsets) {
    // A layout lists anchorMin, anchorMax, anchored position, size delta and pivot. In the last
    // case the anchors span x from -100 to 100, so the width is 200 + 10 = 210, and the left pivot
    // sits at -100 + 3 = -97.
    const PlaceCase cases[] = {
        {"fixed centre",
         {{.5f, .5f}, {.5f, .5f}, {10, 20}, {100, 50}, {.5f, .5f}},
         {10, 20},
         {-50, -25, 100, 50}},
        {"stretched both ways",
         {{0, 0}, {1, 1}, {0, 0}, {-20, -40}, {.5f, .5f}},
         {0, 0},
         {-190, -130, 380, 260}},
        {"lower-left corner",
         {{0, 0}, {0, 0}, {5, 7}, {50, 60}, {0, 0}},
         {-195, -143},
         {0, 0, 50, 60}},
        {"upper-right corner",
         {{1, 1}, {1, 1}, {-10, -10}, {30, 40}, {1, 1}},
         {190, 140},
         {-30, -40, 30, 40}},
        {"top bar", {{0, 1}, {1, 1}, {0, 0}, {0, 80}, {.5f, 1}}, {0, 150}, {-200, -80, 400, 80}},
        {"middle half, left pivot",
         {{.25f, 0}, {.75f, 1}, {3, 0}, {10, 0}, {0, .5f}},
         {-97, 0},
         {0, -150, 210, 300}},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto placed = PlaceRect(kParent, c.layout);
        EXPECT_EQ(placed.localPosition, c.localPosition);
        EXPECT_EQ(placed.rect, c.rect);
        // The offsets are the rectangle's corners measured from the anchors' corners.
        glm::vec2 anchorMin = kParent.min() + kParent.size() * c.layout.anchorMin;
        glm::vec2 anchorMax = kParent.min() + kParent.size() * c.layout.anchorMax;
        EXPECT_EQ(placed.localPosition + placed.rect.min(), anchorMin + c.layout.OffsetMin());
        EXPECT_EQ(placed.localPosition + placed.rect.max(), anchorMax + c.layout.OffsetMax());
    }
}

TEST(RectLayout, OffsetAndPivotSettersKeepTheOtherEdges) {
    // With this pivot the offsets start at (9, 36) and (-11, -4): the position minus size delta
    // times pivot, and that plus the size delta. The fractions are exact in binary, so the setters
    // can be compared with EXPECT_EQ.
    RectLayout layout{{0, 0}, {1, 1}, {4, 6}, {-20, -40}, {.25f, .75f}};
    const glm::vec2 max = layout.OffsetMax();
    layout.SetOffsetMin({10, 12});
    EXPECT_EQ(layout.OffsetMin(), glm::vec2(10, 12));
    EXPECT_EQ(layout.OffsetMax(), max);

    const glm::vec2 min = layout.OffsetMin();
    layout.SetOffsetMax({-8, -2});
    EXPECT_EQ(layout.OffsetMin(), min);
    EXPECT_EQ(layout.OffsetMax(), glm::vec2(-8, -2));

    auto before = PlaceRect(kParent, layout);
    layout.SetPivotKeepingRect({1, 0});
    auto after = PlaceRect(kParent, layout);
    // A new pivot changes both the local position and the rectangle's origin; only their sum, the
    // corner in the parent, has to stay.
    EXPECT_EQ(before.localPosition + before.rect.min(), after.localPosition + after.rect.min());
    EXPECT_EQ(before.rect.size(), after.rect.size());
}

TEST(RectLayout, NestedWorldCornersFollowParentsAndScale) {
    // Canvas 800 x 600 centred on the screen; a panel inset by 50 on each side at half scale;
    // a 100 x 50 badge in the panel's upper-right corner.
    auto canvas = PlaceRect({0, 0, 800, 600}, {{0, 0}, {0, 0}, {400, 300}, {800, 600}, {.5f, .5f}});
    EXPECT_EQ(canvas.rect, (Rect{-400, -300, 800, 600}));
    glm::mat4 canvasWorld = glm::translate(glm::mat4(1), glm::vec3(canvas.localPosition, 0));

    auto panel = PlaceRect(canvas.rect, {{0, 0}, {1, 1}, {0, 0}, {-100, -100}, {.5f, .5f}});
    EXPECT_EQ(panel.rect, (Rect{-350, -250, 700, 500}));
    glm::mat4 panelWorld = canvasWorld *
                           glm::translate(glm::mat4(1), glm::vec3(panel.localPosition, 0)) *
                           glm::scale(glm::mat4(1), glm::vec3(0.5f));

    auto badge = PlaceRect(panel.rect, {{1, 1}, {1, 1}, {0, 0}, {100, 50}, {1, 1}});
    EXPECT_EQ(badge.localPosition, glm::vec2(350, 250));
    glm::mat4 badgeWorld =
        panelWorld * glm::translate(glm::mat4(1), glm::vec3(badge.localPosition, 0));

    auto corners = engine::WorldCorners(badge.rect, badgeWorld);
    // The badge's pivot lies at 400 + 350 / 2 = 575 and 300 + 250 / 2 = 425, and its size halves
    // to 50 x 25. The order is lower-left, upper-left, upper-right, lower-right.
    const glm::vec3 expected[4] = {{525, 400, 0}, {525, 425, 0}, {575, 425, 0}, {575, 400, 0}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
}

} // namespace
