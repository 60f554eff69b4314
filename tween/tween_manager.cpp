/*
 * Owns tweens from creation to reuse, and advances, finds and kills them. A creation method calls
 * Make, which takes a tween from its kind's pool or arena, and Adopt puts it in the list of its
 * update type, which Update walks. Killing leaves the tween in memory until CompactLists hands it
 * to Discard, and so back to the pool or the arena. Update, ForMatches and KillAll raise m_busy
 * while callbacks may run, and compaction waits for zero, so pointers held further up the stack
 * stay valid. Intrusive chains by target and by id hash serve the lookups.
 */
#include "tween/tween_manager.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#if defined(__SANITIZE_ADDRESS__)
#define VANTROK_TWEEN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if, because a preprocessor without __has_feature could not parse the call
// even behind a defined() check on the same line.
#define VANTROK_TWEEN_ASAN 1
#endif
#endif
#if defined(VANTROK_TWEEN_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "engine/core/engine.h"
#include "engine/log.h"
#include "tween/sequence.h"
#include "tween/tween_root.h"
#include "tween/tweeners.h"

namespace tween {

namespace {

// One pool per concrete kind.
template <class T>
constexpr uint8_t kKind = 0;
// The number indexes both m_pools and m_arenas, and Make casts whatever it finds in the pool to T.
// So every kind needs a number of its own below kKindCount; a kind without a specialization would
// fall back to 0 and share the pool of float tweens.
template <>
constexpr uint8_t kKind<ValueTween<float>> = 0;
template <>
constexpr uint8_t kKind<ValueTween<glm::vec2>> = 1;
template <>
constexpr uint8_t kKind<ValueTween<glm::vec3>> = 2;
template <>
constexpr uint8_t kKind<ValueTween<glm::vec4>> = 3;
template <>
constexpr uint8_t kKind<RotationTween> = 4;
template <>
constexpr uint8_t kKind<AlphaTween> = 5;
template <>
constexpr uint8_t kKind<TextTween> = 6;
template <>
constexpr uint8_t kKind<PointsTween> = 7;
template <>
constexpr uint8_t kKind<PathTween> = 8;
template <>
constexpr uint8_t kKind<JumpTween> = 9;
template <>
constexpr uint8_t kKind<BlendTween> = 10;
template <>
constexpr uint8_t kKind<Sequence> = 11;

// Tweens start on a pair of cache lines: the two lines a running tween's advance reads (tween.h)
// then make one pair, which is what the memory system fetches together.
constexpr size_t kLinePair = 128;
constexpr std::align_val_t kTweenAlignment{kLinePair};

// Rounds up to whole line pairs, so that each tween in a chunk starts aligned once the chunk does:
// 128 stays 128, while 130 gives (130 + 127) / 128 = 2 pairs, or 256.
size_t Stride(size_t size) {
    return (size + kLinePair - 1) / kLinePair * kLinePair;
}

// Storage between tweens is off limits to the address sanitizer, as freed memory would be.
void Poison(void* p, size_t size) {
#if defined(VANTROK_TWEEN_ASAN)
    __asan_poison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}
void Unpoison(void* p, size_t size) {
#if defined(VANTROK_TWEEN_ASAN)
    __asan_unpoison_memory_region(p, size);
#else
    (void)p;
    (void)size;
#endif
}

} // namespace

TweenManager& TweenManager::Default() {
    // Never destroyed: tweens may hold script handles and engine references that static
    // destruction would otherwise release out of order.
    static TweenManager* manager = [] {
        // Only this manager gets m_isDefault, which makes Adopt see to a TweenRoot. A manager
        // constructed elsewhere gets no root from here, so its owner has to call Update.
        auto* created = new TweenManager();
        created->m_isDefault = true;
        return created;
    }();
    return *manager;
}

TweenManager::TweenManager() {
    for (size_t i = 0; i < kKindCount; ++i) {
        m_pools.push_back(std::make_unique<std::vector<Tween*>>());
    }
    // Registration lets the one static hook reach every living manager; the destructor takes the
    // entry out again.
    Managers().push_back(this);
    engine::AddObjectGoneHook(&TweenManager::ObjectGone);
}

std::vector<TweenManager*>& TweenManager::Managers() {
    // Never destroyed: objects may go during static destruction, and the hook reads this.
    static auto* managers = new std::vector<TweenManager*>();
    return *managers;
}

// Walks the tweens that target the object and marks those guarded by it as well; a tween targeting
// it but guarded by another object is left alone. It only sets a flag and neither kills nor
// unlinks, so the chain stays intact during the walk and the call does no harm in the middle of an
// update.
void TweenManager::ObjectGone(const engine::Object*, engine::ObjectHandle handle) {
    for (TweenManager* manager : Managers()) {
        for (Tween* t = manager->m_byTarget.Find(handle.Pack()); t != nullptr;
             t = t->m_targetNext) {
            if (t->m_guard == handle) {
                t->m_traits.guardWatch = Tween::GuardWatch::Lost;
            }
        }
    }
}

TweenManager::~TweenManager() {
    std::vector<TweenManager*>& managers = Managers();
    // Leave the registry first, so that an object going away during the teardown below no longer
    // leads ObjectGone to this manager. The hook is shared, so it is removed only with the last
    // manager.
    managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
    if (managers.empty()) {
        engine::RemoveObjectGoneHook(&TweenManager::ObjectGone);
    }
    // Delete, not discard: nothing else refers to them any more, and callbacks must not run.
    std::vector<Tween*> all;
    // Gather the tweens before touching them, so that the walk over the lists does not depend on
    // what killing and discarding change.
    for (List& list : m_lists) {
        for (Tween* tween : list.tweens) {
            if (tween != nullptr) {
                all.push_back(tween);
            }
        }
    }
    for (Tween* tween : all) {
        // Callbacks are released before KillNow, so the kill finds none left to run.
        tween->ReleaseCallbacks();
        tween->KillNow();
        Discard(tween);
    }
    // Recyclable ones went back to their pool above.
    for (auto& pool : m_pools) {
        // Pooled tweens were reset but are still constructed objects, so they need their
        // destructor here, before the chunks they live in are freed. Those that were not
        // recyclable were already destroyed by Release.
        for (Tween* tween : *pool) {
            tween->~Tween();
        }
        pool->clear();
    }
    // Chunks are unpoisoned as a whole, since the allocator must not get poisoned memory back, and
    // freed with the same alignment they were allocated with, as aligned operator new requires.
    for (Arena& arena : m_arenas) {
        for (void* chunk : arena.chunks) {
            Unpoison(chunk, arena.size * kChunkTweens);
            ::operator delete(chunk, kTweenAlignment);
        }
    }
}

// Returns raw storage for one tween of this kind: a released place if there is one, else the next
// unused place of the last chunk, else the first of a new chunk. Every call for a kind must pass
// the same size, because the arena keeps a single stride for all its places.
void* TweenManager::Allocate(uint8_t kind, size_t size) {
    Arena& arena = m_arenas[kind];
    size = Stride(size);
    arena.size = size;
    void* storage;
    if (!arena.free.empty()) {
        storage = arena.free.back();
        arena.free.pop_back();
    } else {
        if (arena.chunks.empty() || arena.usedInLast == kChunkTweens) {
            void* chunk = ::operator new(size* kChunkTweens, kTweenAlignment);
            // The whole chunk starts out poisoned, and each place is opened only when it is handed
            // out.
            Poison(chunk, size * kChunkTweens);
            arena.chunks.push_back(chunk);
            arena.usedInLast = 0;
        }
        // Only the last chunk can have places that were never used; with a stride of 256 and
        // usedInLast at 3, the place starts at byte 768 and usedInLast becomes 4.
        storage = static_cast<char*>(arena.chunks.back()) + size * arena.usedInLast++;
    }
    Unpoison(storage, size);
    return storage;
}

void TweenManager::Release(Tween* tween) {
    // The arena has to be looked up before the destructor runs, since poolKind is part of the
    // tween.
    Arena& arena = m_arenas[tween->m_traits.poolKind];
    tween->~Tween();
    Poison(tween, arena.size);
    arena.free.push_back(tween);
}

// Gives out a tween that is already listed for updates, with the defaults applied. A pooled one is
// not constructed again, so it relies on ResetForReuse having cleared its former use. The caller
// still has to fill in getter, setter and duration before the next Update.
template <class T>
T* TweenManager::Make() {
    std::vector<Tween*>& pool = *m_pools[kKind<T>];
    T* tween;
    if (!pool.empty()) {
        tween = static_cast<T*>(pool.back());
        pool.pop_back();
        ++m_reused;
    } else {
        static_assert(sizeof(T) % alignof(Tween) == 0);
        tween = ::new (Allocate(kKind<T>, sizeof(T))) T(*this);
        // Set once at construction and kept through reuse: Discard reads it after ResetForReuse to
        // find the pool, so the reset must leave it alone.
        tween->m_traits.poolKind = kKind<T>;
    }
    // Counts reused tweens too, so m_created - m_reused is the number actually constructed.
    ++m_created;
    Adopt(tween);
    return tween;
}

void TweenManager::Adopt(Tween* tween) {
    tween->SetEase(defaults.ease);
    tween->m_autoKill = defaults.autoKill;
    tween->m_recyclable = defaults.recyclable;
    tween->m_traits.loopType = defaults.loopType;
    // Has to be set before the tween is listed, because the list is chosen by it here and found by
    // it again in Unlist.
    tween->m_updateType = defaults.updateType;
    tween->m_traits.independentUpdate = defaults.independentUpdate;
    tween->AttachSlot();
    List& list = m_lists[static_cast<size_t>(tween->m_updateType)];
    tween->m_listIndex = static_cast<int32_t>(list.tweens.size());
    list.tweens.push_back(tween);
    if (m_isDefault) {
        EnsureRoot();
    }
}

// Runs for each tween the default manager adopts, so a root that has gone, for example with its
// scene, is replaced by the next tween made. Without an engine nothing happens, and a later tween
// tries again.
void TweenManager::EnsureRoot() {
    if (engine::Engine::Current() == nullptr || engine::ResolveObject(m_root) != nullptr) {
        return;
    }
    if (TweenRoot* root = TweenRoot::Create(*this)) {
        m_root = root->Handle();
    }
}

void TweenManager::Unlist(Tween* tween) {
    if (tween->m_listIndex < 0) {
        return;
    }
    List& list = m_lists[static_cast<size_t>(tween->m_updateType)];
    // The slot is emptied rather than erased: the indices of the other tweens stay right, and an
    // Update walking this list skips the null. CompactLists closes the gap later.
    list.tweens[static_cast<size_t>(tween->m_listIndex)] = nullptr;
    list.dirty = true;
    tween->m_listIndex = -1;
}

// Must be called while m_updateType still holds the old type, because Unlist finds the old list
// through it; the field is not changed here. Unlisted and killed tweens are left as they are.
void TweenManager::Relist(Tween* tween, UpdateType type) {
    if (tween->m_listIndex < 0 || tween->m_run.killed) {
        return;
    }
    Unlist(tween);
    List& list = m_lists[static_cast<size_t>(type)];
    tween->m_listIndex = static_cast<int32_t>(list.tweens.size());
    list.tweens.push_back(tween);
}

// Puts the tween at the head of its target's chain, so a chain runs from newest to oldest link. A
// tween without a target is in no chain.
void TweenManager::LinkTarget(Tween* tween) {
    if (tween->m_target.IsNull()) {
        return;
    }
    uint64_t key = tween->m_target.Pack();
    Tween* head = m_byTarget.Find(key);
    tween->m_targetPrev = nullptr;
    tween->m_targetNext = head;
    if (head != nullptr) {
        head->m_targetPrev = tween;
    }
    m_byTarget.Set(key, tween);
}

// Call it only for a linked tween, and before m_target changes. A tween with no predecessor is
// taken for the head, so its successor is written to the map under the current target; for a tween
// not in the chain, that would cut off the others.
void TweenManager::UnlinkTarget(Tween* tween) {
    if (tween->m_target.IsNull()) {
        return;
    }
    if (tween->m_targetPrev != nullptr) {
        tween->m_targetPrev->m_targetNext = tween->m_targetNext;
    } else {
        // When the last tween leaves, this stores null, which the lookups read as an empty chain.
        m_byTarget.Set(tween->m_target.Pack(), tween->m_targetNext);
    }
    if (tween->m_targetNext != nullptr) {
        tween->m_targetNext->m_targetPrev = tween->m_targetPrev;
    }
    tween->m_targetPrev = tween->m_targetNext = nullptr;
}

void TweenManager::LinkId(Tween* tween) {
    // The hash is kept in the tween, so UnlinkId finds the right chain even after the id itself
    // has changed. Different ids with equal hashes share a chain, which is why ForMatches compares
    // the ids as well.
    tween->m_idHash = tween->Id().Hash();
    if (tween->m_idHash == 0) {
        return;
    }
    Tween* head = m_byId.Find(tween->m_idHash);
    tween->m_idPrev = nullptr;
    tween->m_idNext = head;
    if (head != nullptr) {
        head->m_idPrev = tween;
    }
    m_byId.Set(tween->m_idHash, tween);
}

void TweenManager::UnlinkId(Tween* tween) {
    if (tween->m_idHash == 0) {
        return;
    }
    if (tween->m_idPrev != nullptr) {
        tween->m_idPrev->m_idNext = tween->m_idNext;
    } else {
        m_byId.Set(tween->m_idHash, tween->m_idNext);
    }
    if (tween->m_idNext != nullptr) {
        tween->m_idNext->m_idPrev = tween->m_idPrev;
    }
    tween->m_idPrev = tween->m_idNext = nullptr;
    // Zero marks the tween as unlinked and makes a second call do nothing.
    tween->m_idHash = 0;
}

// Only notes that there is something to collect; the tween stays in its list, and its memory stays
// valid, until CompactLists.
void TweenManager::Killed(Tween* tween) {
    if (tween->m_listIndex >= 0) {
        m_lists[static_cast<size_t>(tween->m_updateType)].dirty = true;
    }
    // Script functions go as soon as nothing of this manager is running; a callback that is
    // running may be the one that killed it, so then they wait for the discard.
    if (m_busy == 0) {
        tween->ReleaseCallbacks();
    }
}

// Ends a tween's use. The caller must have taken it out of its list or be about to drop the slot,
// because afterwards the pointer belongs to the pool or the arena. A sequence gives up its
// contents first, while it still knows them.
void TweenManager::Discard(Tween* tween) {
    tween->ReleaseCallbacks();
    if (Sequence* sequence = tween->AsSequence()) {
        sequence->DiscardContents(*this);
    }
    if (tween->m_recyclable) {
        tween->ResetForReuse();
        m_pools[tween->m_traits.poolKind]->push_back(tween);
    } else {
        Release(tween);
    }
}

// Drops null slots and discards killed tweens, closing the gaps in place without changing the
// order. From [A, null, B killed, C], A keeps index 0, C moves to index 1 and the list shrinks to
// two. It must not run while m_busy is above zero, since a caller may still hold an index or a
// pointer.
void TweenManager::CompactLists() {
    for (List& list : m_lists) {
        if (!list.dirty) {
            continue;
        }
        // Cleared before the walk, so a mark set while discarding survives for the next
        // compaction.
        list.dirty = false;
        size_t kept = 0;
        // Discarding may not add to the lists (no callbacks run), so the loop sees them whole.
        for (size_t i = 0; i < list.tweens.size(); ++i) {
            Tween* tween = list.tweens[i];
            if (tween == nullptr) {
                continue;
            }
            if (tween->m_run.killed) {
                tween->m_listIndex = -1;
                Discard(tween);
                continue;
            }
            tween->m_listIndex = static_cast<int32_t>(kept);
            list.tweens[kept++] = tween;
        }
        list.tweens.resize(kept);
    }
}

// Advances one list by a frame. timeScale applies to both times, so tweens with independent update
// are slowed by it too; at 0.5, a dt of 0.02 becomes 0.01.
void TweenManager::Update(UpdateType type, double dt, double unscaledDt) {
    dt *= timeScale;
    unscaledDt *= timeScale;
    List& list = m_lists[static_cast<size_t>(type)];
    ++m_busy;
    // Tweens made during the pass wait for the next one.
    size_t count = list.tweens.size();
    // AdvanceRun returns the index after the last tween it handled, so i moves on by whole runs.
    // The vector may grow during a callback, which is why it is indexed afresh at each step
    // instead of held by iterator.
    for (size_t i = 0; i < count;) {
        detail::PrefetchAhead(list.tweens, i, count);
        Tween* tween = list.tweens[i];
        if (tween == nullptr || !tween->m_run.playing || tween->m_run.killed) {
            ++i;
            continue;
        }
        // This one and the ones of its kind after it.
        i = tween->AdvanceRun(list.tweens, i, count, dt, unscaledDt);
    }
    // An Update called from a callback leaves the count above zero, so only the outermost call
    // compacts.
    --m_busy;
    if (m_busy == 0) {
        CompactLists();
    }
}

// ----- finding ------------------------------------------------------------------------------

template <class Visit>
int TweenManager::ForMatches(engine::ObjectHandle target, const TweenId* id, Visit&& visit) {
    // Matches are copied before any visit, because a visit can run callbacks that relink the
    // chains. Target and id are alternatives, not a joint condition: a tween that matches both is
    // taken once. The result counts the visits that returned true.
    std::vector<Tween*> found;
    if (!target.IsNull()) {
        for (Tween* t = m_byTarget.Find(target.Pack()); t != nullptr; t = t->m_targetNext) {
            found.push_back(t);
        }
    }
    uint64_t hash = id != nullptr ? id->Hash() : 0;
    if (hash != 0) {
        for (Tween* t = m_byId.Find(hash); t != nullptr; t = t->m_idNext) {
            if (t->Id() == *id && std::find(found.begin(), found.end(), t) == found.end()) {
                found.push_back(t);
            }
        }
    }
    // Oldest first, as the update order.
    std::reverse(found.begin(), found.end());
    int count = 0;
    ++m_busy;
    for (Tween* tween : found) {
        // A callback of an earlier one may have killed it meanwhile.
        if (!tween->m_run.killed && tween->m_parent == nullptr && visit(tween)) {
            ++count;
        }
    }
    --m_busy;
    if (m_busy == 0) {
        // Killed kept the callbacks while m_busy was raised, so they are released here. The tweens
        // themselves wait for the next compaction, which keeps these pointers valid.
        for (Tween* tween : found) {
            if (tween->m_run.killed) {
                tween->ReleaseCallbacks();
            }
        }
    }
    return count;
}

int TweenManager::KillTarget(engine::ObjectHandle target, bool complete) {
    return ForMatches(target, nullptr, [complete](Tween* tween) {
        tween->Kill(complete);
        return true;
    });
}

int TweenManager::KillId(const TweenId& id, bool complete) {
    return ForMatches({}, &id, [complete](Tween* tween) {
        tween->Kill(complete);
        return true;
    });
}

int TweenManager::KillTargetOrId(engine::ObjectHandle target, const TweenId& id, bool complete) {
    return ForMatches(target, &id, [complete](Tween* tween) {
        tween->Kill(complete);
        return true;
    });
}

int TweenManager::CompleteTarget(engine::ObjectHandle target, bool withCallbacks) {
    return ForMatches(target, nullptr, [withCallbacks](Tween* tween) {
        // A tween with a negative loop count has no end to jump to, so it is skipped like one
        // already complete, and neither is counted.
        if (tween->m_traits.complete || tween->m_loops < 0) {
            return false;
        }
        tween->Complete(withCallbacks);
        return true;
    });
}

int TweenManager::CompleteId(const TweenId& id, bool withCallbacks) {
    return ForMatches({}, &id, [withCallbacks](Tween* tween) {
        if (tween->m_traits.complete || tween->m_loops < 0) {
            return false;
        }
        tween->Complete(withCallbacks);
        return true;
    });
}

// Goes through the update lists rather than the chains, so tweens without target or id are reached
// too. It works on a copy, so tweens made by callbacks meanwhile survive. One already killed by an
// earlier tween's callback is not counted.
int TweenManager::KillAll(bool complete) {
    std::vector<Tween*> all;
    for (List& list : m_lists) {
        for (Tween* tween : list.tweens) {
            if (tween != nullptr && !tween->m_run.killed) {
                all.push_back(tween);
            }
        }
    }
    int count = 0;
    ++m_busy;
    for (Tween* tween : all) {
        if (!tween->m_run.killed) {
            tween->Kill(complete);
            ++count;
        }
    }
    --m_busy;
    if (m_busy == 0) {
        // Out of every update and callback: discard now, so that what the tweens hold (script
        // functions of a runtime about to close) goes at once.
        CompactLists();
    }
    return count;
}

// Counts paused tweens as well, but not killed ones still waiting for compaction.
int TweenManager::ActiveCount() const {
    int count = 0;
    for (const List& list : m_lists) {
        for (const Tween* tween : list.tweens) {
            count += tween != nullptr && !tween->m_run.killed ? 1 : 0;
        }
    }
    return count;
}

int TweenManager::PlayingCount() const {
    int count = 0;
    for (const List& list : m_lists) {
        for (const Tween* tween : list.tweens) {
            count += tween != nullptr && !tween->m_run.killed && tween->m_run.playing ? 1 : 0;
        }
    }
    return count;
}

} // namespace tween

// ----- creation -------------------------------------------------------------------------------

namespace tween {

// Make lists the tween before Init gives it its functions, which is fine as long as no Update runs
// between the two calls. The other creation methods follow the same order.
ValueTween<float>* TweenManager::To(Getter<float> getter, Setter<float> setter, float end,
                                    float duration) {
    auto* tween = Make<ValueTween<float>>();
    tween->Init(std::move(getter), std::move(setter), end, duration);
    return tween;
}

ValueTween<glm::vec2>* TweenManager::To(Getter<glm::vec2> getter, Setter<glm::vec2> setter,
                                        glm::vec2 end, float duration) {
    auto* tween = Make<ValueTween<glm::vec2>>();
    tween->Init(std::move(getter), std::move(setter), end, duration);
    return tween;
}

ValueTween<glm::vec3>* TweenManager::To(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                                        glm::vec3 end, float duration) {
    auto* tween = Make<ValueTween<glm::vec3>>();
    tween->Init(std::move(getter), std::move(setter), end, duration);
    return tween;
}

ValueTween<glm::vec4>* TweenManager::To(Getter<glm::vec4> getter, Setter<glm::vec4> setter,
                                        glm::vec4 end, float duration) {
    auto* tween = Make<ValueTween<glm::vec4>>();
    tween->Init(std::move(getter), std::move(setter), end, duration);
    return tween;
}

RotationTween* TweenManager::Rotate(Getter<glm::quat> getter, Setter<glm::quat> setter,
                                    glm::vec3 endEuler, float duration, RotateMode mode) {
    auto* tween = Make<RotationTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_givenEuler = endEuler;
    tween->m_mode = mode;
    tween->SetDuration(duration);
    return tween;
}

// The end comes from a function of a rotation instead of from Euler angles, so m_givenEuler is not
// set here.
RotationTween* TweenManager::RotateTo(Getter<glm::quat> getter, Setter<glm::quat> setter,
                                      Function<glm::quat(const glm::quat&)> endAt, float duration) {
    auto* tween = Make<RotationTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_endAt = std::move(endAt);
    tween->m_mode = RotateMode::Fast;
    tween->SetDuration(duration);
    return tween;
}

AlphaTween* TweenManager::ToAlpha(Getter<glm::vec4> getter, Setter<glm::vec4> setter, float end,
                                  float duration) {
    auto* tween = Make<AlphaTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_given = end;
    tween->SetDuration(duration);
    return tween;
}

TextTween* TweenManager::Text(Getter<std::string> getter, Setter<std::string> setter,
                              std::string end, float duration, const TextOptions& options) {
    auto* tween = Make<TextTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_end = std::move(end);
    tween->m_options = options;
    tween->SetDuration(duration);
    return tween;
}

PointsTween* TweenManager::Punch(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                                 glm::vec3 direction, float duration, int vibrato,
                                 float elasticity) {
    // Swings that shrink towards the end, each the opposite way of the one before: out to the
    // direction, back past the start by elasticity of that, out again, ... and home.
    int swings = std::max(2, static_cast<int>(std::lround(std::max(0, vibrato) * duration)));
    float elastic = std::clamp(elasticity, 0.0f, 1.0f);
    std::vector<glm::vec3> points;
    std::vector<double> durations;
    for (int i = 0; i < swings; ++i) {
        // With 4 swings and elasticity 0.5 the factors on direction are 1, -0.5 * 0.75 = -0.375,
        // 0.5 and finally 0, each taking a quarter of the duration.
        float decay = 1.0f - static_cast<float>(i) / static_cast<float>(swings);
        if (i == swings - 1) {
            points.push_back(glm::vec3(0));
        } else if (i % 2 == 0) {
            points.push_back(direction * decay);
        } else {
            points.push_back(-direction * (elastic * decay));
        }
        durations.push_back(std::max(0.0f, duration) / swings);
    }
    auto* tween = Make<PointsTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->SetPoints(std::move(points), std::move(durations), true);
    return tween;
}

PointsTween* TweenManager::Shake(Getter<glm::vec3> getter, Setter<glm::vec3> setter, float duration,
                                 const ShakeOptions& options) {
    int shakes =
        std::max(2, static_cast<int>(std::lround(std::max(0, options.vibrato) * duration)));
    // Half the width of the turn in radians: a randomness of 90 lets each shake deviate by up to a
    // quarter turn either way.
    double spread = glm::radians(std::clamp(static_cast<double>(options.randomness), 0.0, 180.0));
    std::vector<glm::vec3> points;
    std::vector<double> durations;
    // Each shake heads roughly back the way the one before came, turned by up to `randomness`.
    glm::vec3 direction;
    if (options.ignoreZAxis) {
        double angle = m_random.Range(0, 2 * std::numbers::pi);
        direction = glm::vec3(std::cos(angle), std::sin(angle), 0);
    } else {
        glm::vec3 random(m_random.Range(-1, 1), m_random.Range(-1, 1), m_random.Range(-1, 1));
        // A random vector close to zero cannot be normalized reliably, so a fixed axis stands in
        // for it.
        direction = glm::length(random) > 1e-3f ? glm::normalize(random) : glm::vec3(1, 0, 0);
    }
    for (int i = 0; i < shakes; ++i) {
        if (i == shakes - 1) {
            points.push_back(glm::vec3(0));
        } else {
            // With 4 shakes the fade runs 1, 0.75, 0.5, and the last point is zero in any case, so
            // the value ends where it began.
            float fade =
                options.fadeOut ? 1.0f - static_cast<float>(i) / static_cast<float>(shakes) : 1.0f;
            points.push_back(direction * options.strength * fade);
            double turn = m_random.Range(-spread, spread);
            if (options.ignoreZAxis) {
                double angle = std::atan2(direction.y, direction.x) + std::numbers::pi + turn;
                direction = glm::vec3(std::cos(angle), std::sin(angle), 0);
            } else {
                // Back, tilted by the turn about a random axis across the way back.
                glm::vec3 back = -direction;
                glm::vec3 across =
                    glm::cross(back, glm::vec3(m_random.Range(-1, 1), m_random.Range(-1, 1),
                                               m_random.Range(-1, 1)));
                // If the random vector is nearly parallel to the way back, there is no usable
                // axis, and the shake goes straight back without a turn.
                if (glm::length(across) > 1e-3f) {
                    back = glm::angleAxis(static_cast<float>(turn), glm::normalize(across)) * back;
                }
                direction = glm::normalize(back);
            }
        }
        durations.push_back(std::max(0.0f, duration) / shakes);
    }
    auto* tween = Make<PointsTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->SetPoints(std::move(points), std::move(durations), true);
    tween->m_traits.snapping = options.snapping;
    return tween;
}

PointsTween* TweenManager::ToArray(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                                   std::vector<glm::vec3> points, std::vector<float> durations) {
    // Checked before Make, so a refused call leaves no half-built tween in the update list.
    // Callers have to expect null, as from Path and Jump.
    if (points.empty() || points.size() != durations.size()) {
        engine::Log::Error("Failed to create a point tween: {} points and {} durations.",
                           points.size(), durations.size());
        return nullptr;
    }
    auto* tween = Make<PointsTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->SetPoints(std::move(points), std::vector<double>(durations.begin(), durations.end()),
                     false);
    return tween;
}

PathTween* TweenManager::Path(Getter<glm::vec3> getter, Setter<glm::vec3> setter,
                              std::vector<glm::vec3> waypoints, float duration,
                              const PathOptions& options) {
    if (waypoints.empty()) {
        engine::Log::Error("Failed to create a path tween: the path has no waypoint.");
        return nullptr;
    }
    auto* tween = Make<PathTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_waypoints = std::move(waypoints);
    tween->m_options = options;
    tween->SetDuration(duration);
    return tween;
}

JumpTween* TweenManager::Jump(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 end,
                              float power, int jumps, float duration) {
    if (jumps < 1) {
        engine::Log::Error("Failed to create a jump tween: {} hops.", jumps);
        return nullptr;
    }
    auto* tween = Make<JumpTween>();
    tween->m_getter = std::move(getter);
    tween->m_setter = std::move(setter);
    tween->m_end = end;
    tween->m_power = power;
    tween->m_jumps = jumps;
    tween->SetDuration(duration);
    return tween;
}

BlendTween* TweenManager::BlendBy(Getter<glm::vec4> getter, Setter<glm::vec4> setter, glm::vec4 by,
                                  float duration) {
    auto* tween = Make<BlendTween>();
    tween->m_kind = BlendTween::Kind::Vector4;
    tween->m_getter4 = std::move(getter);
    tween->m_setter4 = std::move(setter);
    tween->m_by = by;
    tween->SetDuration(duration);
    return tween;
}

BlendTween* TweenManager::BlendBy(Getter<glm::vec3> getter, Setter<glm::vec3> setter, glm::vec3 by,
                                  float duration) {
    auto* tween = Make<BlendTween>();
    tween->m_kind = BlendTween::Kind::Vector3;
    tween->m_getter3 = std::move(getter);
    tween->m_setter3 = std::move(setter);
    // Both vector kinds share the vec4 m_by; m_kind tells which getter and setter pair is in use,
    // and w stays 0 for three components.
    tween->m_by = glm::vec4(by, 0);
    tween->SetDuration(duration);
    return tween;
}

BlendTween* TweenManager::BlendRotateBy(Getter<glm::quat> getter, Setter<glm::quat> setter,
                                        glm::vec3 byEuler, float duration, bool localAxes) {
    auto* tween = Make<BlendTween>();
    tween->m_kind = BlendTween::Kind::Rotation;
    tween->m_getterQ = std::move(getter);
    tween->m_setterQ = std::move(setter);
    tween->m_by = glm::vec4(byEuler, 0);
    tween->m_localAxes = localAxes;
    tween->SetDuration(duration);
    return tween;
}

Sequence* TweenManager::NewSequence() {
    auto* sequence = Make<Sequence>();
    // A sequence's ease maps its timeline; linear keeps the times it was built with.
    sequence->SetEase(Ease::Linear);
    return sequence;
}

} // namespace tween
