#pragma once
// Attribution events. MyAppsflyerSDK starts the attribution client (sdk/attribution/
// attribution_client.h) once per process; scripts report events through the static class
// Cstolua.AppsflyerController. An event is a name with values by key, both text; numbers are
// written as decimal text, integers plainly and the purchase revenue in one fixed form: the
// shortest plain decimal that reads back as the same float, with "." ("4.99", "10", "0.00001").
//
// An event's pairs are collected before anything is sent, so a bad call (a key without a value,
// a key twice) sends nothing and fails the calling script.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace host {

class MyAppsflyerSDK {
public:
    // Settings of the attribution client.
    static inline std::string devKey = "Qv7tR2mXk9LpW4sNa8dE3c";
    static inline std::string appId = "com.quorvane.ormbay";
    static constexpr const char* kCallbackObject = "AppsFlyerTrackerCallbacks";

    // Dev key, app id, initialization; logs "appsflyer init!".
    static void init();
};

// Script-facing: Cstolua.AppsflyerController.
class AppsflyerController {
public:
    // eventName with key[i] = value[i] for every index of key; values beyond the keys are
    // ignored. Throws (to the script) for a key without a value or a key given twice.
    static void addEvent(const std::string& eventName, const std::vector<std::string>& key,
                         const std::vector<std::string>& value);
    // eventName with the pairs packed in content: "k1,v1,k2,v2". Empty pieces are kept; an odd
    // number of pieces (an empty content too) throws.
    static void addCustomEvent(const std::string& eventName, const std::string& content);

    static void addPurchaseEvent(const std::string& itemId, float revenue, int32_t quantity,
                                 const std::string& currency);
    static void tutorialCompletion();
    static void roleLevelAchieved(int32_t level);
    static void getHero(int32_t star, int32_t num);
    static void achievePubTask(int32_t level, int32_t times);
    static void gainMonthCard(int32_t type);

    // The revenue's text: see the header comment.
    static std::string RevenueText(float revenue);

private:
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    static void AddPair(const std::string& eventName, Pairs& pairs, std::string key,
                        std::string value);
};

} // namespace host
