/*
 * Holds one rig as JSON text and a loader that puts it through the real SkeletonData parser, so
 * tests that use it exercise the file format as well. Bones and slots are addressed by their
 * position in the text: root and arm are bones 0 and 1, hand and band slots 0 and 1. Expected
 * numbers in the pose and player tests are worked out from these values, so a changed length, key
 * time or payload has to be followed there. The events of "walk" are listed out of time order on
 * purpose for the sorting check, and the mix is declared from "left" to "right" alone so that the
 * reverse falls back to the default.
 */
#pragma once
// A small rig for the runtime's tests: a root, an arm on it and a hand slot, with animations whose
// poses are easy to work out by hand.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "skeleton/skeleton_data.h"

namespace skeleton::test {

// root at (10, 0); arm 20 along the root's x axis, turned 90 degrees; a 64x64 atlas.
inline const char* kArmRig = R"({
  "name": "arm",
  "atlas": {"texture": {"asset": "arm_atlas"}, "width": 64, "height": 64,
            "regions": {"open": [0, 0, 32, 32], "fist": [32, 0, 32, 32], "strip": [0, 32, 64, 32]}},
  "bones": [
    {"name": "root", "x": 10},
    {"name": "arm", "parent": "root", "length": 20, "x": 20, "rotation": 90}
  ],
  "slots": [
    {"name": "hand", "bone": "arm", "attachment": "open"},
    {"name": "band", "bone": "root", "attachment": "band", "color": [1, 0.5, 1, 1]}
  ],
  "skins": {"default": {
    "hand": {"open": {"width": 4, "height": 2, "x": 1},
             "fist": {"width": 2, "height": 2}},
    "band": {"band": {"type": "mesh", "region": "strip",
                      "uvs": [0, 1, 1, 1, 1, 0],
                      "triangles": [0, 1, 2],
                      "weights": [[["root", 0, 0, 1]],
                                  [["root", 4, 0, 0.5], ["arm", 4, 0, 0.5]],
                                  [["arm", 0, 2, 1]]]}}
  }},
  "events": {"step": {"int": 7, "float": 0.5, "string": "left"}, "hit": {}},
  "animations": {
    "raise": {"bones": {"root": {"rotate": [{"time": 0, "angle": 90}]}}},
    "curved": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0, "curve": [0.3333333, 1, 0.6666667, 1]},
                                             {"time": 1, "angle": 100}]}}},
    "stepped": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0, "curve": "stepped"},
                                              {"time": 1, "angle": 100}]}}},
    "linear": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 100}],
                                  "translate": [{"time": 0, "x": 0, "y": 0}, {"time": 1, "x": 10, "y": -4}],
                                  "scale": [{"time": 0, "x": 1, "y": 1}, {"time": 1, "x": 3, "y": 2}]}}},
    "grab": {"slots": {"hand": {"attachment": [{"time": 0.5, "name": "fist"}],
                                "color": [{"time": 0, "color": [1, 1, 1, 1]}, {"time": 1, "color": [0, 0, 0, 0]}]}},
             "drawOrder": [{"time": 0.5, "order": ["band"]}],
             "duration": 1},
    "walk": {"duration": 1,
             "events": [{"time": 0.3, "name": "hit"}, {"time": 0.1, "name": "step"},
                        {"time": 0.2, "name": "step", "int": 8, "string": "right"},
                        {"time": 0, "name": "hit", "float": 2}]},
    "left": {"bones": {"root": {"rotate": [{"time": 0, "angle": 0}]}}, "duration": 1},
    "right": {"bones": {"root": {"rotate": [{"time": 0, "angle": 90}]}}, "duration": 1}
  },
  "mix": {"default": 0, "pairs": [{"from": "left", "to": "right", "duration": 0.4}]}
})";

// Parses the text anew at each call and gives the caller sole ownership, so no test can see
// another's changes. Callers declare the result before their poses and players, which makes it the
// last to be destroyed.
inline std::unique_ptr<SkeletonData> LoadArmRig() {
    auto data = SkeletonData::FromJson(kArmRig, "arm.skeleton.json");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns one. A parse error is recorded here with its text, and
    // the function goes on to return null.
    EXPECT_TRUE(data.ok()) << data.error();
    return data ? std::move(*data) : nullptr;
}

} // namespace skeleton::test
