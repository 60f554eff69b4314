// Hot update: the walk of the content server's version manifest, the download size on mobile
// data, and the installation of each version step from its patch archive.

#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
#include "engine/net/reachability.h"
#include "engine/text_lines.h"
#include "engine/web/web_request.h"
#include "engine/zip/zip_reader.h"
#include "host/core/app_const.h"
#include "host/core/facade.h"
#include "host/core/noti_const.h"
#include "host/launch/install_files.h"
#include "host/launch/launch_stages.h"
#include "host/launch/launch_texts.h"
#include "host/scripthost/util.h"

namespace host {

namespace {

using engine::Log;

constexpr const char* kUpdateManifest = "update.manifest";

// A container that cannot be opened and an entry that fails its check come back through the same
// Status, so UpdateToVersion handles both in one branch.
engine::Status CheckDownloadedArchive(const std::string& path) {
    auto zip = engine::ZipReader::Open(path);
    if (!zip) {
        return zip.status();
    }
    return (*zip)->CheckIntegrity();
}

} // namespace

// Shared by the two small server records, the version manifest here and "appversion.json" in the
// package check. The size cap keeps a wrong or endless reply from filling memory, since both are
// read whole as text.
engine::WebRequestOptions LaunchStages::RecordRequest() {
    return {.maxBytes = AppConst::MaxRecordBytes, .httpsOnly = true};
}

// The text is passed on as ReadFileText gives it, with no trimming here. It is compared for
// equality with manifest lines and becomes part of URLs and file names, so "version.txt" must hold
// the bare version name. On nullopt both callers end their routine before they touch the update
// list or any patch.
std::optional<std::string> LaunchStages::InstalledVersion() const {
    auto text = engine::ReadFileText(Util::DataPath() + install::kVersionFile);
    if (!text) {
        Log::Error("{}", text.error());
        return std::nullopt;
    }
    return *std::move(text);
}

// Each archive holds one step, so its name needs both ends. On Android, with package version 1.0,
// prev 1.0.1 and next 1.0.2, the part after updateUrl is "/patch/android/v1.0/1.0.1-1.0.2.zip".
std::string LaunchStages::PatchUrl(const std::string& prev, const std::string& next) const {
    return fmt::format("{0}/patch/{1}/v{2}/{3}", updateUrl, GetPlatform(), AppConst::version,
                       fmt::format("{0}-{1}.zip", prev, next));
}

// Builds updateList, the versions still to install in install order, and then hands over to one of
// three ways on: resource initialization when the list is empty, the size question on mobile data,
// or the update itself. The list is a member because the routines started from here read it after
// this one has ended.
engine::Routine LaunchStages::OnUpdateResource() {
    Log::Info("OnUpgradeResource begin");
    if (m_view.IsDisableHotFix()) {
        OnResourceInited();
        co_return;
    }
    const std::string url = fmt::format("{0}/patch/{1}/v{2}/version.manifest", updateUrl,
                                        GetPlatform(), AppConst::version);
    Log::Info("tUrl={}", url);
    auto request = engine::Engine::Current()->Web().Get(url, RecordRequest());
    co_await request;
    if (!request->Succeeded()) {
        Log::Info("热更新服务器无响应 : {}", request->Error());
        co_return;
    }
    // Recovery runs before the version is read because an interrupted install may include
    // "version.txt". Read the other way round, the walk could compare the manifest with a version
    // that recovery has just replaced.
    if (auto recovered = install::RecoverInstall(Util::DataPath()); !recovered) {
        ShowLaunchError(recovered.error());
        co_return;
    }
    auto installed = InstalledVersion();
    if (!installed) {
        co_return;
    }
    const std::vector<std::string> lines =
        engine::SplitLines(request->Text(), engine::kVersionManifestLines);
    // A second walk (scripts may run the extraction check again) starts from an empty list.
    updateList.clear();
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->empty()) {
            continue;
        }
        if (*line == *installed) {
            Log::Info("目前已为最新版.");
            break;
        }
        Log::Info("发现热更新版本 : {}", *line);
        m_view.ShowProgressSlider();
        m_view.SetProgressText(launch_texts::UpdateFound(m_view.Texts()));
        updateList.push_back(*line);
    }
    // The installed version itself is never put in the list, so equal sizes mean that every line
    // was taken and the installed version was not met. There is then no starting point for a chain
    // of patches, and nothing is installed.
    if (updateList.size() == lines.size()) {
        Log::Error("version not found for update!  error");
        OnUpdateFailed("version not found for update!");
        m_view.ShowDialog("The config of hot update is incorrect,please connect administrator!",
                          "Ok", [] {}, "", {});
        co_return;
    }
    std::reverse(updateList.begin(), updateList.end());
    // Both ends of every step reach a URL and a file name.
    {
        // The installed version is the left end of the first step, so it is checked along with the
        // list. With no step to take it reaches no URL, and the check is left out.
        std::vector<std::string> named = updateList;
        if (!updateList.empty()) {
            named.insert(named.begin(), *installed);
        }
        for (const std::string& version : named) {
            // One bad name empties the whole list, even if the steps before it are well named, so
            // a chain that cannot be finished is not begun.
            if (auto checked = install::CheckVersionName(version); !checked) {
                Log::Error("{}", checked.error());
                OnUpdateFailed(version);
                updateList.clear();
                co_return;
            }
        }
    }
    if (updateList.empty()) {
        OnResourceInited();
    } else if (engine::Reachability::Current() == engine::NetworkReachability::ViaMobileData) {
        // On mobile data the player is asked before any archive is fetched. DoUpdateResource then
        // starts from the dialog's confirm button instead of from here.
        m_view.StartRoutine(GetUpdateFileSize(*installed));
    } else {
        m_view.StartRoutine(DoUpdateResource());
    }
}

// The version is taken by value because the routine runs on after the caller's string is gone.
engine::Routine LaunchStages::GetUpdateFileSize(std::string currVersion) {
    int64_t total = 0;
    std::string prev = std::move(currVersion);
    // The loop runs over a copy because it is suspended at each request, and a new walk may clear
    // or refill updateList in the meantime.
    for (const std::string& next : std::vector<std::string>(updateList)) {
        // Capturing total by reference holds because it lives in this routine's frame, which stays
        // suspended here until GetFileSize has called back.
        co_await GetFileSize(PatchUrl(prev, next), [&total](int64_t size) {
            Log::Info("hot update package size: {}", size);
            total += size;
        });
        prev = next;
    }
    Log::Info("total fileSize = {}", total);
    ShowHotUpdateRemindDialog(total);
}

// Confirming closes the dialog and starts the download. The second button downloads nothing and
// runs the launch again from the beginning.
void LaunchStages::ShowHotUpdateRemindDialog(int64_t fileSize) {
    m_view.ShowDialog(
        launch_texts::UpdateSize(m_view.Texts(), fileSize), T(launch_keys::kConfirmButton),
        [this] {
            m_view.HideDialog();
            m_view.StartRoutine(DoUpdateResource());
        },
        T(launch_keys::kSecondButton), [this] { m_view.Reload(); });
}

// Asks with a HEAD request, so the length is learned from the headers without transferring the
// archive. The result goes through a callback because a routine returns no value to the one
// awaiting it.
engine::Routine LaunchStages::GetFileSize(std::string url, std::function<void(int64_t)> resut) {
    auto request = engine::Engine::Current()->Web().Head(url, {.httpsOnly = true});
    co_await request;
    if (!request->Succeeded()) {
        Log::Info("Error While Getting Length: {}", request->Error());
        resut(-1);
        co_return;
    }
    int64_t size = 0;
    // A Content-Length that is missing or is not a decimal number counts as 0 bytes and leaves the
    // total unchanged.
    if (auto header = request->Header("Content-Length")) {
        size = engine::ParseDecimal<int64_t>(engine::TrimBlanks(*header)).value_or(0);
    }
    resut(size);
}

// Installs the listed steps one after another, from the installed version to the newest. A step
// that succeeds stays in place even if a later one fails, because each step brings its own
// "version.txt"; the next walk then starts from the last version that went in.
engine::Routine LaunchStages::DoUpdateResource() {
    auto installed = InstalledVersion();
    if (!installed) {
        co_return;
    }
    install::RemoveStaleFolders(Util::Paths().temporaryCachePath);
    // Staged files of a cut step go only once its journal, if any, has gone in.
    if (auto recovered = install::RecoverInstall(Util::DataPath()); !recovered) {
        ShowLaunchError(recovered.error());
        co_return;
    }
    std::string prev = *installed;
    // The order is fixed, as each archive only leads from prev to next. The copy keeps the loop
    // valid while it is suspended and updateList may change.
    for (const std::string& next : std::vector<std::string>(updateList)) {
        co_await UpdateToVersion(prev, next);
        // UpdateToVersion reports its result through this member. The chain ends at the first
        // failing step, since the following archive expects the files that step would have
        // installed.
        if (!curVersionFlag) {
            co_return;
        }
        m_view.UpdateAppInfo(next);
        prev = next;
    }
    Log::Info("热更新检测完成 currVersion{}", prev);
    // The cache is dropped before the resources are initialized, so that bundles kept from the
    // earlier version are not used in place of the patched files.
    m_view.ClearBundleCache();
    OnResourceInited();
}

// Downloads and checks the archive of one step, then has InstallPatchArchive apply it. The outcome
// is left in curVersionFlag, which starts as true and is cleared on each failing path.
engine::Routine LaunchStages::UpdateToVersion(std::string prevVersion, std::string currVersion) {
    curVersionFlag = true;
    // The names are checked again because prevVersion was read afresh from "version.txt" after the
    // walk, and both go into a URL and a file name here.
    for (const std::string* version : {&prevVersion, &currVersion}) {
        if (auto checked = install::CheckVersionName(*version); !checked) {
            Log::Error("{}", checked.error());
            OnUpdateFailed(*version);
            curVersionFlag = false;
            co_return;
        }
    }
    const std::string archiveName = fmt::format("{0}-{1}.zip", prevVersion, currVersion);
    const std::string url = PatchUrl(prevVersion, currVersion);
    const LanguageDictionary& texts = m_view.Texts();
    m_view.SetProgressText(launch_texts::DownloadStarting(texts));
    Log::Info("patchUrl = {}", url);
    // The archive goes to disk as it arrives; what an interrupted try left there is resumed.
    const std::string cacheDir = Util::Paths().temporaryCachePath;
    // The versions come from the server: a "/" in one must not carry the file out of the cache.
    std::string localName = archiveName;
    // Only the local name is changed: "a/b-c.zip" is stored as "a_b-c.zip", while the URL and the
    // failure messages keep the name as it was built.
    std::replace(localName.begin(), localName.end(), '/', '_');
    const std::string archivePath = engine::JoinPath(cacheDir, localName);
    // A failure here is only logged; whether the step goes on is decided by the result of the
    // download that writes into this folder.
    if (auto status = engine::CreateDirectories(cacheDir); !status) {
        Log::Error("{}", status.error());
    }
    auto request = engine::Engine::Current()->Web().Get(url, {.file = archivePath});
    // The request is polled once a frame instead of awaited, unlike the small records, so that the
    // text and the slider can follow the progress.
    while (!request->IsDone()) {
        m_view.SetProgressText(launch_texts::DownloadProgress(texts, request->Progress()));
        m_view.SetProgressValue(request->Progress());
        co_await engine::NextFrame{};
    }
    Log::Warning("download patch file finish!");
    // What has arrived stays on disk on this path, because a later try resumes from it. It is
    // discarded only when a complete download fails the integrity check below.
    if (!request->Succeeded()) {
        Log::Warning("www.error = {}", request->Error());
        m_view.SetProgressText(launch_texts::DownloadFailed(texts));
        curVersionFlag = false;
        co_return;
    }

    m_view.SetProgressText(launch_texts::Downloaded(texts));
    request.reset();
    // Nothing of the archive is used before every entry has its CRC; a damaged one is fetched
    // whole on the next try.
    if (auto status = CheckDownloadedArchive(archivePath); !status) {
        engine::WebRequest::DiscardDownload(archivePath);
        Log::Error("{}", status.error());
        OnUpdateFailed(archiveName);
        curVersionFlag = false;
        co_return;
    }
    (void)engine::RemoveAll(engine::WebRequest::ValidatorFile(archivePath));
    co_await engine::NextFrame{};
    // Awaited rather than started on its own, so that curVersionFlag already holds the result of
    // the installation when DoUpdateResource reads it.
    co_await InstallPatchArchive(archivePath, archiveName);
}

// Works in three phases: the archive is unpacked into a temporary folder, the manifest lines are
// turned into changes gathered in StepChanges, and Commit puts them into the data directory
// together. Every exit before Commit removes the working folders.
engine::Routine LaunchStages::InstallPatchArchive(std::string archivePath,
                                                  std::string archiveName) {
    curVersionFlag = true;
    // A step that cannot finish stops the chain and leaves the data directory as it was; the
    // installed "version.txt" still names the previous version, so the next launch tries again.
    auto fail = [this](const std::string& file, const std::string& cause) {
        Log::Error("{}", cause);
        OnUpdateFailed(file);
        curVersionFlag = false;
    };
    const LanguageDictionary& texts = m_view.Texts();
    const std::string cacheDir = Util::Paths().temporaryCachePath;
    // The random part keeps this try apart from folders that an earlier one left in the cache. The
    // staging folder is derived from the data path instead, and has to outlive this routine when
    // Commit leaves a journal.
    const std::string base =
        fmt::format("{0}/{1}.{2}.patch", cacheDir, AppConst::AppName, install::RandomFileName());
    const install::StepFolders folders{base, base + ".delta",
                                       install::StagingFolder(Util::DataPath())};
    std::string manifestText;
    {
        // The status starts as success and guards each step below, so the first failure skips the
        // rest and ends in the single cleanup at the end of this block.
        engine::Status status;
        // Each folder is removed before it is created, so files left from an earlier try cannot
        // mix with those of this step.
        for (const std::string& folder : {folders.patch, folders.delta, folders.staging}) {
            if (status) {
                status = engine::RemoveAll(folder);
            }
            if (status) {
                status = engine::CreateDirectories(folder);
            }
        }
        std::unique_ptr<engine::ZipReader> zip;
        if (status) {
            if (auto opened = engine::ZipReader::Open(archivePath)) {
                zip = *std::move(opened);
            } else {
                status = opened.status();
            }
        }
        // The manifest is read from the archive with a cap before anything is unpacked.
        if (status) {
            if (const engine::ZipEntry* entry = zip->Find(kUpdateManifest)) {
                if (auto bytes = zip->Read(*entry, updateManifestLimit)) {
                    manifestText.assign(bytes->begin(), bytes->end());
                } else {
                    status = bytes.status();
                }
            } else {
                status = engine::Status::Failure(
                    fmt::format("Failed to read '{}' in archive '{}': no such entry",
                                kUpdateManifest, archivePath));
            }
        }
        if (status) {
            status = zip->ExtractAll(folders.patch);
        }
        // The reader is closed first because some platforms refuse to delete a file that is still
        // open. The archive goes on success and on failure alike, so a new try downloads it again.
        zip.reset();
        (void)engine::RemoveAll(archivePath);
        if (!status) {
            install::RemoveFolders(folders);
            fail(archiveName, status.error());
            co_return;
        }
    }

    const std::string dataPath = Util::DataPath();
    const std::vector<std::string> lines = engine::SplitLines(manifestText, engine::kTextFileLines);
    manifestText = std::string();
    const size_t n = lines.size();
    install::StepChanges changes(folders.staging);
    // "version.txt" makes the step count as installed, so it goes in after every other line.
    std::optional<std::string> versionSource;
    // Lines are applied until the frame's budget is spent, then the frame goes on.
    using Clock = std::chrono::steady_clock;
    auto frameStart = Clock::now();
    for (size_t i = 0; i < n; ++i) {
        // Counts lines started, not finished: with 200 lines, index 50 gives 0.25 and the last one
        // 0.995. Inside the loop n is at least 1, so there is no division by zero.
        const float fraction = static_cast<float>(i) / static_cast<float>(n);
        Log::Info("updatePercent = {}", fraction);
        m_view.SetProgressValue(fraction);
        m_view.SetProgressText(
            launch_texts::Applying(texts, static_cast<int64_t>(i), static_cast<int64_t>(n)));
        std::string line = lines[i];
        if (line.empty()) {
            continue;
        }
        // Separators are unified before the path is checked and joined, so both see the same form.
        // A line "new|ui\main.lua" gives the operation "new" and the relative path "ui/main.lua".
        std::replace(line.begin(), line.end(), '\\', '/');
        const std::vector<std::string> fields = engine::SplitFields(line, '|');
        const std::string& op = fields[0];
        // An unknown operation ends the whole step, because leaving the line out would record a
        // version whose files are incomplete. The lines before it have not been committed yet.
        if (op != "del" && op != "new" && op != "mod") {
            install::RemoveFolders(folders);
            fail(archiveName, fmt::format("Failed to install '{}': line {} of '{}' has the unknown "
                                          "operation '{}'",
                                          archiveName, i + 1, kUpdateManifest, op));
            co_return;
        }
        // A line without a path field is tested as an empty path, which avoids reading past the
        // end of fields.
        const std::string relative = fields.size() > 1 ? fields[1] : std::string();
        if (!install::IsSafeRelativePath(relative)) {
            Log::Warning("Skipped the update line '{}': the path is not below the data directory.",
                         line);
            continue;
        }
        // The parts are joined without a separator, so DataPath has to end in one.
        const std::string target = dataPath + relative;
        const install::LineOutcome outcome =
            install::InstallLine(fields, target, folders.patch, changes, versionSource);
        // Tested before the status: such a line needs no work, so it is neither logged nor counted
        // against the frame budget.
        if (outcome.alreadyCurrent) {
            continue;
        }
        if (!outcome.status) {
            install::RemoveFolders(folders);
            fail(target, outcome.status.error());
            co_return;
        }
        Log::Info("fileName={}", line);
        // The time is measured after a line is done, so at least one line is applied per frame.
        // With a budget of 10 ms and lines of 4 ms, the third reaches 12 ms and the routine
        // yields; the clock restarts after the wait so that the pause is not counted.
        if (Clock::now() - frameStart >= applyBudget) {
            co_await engine::NextFrame{};
            frameStart = Clock::now();
        }
    }
    std::string failedFile;
    // The version file is handed over apart from the other changes so that it goes in last. On
    // failure failedFile names the file for the message sent below.
    engine::Status committed =
        changes.Commit(dataPath, versionSource, dataPath + install::kVersionFile, &failedFile);
    // A journal left by a failing rename still needs its staged files at the next start.
    if (engine::PathExists(install::JournalPath(dataPath))) {
        install::RemoveFolders({folders.patch, folders.delta, std::string()});
    } else {
        install::RemoveFolders(folders);
    }
    // Without a failure curVersionFlag keeps the true set at the start, which lets
    // DoUpdateResource go on to the next step.
    if (!committed) {
        fail(failedFile, committed.error());
    }
}

// Only sends the message with the file or version name. Stopping the chain is left to the caller,
// which clears curVersionFlag or returns.
void LaunchStages::OnUpdateFailed(const std::string& file) {
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE,
                                             std::string("更新失败!>") + file);
}

// The common way on when hot update is disabled, when nothing is to be installed and when the
// chain is complete. The scripts start from the callback, so they do not run before the resources
// are ready.
void LaunchStages::OnResourceInited() {
    m_view.InitializeResources([this] {
        Log::Info("Initialize OK!!!");
        OnInitialize();
    });
}

void LaunchStages::OnInitialize() {
    m_view.StartScripts();
}

} // namespace host
