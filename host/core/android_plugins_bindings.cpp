// AndroidPlugins for scripts: every member under its own name, as static members of the table
// "AndroidPlugins". An Android-call error reaches the calling script as a script error.

#include "host/core/android_plugins.h"
#include "script/binding.h"

namespace host {

void BindAndroidPlugins(script::Bindings& bindings) {
    using P = AndroidPlugins;
    bindings.StaticClass("AndroidPlugins")
        .StaticProperty(
            "obbFileCorrect", [] { return P::obbFileCorrect; },
            [](bool value) { P::obbFileCorrect = value; })
        .StaticMethod("checkObbFile", &P::checkObbFile)
        .StaticMethod("unZipFile", &P::unZipFile)
        .StaticMethod("getZipedFileNum", &P::getZipedFileNum)
        .StaticMethod("getVersionCode", &P::getVersionCode)
        .StaticMethod("copyString", &P::copyString)
        .StaticMethod("getClipboardContent", &P::getClipboardContent)
        .StaticMethod("getMacAddress", &P::getMacAddress)
        .StaticMethod("detectNotchScreen", &P::detectNotchScreen)
        .StaticMethod("getNotchHeight", &P::getNotchHeight)
        .StaticMethod("showNewVersionDialog", &P::showNewVersionDialog)
        .StaticMethod("showObbCheckErrorDialog", &P::showObbCheckErrorDialog)
        .StaticMethod("notificationMessage", &P::notificationMessage)
        .StaticMethod("clearNotification", &P::clearNotification);
}

} // namespace host
