#pragma once
// Device utilities for scripts: the static classes Cstolua.Tools (device identity and locale,
// text measuring, clipboard, a UI hit test) and Cstolua.FormatMoney (numbers with thousands
// separators), and TestManager.
//
// The Android calls go to the Android layer's device activity ("com.Cstolua.uniweb.
// UniWebActivity", its static field "mCurrentActivty") on the android profile only; every other
// profile (the desktop ones and iOS) answers "" without reaching for an Android class.

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

class Tools {
public:
    static constexpr const char* kAndroidClass = "com.Cstolua.uniweb.UniWebActivity";
    static constexpr const char* kAndroidActivityField = "mCurrentActivty";

    // The sum of the horizontal advances of text's characters in the font resource
    // "Fonts/" + fontName at fontSize, normal style (a character the font lacks advances as the
    // engine's fallback font draws it). A missing font fails the script.
    static float GetFontWidth(const std::string& fontName, const std::string& text,
                              int32_t fontSize);
    // The first network interface's hardware address that is not a loopback one, as
    // upper-case hexadecimal digits without separators; "" without one.
    static std::string GetMacAdress();
    // The system language by the engine's name for it ("English", "ChineseSimplified").
    static std::string GetSystemLanguage();
    static std::string GetCountryStr();
    static std::string GetMacAdessStr();
    static std::string getImei();
    static std::string getImsi();
    static std::string getOsVersion();
    static std::string getModel();
    static std::string getScreenRes();
    // "android", "ios", or "PC".
    static std::string getOs();
    // Always "": scripts read the push token from the stored setting "firebase_token".
    static std::string getFCMId() { return ""; }
    // Whether the first touch is over a UI object.
    static bool isPointerOverUIObject();
    // The Android layer's clipboard on the android profile, else the engine's text clipboard.
    static void copyContent(const std::string& content);
    static std::string getPasteContent();

    // Kept for old scripts; they do nothing.
    static void purcaseTest1() {}
    static void purcaseTest2() {}
    static void purcaseTest3() {}
    static void purcaseTest(const std::string&, const std::string&) {}
    static void GetPrice(const std::string&) {}

private:
    static std::string CallAndroid(std::string_view method);
};

class FormatMoney {
public:
    // A script number rounded to the nearest 32-bit integer, halves to the even one; it must
    // fit. Then digit groups of three separated by ",": 1234567 -> "1,234,567", -1234 ->
    // "-1,234".
    static std::string convert(double input);
    static std::string convert(int32_t input);
    // The text without every "," as a 32-bit integer; anything else fails the script.
    static int32_t recover(std::string_view input);
    // The integer nearest to input, halves to even; fails the script outside the 32-bit range.
    static int32_t ToInt32(double input);
    // The text of a whole number (blanks around it, a sign) as a 32-bit integer.
    static int32_t ToInt32(std::string_view input);

    // convert(double) for scripts' numbers without a bound call: the text into out (16 bytes)
    // and its length, or -1 when the number fits no 32-bit integer. A plain C function that
    // LuaJIT's FFI calls from compiled scripts.
    static int Format(double input, char* out) noexcept;
    static constexpr size_t kFormatCapacity = 16; // "-2,147,483,648" and more
};

class TestManager {
public:
    // Logs "TestManager call".
    static void callTest();
};

} // namespace host
