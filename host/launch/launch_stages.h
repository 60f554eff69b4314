#pragma once
// The game manager's content stages, in launch order: the package version check, the extraction
// check and first-run extraction of the shipped content archive, and the hot update along the
// content server's version chain, ending in the bundle manager and the scripts. GameManager owns
// one LaunchStages, forwards its members of these names to it and shows what it reports through
// LaunchView. Everything runs on the main thread, in routines the game manager owns. One
// implementation file per stage: launch_stages_version_check.cpp, launch_stages_extraction.cpp,
// launch_stages_hot_update.cpp (its file operations in install_files.h).
//
// Crash safety and failures. A kill at any moment leaves nothing that a later start trusts
// while it is wrong, and a failure leaves the data directory as it was:
//   - the extraction unpacks into "StreamingAssets.extract" beside the data directory, writes the
//     marker "unziped.txt" into it once every entry is there, syncs, and replaces the data
//     directory by it whole through a rename journal (install_files.h); on Android the Android
//     layer does the same with its own unpacking, and the host finishes only once it reports the
//     extraction done;
//   - an update step stages the new and rebuilt files of all its lines in
//     "StreamingAssets.staging", and only when every line succeeded puts them and its
//     "version.txt" in place through one journal, synced before the first rename;
//   - a journal that a kill cut short is rolled forward when the next launch reaches the
//     extraction check or the hot update, before either reads the data directory.
// A failing line (full disk, I/O error, bad delta, unknown operation) ends the step with one log
// line naming the file and the cause; nothing of the step goes in and the chain stops.
// Extraction failures reach the player as a dialog with the cause and a button that reloads.

#include <chrono>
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
    // Installs one step from its downloaded patch archive, which it deletes once unpacked;
    // curVersionFlag tells whether the step went in.
    engine::Routine InstallPatchArchive(std::string archivePath, std::string archiveName);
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
    // Time an update step may spend on its lines in one frame before the frame goes on.
    std::chrono::microseconds applyBudget{8000};
    // The largest update manifest a patch archive may carry.
    uint64_t updateManifestLimit = 1u << 20;

    // Where the last UnzipWithPath stopped: success or the failure it logged.
    const engine::Status& LastUnzipStatus() const { return m_unzipStatus; }

    // A request for a record or manifest of the content server: https only, at most
    // AppConst::MaxRecordBytes.
    static engine::WebRequestOptions RecordRequest();

private:
    std::string T(std::string_view key) const;
    engine::Status FinishExtraction(const std::string& folder);
    // The extraction's end on both paths: replace, record, report, go on to the hot update.
    void CompleteExtraction();
    // A failure of the launch's own work: logged, and a dialog with the cause whose button
    // reloads the game, which runs the launch again.
    void ShowLaunchError(const std::string& cause);
    void ShowLaunchErrorDialog(const std::string& cause);
    std::optional<std::string> InstalledVersion() const;
    std::string PatchUrl(const std::string& prev, const std::string& next) const;

    LaunchView& m_view;
    engine::Status m_unzipStatus;
};

} // namespace host
