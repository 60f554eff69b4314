// First-run extraction: the extraction check, the extraction of the shipped content archive (by
// the Android layer, polled once per frame, or by the host's own staged routine on the desktop
// editors) into a folder that replaces the data directory whole, and the marker that records a
// completed extraction.

#include <algorithm>
#include <cmath>
#include <memory>

#include <fmt/format.h>

#include "engine/core/application.h"
#include "engine/core/engine.h"
#include "engine/files/file_util.h"
#include "engine/log.h"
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
#include "host/services/android_plugins.h"

namespace host {

namespace {

using engine::Log;

constexpr const char* kArchiveName = "StreamingAssets.zip";
constexpr const char* kEntryCountFile = "zipNum.txt";
constexpr const char* kFilesList = "files.txt";
constexpr const char* kAppVersionFile = "appVersion.txt";

// "zipNum.txt" as an entry count: a positive decimal integer, else why not.
engine::Result<int32_t> ParseEntryCount(const std::string& source, std::string_view text) {
    // A trailing line break from an editor is not part of the number.
    text = engine::TrimFinalLineBreaks(text);
    auto count = engine::ParseDecimal<int32_t>(text);
    if (!count) {
        return engine::Status::Failure(
            fmt::format("Failed to read the entry count '{}': '{}' is not a decimal integer.",
                        source, text.substr(0, 64)));
    }
    if (*count <= 0) {
        return engine::Status::Failure(fmt::format(
            "Failed to read the entry count '{}': {} is not a positive count.", source, *count));
    }
    return *count;
}

// The data directory without its trailing "/", for the file-system calls.
std::string DataDirectory() {
    std::string path = Util::DataPath();
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

std::string MarkerPath() {
    return Util::DataPath() + AppConst::unzipOverFile;
}

bool OnDesktopEditor(Platform platform) {
    return platform == Platform::OsxEditor || platform == Platform::WindowsEditor;
}

// An empty folder to unpack into, beside the data directory.
engine::Status PrepareExtractionFolder() {
    const std::string folder = install::ExtractionFolder(Util::DataPath());
    if (auto status = engine::RemoveAll(folder); !status) {
        return status;
    }
    return engine::CreateDirectories(folder);
}

} // namespace

void LaunchStages::CheckExtractResource() {
    const std::string dataPath = Util::DataPath();
    // A journal a kill cut short goes in before anything reads the data directory.
    if (auto recovered = install::RecoverInstall(dataPath); !recovered) {
        ShowLaunchError(recovered.error());
        return;
    }
    const bool extracted = engine::IsDirectory(DataDirectory()) &&
                           engine::PathExists(MarkerPath()) &&
                           engine::PathExists(dataPath + kFilesList);
    if (!extracted) {
        m_view.StartRoutine(OnExtractResource());
        return;
    }
    const std::string appVersionPath = dataPath + kAppVersionFile;
    if (engine::PathExists(appVersionPath)) {
        // Unreadable content cannot be trusted either: extract again.
        auto text = engine::ReadFileText(appVersionPath);
        if (!text) {
            Log::Error("{}", text.error());
            text = std::string();
        }
        Log::Info("myAppVersion={}", *text);
        if (*text != engine::Application::version()) {
            Log::Warning("覆盖安装");
            // The marker stays: the installed content is replaced whole or not at all, and a
            // failed extraction leaves it as it was, still out of date, for the next try.
            m_view.StartRoutine(OnExtractResource());
            return;
        }
        Log::Info("myAppVersion=Application.version");
    }
    Log::Info("大版本检测完成 开始热更");
    m_view.StartRoutine(OnUpdateResource());
}

engine::Routine LaunchStages::OnExtractResource() {
    const Platform platform = Util::Paths().platform;
    const std::string contentPath = Util::AppContentPath();

    if (platform == Platform::Android) {
        auto request = engine::Engine::Current()->Web().Get(contentPath + kEntryCountFile,
                                                            {.maxBytes = AppConst::MaxRecordBytes});
        co_await request;
        if (!request->Succeeded()) {
            ShowLaunchError(request->Error());
            co_return;
        }
        auto count = ParseEntryCount(request->Url(), request->Text());
        if (!count) {
            ShowLaunchError(count.error());
            co_return;
        }
        Log::Info("extraFileNum = {}", *count);
        m_view.SetProgressText(launch_texts::ExtractionStarting(m_view.Texts()));
        m_view.SetProgressValue(0);
        co_await engine::WaitGameSeconds{1};
        AndroidPlugins::unZipFile(kArchiveName);
        // The polling starts only now: until the Android layer began this extraction, its state
        // is that of an earlier one in this process.
        extraFileNum = *count;
        co_return;
    }

    const std::string archive = contentPath + kArchiveName;
    if (OnDesktopEditor(platform)) {
        const std::string countPath = contentPath + kEntryCountFile;
        auto text = engine::ReadFileText(countPath);
        if (!text) {
            ShowLaunchError(text.error());
            co_return;
        }
        auto count = ParseEntryCount(countPath, *text);
        if (!count) {
            ShowLaunchError(count.error());
            co_return;
        }
        extraFileNum = *count;
        const std::string folder = install::ExtractionFolder(Util::DataPath());
        if (auto status = PrepareExtractionFolder(); !status) {
            ShowLaunchError(status.error());
            co_return;
        }
        co_await UnzipWithPath(archive, folder + "/");
        if (!m_unzipStatus) {
            // Logged as "UnZip Error" already.
            (void)engine::RemoveAll(folder);
            ShowLaunchErrorDialog(m_unzipStatus.error());
            co_return;
        }
        engine::Status status;
        if (doneCount < static_cast<float>(extraFileNum)) {
            status = engine::Status::Failure(
                fmt::format("Failed to extract '{}': it holds {} entries where '{}' counts {}.",
                            archive, static_cast<int64_t>(doneCount), countPath, extraFileNum));
        }
        if (status) {
            status = FinishExtraction(folder);
        }
        if (status) {
            status = install::ReplaceDataDirectory(folder, Util::DataPath());
        }
        if (!status) {
            (void)engine::RemoveAll(folder);
            ShowLaunchError(status.error());
            co_return;
        }
        CompleteExtraction();
        co_await engine::WaitGameSeconds{0.1};
        m_view.StartRoutine(OnUpdateResource());
        co_return;
    }

    auto reader = engine::ZipReader::Open(archive);
    engine::Status status = reader ? (*reader)->ExtractAll(DataDirectory()) : reader.status();
    if (!status) {
        Log::Error("{}", status.error());
    }
    Log::Info("copy zip end");
}

void LaunchStages::Update() {
    if (Util::Paths().platform != Platform::Android || extraFileNum <= 0) {
        return;
    }
    const int32_t n = AndroidPlugins::getZipedFileNum();
    const AndroidPlugins::UnzipState state = AndroidPlugins::getUnzipState();
    doneCount = static_cast<float>(n);
    const float x = std::min(static_cast<float>(n) / static_cast<float>(extraFileNum), 1.0f);
    m_view.SetProgressText(
        launch_texts::ExtractionProgress(m_view.Texts(), std::min(n, extraFileNum), extraFileNum));
    m_view.SetProgressValue(x);
    if (state == AndroidPlugins::UnzipState::Running) {
        return;
    }
    const int32_t expected = extraFileNum;
    extraFileNum = 0;
    engine::Status status;
    if (state == AndroidPlugins::UnzipState::Failed) {
        status = engine::Status::Failure(AndroidPlugins::getUnzipError());
    } else if (n < expected) {
        status = engine::Status::Failure(
            fmt::format("Failed to extract '{}': it holds {} entries where '{}' counts {}.",
                        kArchiveName, n, kEntryCountFile, expected));
    } else {
        // The Android layer put the whole tree in place; the marker goes in after it.
        status = FinishExtraction(DataDirectory());
    }
    if (!status) {
        ShowLaunchError(status.error());
        return;
    }
    CompleteExtraction();
    m_view.StartRoutine(OnUpdateResource());
}

engine::Routine LaunchStages::UnzipWithPath(std::string path, std::string dstPath,
                                            std::vector<uint8_t> ZipByte) {
    m_unzipStatus = engine::Status::Success();
    const auto slash = dstPath.rfind('/');
    const std::string dirPath =
        slash == std::string::npos ? std::string() : dstPath.substr(0, slash);
    Log::Info("dirpath is:{}", dirPath);

    auto opened = ZipByte.empty() ? engine::ZipReader::Open(path)
                                  : engine::ZipReader::OpenBytes(std::move(ZipByte));
    if (!opened) {
        m_unzipStatus = opened.status();
        Log::Error("UnZip Error: {}", opened.error());
        co_return;
    }
    std::unique_ptr<engine::ZipReader> zip = *std::move(opened);
    if (auto room = zip->CheckRoom(dirPath); !room) {
        m_unzipStatus = room;
        Log::Error("UnZip Error: {}", room.error());
        co_return;
    }
    for (const engine::ZipEntry& entry : zip->Entries()) {
        if (auto status = UnzipFile(*zip, entry, dirPath); !status) {
            m_unzipStatus = status;
            Log::Error("UnZip Error: {}", status.error());
            co_return;
        }
        doneCount += 1;
        const float fraction = doneCount / static_cast<float>(extraFileNum);
        m_view.SetProgressText(launch_texts::ExtractionProgress(
            m_view.Texts(), static_cast<int64_t>(doneCount), extraFileNum));
        m_view.SetProgressValue(fraction);
        Log::Info("zipPercent = {}", fraction * 100.0f);
        if (indicatorStep > 0 && std::fmod(doneCount, static_cast<float>(indicatorStep)) == 0) {
            co_await engine::EndOfFrame{};
        }
    }
}

engine::Status LaunchStages::UnzipFile(const engine::ZipReader& zip, const engine::ZipEntry& entry,
                                       const std::string& dirPath) {
    if (entry.name.empty()) {
        return engine::Status::Success();
    }
    // Each file is written through a temporary and a rename; the marker written after a sync is
    // what makes the whole extraction count.
    return zip.ExtractEntry(entry, dirPath, engine::Durability::Fast);
}

engine::Status LaunchStages::FinishExtraction(const std::string& folder) {
    auto files = engine::ListFilesRecursive(folder);
    if (!files) {
        return files.status();
    }
    for (const std::string& file : *files) {
        if (file.ends_with(".meta")) {
            if (auto status = engine::RemoveAll(engine::JoinPath(folder, file)); !status) {
                return status;
            }
        }
    }
    // Every extracted file reaches the disk before the marker that vouches for them.
    if (auto status = install::SyncFileSystem(folder); !status) {
        return status;
    }
    return engine::WriteFileAtomic(engine::JoinPath(folder, AppConst::unzipOverFile),
                                   std::string_view());
}

void LaunchStages::CompleteExtraction() {
    m_view.UpdateBuildAppVersion();
    Log::Info("解包完成!!!");
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
}

void LaunchStages::ShowLaunchError(const std::string& cause) {
    Log::Error("{}", cause);
    ShowLaunchErrorDialog(cause);
}

void LaunchStages::ShowLaunchErrorDialog(const std::string& cause) {
    m_view.ShowDialog(cause, T(launch_keys::kConfirmButton),
                      [this] {
                          m_view.HideDialog();
                          m_view.Reload();
                      },
                      "", {});
}

} // namespace host
