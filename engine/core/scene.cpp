/*
 * Builds scenes by name, brings their objects to life and tears them down again. LoadScene does it
 * at once; the async calls only queue requests, which Advance works through, loads before unloads.
 * Both ways meet in Activate and Unload, which run object hooks. Those hooks may load, unload or
 * destroy things themselves, so the loops around them walk copied handles or Refs and look each
 * one up again before use. Objects to be kept live in a separate scene outside m_scenes, which a
 * Single load therefore leaves alone.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/scene_file.h"
#include "engine/files/file_util.h"
#include "engine/log.h"

namespace engine {

// Defined here, where GameObject is complete, because the staged roots are held by unique_ptr and
// deleting them needs the full type.
SceneLoadOperation::SceneLoadOperation() = default;
SceneLoadOperation::~SceneLoadOperation() = default;

Scene::Scene(std::string name, int handle) : m_name(std::move(name)), m_handle(handle) {}

Scene::~Scene() {
    // Roots are freed without hooks here; SceneSystem::Unload runs them first.
    m_roots.clear();
}

// A snapshot of non-owning pointers: roots added later are missing from it, and a pointer dangles
// once its root is destroyed.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> roots;
    roots.reserve(m_roots.size());
    for (const auto& root : m_roots) {
        roots.push_back(root.get());
    }
    return roots;
}

SceneSystem::SceneSystem() {
    // Being outside m_scenes, this scene is not found by name or index and cannot become the
    // active one.
    m_kept = std::make_unique<Scene>("DontDestroyOnLoad", 0);
    m_kept->m_loaded = true;
}

SceneSystem::~SceneSystem() {
    // Every scene goes with its hooks, the kept objects last.
    while (!m_scenes.empty()) {
        // Unload erases the scene from m_scenes, which moves the loop on. A scene loaded by one of
        // its hooks is unloaded in a later round.
        Unload(*m_scenes.back());
    }
    Unload(*m_kept);
}

void SceneSystem::RegisterBuiltIn(std::string name, SceneBuilder builder) {
    m_builtIns.push_back({std::move(name), std::move(builder)});
}

// Sources are asked in the order they were added; one that returns nullopt passes the name on to
// the next.
void SceneSystem::AddFileSource(SceneFileSource source) {
    m_fileSources.push_back(std::move(source));
}

// For the name "Main" this looks for Main.scene.json in the folder. The folder string is moved
// into the lambda because the lambda outlives this call.
void SceneSystem::AddFolderSource(std::string folder) {
    AddFileSource(
        [folder = std::move(folder)](const std::string& name) -> std::optional<std::string> {
            std::string path = JoinPath(folder, name + ".scene.json");
            if (!IsRegularFile(path)) {
                return std::nullopt;
            }
            auto text = ReadFileText(path);
            // A file that cannot be read counts as not found, so later sources still get their
            // turn.
            return text ? std::optional(*std::move(text)) : std::nullopt;
        });
}

// Fills roots with objects that belong to no scene yet, so a build can fail or be dropped without
// touching the loaded scenes. Built-in scenes win over files of the same name.
Status SceneSystem::Build(const std::string& name,
                          std::vector<std::unique_ptr<GameObject>>& roots) {
    for (const BuiltIn& builtIn : m_builtIns) {
        if (builtIn.name == name) {
            Status status = builtIn.builder(roots);
            if (!status) {
                // Drops what a failed builder had already made, so the caller does not get half a
                // scene.
                roots.clear();
            }
            return status;
        }
    }
    for (const SceneFileSource& source : m_fileSources) {
        if (std::optional<std::string> text = source(name)) {
            // The first source that has text decides: if the text fails to parse, that failure is
            // returned and no further source is tried.
            return ReadSceneFile(*text, name + ".scene.json", roots);
        }
    }
    return Status::Failure(fmt::format(
        "Failed to load scene '{}': no built-in scene or scene file has that name.", name));
}

Scene& SceneSystem::Activate(const std::string& name, LoadSceneMode mode,
                             std::vector<std::unique_ptr<GameObject>> roots) {
    if (mode == LoadSceneMode::Single) {
        // The scenes loaded now go, and then those that their unload hooks loaded. A scene whose
        // unload hooks started this load is finished by the unload under way. What the second
        // round's hooks load stays: a hook that loads its own scene again would otherwise run
        // again on every copy, for ever.
        for (int round = 0; round < 2; ++round) {
            // Handles instead of pointers, because the unload hooks of one scene may unload
            // another on this list. Its handle is then simply not found, where a pointer would
            // dangle.
            std::vector<int> handles;
            for (const auto& owned : m_scenes) {
                if (!owned->m_unloading) {
                    handles.push_back(owned->handle());
                }
            }
            for (int handle : handles) {
                auto it =
                    std::find_if(m_scenes.begin(), m_scenes.end(), [handle](const auto& owned) {
                        return owned->handle() == handle && !owned->m_unloading;
                    });
                if (it != m_scenes.end()) {
                    Unload(**it);
                }
            }
        }
    }
    auto scene = std::make_unique<Scene>(name, m_nextHandle++);
    Scene& added = *scene;
    m_scenes.push_back(std::move(scene));
    // Before any hook runs: a hook may load another scene in its place.
    if (m_active == nullptr || mode == LoadSceneMode::Single) {
        // An additive load gets here only when no scene is active; otherwise the active scene
        // stays as it is.
        m_active = &added;
    }
    // Attach everything first, then mark the scene loaded so hooks see the whole scene.
    for (auto& root : roots) {
        GameObject* object = root.get();
        object->m_parent = nullptr;
        object->SetSceneRecursive(&added);
        added.m_roots.push_back(std::move(root));
    }
    added.m_loaded = true;
    // The hooks run by RefreshActive may add, move or destroy roots, which would break a loop over
    // m_roots itself. A Ref to a destroyed root yields null and is skipped.
    std::vector<Ref<GameObject>> attached;
    for (const auto& root : added.m_roots) {
        attached.emplace_back(root.get());
    }
    for (const Ref<GameObject>& root : attached) {
        if (GameObject* object = root.Get()) {
            object->RefreshActive();
        }
    }
    return added;
}

// Destroys the scene's objects with their hooks and then, except for the kept scene, the Scene
// itself: the caller's reference is dead afterwards.
void SceneSystem::Unload(Scene& scene) {
    if (scene.m_unloading) {
        return; // a hook of this unload asked for it again
    }
    // Also tells a Single load started by one of these hooks to leave this scene to the unload
    // already under way.
    scene.m_unloading = true;
    // Hooks for every root, then the memory. Roots that those hooks add go the same way in a
    // second pass; once the scene is marked unloaded, anything added stays inactive, never awoke
    // and is freed with the scene.
    for (int pass = 0; pass < 2; ++pass) {
        // Collected anew in each pass, so the second one sees the roots that the first one's hooks
        // added.
        std::vector<Ref<GameObject>> roots;
        for (const auto& root : scene.m_roots) {
            roots.emplace_back(root.get());
        }
        for (const Ref<GameObject>& root : roots) {
            if (GameObject* object = root.Get()) {
                Object::DestroyImmediate(object);
            }
        }
        scene.m_loaded = false;
    }
    scene.m_roots.clear();
    // The kept scene is a member and not in m_scenes, so the object remains and only its flag is
    // reset.
    if (&scene == m_kept.get()) {
        scene.m_unloading = false;
        return;
    }
    auto it = std::find_if(m_scenes.begin(), m_scenes.end(),
                           [&scene](const auto& owned) { return owned.get() == &scene; });
    if (it == m_scenes.end()) {
        return;
    }
    // Must be read before the erase, which frees the scene. If it was active, the scene loaded
    // longest ago takes over, or none if no scene is left.
    bool wasActive = m_active == &scene;
    m_scenes.erase(it);
    if (wasActive) {
        m_active = m_scenes.empty() ? nullptr : m_scenes.front().get();
    }
}

Status SceneSystem::LoadScene(const std::string& name, LoadSceneMode mode) {
    std::vector<std::unique_ptr<GameObject>> roots;
    // Built before anything is unloaded: when a Single load fails, the current scenes stay loaded.
    Status status = Build(name, roots);
    if (!status) {
        Log::Error(status.error());
        return status;
    }
    Activate(name, mode, std::move(roots));
    return Status::Success();
}

// Nothing is built before the next Advance, so the caller can still clear allowSceneActivation on
// the returned operation.
std::shared_ptr<SceneLoadOperation> SceneSystem::LoadSceneAsync(const std::string& name,
                                                                LoadSceneMode mode) {
    auto operation = std::make_shared<SceneLoadOperation>();
    operation->m_name = name;
    operation->m_mode = mode;
    m_loads.push_back(operation);
    return operation;
}

// The name is looked up in Advance, not here, so the request can also hit a scene that is still
// waiting in the load queue.
std::shared_ptr<PendingOperation> SceneSystem::UnloadSceneAsync(const std::string& name) {
    auto operation = std::make_shared<DoneOperation>();
    m_unloads.push_back({name, operation});
    return operation;
}

Status SceneSystem::UnloadScene(const std::string& name) {
    Scene* scene = GetSceneByName(name);
    if (scene == nullptr) {
        return Status::Failure(fmt::format("Failed to unload scene '{}': it is not loaded.", name));
    }
    Unload(*scene);
    return Status::Success();
}

// Stays true for a load held back at 0.9, and also while the hooks of its activation run, since it
// leaves the queue only afterwards.
bool SceneSystem::IsLoading(std::string_view name) const {
    return std::any_of(m_loads.begin(), m_loads.end(),
                       [&](const auto& load) { return load->m_name == name; });
}

void SceneSystem::Advance() {
    // Loads go in request order; one that waits for activation holds back those after it.
    while (!m_loads.empty()) {
        // A copy of the pointer, so the operation outlives its removal from the queue.
        std::shared_ptr<SceneLoadOperation> load = m_loads.front();
        // A held load comes by here on every Advance; the flag makes sure it is built only once.
        if (!load->m_staging) {
            load->m_staging = true;
            Status status = Build(load->m_name, load->m_staged);
            if (!status) {
                Log::Error(status.error());
                load->m_error = status.error();
                load->m_progress = 1.0f;
                load->m_done = true;
                m_loads.erase(m_loads.begin());
                // A failed load does not block the queue: the next one is tried in the same call.
                continue;
            }
            // Progress rests at 0.9 while the objects are built but not activated, and goes to 1
            // after activation.
            load->m_progress = 0.9f;
        }
        if (!load->allowSceneActivation) {
            break;
        }
        Activate(load->m_name, load->m_mode, std::move(load->m_staged));
        load->m_progress = 1.0f;
        load->m_done = true;
        m_loads.erase(m_loads.begin());
    }
    // Taken out of the member first, because unload hooks may queue further unloads; those wait
    // for the next Advance.
    auto unloads = std::move(m_unloads);
    m_unloads.clear();
    for (PendingUnload& unload : unloads) {
        if (Scene* scene = GetSceneByName(unload.name)) {
            // A loaded scene is preferred to a queued load of the same name. As loads ran first, a
            // load and an unload requested together activate the scene and then remove it.
            Unload(*scene);
        } else if (!StopLoad(unload.name)) {
            Log::Error("Failed to unload scene '{}': it is not loaded.", unload.name);
        }
        // Marked done even if nothing was found, so a routine awaiting the operation does not
        // hang.
        unload.operation->MarkDone();
    }
}

// Cancels the first queued load of that name, which ends as done with an error set. Returns false
// if there is none.
bool SceneSystem::StopLoad(const std::string& name) {
    auto it = std::find_if(m_loads.begin(), m_loads.end(),
                           [&](const auto& load) { return load->m_name == name; });
    if (it == m_loads.end()) {
        return false;
    }
    // Its objects never joined a scene, so no hook of theirs has run: they go without any.
    std::shared_ptr<SceneLoadOperation> load = *it;
    m_loads.erase(it);
    load->m_staged.clear();
    load->m_error =
        fmt::format("Failed to load scene '{}': it was unloaded before it was activated.", name);
    load->m_progress = 1.0f;
    load->m_done = true;
    return true;
}

// The pointer is only compared until it matches an owned scene, so null or a stale pointer gives
// false without being dereferenced.
bool SceneSystem::SetActiveScene(Scene* scene) {
    for (const auto& owned : m_scenes) {
        if (owned.get() == scene && scene->isLoaded()) {
            m_active = scene;
            return true;
        }
    }
    return false;
}

// Searches in load order, so of several scenes with one name the oldest is returned.
Scene* SceneSystem::GetSceneByName(std::string_view name) const {
    for (const auto& scene : m_scenes) {
        if (scene->name() == name) {
            return scene.get();
        }
    }
    return nullptr;
}

Scene* SceneSystem::GetSceneAt(int index) const {
    if (index < 0 || index >= static_cast<int>(m_scenes.size())) {
        return nullptr;
    }
    return m_scenes[index].get();
}

std::vector<Scene*> SceneSystem::LoadedScenes() const {
    std::vector<Scene*> scenes;
    for (const auto& scene : m_scenes) {
        scenes.push_back(scene.get());
    }
    // The kept scene is listed last and only while it holds objects: two scenes and one kept
    // object give three entries.
    if (m_kept->rootCount() > 0) {
        scenes.push_back(m_kept.get());
    }
    return scenes;
}

void SceneSystem::DontDestroyOnLoad(GameObject* object) {
    if (object == nullptr) {
        return;
    }
    if (object->parentObject() != nullptr) {
        Log::Warning("DontDestroyOnLoad only keeps root objects; '{}' has a parent.",
                     object->Path());
        return;
    }
    if (object->scene() == m_kept.get() || object->scene() == nullptr) {
        return;
    }
    // Move without hooks: the object stays active throughout.
    auto& roots = object->scene()->m_roots;
    auto it = std::find_if(roots.begin(), roots.end(),
                           [object](const auto& root) { return root.get() == object; });
    // Ownership is taken out before the erase, which would otherwise delete the object. This
    // relies on a parentless object being listed in the roots of its scene.
    std::unique_ptr<GameObject> owned = std::move(*it);
    roots.erase(it);
    owned->SetSceneRecursive(m_kept.get());
    m_kept->m_roots.push_back(std::move(owned));
}

} // namespace engine
