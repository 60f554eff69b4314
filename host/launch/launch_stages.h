#pragma once
// The game manager's content stages, in launch order: the package version check, the extraction
// check and first-run extraction of the shipped content archive, and the hot update along the
// content server's version chain, ending in the bundle manager and the scripts. GameManager owns
// one LaunchStages, forwards its members of these names to it and shows what it reports through
// LaunchView. Everything runs on the main thread, in routines the game manager owns. One
// implementation file per stage: launch_stages_version_check.cpp, launch_stages_extraction.cpp,
// launch_stages_hot_update.cpp (its file operations in install_files.h).
//
// Crash safety. A kill at any moment leaves nothing that a later start trusts while it is wrong:
//   - the extraction deletes the marker "unziped.txt" before it wipes the data directory and
//     writes it, after a file-system sync, only once every entry is in place;
//   - an update step installs nothing in place: the new and rebuilt files of its lines are
//     staged in "StreamingAssets.staging" beside the data directory, flushed with one
//     file-system sync, and renamed over the installed files after the last line (so a rebuilt
//     file replaces its basis in one rename, never by a delete and a move, and no temporary is
//     ever left among the installed files);
//   - the step's "version.txt" goes in last, after its folders are synced, so an interrupted step
//     still reads as the previous version and runs again from its start on the next launch: its
//     lines are idempotent ("mod" skips files that already have the new MD5).
// A failing file (full disk, I/O error, bad delta) ends the step with one log line naming the file
// and the cause; the lines before it still go in, "version.txt" does not, and the chain stops.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/routine.h"
#include "engine/status.h"
#include "engine/web/web_request.h"
#include "host/launch/launch_view.h"

namespace engine {
class ZipReader;
struct ZipEntry;
} // namespace engine

namespace host {

// The package version record "appversion.json".
struct NewVersionJsonParse {
    std::string url;
    std::string version;
    std::string forceupdate;

    // Fields read by name; a missing or non-string field stays empty. Fails when the text is not
    // a JSON object.
    static engine::Result<NewVersionJsonParse> CreateFromJSON(std::string_view jsonString);
};

// "android", "macosx" (macOS editor and iOS), "windows" or "unknown": the platform's folder on
// the content server.
std::string GetPlatform();

class LaunchStages {
public:
    explicit LaunchStages(LaunchView& view);
    LaunchStages(const LaunchStages&) = delete;
    LaunchStages& operator=(const LaunchStages&) = delete;

    // Package version check.
    engine::Routine Init();
    engine::Routine CheckPackageVersion();

    // First-run extraction.
    void CheckExtractResource();
    engine::Routine OnExtractResource();
    // The game manager's per-frame update: completes an Android extraction.
    void Update();
    // Unpacks the archive (ZipByte when not empty, else the file path) into the directory of
    // dstPath (up to its last "/").
    engine::Routine UnzipWithPath(std::string path, std::string dstPath,
                                  std::vector<uint8_t> ZipByte = {});
    // Writes one entry below dirPath; refuses names that would leave it.
    static engine::Status UnzipFile(const engine::ZipReader& zip, const engine::ZipEntry& entry,
                                    const std::string& dirPath);
    static bool IsDirectory(std::string_view path) { return path.ends_with('/'); }

    // Hot update.
    engine::Routine OnUpdateResource();
    engine::Routine GetUpdateFileSize(std::string currVersion);
    engine::Routine GetFileSize(std::string url, std::function<void(int64_t)> resut);
    engine::Routine DoUpdateResource();
    engine::Routine UpdateToVersion(std::string prevVersion, std::string currVersion);
    void OnUpdateFailed(const std::string& file);
    void OnResourceInited();
    void OnInitialize();
    // showHotUpdateRemindDialog: the size on mobile data; Button1 installs, Button2 reloads.
    void ShowHotUpdateRemindDialog(int64_t fileSize);

    // Game manager fields of these stages.
    int32_t extraFileNum = 0;
    float doneCount = 0;
    int32_t indicatorStep = 1;
    std::string updateUrl;
    std::string storeUrl;
    int32_t tryConnectTimes = 0;
    float timeOut = 5;
    std::vector<std::string> updateList;
    bool curVersionFlag = true;

    // Where the last UnzipWithPath stopped: success or the failure it logged.
    const engine::Status& LastUnzipStatus() const { return m_unzipStatus; }

    // A request for a record or manifest of the content server: https only, at most
    // AppConst::MaxRecordBytes.
    static engine::WebRequestOptions RecordRequest();

private:
    std::string T(std::string_view key) const;
    void FinishExtraction();
    std::optional<std::string> InstalledVersion() const;
    std::string PatchUrl(const std::string& prev, const std::string& next) const;

    LaunchView& m_view;
    engine::Status m_unzipStatus;
};

} // namespace host
