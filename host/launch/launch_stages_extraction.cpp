// First-run extraction: the extraction check, the wipe and extraction of the shipped content
// archive into the data directory (by the Android layer, polled once per frame, or by the host's
// own staged routine on the desktop editors), and the marker that records a completed extraction.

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

// "zipNum.txt" as an entry count; logs the failure.
std::optional<int32_t> ParseEntryCount(const std::string& source, std::string_view text) {
    // A trailing line break from an editor is not part of the number.
    text = engine::TrimFinalLineBreaks(text);
    auto count = engine::ParseDecimal<int32_t>(text);
    if (!count) {
        Log::Error("Failed to read the entry count '{}': '{}' is not a decimal integer.", source,
                   text);
    }
    return count;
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

// Deletes the marker, on disk, before anything else goes, so that a wipe cut short never leaves
// a directory that still reads as extracted.
engine::Status WipeDataDirectory() {
    if (auto status = install::DeleteFile(MarkerPath()); !status) {
        return status;
    }
    if (engine::IsDirectory(DataDirectory())) {
        if (auto status = install::SyncDirectory(DataDirectory()); !status) {
            return status;
        }
    }
    const std::string dir = DataDirectory();
    if (engine::PathExists(dir)) {
        if (auto status = engine::RemoveAll(dir); !status) {
            return status;
        }
    }
    return engine::CreateDirectories(dir);
}

} // namespace

void LaunchStages::CheckExtractResource() {
    const std::string dataPath = Util::DataPath();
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
            if (auto status = install::DeleteFile(MarkerPath()); !status) {
                Log::Error("{}", status.error());
            }
            m_view.StartRoutine(OnExtractResource());
            return;
        }
        Log::Info("myAppVersion=Application.version");
    }
    Log::Info("大版本检测完成 开始热更");
    m_view.StartRoutine(OnUpdateResource());
}

engine::Routine LaunchStages::OnExtractResource() {
    if (auto status = WipeDataDirectory(); !status) {
        Log::Error("{}", status.error());
        co_return;
    }
    const Platform platform = Util::Paths().platform;
    const std::string contentPath = Util::AppContentPath();

    if (platform == Platform::Android) {
        auto request = engine::Engine::Current()->Web().Get(contentPath + kEntryCountFile,
                                                            {.maxBytes = AppConst::MaxRecordBytes});
        co_await request;
        if (!request->Succeeded()) {
            Log::Error("{}", request->Error());
            co_return;
        }
        auto count = ParseEntryCount(request->Url(), request->Text());
        if (!count) {
            co_return;
        }
        Log::Info("extraFileNum = {}", *count);
        m_view.SetProgressText(launch_texts::ExtractionStarting(m_view.Texts()));
        m_view.SetProgressValue(0);
        co_await engine::WaitGameSeconds{1};
        AndroidPlugins::unZipFile(kArchiveName);
        // The polling starts only now: until the Android layer began this extraction, its count
        // is that of an earlier one in this process, which would mark the wiped folder as done.
        extraFileNum = *count;
        co_return;
    }

    const std::string archive = contentPath + kArchiveName;
    if (OnDesktopEditor(platform)) {
        const std::string countPath = contentPath + kEntryCountFile;
        auto text = engine::ReadFileText(countPath);
        if (!text) {
            Log::Error("{}", text.error());
            co_return;
        }
        auto count = ParseEntryCount(countPath, *text);
        if (!count) {
            co_return;
        }
        extraFileNum = *count;
        co_await UnzipWithPath(archive, Util::DataPath());
        // Only a complete extraction may be marked as one; a failed one was logged.
        if (!m_unzipStatus) {
            co_return;
        }
        FinishExtraction();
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
    doneCount = static_cast<float>(n);
    const float x = static_cast<float>(n) / static_cast<float>(extraFileNum);
    m_view.SetProgressText(launch_texts::ExtractionProgress(m_view.Texts(), n, extraFileNum));
    m_view.SetProgressValue(x);
    if (x >= 1) {
        extraFileNum = 0;
        FinishExtraction();
        m_view.StartRoutine(OnUpdateResource());
    }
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

void LaunchStages::FinishExtraction() {
    const std::string dir = DataDirectory();
    auto files = engine::ListFilesRecursive(dir);
    if (files) {
        for (const std::string& file : *files) {
            if (file.ends_with(".meta")) {
                if (auto status = engine::RemoveAll(engine::JoinPath(dir, file)); !status) {
                    Log::Error("{}", status.error());
                }
            }
        }
    } else {
        Log::Error("{}", files.error());
    }
    m_view.UpdateBuildAppVersion();
    Log::Info("解包完成!!!");
    // Every extracted file reaches the disk before the marker that vouches for them.
    engine::Status status = install::SyncFileSystem(dir);
    if (status) {
        status = engine::WriteFileAtomic(MarkerPath(), std::string_view());
    }
    if (!status) {
        Log::Error("{}", status.error());
    }
    AppFacade::Instance().SendMessageCommand(NotiConst::UPDATE_MESSAGE, std::string("解包完成!!!"));
}

} // namespace host
