// Hot update: the walk of the content server's version manifest, the download size on mobile
// data, and the installation of each version step from its patch archive.

#include <algorithm>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include <fmt/format.h>

#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/files/hash.h"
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
#include "host/patch/patcher.h"
#include "host/scripthost/util.h"

namespace host {

namespace {

using engine::Log;

constexpr const char* kVersionFile = "version.txt";
constexpr const char* kUpdateManifest = "update.manifest";

// The update manifest's lines, as a text file reads: a leading UTF-8 byte order mark is no text,
// "\n", "\r\n" or "\r" ends a line, and a final line break opens no further line.
std::vector<std::string> SplitFileLines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || text[i] == '\r') {
            lines.emplace_back(text.substr(start, i - start));
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            start = i + 1;
        }
    }
    if (start < text.size()) {
        lines.emplace_back(text.substr(start));
    }
    return lines;
}

std::vector<std::string> SplitFields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find('|', start)) != std::string_view::npos; start = end + 1) {
        fields.emplace_back(engine::TrimBlanks(line.substr(start, end - start)));
    }
    fields.emplace_back(engine::TrimBlanks(line.substr(start)));
    return fields;
}

// The temporary folders of one step: the unpacked archive and, beside it, the rebuilt files; and
// beside the data directory, on its file system, the files on their way in.
struct StepFolders {
    std::string patch;
    std::string delta;
    std::string staging;
};

std::string StagingFolder() {
    std::string path = Util::DataPath();
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path + ".staging";
}

void RemoveFolders(const StepFolders& folders) {
    for (const std::string& folder : {folders.patch, folders.delta, folders.staging}) {
        if (auto status = engine::RemoveAll(folder); !status) {
            Log::Error("{}", status.Error());
        }
    }
}

// Folders of steps that a kill cut short; they hold nothing anyone will read again.
void RemoveStaleFolders(const std::string& cacheDir) {
    std::error_code code;
    const std::string prefix = std::string(AppConst::AppName) + ".";
    for (const auto& entry : std::filesystem::directory_iterator(cacheDir, code)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) &&
            (name.ends_with(".patch") || name.ends_with(".patch.delta"))) {
            (void)engine::RemoveAll(entry.path().string());
        }
    }
}

// The changes of one step: new bytes staged beside the data directory and put in place together
// (install_files.h), after the lines that made them.
class StepChanges {
public:
    explicit StepChanges(std::string staging) : m_staging(std::move(staging)) {}

    // The file the step sees at target now: staged bytes, nothing once deleted, else the
    // installed file when there is one.
    std::optional<std::string> Current(const std::string& target) const {
        if (auto found = m_latest.find(target); found != m_latest.end()) {
            const std::string& staged = m_changes[found->second].staged;
            return staged.empty() ? std::nullopt : std::optional<std::string>(staged);
        }
        return engine::IsRegularFile(target) ? std::optional<std::string>(target) : std::nullopt;
    }
    // A fresh name in the staging folder.
    std::string StagedName() const {
        return engine::JoinPath(m_staging, install::RandomFileName());
    }
    void Delete(const std::string& target) { Add({std::string(), target}); }
    void Put(const std::string& staged, const std::string& target) { Add({staged, target}); }
    engine::Status Copy(const std::string& source, const std::string& target) {
        const std::string staged = StagedName();
        if (auto status = install::CopyNewFile(source, staged); !status) {
            return status;
        }
        Put(staged, target);
        return engine::Status::Success();
    }

    // Syncs the staged bytes, renames and deletes in line order, syncs the folders that changed,
    // and only then, when given, puts versionSource in place as versionTarget. Stops at the first
    // failure; the changes before it stay.
    engine::Status Commit(const std::string& dataDir,
                          const std::optional<std::string>& versionSource,
                          const std::string& versionTarget, std::string* failedFile) {
        *failedFile = versionTarget;
        std::string stagedVersion;
        if (versionSource) {
            stagedVersion = StagedName();
            if (auto status = install::CopyNewFile(*versionSource, stagedVersion); !status) {
                return status;
            }
        }
        if (m_changes.empty() && stagedVersion.empty()) {
            return engine::Status::Success();
        }
        if (auto status = install::SyncFileSystem(m_staging); !status) {
            return status;
        }
        // Renames and deletions are changes of their folders: syncing those puts them on disk.
        std::set<std::string> folders;
        for (const Change& change : m_changes) {
            engine::Status status;
            const std::string folder = engine::ParentPath(change.target);
            if (change.staged.empty()) {
                status = install::DeleteFile(change.target);
            } else {
                status = engine::CreateDirectories(folder);
                if (status) {
                    status = engine::MoveFile(change.staged, change.target);
                }
            }
            if (!status) {
                *failedFile = change.target;
                return status;
            }
            // A folder made for the file is an entry of its parent, up to the data directory.
            for (std::string up = folder; up.size() > dataDir.size() && folders.insert(up).second;
                 up = engine::ParentPath(up)) {
            }
        }
        m_changes.clear();
        m_latest.clear();
        if (stagedVersion.empty()) {
            return engine::Status::Success();
        }
        // The data directory itself holds renamed files too; they go to disk before the version.
        folders.insert(dataDir);
        for (const std::string& folder : folders) {
            if (engine::IsDirectory(folder)) {
                if (auto status = install::SyncDirectory(folder); !status) {
                    *failedFile = folder;
                    return status;
                }
            }
        }
        *failedFile = versionTarget;
        if (auto status = engine::MoveFile(stagedVersion, versionTarget); !status) {
            return status;
        }
        return install::SyncDirectory(dataDir);
    }

private:
    struct Change {
        std::string staged; // empty: delete the target
        std::string target;
    };
    void Add(Change change) {
        m_latest[change.target] = m_changes.size();
        m_changes.push_back(std::move(change));
    }

    std::string m_staging;
    std::vector<Change> m_changes;
    std::map<std::string, size_t> m_latest;
};

} // namespace

std::optional<std::string> LaunchStages::InstalledVersion() const {
    std::string reason;
    auto text = engine::ReadFileText(Util::DataPath() + kVersionFile, &reason);
    if (!text) {
        Log::Error("{}", reason);
    }
    return text;
}

std::string LaunchStages::PatchUrl(const std::string& prev, const std::string& next) const {
    return fmt::format("{0}/patch/{1}/v{2}/{3}", updateUrl, GetPlatform(), AppConst::version,
                       fmt::format("{0}-{1}.zip", prev, next));
}

engine::Routine LaunchStages::OnUpdateResource() {
    Log::Info("OnUpgradeResource begin");
    if (m_view.IsDisableHotFix()) {
        OnResourceInited();
        co_return;
    }
    const std::string url = fmt::format("{0}/patch/{1}/v{2}/version.manifest", updateUrl,
                                        GetPlatform(), AppConst::version);
    Log::Info("tUrl={}", url);
    auto request = engine::Engine::Current()->Web().Get(url);
    co_await request;
    if (!request->Succeeded()) {
        Log::Info("热更新服务器无响应 : {}", request->Error());
        co_return;
    }
    auto installed = InstalledVersion();
    if (!installed) {
        co_return;
    }
    const std::vector<std::string> lines = engine::SplitLines(request->Text());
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
    if (updateList.size() == lines.size()) {
        Log::Error("version not found for update!  error");
        OnUpdateFailed("version not found for update!");
        m_view.ShowDialog("The config of hot update is incorrect,please connect administrator!",
                          "Ok", [] {}, "", {});
        co_return;
    }
    std::reverse(updateList.begin(), updateList.end());
    if (updateList.empty()) {
        OnResourceInited();
    } else if (engine::Reachability::Current() == engine::NetworkReachability::ViaMobileData) {
        m_view.StartRoutine(GetUpdateFileSize(*installed));
    } else {
        m_view.StartRoutine(DoUpdateResource());
    }
}

engine::Routine LaunchStages::GetUpdateFileSize(std::string currVersion) {
    int64_t total = 0;
    std::string prev = std::move(currVersion);
    for (const std::string& next : std::vector<std::string>(updateList)) {
        co_await GetFileSize(PatchUrl(prev, next), [&total](int64_t size) {
            Log::Info("hot update package size: {}", size);
            total += size;
        });
        prev = next;
    }
    Log::Info("total fileSize = {}", total);
    ShowHotUpdateRemindDialog(total);
}

void LaunchStages::ShowHotUpdateRemindDialog(int64_t fileSize) {
    m_view.ShowDialog(
        launch_texts::UpdateSize(m_view.Texts(), fileSize), T(launch_keys::kConfirmButton),
        [this] {
            m_view.HideDialog();
            m_view.StartRoutine(DoUpdateResource());
        },
        T(launch_keys::kSecondButton), [this] { m_view.Reload(); });
}

engine::Routine LaunchStages::GetFileSize(std::string url, std::function<void(int64_t)> resut) {
    auto request = engine::Engine::Current()->Web().Head(url);
    co_await request;
    if (!request->Succeeded()) {
        Log::Info("Error While Getting Length: {}", request->Error());
        resut(-1);
        co_return;
    }
    int64_t size = 0;
    if (auto header = request->Header("Content-Length")) {
        size = engine::ParseDecimal<int64_t>(engine::TrimBlanks(*header)).value_or(0);
    }
    resut(size);
}

engine::Routine LaunchStages::DoUpdateResource() {
    auto installed = InstalledVersion();
    if (!installed) {
        co_return;
    }
    RemoveStaleFolders(Util::Paths().temporaryCachePath);
    (void)engine::RemoveAll(StagingFolder());
    std::string prev = *installed;
    for (const std::string& next : std::vector<std::string>(updateList)) {
        co_await UpdateToVersion(prev, next);
        if (!curVersionFlag) {
            co_return;
        }
        m_view.UpdateAppInfo(next);
        prev = next;
    }
    Log::Info("热更新检测完成 currVersion{}", prev);
    m_view.ClearBundleCache();
    OnResourceInited();
}

engine::Routine LaunchStages::UpdateToVersion(std::string prevVersion, std::string currVersion) {
    curVersionFlag = true;
    const std::string archiveName = fmt::format("{0}-{1}.zip", prevVersion, currVersion);
    const std::string url = PatchUrl(prevVersion, currVersion);
    const LanguageDictionary& texts = m_view.Texts();
    m_view.SetProgressText(launch_texts::DownloadStarting(texts));
    Log::Info("patchUrl = {}", url);
    auto request = engine::Engine::Current()->Web().Get(url);
    while (!request->IsDone()) {
        m_view.SetProgressText(launch_texts::DownloadProgress(texts, request->Progress()));
        m_view.SetProgressValue(request->Progress());
        co_await engine::NextFrame{};
    }
    Log::Warning("download patch file finish!");
    if (!request->Succeeded()) {
        Log::Warning("www.error = {}", request->Error());
        m_view.SetProgressText(launch_texts::DownloadFailed(texts));
        curVersionFlag = false;
        co_return;
    }

    // A step that cannot finish stops the chain; the installed "version.txt" still names the
    // previous version, so the next launch installs the step again.
    auto fail = [this](const std::string& file, const std::string& cause) {
        Log::Error("{}", cause);
        OnUpdateFailed(file);
        curVersionFlag = false;
    };

    m_view.SetProgressText(launch_texts::Downloaded(texts));
    const std::string cacheDir = Util::Paths().temporaryCachePath;
    // The versions come from the server: a "/" in one must not carry the file out of the cache.
    std::string localName = archiveName;
    std::replace(localName.begin(), localName.end(), '/', '_');
    const std::string archivePath = engine::JoinPath(cacheDir, localName);
    if (auto status = engine::CreateDirectories(cacheDir); !status) {
        fail(archivePath, status.Error());
        co_return;
    }
    if (auto status =
            engine::WriteFileAtomic(archivePath, request->Bytes(), engine::Durability::Fast);
        !status) {
        fail(archivePath, status.Error());
        co_return;
    }
    request.reset();
    co_await engine::NextFrame{};

    const std::string base =
        fmt::format("{0}/{1}.{2}.patch", cacheDir, AppConst::AppName, install::RandomFileName());
    const StepFolders folders{base, base + ".delta", StagingFolder()};
    std::string manifestText;
    {
        engine::Status status;
        for (const std::string& folder : {folders.patch, folders.delta, folders.staging}) {
            if (status) {
                status = engine::RemoveAll(folder);
            }
            if (status) {
                status = engine::CreateDirectories(folder);
            }
        }
        std::string reason;
        std::unique_ptr<engine::ZipReader> zip;
        if (status) {
            zip = engine::ZipReader::Open(archivePath, &reason);
            if (!zip) {
                status = engine::Status::Failure(reason);
            }
        }
        if (status) {
            status = zip->ExtractAll(folders.patch);
        }
        zip.reset();
        (void)engine::RemoveAll(archivePath);
        if (status) {
            auto text =
                engine::ReadFileText(engine::JoinPath(folders.patch, kUpdateManifest), &reason);
            if (text) {
                manifestText = std::move(*text);
            } else {
                status = engine::Status::Failure(reason);
            }
        }
        if (!status) {
            RemoveFolders(folders);
            fail(archiveName, status.Error());
            co_return;
        }
    }

    const std::string dataPath = Util::DataPath();
    const std::vector<std::string> lines = SplitFileLines(manifestText);
    const size_t n = lines.size();
    StepChanges changes(folders.staging);
    // "version.txt" makes the step count as installed, so it goes in after every other line.
    std::optional<std::string> versionSource;
    std::string failedFile;
    auto commit = [&](bool withVersion) {
        return changes.Commit(dataPath, withVersion ? versionSource : std::nullopt,
                              dataPath + kVersionFile, &failedFile);
    };

    for (size_t i = 0; i < n; ++i) {
        const float fraction = static_cast<float>(i) / static_cast<float>(n);
        Log::Info("updatePercent = {}", fraction);
        m_view.SetProgressValue(fraction);
        m_view.SetProgressText(
            launch_texts::Applying(texts, static_cast<int64_t>(i), static_cast<int64_t>(n)));
        std::string line = lines[i];
        if (line.empty()) {
            continue;
        }
        std::replace(line.begin(), line.end(), '\\', '/');
        const std::vector<std::string> fields = SplitFields(line);
        const std::string& op = fields[0];
        if (op != "del" && op != "new" && op != "mod") {
            // The rest of the manifest is not applied and the step counts as installed.
            if (auto status = commit(true); !status) {
                fail(failedFile, status.Error());
            }
            (void)engine::RemoveAll(folders.staging);
            co_return;
        }
        const std::string relative = fields.size() > 1 ? fields[1] : std::string();
        if (!install::IsSafeRelativePath(relative)) {
            Log::Warning("Skipped the update line '{}': the path is not below the data directory.",
                         line);
            continue;
        }
        const std::string target = dataPath + relative;
        engine::Status status;
        if (op == "del") {
            changes.Delete(target);
        } else if (op == "new") {
            const std::string source = engine::JoinPath(folders.patch, relative);
            if (!engine::IsRegularFile(source)) {
                status = engine::Status::Failure(fmt::format(
                    "Failed to install '{}': '{}' is not in the patch archive", target, relative));
            } else if (relative == kVersionFile) {
                versionSource = source;
            } else {
                status = changes.Copy(source, target);
            }
        } else if (auto basis = changes.Current(target)) {
            const std::string md5 = fields.size() > 2 ? fields[2] : std::string();
            if (Util::md5file(*basis) == md5) {
                Log::Warning("跳过已更新文件");
                continue;
            }
            // Rebuilt beside the data directory, so that one rename replaces the basis.
            const std::string rebuilt = changes.StagedName();
            try {
                Patcher::PatchDeltaFile(
                    *basis, engine::JoinPath(folders.patch, relative + ".delta"), rebuilt);
                // A rebuilt "version.txt" waits for the end of the step like a new one.
                if (relative == kVersionFile) {
                    versionSource = rebuilt;
                } else {
                    changes.Put(rebuilt, target);
                }
            } catch (const std::exception& error) {
                status = engine::Status::Failure(
                    fmt::format("Failed to patch '{}': {}", target, error.what()));
            }
        }
        if (!status) {
            // The lines before this one still go in; the step's version does not.
            if (auto committed = commit(false); !committed) {
                Log::Error("{}", committed.Error());
            }
            RemoveFolders(folders);
            fail(target, status.Error());
            co_return;
        }
        Log::Info("fileName={}", line);
        co_await engine::NextFrame{};
    }
    if (auto status = commit(true); !status) {
        RemoveFolders(folders);
        fail(failedFile, status.Error());
        co_return;
    }
    RemoveFolders(folders);
}

void LaunchStages::OnUpdateFailed(const std::string& file) {
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE,
                                             std::string("更新失败!>") + file);
}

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
