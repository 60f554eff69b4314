/*
 * Plays the running Android activity: its methods are registered by name and answer from the
 * settings, the package's own facts and the state kept here. Install publishes it in two classes,
 * one with the static notch methods and the player class whose field leads to the activity.
 * Unpacking the content archive is the one job done on a worker thread; callers start it and then
 * poll a counter, a state and an error text. The counter and state are atomics, while the error
 * text and the dialog list are shared under m_mutex. Other members are used without a lock.
 */
#include "sdk/android/local_activity.h"

#include "engine/files/file_util.h"
#include "engine/json_fields.h"
#include "engine/log.h"
#include "sdk/android/package_files.h"

namespace sdk {

namespace {

using engine::Log;

// Indexes count from 0 but the text counts from 1: index 1 of checkObbFile reads "argument 2 of
// 'checkObbFile'".
std::string ArgName(std::string_view method, size_t index) {
    return fmt::format("argument {} of '{}'", index + 1, method);
}

} // namespace

LocalActivity::LocalActivity(ActivitySettings settings)
    : AndroidObject(std::string(kClassName)), m_settings(std::move(settings)) {
    LoadPackageFacts();
    DefineMethods();
}

LocalActivity::~LocalActivity() {
    // The worker uses this object's members, so it has to be joined before they are destroyed. The
    // stop request shortens the wait, and both calls do nothing if no extraction was started.
    m_extraction.request_stop();
    WaitForExtraction();
}

std::shared_ptr<LocalActivity> LocalActivity::Install(ActivitySettings settings) {
    auto activity = std::make_shared<LocalActivity>(std::move(settings));
    // The static methods hold the activity weakly, so the class does not keep it alive, and a call
    // after it is gone throws instead of touching a dead object.
    std::weak_ptr<LocalActivity> weak = activity;

    // The static methods live on the class and reach the activity the class belongs to.
    auto activityClass = std::make_shared<AndroidObject>(std::string(kClassName));
    activityClass->DefineMethod("detectNotchScreen", [weak](const AndroidArgs& args) {
        auto self = weak.lock();
        if (!self) {
            throw AndroidCallError("Failed to call 'detectNotchScreen': the activity is gone.");
        }
        self->ExpectSelf("detectNotchScreen", args, 1);
        self->DetectNotch();
        return AndroidValue();
    });
    activityClass->DefineMethod("getNotchHeight", [weak](const AndroidArgs& args) {
        auto self = weak.lock();
        if (!self) {
            throw AndroidCallError("Failed to call 'getNotchHeight': the activity is gone.");
        }
        self->ExpectArgs("getNotchHeight", args, 0);
        return AndroidValue(self->NotchHeight());
    });
    AndroidClasses::Register(activityClass);

    auto player = std::make_shared<AndroidObject>(std::string(kPlayerClassName));
    // This field is a strong reference: while the player class stays registered, so does the
    // activity's life, even if the caller drops the returned pointer.
    player->SetField("currentActivity", AndroidValue(AndroidRef(activity)));
    AndroidClasses::Register(player);
    return activity;
}

void LocalActivity::Uninstall() {
    // Drops the registry's hold on the activity, which then lives only as long as someone else
    // still has a reference.
    AndroidClasses::Unregister(kPlayerClassName);
    AndroidClasses::Unregister(kClassName);
}

void LocalActivity::LoadPackageFacts() {
    // Without a package (a script run on its own) there are no package facts to report.
    if (m_settings.packagePath.empty()) {
        return;
    }
    // A failure from here on is logged and leaves the package facts unset; the activity is still
    // created and its other methods work.
    auto bytes = android_detail::ReadPackageFile(m_settings.packagePath, "package.json");
    if (!bytes) {
        Log::Error(bytes.error());
        return;
    }
    // Used only to name the source in error texts. For an archive "game.apk" it reads
    // "game.apk!/package.json".
    const std::string document = engine::IsDirectory(m_settings.packagePath)
                                     ? engine::JoinPath(m_settings.packagePath, "package.json")
                                     : m_settings.packagePath + "!/package.json";
    auto json = engine::JsonFields::ParseObject(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), document);
    if (!json) {
        Log::Error(json.error());
        return;
    }
    engine::JsonFields fields(*json, document);
    auto identifier = fields.String("identifier");
    auto versionCode = fields.Integer("versionCode");
    // Both fields are checked before either member is assigned, so a bad package.json never leaves
    // a name without its version code.
    for (const engine::Status& read : {identifier.status(), versionCode.status()}) {
        if (!read) {
            Log::Error(read.error());
            return;
        }
    }
    m_packageName = *identifier;
    m_versionCode = *versionCode;
}

void LocalActivity::ExpectSelf(std::string_view method, const AndroidArgs& args,
                               size_t count) const {
    // The count check must come first, as it guarantees that args[0] exists; count therefore has
    // to be at least 1. The identity test then compares addresses, so another activity of the same
    // class is refused.
    ExpectArgs(method, args, count);
    if (args[0].AsObject(ArgName(method, 0)).get() != this) {
        throw AndroidCallError(fmt::format(
            "Failed to call '{}' on '{}': argument 1 is not this activity.", method, ClassName()));
    }
}

// The lambdas capture a plain this. They live in this object's own method map and cannot outlast
// it, whereas a shared_ptr would keep the activity alive forever.
void LocalActivity::DefineMethods() {
    DefineMethod("checkObbFile", [this](const AndroidArgs& args) {
        ExpectSelf("checkObbFile", args, 2);
        return AndroidValue(CheckArchive(args[1].AsString(ArgName("checkObbFile", 1))));
    });
    DefineMethod("unzipFromObbFile", [this](const AndroidArgs& args) {
        ExpectSelf("unzipFromObbFile", args, 2);
        // Returns as soon as the worker has started; progress and outcome come from
        // getZipedFileNum, getUnzipState and getUnzipError.
        StartExtraction(args[1].AsString(ArgName("unzipFromObbFile", 1)));
        return AndroidValue();
    });
    DefineMethod("getZipedFileNum", [this](const AndroidArgs& args) {
        ExpectArgs("getZipedFileNum", args, 0);
        return AndroidValue(m_zipedFileNum.load(std::memory_order_acquire));
    });
    DefineMethod("getUnzipState", [this](const AndroidArgs& args) {
        ExpectArgs("getUnzipState", args, 0);
        // 0 is set when an extraction starts, 1 when it has finished and 2 when it has failed.
        return AndroidValue(m_unzipState.load(std::memory_order_acquire));
    });
    DefineMethod("getUnzipError", [this](const AndroidArgs& args) {
        ExpectArgs("getUnzipError", args, 0);
        // An empty string means that no error is recorded.
        return AndroidValue(ExtractionError().value_or(std::string()));
    });
    DefineMethod("getPackageName", [this](const AndroidArgs& args) {
        ExpectArgs("getPackageName", args, 0);
        return AndroidValue(m_packageName);
    });
    DefineMethod("getPackageManager", [this](const AndroidArgs& args) {
        ExpectArgs("getPackageManager", args, 0);
        return AndroidValue(MakePackageManager());
    });
    DefineMethod("copyTextToClipboard", [this](const AndroidArgs& args) {
        ExpectSelf("copyTextToClipboard", args, 2);
        // The clipboard is a member of this activity; the system's own clipboard is not touched.
        m_clipboard = args[1].AsString(ArgName("copyTextToClipboard", 1));
        return AndroidValue();
    });
    DefineMethod("getClipboardContent", [this](const AndroidArgs& args) {
        ExpectSelf("getClipboardContent", args, 1);
        return AndroidValue(m_clipboard);
    });
    DefineMethod("getDeviceMacAddress", [this](const AndroidArgs& args) {
        ExpectArgs("getDeviceMacAddress", args, 0);
        return AndroidValue(m_settings.deviceId);
    });
    DefineMethod("showNewVersionDialog", [this](const AndroidArgs& args) {
        constexpr std::string_view kMethod = "showNewVersionDialog";
        ExpectSelf(kMethod, args, 6);
        ShowDialog({.kind = NativeDialog::Kind::NewVersion,
                    .url = args[1].AsString(ArgName(kMethod, 1)),
                    .title = args[2].AsString(ArgName(kMethod, 2)),
                    .content = args[3].AsString(ArgName(kMethod, 3)),
                    .confirmButton = args[4].AsString(ArgName(kMethod, 4)),
                    .cancelButton = args[5].AsString(ArgName(kMethod, 5))});
        return AndroidValue();
    });
    DefineMethod("showObbCheckErrorDialog", [this](const AndroidArgs& args) {
        constexpr std::string_view kMethod = "showObbCheckErrorDialog";
        ExpectSelf(kMethod, args, 5);
        // Takes one argument fewer than showNewVersionDialog, as this dialog has no cancel button
        // to name.
        ShowDialog({.kind = NativeDialog::Kind::ObbCheckError,
                    .url = args[1].AsString(ArgName(kMethod, 1)),
                    .title = args[2].AsString(ArgName(kMethod, 2)),
                    .content = args[3].AsString(ArgName(kMethod, 3)),
                    .confirmButton = args[4].AsString(ArgName(kMethod, 4))});
        return AndroidValue();
    });
}

AndroidRef LocalActivity::MakePackageManager() const {
    auto manager = std::make_shared<AndroidObject>(std::string(kPackageManagerClass));
    std::weak_ptr<AndroidObject> managerWeak = manager;
    // Name and version code are copied into the method, so the manager stays usable after the
    // activity is gone. The manager itself is captured weakly because it stores this lambda.
    manager->DefineMethod("getPackageInfo", [name = m_packageName, code = m_versionCode,
                                             managerWeak](const AndroidArgs& args) {
        // AndroidObject::Call holds the manager while the method runs, so the lock succeeds.
        auto self = managerWeak.lock();
        self->ExpectArgs("getPackageInfo", args, 2);
        const auto& asked = args[0].AsString(ArgName("getPackageInfo", 0));
        // Read only to insist on an integer; its value is not used.
        args[1].AsInt(ArgName("getPackageInfo", 1));
        // An empty name means the package facts did not load, and then each query is refused, even
        // one for an empty name.
        if (name.empty() || asked != name) {
            throw AndroidCallError(fmt::format(
                "Failed to call 'getPackageInfo' on '{}': package '{}' is not installed.",
                kPackageManagerClass, asked));
        }
        auto info = std::make_shared<AndroidObject>(std::string(kPackageInfoClass));
        info->SetField("packageName", AndroidValue(name));
        info->SetField("versionCode", AndroidValue(code));
        return AndroidValue(AndroidRef(info));
    });
    return manager;
}

bool LocalActivity::CheckArchive(const std::string& fileName) const {
    auto archive = android_detail::OpenContentArchive(m_settings.packagePath, fileName);
    // The status is either the reason the archive could not be opened or the result of its check.
    // The caller gets only true or false, so the reason goes to the log.
    engine::Status status = archive ? (*archive)->CheckIntegrity() : archive.status();
    if (!status) {
        Log::Error(status.error());
        return false;
    }
    return true;
}

void LocalActivity::StartExtraction(const std::string& fileName) {
    // A second request replaces the first: the device restarts its unpacking too.
    m_extraction.request_stop();
    // The old worker has to end before the resets below, or it could still raise the counter or
    // store its final state over the new run's values. The caller is blocked until then.
    WaitForExtraction();
    m_zipedFileNum.store(0, std::memory_order_release);
    m_unzipState.store(0, std::memory_order_release);
    {
        std::lock_guard lock(m_mutex);
        m_extractionError.reset();
    }
    Log::Info("Extracting '{}' into '{}'", fileName, m_settings.dataPath);
    // fileName is copied because the caller's string may be gone while the worker still runs. The
    // plain this is valid as the destructor joins the thread.
    m_extraction = std::jthread(
        [this, fileName](std::stop_token stop) { Extract(std::move(stop), fileName); });
}

void LocalActivity::Extract(std::stop_token stop, const std::string& fileName) {
    std::string dataDir = m_settings.dataPath;
    // Without this, "/data/StreamingAssets/" would give a staging folder inside the data folder
    // that it is meant to replace; stripped, it gives "/data/StreamingAssets.extract" beside it. A
    // lone "/" is kept.
    while (dataDir.size() > 1 && dataDir.ends_with('/')) {
        dataDir.pop_back();
    }
    const std::string staging = dataDir + ".extract";
    // The archive is closed before the tree it made replaces the data directory.
    engine::Status status = [&] {
        auto archive = android_detail::OpenContentArchive(m_settings.packagePath, fileName);
        // Clears what an interrupted earlier run may have left, so old files cannot mix with the
        // new tree. Each later step runs only if the one before succeeded, and the first failure
        // becomes the result.
        engine::Status step = archive ? engine::RemoveAll(staging) : archive.status();
        if (step) {
            step = engine::CreateDirectories(staging);
        }
        if (step) {
            step = (*archive)->CheckRoom(staging);
        }
        if (step) {
            step = android_detail::ExtractArchive(**archive, staging, stop, [this] {
                // Runs on the worker once per entry, which is what makes getZipedFileNum rise
                // while the game polls it.
                m_zipedFileNum.fetch_add(1, std::memory_order_acq_rel);
            });
        }
        return step;
    }();
    if (status) {
        // The data folder is replaced only once the whole archive is unpacked; a failed or stopped
        // extraction has touched just the staging folder.
        status = android_detail::ReplaceFolder(staging, dataDir);
    }
    if (!status) {
        (void)engine::RemoveAll(staging);
        Log::Error(status.error());
        {
            std::lock_guard lock(m_mutex);
            m_extractionError = status.error();
        }
        // Stored after the error text, so a caller who sees state 2 also finds the reason through
        // getUnzipError.
        m_unzipState.store(2, std::memory_order_release);
        return;
    }
    Log::Info("Extracted {} entries of '{}'", m_zipedFileNum.load(std::memory_order_acquire),
              fileName);
    // Stored last, after the folder was replaced, so a caller who sees state 1 can read the new
    // files.
    m_unzipState.store(1, std::memory_order_release);
}

void LocalActivity::WaitForExtraction() {
    // False before the first extraction and after an earlier join, when there is nothing to wait
    // for. The worker must not call this, since it would wait for itself.
    if (m_extraction.joinable()) {
        m_extraction.join();
    }
}

std::optional<std::string> LocalActivity::ExtractionError() const {
    // The worker writes this text, so it is copied out under the lock.
    std::lock_guard lock(m_mutex);
    return m_extractionError;
}

void LocalActivity::ShowDialog(NativeDialog dialog) {
    if (dialog.cancelButton.empty()) {
        Log::Info("Native dialog '{}': {} [{}] -> {}", dialog.title, dialog.content,
                  dialog.confirmButton, dialog.url);
    } else {
        Log::Info("Native dialog '{}': {} [{}] [{}] -> {}", dialog.title, dialog.content,
                  dialog.confirmButton, dialog.cancelButton, dialog.url);
    }
    // Called before the lock is taken, so the presenter may call Dialogs() without a deadlock; the
    // dialog it is shown is not in that list yet. Without a presenter the dialog is just logged
    // and recorded.
    if (m_settings.presentDialog) {
        m_settings.presentDialog(dialog);
    }
    std::lock_guard lock(m_mutex);
    m_dialogs.push_back(std::move(dialog));
}

std::vector<NativeDialog> LocalActivity::Dialogs() const {
    std::lock_guard lock(m_mutex);
    return m_dialogs;
}

void LocalActivity::DetectNotch() {
    m_notchDetected = true;
    if (m_settings.hasNotch) {
        Log::Info("Display notch detected: {} px", m_settings.notchHeight);
    } else {
        Log::Info("Display notch detected: none");
    }
}

int LocalActivity::NotchHeight() const {
    // The height stays 0 until detectNotchScreen has been called: with hasNotch set and a
    // notchHeight of 80, this gives 0 before that call and 80 after it.
    return m_notchDetected && m_settings.hasNotch ? m_settings.notchHeight : 0;
}

} // namespace sdk
