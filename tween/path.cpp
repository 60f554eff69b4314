/*
 * Turns a list of points into a polyline with running lengths, then answers where a given fraction
 * of the total length lies. Build has to run first: it fills the samples, the length at each
 * sample and the length at each original point, and the queries only read these. PointAt and
 * PointIndexAt find their place by binary search, which relies on the lengths never decreasing.
 * OrientationAt takes two positions from PointAt and turns the step between them into a rotation.
 */
#include "tween/path.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

namespace tween {

namespace {

// Gives p1 at u = 0 and p2 at u = 1; p0 and p3 only bend the curve between them.
glm::vec3 CatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2,
                     const glm::vec3& p3, float u) {
    float u2 = u * u;
    float u3 = u2 * u;
    return 0.5f * ((2.0f * p1) + (p2 - p0) * u + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * u2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * u3);
}

} // namespace

// forward must not be zero, as it is normalized at once; OrientationAt checks the length before
// calling.
glm::quat LookRotation(glm::vec3 forward, glm::vec3 up) {
    glm::vec3 f = glm::normalize(forward);
    glm::vec3 right = glm::cross(up, f);
    if (glm::length(right) < 1e-6f) {
        // Looking along the up axis: any right angle will do; take the world's x or z.
        right = glm::cross(std::fabs(f.y) < 0.99f ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1), f);
        // A last resort that keeps the normalize below from dividing by zero.
        if (glm::length(right) < 1e-6f) {
            right = glm::vec3(1, 0, 0);
        }
    }
    right = glm::normalize(right);
    // f and right are perpendicular unit vectors, so this needs no normalizing. The order of the
    // cross product matters: it makes the three columns a right-handed basis, which quat_cast
    // needs.
    glm::vec3 trueUp = glm::cross(f, right);
    return glm::normalize(glm::quat_cast(glm::mat3(right, trueUp, f)));
}

// Can be called again, as all earlier results are cleared first. With no points everything stays
// empty and the queries return their fallback values.
void PathGeometry::Build(const std::vector<glm::vec3>& points, PathType type, int resolution) {
    m_samples.clear();
    m_lengths.clear();
    m_pointLengths.clear();
    m_length = 0;
    if (points.empty()) {
        return;
    }
    // The sample index of each original point, kept until the lengths are known.
    std::vector<size_t> pointSamples;
    if (type == PathType::CatmullRom && points.size() > 1) {
        int pieces = std::max(1, resolution);
        size_t last = points.size() - 1;
        for (size_t i = 0; i < last; ++i) {
            const glm::vec3& p0 = points[i > 0 ? i - 1 : 0];
            const glm::vec3& p3 = points[std::min(i + 2, last)];
            pointSamples.push_back(m_samples.size());
            m_samples.push_back(points[i]);
            // Starts at 1 because the segment's first point was stored exactly, and stops short of
            // the end because the next segment stores it. Three points at resolution 10 give 21
            // samples, with the points at 0, 10 and 20.
            for (int s = 1; s < pieces; ++s) {
                m_samples.push_back(CatmullRom(p0, points[i], points[i + 1], p3,
                                               static_cast<float>(s) / static_cast<float>(pieces)));
            }
        }
        pointSamples.push_back(m_samples.size());
        m_samples.push_back(points[last]);
    } else {
        for (size_t i = 0; i < points.size(); ++i) {
            pointSamples.push_back(i);
            m_samples.push_back(points[i]);
        }
    }
    m_lengths.reserve(m_samples.size());
    // The first sample lies at length 0, which keeps m_lengths index for index with m_samples.
    m_lengths.push_back(0);
    for (size_t i = 1; i < m_samples.size(); ++i) {
        m_length += glm::length(m_samples[i] - m_samples[i - 1]);
        m_lengths.push_back(m_length);
    }
    for (size_t sample : pointSamples) {
        m_pointLengths.push_back(m_lengths[sample]);
    }
}

glm::vec3 PathGeometry::PointAt(double fraction) const {
    if (m_samples.empty()) {
        return glm::vec3(0);
    }
    // Every sample is in one place, so there is no length to divide by.
    if (m_length <= 0) {
        return fraction >= 1 ? m_samples.back() : m_samples.front();
    }
    double distance = std::clamp(fraction, 0.0, 1.0) * m_length;
    // Finds the first sample strictly beyond the distance, which also steps over repeated points.
    // With lengths 0, 3 and 10, fraction 0.5 is distance 5: j is 2 and the result lies 2/7 of the
    // way from sample 1 to sample 2.
    auto above = std::upper_bound(m_lengths.begin(), m_lengths.end(), distance);
    if (above == m_lengths.end()) {
        return m_samples.back();
    }
    size_t j = static_cast<size_t>(above - m_lengths.begin());
    if (j == 0) {
        return m_samples.front();
    }
    double span = m_lengths[j] - m_lengths[j - 1];
    float along = span > 0 ? static_cast<float>((distance - m_lengths[j - 1]) / span) : 1.0f;
    return m_samples[j - 1] + (m_samples[j] - m_samples[j - 1]) * along;
}

double PathGeometry::PointFraction(size_t index) const {
    if (m_pointLengths.empty()) {
        return 0;
    }
    index = std::min(index, m_pointLengths.size() - 1);
    if (m_length <= 0) {
        // Agrees with PointIndexAt, which on a path without length reports the last point only at
        // fraction 1.
        return index == 0 ? 0.0 : 1.0;
    }
    return m_pointLengths[index] / m_length;
}

int PathGeometry::PointIndexAt(double fraction) const {
    if (m_pointLengths.empty()) {
        return -1;
    }
    if (m_length <= 0) {
        return fraction >= 1 ? static_cast<int>(m_pointLengths.size()) - 1 : 0;
    }
    // The small slack makes up for rounding when a fraction from PointFraction is multiplied back,
    // so a point just reached counts as reached.
    double distance = std::clamp(fraction, 0.0, 1.0) * m_length + m_length * 1e-9;
    auto above = std::upper_bound(m_pointLengths.begin(), m_pointLengths.end(), distance);
    return static_cast<int>(above - m_pointLengths.begin()) - 1;
}

std::optional<glm::quat> PathGeometry::OrientationAt(double fraction, double lookAhead,
                                                     PathMode mode) const {
    if (mode == PathMode::Ignore || m_length <= 0) {
        return std::nullopt;
    }
    fraction = std::clamp(fraction, 0.0, 1.0);
    // Looks at least 1e-4 ahead so that the two positions differ. At the very end nothing lies
    // ahead, so the direction is taken from behind: with lookAhead 0.01, from 0.99 to 1.
    double ahead = std::min(1.0, fraction + std::max(1e-4, lookAhead));
    glm::vec3 direction = ahead > fraction
                              ? PointAt(ahead) - PointAt(fraction)
                              : PointAt(fraction) - PointAt(std::max(0.0, fraction - lookAhead));
    switch (mode) {
    case PathMode::TopDown2D:
        direction.y = 0;
        if (glm::length(direction) < 1e-6f) {
            return std::nullopt;
        }
        // No turn means facing +z, as in LookRotation.
        return glm::angleAxis(std::atan2(direction.x, direction.z), glm::vec3(0, 1, 0));
    case PathMode::Sidescroller2D:
        direction.z = 0;
        if (glm::length(direction) < 1e-6f) {
            return std::nullopt;
        }
        // Here no turn means facing +x, unlike the other two modes.
        return glm::angleAxis(std::atan2(direction.y, direction.x), glm::vec3(0, 0, 1));
    default:
        if (glm::length(direction) < 1e-6f) {
            return std::nullopt;
        }
        return LookRotation(direction);
    }
}

} // namespace tween
