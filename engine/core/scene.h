#pragma once
// Scenes and their loading. A scene owns its root objects. Scenes come from sources: built-in
// builders registered by code, and scene files ("<name>.scene.json", docs/formats.md) read through
// a file source such as the package's "scenes" folder.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/pending_operation.h"
#include "engine/status.h"

namespace engine {

class GameObject;

class Scene {
public:
    Scene(std::string name, int handle);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return m_name; }
    int handle() const { return m_handle; }
    bool isLoaded() const { return m_loaded; }
    int rootCount() const { return static_cast<int>(m_roots.size()); }
    std::vector<GameObject*> GetRootGameObjects() const;

private:
    friend class GameObject;
    friend class SceneSystem;
    std::vector<std::unique_ptr<GameObject>> m_roots;
    std::string m_name;
    int m_handle;
    bool m_loaded = false;
    bool m_unloading = false; // its unload hooks are running
};

enum class LoadSceneMode { Single, Additive };

class SceneLoadOperation : public PendingOperation {
public:
    SceneLoadOperation();
    ~SceneLoadOperation() override;
    bool IsDone() const override { return m_done; }
    float Progress() const override { return m_progress; }
    // While false a finished load waits at 0.9 without activating, as loaders that show their
    // own progress need.
    bool allowSceneActivation = true;
    // Empty on success.
    const std::string& Error() const { return m_error; }
    const std::string& SceneName() const { return m_name; }

private:
    friend class SceneSystem;
    std::string m_name;
    LoadSceneMode m_mode = LoadSceneMode::Single;
    std::vector<std::unique_ptr<GameObject>> m_staged;
    bool m_staging = false;
    bool m_done = false;
    float m_progress = 0.0f;
    std::string m_error;
};

// Builds a scene's detached root objects. Errors say what failed and where.
using SceneBuilder = std::function<Status(std::vector<std::unique_ptr<GameObject>>& roots)>;
// Returns the scene file text for a scene name, or nullopt when this source does not have it.
using SceneFileSource = std::function<std::optional<std::string>(const std::string& name)>;

class SceneSystem {
public:
    SceneSystem();
    ~SceneSystem();

    void RegisterBuiltIn(std::string name, SceneBuilder builder);
    void AddFileSource(SceneFileSource source);
    // Reads "<folder>/<name>.scene.json".
    void AddFolderSource(std::string folder);

    // Loads now: Single unloads every other scene except the kept-objects scene.
    Status LoadScene(const std::string& name, LoadSceneMode mode = LoadSceneMode::Single);
    // Loads over the next frame; routines can await the operation.
    std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name,
                                                       LoadSceneMode mode = LoadSceneMode::Single);
    // Destroys the scene's objects at the next frame step.
    std::shared_ptr<PendingOperation> UnloadSceneAsync(const std::string& name);
    Status UnloadScene(const std::string& name);

    Scene* GetActiveScene() const { return m_active; }
    bool SetActiveScene(Scene* scene);
    Scene* GetSceneByName(std::string_view name) const;
    // True while an asynchronous load of the scene is pending.
    bool IsLoading(std::string_view name) const;
    int sceneCount() const { return static_cast<int>(m_scenes.size()); }
    Scene* GetSceneAt(int index) const;
    // Loaded scenes in load order, the kept-objects scene last when it holds anything.
    std::vector<Scene*> LoadedScenes() const;

    // Moves a root object into the scene that survives every load.
    void DontDestroyOnLoad(GameObject* object);
    Scene& KeptScene() { return *m_kept; }

    // Advances pending loads and unloads; called once per frame by the engine.
    void Advance();

private:
    Status Build(const std::string& name, std::vector<std::unique_ptr<GameObject>>& roots);
    Scene& Activate(const std::string& name, LoadSceneMode mode,
                    std::vector<std::unique_ptr<GameObject>> roots);
    void Unload(Scene& scene);
    // Ends a pending load of that name unactivated; false when there is none.
    bool StopLoad(const std::string& name);

    struct BuiltIn {
        std::string name;
        SceneBuilder builder;
    };
    std::vector<BuiltIn> m_builtIns;
    std::vector<SceneFileSource> m_fileSources;
    std::vector<std::unique_ptr<Scene>> m_scenes;
    std::unique_ptr<Scene> m_kept;
    Scene* m_active = nullptr;
    std::vector<std::shared_ptr<SceneLoadOperation>> m_loads;
    struct PendingUnload {
        std::string name;
        std::shared_ptr<class DoneOperation> operation;
    };
    std::vector<PendingUnload> m_unloads;
    int m_nextHandle = 1;
};

// An operation that some system marks done.
class DoneOperation : public PendingOperation {
public:
    bool IsDone() const override { return m_done; }
    void MarkDone() { m_done = true; }

private:
    bool m_done = false;
};

} // namespace engine
