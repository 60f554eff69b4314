/*
 * Turns script calls into attribution events. The fixed-purpose methods only build key and value
 * lists and hand them to addEvent; addCustomEvent cuts its pairs from one string instead. Both
 * collect through AddPair, which rejects duplicates, and reach the client in their last statement,
 * so an exception along the way leaves nothing sent.
 */
#include "host/services/appsflyer_controller.h"

#include <charconv>

#include <fmt/format.h>

#include "engine/log.h"
#include "script/lua_api.h"
#include "sdk/attribution/attribution_client.h"

namespace host {

// Nothing here remembers an earlier call, so keeping to one start per process is up to the caller.
void MyAppsflyerSDK::init() {
    sdk::AttributionClient::SetDevKey(devKey);
    sdk::AttributionClient::SetAppId(appId);
    sdk::AttributionClient::Init(devKey, kCallbackObject);
    engine::Log::Info("appsflyer init!");
}

std::string AppsflyerController::RevenueText(float revenue) {
    char text[64];
    // Fixed format without a precision yields the shortest digits that read back as the same
    // float, whatever the locale. The longest such text, a sign, "0." and 45 decimals, fits in 64
    // characters. No terminator is written, so the string is built up to `end`.
    auto [end, error] = std::to_chars(text, text + sizeof text, revenue, std::chars_format::fixed);
    if (error != std::errc()) {
        return fmt::format("{}", revenue);
    }
    return std::string(text, end);
}

void AppsflyerController::AddPair(const std::string& eventName, Pairs& pairs, std::string key,
                                  std::string value) {
    // Logged before the duplicate check, so a rejected pair shows up in the log as well.
    engine::Log::Info("key = {}, value = {}", key, value);
    // A linear search is enough for the handful of pairs in an event, and the vector keeps them in
    // the order given.
    for (const auto& [existing, ignored] : pairs) {
        if (existing == key) {
            throw script::ScriptError(fmt::format(
                "Failed to send the event '{}': the key '{}' is given twice.", eventName, key));
        }
    }
    pairs.emplace_back(std::move(key), std::move(value));
}

void AppsflyerController::addEvent(const std::string& eventName,
                                   const std::vector<std::string>& key,
                                   const std::vector<std::string>& value) {
    engine::Log::Info("appsflyer addEvent!");
    engine::Log::Info("eventName = {}", eventName);
    Pairs pairs;
    for (size_t i = 0; i < key.size(); ++i) {
        // With 3 keys and 2 values, two pairs are collected and the third key throws, named in the
        // message.
        if (i >= value.size()) {
            throw script::ScriptError(
                fmt::format("Failed to send the event '{}': the key '{}' has no value ({} keys, "
                            "{} values).",
                            eventName, key[i], key.size(), value.size()));
        }
        AddPair(eventName, pairs, key[i], value[i]);
    }
    sdk::AttributionClient::TrackRichEvent(eventName, pairs);
}

void AppsflyerController::addCustomEvent(const std::string& eventName, const std::string& content) {
    engine::Log::Info("appsflyer addCustomEvent!");
    engine::Log::Info("eventName = {}", eventName);
    engine::Log::Info("content = {}", content);
    std::vector<std::string> pieces;
    for (size_t start = 0;;) {
        size_t comma = content.find(',', start);
        // At the last piece `comma` is npos, and substr cuts the huge length down to the rest of
        // the text. After a trailing comma `start` equals the size, which substr still accepts, so
        // "a," gives "a" and an empty piece.
        pieces.push_back(content.substr(start, comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    Pairs pairs;
    // "level,5,vip" has 3 pieces: level=5 is collected, then "vip" at index 2 has no partner and
    // throws. Commas can't be escaped, so a value containing one has to go through addEvent.
    for (size_t i = 0; i < pieces.size(); i += 2) {
        if (i + 1 >= pieces.size()) {
            throw script::ScriptError(
                fmt::format("Failed to send the event '{}': its content has {} pieces, so the key "
                            "'{}' has no value.",
                            eventName, pieces.size(), pieces[i]));
        }
        AddPair(eventName, pairs, pieces[i], pieces[i + 1]);
    }
    sdk::AttributionClient::TrackRichEvent(eventName, pairs);
}

void AppsflyerController::addPurchaseEvent(const std::string& itemId, float revenue,
                                           int32_t quantity, const std::string& currency) {
    engine::Log::Info("appsflyer addPurchaseEvent!");
    // The two lists are matched by index; a key added to one needs its value at the same place in
    // the other.
    addEvent("af_purchase", {"af_content_id", "af_currency", "af_revenue", "af_quantity"},
             {itemId, currency, RevenueText(revenue), std::to_string(quantity)});
}

void AppsflyerController::tutorialCompletion() {
    addEvent("af_tutorial_completion", {"af_success"}, {"1"});
}

void AppsflyerController::roleLevelAchieved(int32_t level) {
    addEvent("af_level_achieved", {"af_level"}, {std::to_string(level)});
}

void AppsflyerController::getHero(int32_t star, int32_t num) {
    addEvent("get_hero", {"star", "num"}, {std::to_string(star), std::to_string(num)});
}

void AppsflyerController::achievePubTask(int32_t level, int32_t times) {
    addEvent("achieve_pub_task", {"level", "times"},
             {std::to_string(level), std::to_string(times)});
}

void AppsflyerController::gainMonthCard(int32_t type) {
    addEvent("gain_month_card", {"type"}, {std::to_string(type)});
}

} // namespace host
