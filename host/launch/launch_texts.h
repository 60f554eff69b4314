#pragma once
// The launch screen's progress texts and the update-size text, built from the language
// dictionary. Whole numbers are written in decimal without a fraction. A missing key throws, as
// LaunchText does.

#include <cstdint>
#include <string>

#include "host/launch/language_dictionary.h"

namespace host::launch_texts {

// Game manager created.
std::string Created(const LanguageDictionary& texts);
// Android extraction starting: the extraction prefix and "-%".
std::string ExtractionStarting(const LanguageDictionary& texts);
// The extraction prefix, done ÷ total × 100 rounded down, "%" (0 while total is not positive).
std::string ExtractionProgress(const LanguageDictionary& texts, int64_t done, int64_t total);
// Update versions found.
std::string UpdateFound(const LanguageDictionary& texts);
std::string DownloadStarting(const LanguageDictionary& texts);
// progress 0 to 1; the percentage is truncated to a whole number.
std::string DownloadProgress(const LanguageDictionary& texts, float progress);
std::string Downloaded(const LanguageDictionary& texts);
// Applying a patch: the percentage of manifest lines started, rounded down.
std::string Applying(const LanguageDictionary& texts, int64_t started, int64_t lines);
std::string DownloadFailed(const LanguageDictionary& texts);
// The size before-text, fileSize in mebibytes with exactly two decimals, the after-text.
std::string UpdateSize(const LanguageDictionary& texts, int64_t fileSize);

// done ÷ total × 100 in 32-bit float, rounded down; 0 while total is not positive.
int32_t PercentDown(int64_t done, int64_t total);

} // namespace host::launch_texts
