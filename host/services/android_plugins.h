#pragma once
// The host's way into the game's Android layer. Every call goes by method name to the current
// activity (the player class's static field "currentActivity") or to the activity's class; the
// local notifications go to the local-notification plug-in. Nothing here catches: a missing
// activity, class or method surfaces as sdk::AndroidCallError at the caller. Main thread only.

#include <cstdint>
#include <string>

#include "sdk/android/android_object.h"

namespace script {
class Bindings;
}

namespace host {

class AndroidPlugins {
public:
    // A successful archive check, kept for the life of the process.
    static inline bool obbFileCorrect = false;

    // True when the shipped content archive is present and intact; asks the activity only while
    // no check has succeeded.
    static bool checkObbFile();
    // Starts the activity's extraction of the archive into the data directory; returns at once.
    static void unZipFile(const std::string& fileName);
    // Entries the running extraction has finished.
    static int32_t getZipedFileNum();
    // Whether the latest extraction is still running, ended with every entry in place, or
    // failed ("getUnzipState": 0, 1, 2); only a finished one completes the launch's extraction.
    enum class UnzipState { Running = 0, Finished = 1, Failed = 2 };
    static UnzipState getUnzipState();
    // The one-line cause of a failed extraction ("getUnzipError").
    static std::string getUnzipError();
    // The installed package's version code; 0 off Android.
    static int32_t getVersionCode();
    static void copyString(const std::string& content);
    static std::string getClipboardContent();
    static std::string getMacAddress();
    static void detectNotchScreen();
    // Pixels; 0 off Android.
    static int32_t getNotchHeight();
    static void showNewVersionDialog(const std::string& url, const std::string& title,
                                     const std::string& content, const std::string& confirmBtn,
                                     const std::string& cancelBtn);
    static void showObbCheckErrorDialog(const std::string& url, const std::string& title,
                                        const std::string& content, const std::string& confirmBtn);

    // Schedules notification id to fire delayTime seconds from now.
    static void notificationMessage(int32_t id, int64_t delayTime, const std::string& title,
                                    const std::string& message, const std::string& sound);
    static void clearNotification(int32_t id);

private:
    static sdk::AndroidRef CurrentActivity();
    static sdk::AndroidRef ActivityClass(const sdk::AndroidRef& activity);
};

} // namespace host
