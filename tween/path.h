#pragma once
// Path geometry: the points a path tween moves through, as a polyline of constant-speed samples.
// Linear paths join the points with straight lines; Catmull-Rom paths pass through every point
// on a smooth curve, each segment cut into `resolution` pieces (the curve's ends repeat the first
// and last points as their outer control points). Positions are found by length along the
// polyline, so a tween moves at one speed along the whole path.

#include <optional>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "tween/tween.h"

namespace tween {

struct PathOptions {
    PathType type = PathType::Linear;
    // The frame the path's orientation is taken in: Full3D turns freely towards where the path
    // goes, TopDown2D only about the y axis (the path lies in x-z), Sidescroller2D only about the
    // z axis (the path lies in x-y); Ignore never turns.
    PathMode mode = PathMode::Full3D;
    int resolution = 10;
    // When set, the rotation that faces along the path (lookAhead of the path's length ahead)
    // is written through it on every update.
    Setter<glm::quat> orientation;
    float lookAhead = 0.01f;
    bool snapping = false;
};

class PathGeometry {
public:
    // points[0] is where the path starts; waypoint i is points[i].
    void Build(const std::vector<glm::vec3>& points, PathType type, int resolution);
    double Length() const { return m_length; }
    // The point at a fraction (0..1) of the length.
    glm::vec3 PointAt(double fraction) const;
    // The fraction of the length at which the path reaches point i.
    double PointFraction(size_t index) const;
    size_t PointCount() const { return m_pointLengths.size(); }
    // The last point whose fraction is at or before `fraction`.
    int PointIndexAt(double fraction) const;
    // The orientation facing along the path at `fraction`, in the frame `mode` names; nullopt
    // for Ignore or where the path does not move.
    std::optional<glm::quat> OrientationAt(double fraction, double lookAhead, PathMode mode) const;
    const std::vector<glm::vec3>& Samples() const { return m_samples; }

private:
    std::vector<glm::vec3> m_samples;
    std::vector<double> m_lengths; // cumulative, one per sample
    std::vector<double> m_pointLengths;
    double m_length = 0;
};

// The rotation whose forward (+z) axis points along `forward`, with `up` as near up as it can be.
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up = {0, 1, 0});

} // namespace tween
