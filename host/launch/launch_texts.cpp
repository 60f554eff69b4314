/*
 * Builds the progress and size texts of the launch screen. Each function looks up its phrase in
 * the language dictionary through LaunchText and adds dots, a percentage or a size. Extraction and
 * patching take their percentage from counts through PercentDown, while the download takes it from
 * a fraction. Nothing is kept between calls, so they can be made in any order.
 */
#include "host/launch/launch_texts.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace host::launch_texts {

namespace keys = launch_keys;

// Rounding down keeps unfinished work from showing as complete: 199 of 200 gives 99.5 and so 99.
// The early return also avoids a division by zero for an empty job.
int32_t PercentDown(int64_t done, int64_t total) {
    if (total <= 0) {
        return 0;
    }
    float ratio = static_cast<float>(done) / static_cast<float>(total);
    return static_cast<int32_t>(std::floor(ratio * 100.0f));
}

std::string Created(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kCreated);
}

std::string ExtractionStarting(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kExtracting) + "-%";
}

std::string ExtractionProgress(const LanguageDictionary& texts, int64_t done, int64_t total) {
    return fmt::format("{}{}%", LaunchText(texts, keys::kExtracting), PercentDown(done, total));
}

std::string UpdateFound(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kUpdating) + "..";
}

std::string DownloadStarting(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kDownloading) + " 0%";
}

// The clamp keeps the shown value between 0 and 100: 0.567 gives 56, and 1.2 gives 100.
std::string DownloadProgress(const LanguageDictionary& texts, float progress) {
    return fmt::format("{} {}%", LaunchText(texts, keys::kDownloading),
                       static_cast<int32_t>(std::clamp(progress, 0.0f, 1.0f) * 100.0f));
}

std::string Downloaded(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kUpdating) + "....";
}

std::string Applying(const LanguageDictionary& texts, int64_t started, int64_t lines) {
    return fmt::format("{}{}%", LaunchText(texts, keys::kUpdating), PercentDown(started, lines));
}

std::string DownloadFailed(const LanguageDictionary& texts) {
    return LaunchText(texts, keys::kDownloadFailed);
}

std::string UpdateSize(const LanguageDictionary& texts, int64_t fileSize) {
    // The divisor is 1024 × 1024, so 1572864 bytes are shown as 1.50.
    float mebibytes = static_cast<float>(fileSize) / 1048576.0f;
    return fmt::format("{}{:.2f}{}", LaunchText(texts, keys::kUpdateSizeBefore), mebibytes,
                       LaunchText(texts, keys::kUpdateSizeAfter));
}

} // namespace host::launch_texts
