/*
 * Answers script queries about the device, text widths and the clipboard, and converts between
 * numbers and comma-grouped text. Device queries pass through one helper that reaches the Android
 * activity, or gives an empty string on other platforms. Both number formatters share one digit
 * writer and one range check, but differ on failure: the script-facing path throws a ScriptError,
 * while the plain C path returns -1.
 */
#include "host/services/tools.h"

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "engine/assets/asset_system.h"
#include "engine/assets/asset_types.h"
#include "engine/core/application.h"
#include "engine/input/clipboard.h"
#include "engine/log.h"
#include "engine/net/network_interfaces.h"
#include "engine/render/font.h"
#include "engine/text_lines.h"
#include "engine/ui/ui_system.h"
#include "host/services/android_plugins.h"
#include "script/lua_api.h"
#include "sdk/android/android_object.h"

namespace host {
namespace {

bool OnAndroid() {
    return engine::Application::platform() == engine::PlatformProfile::Android;
}

} // namespace

float Tools::GetFontWidth(const std::string& fontName, const std::string& text, int32_t fontSize) {
    const std::string path = "Fonts/" + fontName;
    auto* asset = engine::Resources::Load<engine::FontAsset>(path);
    if (asset == nullptr) {
        throw script::ScriptError(
            fmt::format("Failed to load the font '{}': no such resource.", path));
    }
    // A font is opened per size, so a resource that loads can still fail here, for instance at a
    // size it cannot be opened with.
    TTF_Font* font = asset->Get(fontSize);
    if (font == nullptr) {
        throw script::ScriptError(
            fmt::format("Failed to open the font '{}' at size {}.", path, fontSize));
    }
    TTF_Font* fallback =
        engine::FontLibrary::Instance().GetFallback(fontSize, engine::FontStyle::Normal);
    return engine::SumOfAdvances(font, text, fallback);
}

std::string Tools::GetMacAdress() {
    std::string address = engine::FirstPhysicalAddress(engine::ListNetworkInterfaces());
    engine::Log::Info("Mac地址 = {}", address);
    engine::Log::Info(std::string(48, '-'));
    return address;
}

std::string Tools::GetSystemLanguage() {
    return std::string(engine::ToString(engine::Application::systemLanguage()));
}

// Reads the activity from its static field on every call and invokes the named method without
// arguments, expecting a string back. The platform check comes first, so no Android class is
// looked up elsewhere.
std::string Tools::CallAndroid(std::string_view method) {
    if (!OnAndroid()) {
        return "";
    }
    sdk::AndroidRef activity = sdk::AndroidClasses::Find(kAndroidClass)
                                   ->Get(kAndroidActivityField)
                                   .AsObject(kAndroidActivityField);
    return activity->Call(method).AsString(method);
}

std::string Tools::GetCountryStr() {
    return CallAndroid("getCountryZipCode");
}
std::string Tools::GetMacAdessStr() {
    return CallAndroid("getLocalMacAddressFromIp");
}
std::string Tools::getImei() {
    return CallAndroid("getImei");
}
std::string Tools::getImsi() {
    return CallAndroid("getImsi");
}
std::string Tools::getOsVersion() {
    return CallAndroid("getOsVersion");
}
std::string Tools::getModel() {
    return CallAndroid("getModel");
}
std::string Tools::getScreenRes() {
    return CallAndroid("getScreen");
}

std::string Tools::getOs() {
    switch (engine::Application::platform()) {
    case engine::PlatformProfile::Android:
        return "android";
    case engine::PlatformProfile::Ios:
        return "ios";
    default:
        return "PC";
    }
}

bool Tools::isPointerOverUIObject() {
    engine::UiSystem* ui = engine::UiSystem::Current();
    int touches = ui != nullptr ? ui->input().TouchCount() : 0;
    engine::Log::Info("isPointerOverUIObject 0 : {}", touches);
    // A missing UI system also counts as zero touches, so this return is what keeps the
    // dereference of ui below from meeting null.
    if (touches == 0) {
        return false;
    }
    std::vector<engine::UiHit> hits = ui->RaycastAll(ui->input().GetTouch(0).position);
    engine::Log::Info("isPointerOverUIObject 1 : {}", hits.size());
    return !hits.empty();
}

void Tools::copyContent(const std::string& content) {
    if (OnAndroid()) {
        AndroidPlugins::copyString(content);
    } else {
        engine::Clipboard::SetText(content);
    }
}

std::string Tools::getPasteContent() {
    return OnAndroid() ? AndroidPlugins::getClipboardContent() : engine::Clipboard::Text();
}

namespace {

// Right to left into out: digit groups of three separated by ",".
int WriteGrouped(int32_t value, char* out) {
    char text[FormatMoney::kFormatCapacity];
    char* end = text + sizeof text;
    char* at = end;
    // Widened before the absolute value is taken, because 2147483648, the magnitude of the
    // smallest int32, does not fit in 32 bits.
    int64_t magnitude = std::abs(static_cast<int64_t>(value));
    int digits = 0;
    // The body runs at least once, so zero gives "0". The comma test comes before the digit, so no
    // comma is left in front of the leading group.
    do {
        if (digits > 0 && digits % 3 == 0) {
            *--at = ',';
        }
        *--at = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
        ++digits;
    } while (magnitude > 0);
    if (value < 0) {
        *--at = '-';
    }
    std::memcpy(out, at, static_cast<size_t>(end - at));
    return static_cast<int>(end - at);
}

// Both limits are exact in a double. NaN fails the comparisons and infinities fall outside, so the
// cast that follows a true result is well defined.
bool FitsInt32(double rounded) {
    return rounded >= std::numeric_limits<int32_t>::min() &&
           rounded <= std::numeric_limits<int32_t>::max();
}

} // namespace

int32_t FormatMoney::ToInt32(double input) {
    // The default rounding mode rounds halves to the even integer.
    double rounded = std::nearbyint(input);
    // Checked after rounding: 2147483647.4 rounds to the largest int32 and passes, while
    // 2147483647.5 rounds up to 2147483648 and fails. 2.5 gives 2 and 3.5 gives 4.
    if (!FitsInt32(rounded)) {
        throw script::ScriptError(
            fmt::format("Failed to convert {} to a 32-bit integer: it is out of range.", input));
    }
    return static_cast<int32_t>(rounded);
}

int32_t FormatMoney::ToInt32(std::string_view input) {
    std::string_view digits = engine::TrimBlanks(input);
    // from_chars takes a "-" but not a "+".
    if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') {
        // "+5" becomes "5". "+-5" keeps its plus so that it is rejected instead of being read as
        // -5, and a lone "+" stays as it is too.
        digits.remove_prefix(1);
    }
    std::optional<int32_t> value = engine::ParseDecimal<int32_t>(digits);
    if (!value) {
        throw script::ScriptError(fmt::format("Failed to read '{}' as a 32-bit integer.", input));
    }
    return *value;
}

std::string FormatMoney::convert(double input) {
    return convert(ToInt32(input));
}

std::string FormatMoney::convert(int32_t input) {
    char text[kFormatCapacity];
    return std::string(text, static_cast<size_t>(WriteGrouped(input, text)));
}

// Reports failure as -1 because an exception must not leave a noexcept function called from C. The
// caller's buffer is left untouched in that case.
int FormatMoney::Format(double input, char* out) noexcept {
    double rounded = std::nearbyint(input);
    return FitsInt32(rounded) ? WriteGrouped(static_cast<int32_t>(rounded), out) : -1;
}

// Commas are dropped wherever they stand, without checking the grouping: "-1,234" gives -1234 and
// "1,2" gives 12. Text with nothing but commas leaves no digits to parse.
int32_t FormatMoney::recover(std::string_view input) {
    std::string digits;
    digits.reserve(input.size());
    for (char c : input) {
        if (c != ',') {
            digits += c;
        }
    }
    return ToInt32(std::string_view(digits));
}

void TestManager::callTest() {
    engine::Log::Info("TestManager call");
}

} // namespace host
