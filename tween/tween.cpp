#include "tween/tween.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include <fmt/format.h>

#include "engine/log.h"
#include "tween/sequence.h"
#include "tween/tween_manager.h"

namespace tween {

namespace {

double Eps(double seconds) {
    return TimeEpsilon(seconds);
}

// One loop end per crossing fires its step callback; past this many in one update the rest are
// skipped (a tiny looping tween after a long stall).
constexpr int kMaxStepCallbacks = 1000;

struct Slot {
    Tween* tween = nullptr;
    uint32_t generation = 1;
};

// Every manager's tweens share one table, so a TweenRef needs no manager. Never freed: refs may
// be resolved from static destructors.
struct SlotTable {
    std::vector<Slot> slots{Slot{}};
    std::vector<uint32_t> free;
};

SlotTable& Slots() {
    static auto* table = new SlotTable;
    return *table;
}

uint32_t AcquireSlot(Tween* tween) {
    SlotTable& table = Slots();
    uint32_t index;
    if (!table.free.empty()) {
        index = table.free.back();
        table.free.pop_back();
    } else {
        index = static_cast<uint32_t>(table.slots.size());
        table.slots.emplace_back();
    }
    table.slots[index].tween = tween;
    return index;
}

void ReleaseSlot(uint32_t index) {
    if (index == 0) {
        return;
    }
    SlotTable& table = Slots();
    table.slots[index].tween = nullptr;
    table.slots[index].generation += 1;
    table.free.push_back(index);
}

} // namespace

const char* KindName(const AnyValue& value) {
    static constexpr const char* kNames[] = {"number",  "Vector2",    "Vector3",
                                             "Vector4", "Quaternion", "string"};
    return kNames[value.index()];
}

// ----- TweenRef -----------------------------------------------------------------------------

TweenRef::TweenRef(const Tween* tween) {
    if (tween != nullptr && tween->m_slot != 0) {
        m_index = tween->m_slot;
        m_generation = Slots().slots[m_index].generation;
    }
}

Tween* TweenRef::Get() const {
    if (m_index == 0) {
        return nullptr;
    }
    const Slot& slot = Slots().slots[m_index];
    return slot.generation == m_generation ? slot.tween : nullptr;
}

// ----- settings -----------------------------------------------------------------------------

Tween::Tween(TweenManager& manager) : m_manager(&manager) {}

Tween::~Tween() = default;

Tween& Tween::SetId(TweenId id) {
    if (m_run.killed) {
        return *this;
    }
    m_manager->UnlinkId(this);
    if (!id.IsNone() || m_callbacks != nullptr) {
        CallbackSlots().id = std::move(id);
    }
    m_manager->LinkId(this);
    return *this;
}

Tween& Tween::SetTarget(engine::ObjectHandle target, bool guard) {
    if (m_run.killed) {
        return *this;
    }
    m_manager->UnlinkTarget(this);
    m_target = target;
    if (guard) {
        m_guard = target;
    }
    m_manager->LinkTarget(this);
    if (m_guard.IsNull() || m_guard == m_target) {
        m_traits.guardWatch = GuardAlive() ? GuardWatch::Held : GuardWatch::Lost;
    } else {
        m_traits.guardWatch = GuardWatch::Unwatched;
    }
    return *this;
}

Tween& Tween::SetEase(Ease ease) {
    // Numbers outside the table take the curve they would give anyway: linear.
    auto number = static_cast<int32_t>(ease);
    m_traits.ease = number >= 0 && number <= static_cast<int32_t>(Ease::InternalCustom)
                        ? static_cast<uint8_t>(number)
                        : static_cast<uint8_t>(Ease::Linear);
    return *this;
}

Tween& Tween::SetLoops(int loops, LoopType type) {
    if (m_run.killed || m_parent != nullptr) {
        return *this; // a nested tween's length is fixed by its place
    }
    m_loops = loops < 0 ? -1 : std::max(1, loops);
    m_traits.loopType = type;
    return *this;
}

Tween& Tween::SetDelay(float seconds) {
    if (m_run.killed || m_parent != nullptr) {
        return *this;
    }
    m_delay = std::max(0.0f, seconds);
    return *this;
}

Tween& Tween::SetAutoKill(bool autoKill) {
    m_autoKill = autoKill;
    return *this;
}

Tween& Tween::SetRecyclable(bool recyclable) {
    m_recyclable = recyclable;
    return *this;
}

Tween& Tween::SetRelative(bool relative) {
    m_relative = relative;
    return *this;
}

Tween& Tween::SetSpeedBased(bool speedBased) {
    m_speedBased = speedBased;
    return *this;
}

Tween& Tween::SetUpdate(UpdateType type, bool independentUpdate) {
    if (m_run.killed) {
        return *this;
    }
    if (type != m_updateType) {
        m_manager->Relist(this, type);
        m_updateType = type;
    }
    m_traits.independentUpdate = independentUpdate;
    return *this;
}

Tween& Tween::SetTimeScale(float scale) {
    m_timeScale = std::isfinite(scale) ? std::max(0.0f, scale) : 1.0f;
    return *this;
}

Tween& Tween::OnStart(Callback callback) {
    CallbackSlots().onStart = std::move(callback);
    return *this;
}
Tween& Tween::OnPlay(Callback callback) {
    CallbackSlots().onPlay = std::move(callback);
    return *this;
}
Tween& Tween::OnPause(Callback callback) {
    CallbackSlots().onPause = std::move(callback);
    return *this;
}
Tween& Tween::OnRewind(Callback callback) {
    CallbackSlots().onRewind = std::move(callback);
    return *this;
}
Tween& Tween::OnUpdate(Callback callback) {
    CallbackSlots().onUpdate = std::move(callback);
    return *this;
}
Tween& Tween::OnStepComplete(Callback callback) {
    CallbackSlots().onStepComplete = std::move(callback);
    return *this;
}
Tween& Tween::OnComplete(Callback callback) {
    CallbackSlots().onComplete = std::move(callback);
    return *this;
}
Tween& Tween::OnKill(Callback callback) {
    CallbackSlots().onKill = std::move(callback);
    return *this;
}
Tween& Tween::OnWaypointChange(WaypointCallback callback) {
    CallbackSlots().onWaypointChange = std::move(callback);
    return *this;
}

Tween& Tween::SetAs(const Tween& other) {
    if (m_run.killed || &other == this) {
        return *this;
    }
    SetId(other.Id());
    m_timeScale = other.m_timeScale;
    m_run.backwards = other.m_run.backwards;
    SetUpdate(other.m_updateType, other.m_traits.independentUpdate);
    if (other.m_callbacks != nullptr) {
        const Callbacks& from = *other.m_callbacks;
        Callbacks& to = CallbackSlots();
        to.onStart = from.onStart;
        to.onPlay = from.onPlay;
        to.onRewind = from.onRewind;
        to.onUpdate = from.onUpdate;
        to.onStepComplete = from.onStepComplete;
        to.onComplete = from.onComplete;
        to.onKill = from.onKill;
        to.onWaypointChange = from.onWaypointChange;
    }
    m_recyclable = other.m_recyclable;
    m_speedBased = other.m_speedBased;
    m_autoKill = other.m_autoKill;
    SetLoops(other.m_loops, other.m_traits.loopType);
    SetDelay(other.m_delay);
    m_relative = other.m_relative;
    m_traits.ease = other.m_traits.ease;
    return *this;
}

// ----- controls -----------------------------------------------------------------------------

void Tween::Complete(bool withCallbacks) {
    if (m_run.killed || m_parent != nullptr || m_loops < 0 || !EnsureInitialized()) {
        return;
    }
    m_run.delayComplete = true;
    m_elapsedDelay = m_delay;
    if (!m_run.started) {
        m_run.started = true;
        if (!Fire(&Callbacks::onStart, "OnStart")) {
            return;
        }
    }
    if (m_traits.complete) {
        return;
    }
    GotoFull(TotalDuration(), Mode::Goto, withCallbacks);
}

void Tween::Flip() {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    m_run.backwards = !m_run.backwards;
}

void Tween::Goto(float seconds, bool andPlay) {
    if (m_run.killed || m_parent != nullptr || !EnsureInitialized()) {
        return;
    }
    m_run.delayComplete = true;
    m_elapsedDelay = m_delay;
    if (!m_run.started) {
        m_run.started = true;
        if (!Fire(&Callbacks::onStart, "OnStart")) {
            return;
        }
    }
    GotoFull(std::max(0.0, static_cast<double>(seconds)), Mode::Goto, true);
    if (m_run.killed) {
        return;
    }
    if (andPlay) {
        Play();
    } else {
        Pause();
    }
}

void Tween::Kill(bool complete) {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    if (complete && !m_traits.complete) {
        Complete(false);
    }
    KillNow();
}

void Tween::Pause() {
    if (m_run.killed || m_parent != nullptr || !m_run.playing) {
        return;
    }
    m_run.playing = false;
    Fire(&Callbacks::onPause, "OnPause");
}

void Tween::Play() {
    if (m_run.killed || m_parent != nullptr || m_run.playing) {
        return;
    }
    // Nothing left to play in this direction.
    if ((m_traits.complete && !m_run.backwards) ||
        (m_run.backwards && m_run.initialized && Full() <= 0)) {
        return;
    }
    m_run.playing = true;
    if (m_run.delayComplete && m_run.started) {
        Fire(&Callbacks::onPlay, "OnPlay");
    } else {
        m_run.playPending = true;
    }
}

void Tween::PlayBackwards() {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    m_run.backwards = true;
    Play();
}

void Tween::PlayForward() {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    m_run.backwards = false;
    Play();
}

void Tween::Restart(bool includeDelay) {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    Rewind(includeDelay);
    if (m_run.killed) {
        return;
    }
    if (!includeDelay) {
        m_run.delayComplete = true;
        m_elapsedDelay = m_delay;
    }
    m_run.backwards = false;
    m_run.playing = true;
    m_run.playPending = true;
}

void Tween::Rewind(bool includeDelay) {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    bool moved = Full() > 0 || m_traits.complete || (includeDelay && m_elapsedDelay > 0);
    m_run.playing = false;
    if (m_run.initialized) {
        GotoFull(0, Mode::Silent, false);
        if (m_run.killed) {
            return;
        }
        if (m_run.isSequence) {
            static_cast<Sequence*>(this)->m_inclusiveStart = true;
        }
    }
    m_completedLoops = 0;
    m_position = 0;
    m_traits.complete = false;
    if (includeDelay) {
        m_elapsedDelay = 0;
        m_run.delayComplete = false;
    }
    if (moved) {
        Fire(&Callbacks::onRewind, "OnRewind");
    }
}

void Tween::SmoothRewind() {
    if (m_run.killed || m_parent != nullptr) {
        return;
    }
    if (!m_run.isSequence && m_traits.loopType != LoopType::Incremental &&
        (m_completedLoops > 0 || m_traits.complete)) {
        // The same value in the first loop: folded passes play back without a jump.
        int loop = m_traits.complete ? m_loops - 1 : m_completedLoops;
        double position = m_traits.complete ? m_duration : m_position;
        if (m_traits.loopType == LoopType::Yoyo && (loop & 1) != 0) {
            position = m_duration - position;
        }
        m_completedLoops = 0;
        m_position = position;
        m_traits.complete = false;
    }
    m_traits.complete = false;
    m_run.backwards = true;
    Play();
}

void Tween::TogglePause() {
    if (m_run.playing) {
        Pause();
    } else {
        Play();
    }
}

void Tween::ForceInit() {
    if (!m_run.killed) {
        EnsureInitialized();
    }
}

void Tween::GotoWaypoint(int, bool) {}

bool Tween::ChangeEndValue(const AnyValue& value, float, bool) {
    engine::Log::Error("Failed to change the end value of {} to a {}: it has no single end value.",
                       Describe(), KindName(value));
    return false;
}

void Tween::From(bool) {}

// ----- queries ------------------------------------------------------------------------------

float Tween::Duration(bool includeLoops) const {
    if (!includeLoops) {
        return static_cast<float>(m_duration);
    }
    return m_loops < 0 ? std::numeric_limits<float>::infinity()
                       : static_cast<float>(m_duration * m_loops);
}

float Tween::Elapsed(bool includeLoops) const {
    if (includeLoops) {
        return static_cast<float>(Full());
    }
    return static_cast<float>(m_traits.complete ? m_duration : m_position);
}

float Tween::ElapsedPercentage(bool includeLoops) const {
    if (includeLoops && m_loops >= 0) {
        double total = TotalDuration();
        return total > 0 ? static_cast<float>(Full() / total) : (m_traits.complete ? 1.0f : 0.0f);
    }
    if (m_traits.complete) {
        return 1;
    }
    return m_duration > 0 ? static_cast<float>(m_position / m_duration) : 0.0f;
}

float Tween::ElapsedDirectionalPercentage() const {
    double percent = m_traits.complete ? 1.0 : (m_duration > 0 ? m_position / m_duration : 0.0);
    int loop = m_traits.complete ? std::max(0, m_loops - 1) : m_completedLoops;
    if (m_traits.loopType == LoopType::Yoyo && (loop & 1) != 0) {
        percent = 1 - percent;
    }
    return static_cast<float>(percent);
}

const TweenId& Tween::Id() const {
    static const TweenId kNone;
    return m_callbacks != nullptr ? m_callbacks->id : kNone;
}

Sequence* Tween::AsSequence() {
    return m_run.isSequence ? static_cast<Sequence*>(this) : nullptr;
}

std::weak_ptr<void> Tween::LifeToken() {
    if (m_run.killed) {
        return {};
    }
    std::shared_ptr<char>& token = CallbackSlots().lifeToken;
    if (token == nullptr) {
        token = std::make_shared<char>('\0');
    }
    return token;
}

// ----- the timeline -------------------------------------------------------------------------

double Tween::TotalDuration() const {
    return m_loops < 0 ? std::numeric_limits<double>::infinity() : m_duration * m_loops;
}

double Tween::Full() const {
    return m_traits.complete ? TotalDuration() : m_completedLoops * m_duration + m_position;
}

Tween::Place Tween::Locate(double full) const {
    Place place;
    if (m_loops >= 0) {
        double total = TotalDuration();
        if (full + Eps(total) >= total) {
            place.loops = m_loops;
            place.position = m_duration;
            place.complete = true;
            return place;
        }
    }
    if (full <= Eps(0) || m_duration <= 0) {
        return place;
    }
    double whole = std::floor((full + Eps(full)) / m_duration);
    whole = std::min(whole, static_cast<double>(std::numeric_limits<int>::max() - 1));
    place.loops = static_cast<int>(whole);
    place.position = std::clamp(full - whole * m_duration, 0.0, m_duration);
    if (place.position < Eps(full)) {
        place.position = 0; // on the boundary, not a hair past it
    }
    return place;
}

std::string Tween::Describe() const {
    const char* kind = m_run.isSequence ? "sequence" : "tween";
    const TweenId& id = Id();
    return id.IsNone() ? fmt::format("a {} without an id", kind)
                       : fmt::format("the {} with id {}", kind, id.ToString());
}

void Tween::Fail(const char* what) {
    engine::Log::Error("Failed to update {}: {}. It was killed.", Describe(), what);
    Tween* outermost = this;
    while (outermost->m_parent != nullptr) {
        outermost = outermost->m_parent;
    }
    outermost->KillNow();
}

bool Tween::EnsureInitialized() {
    if (m_run.initialized) {
        return true;
    }
    if (m_run.killed) {
        return false;
    }
    if (!GuardAlive()) {
        LoseGuard(); // the object went before the tween began
        return false;
    }
    try {
        if (!Startup()) {
            Fail("its start value could not be read");
            return false;
        }
    } catch (const std::exception& error) {
        Fail(error.what());
        return false;
    }
    if (m_speedBased && m_parent == nullptr && !m_run.isSequence) {
        double speed = m_duration;
        m_duration = speed > 0 ? SpeedDistance() / speed : 0;
    }
    m_run.initialized = true;
    return true;
}

Tween::Callbacks& Tween::CallbackSlots() {
    if (m_callbacks == nullptr) {
        m_callbacks = std::make_unique<Callbacks>();
    }
    return *m_callbacks;
}

bool Tween::Fire(Callback Callbacks::*which, const char* name) {
    if (m_callbacks == nullptr || !(m_callbacks.get()->*which)) {
        return !m_run.killed;
    }
    return FireSlot(m_callbacks.get()->*which, name);
}

bool Tween::FireSlot(Callback& slot, const char* name) {
    if (!slot) {
        return !m_run.killed;
    }
    Callback running = std::move(slot);
    m_manager->m_busy += 1;
    try {
        running();
    } catch (const std::exception& error) {
        engine::Log::Error("{} of {} failed: {}", name, Describe(), error.what());
    }
    m_manager->m_busy -= 1;
    // Back in its slot unless the call set another, or its tween died.
    if (!slot && !m_run.killed) {
        slot = std::move(running);
    }
    return !m_run.killed;
}

bool Tween::FireWaypoint(int index) {
    if (m_callbacks == nullptr || !m_callbacks->onWaypointChange) {
        return !m_run.killed;
    }
    WaypointCallback running = std::move(m_callbacks->onWaypointChange);
    m_manager->m_busy += 1;
    try {
        running(index);
    } catch (const std::exception& error) {
        engine::Log::Error("OnWaypointChange of {} failed: {}", Describe(), error.what());
    }
    m_manager->m_busy -= 1;
    if (!m_run.killed && !m_callbacks->onWaypointChange) {
        m_callbacks->onWaypointChange = std::move(running);
    }
    return !m_run.killed;
}

bool Tween::BeginPlay(double& dt) {
    if (!m_run.delayComplete) {
        m_elapsedDelay += dt;
        if (m_elapsedDelay + Eps(m_delay) < m_delay) {
            return false;
        }
        dt = std::max(0.0, m_elapsedDelay - m_delay);
        m_elapsedDelay = m_delay;
        m_run.delayComplete = true;
    }
    if (!EnsureInitialized()) {
        return false;
    }
    if (!m_run.started) {
        m_run.started = true;
        if (!Fire(&Callbacks::onStart, "OnStart")) {
            return false;
        }
    }
    if (m_run.playPending) {
        m_run.playPending = false;
        if (!Fire(&Callbacks::onPlay, "OnPlay")) {
            return false;
        }
    }
    return m_run.playing; // a callback may have paused it
}

void Tween::AdvanceAcross(double dt) {
    if (!m_run.delayComplete || !m_run.started || m_run.playPending || !m_run.initialized) {
        if (!BeginPlay(dt)) {
            return;
        }
        if (AdvanceWithinLoop(dt)) {
            return;
        }
    }
    double to = m_run.backwards ? Full() - dt : Full() + dt;
    if (m_run.isSequence) {
        GotoFull(to, Mode::Update, true);
    } else {
        Tween::GotoFull(to, Mode::Update, true);
    }
}

size_t Tween::AdvanceRun(std::vector<Tween*>&, size_t first, size_t, double dt, double unscaledDt) {
    Advance((m_traits.independentUpdate ? unscaledDt : dt) * m_timeScale);
    return first + 1;
}

void Tween::FireUpdate() {
    Fire(&Callbacks::onUpdate, "OnUpdate");
}

void Tween::LoseGuard() {
    Tween* outermost = this;
    while (outermost->m_parent != nullptr) {
        outermost = outermost->m_parent;
    }
    outermost->KillNow();
}

void Tween::ApplyPlace(const Place& place) {
    if (!GuardAlive()) {
        LoseGuard();
        return;
    }
    int loop = place.complete ? std::max(0, m_loops - 1) : place.loops;
    double position = place.position;
    if (!place.complete && position <= 0 && loop > 0) {
        // Exactly at a loop's end: the loop that just ended shows its end.
        --loop;
        position = m_duration;
    }
    double t = m_duration > 0 ? position / m_duration : 1.0;
    if (m_traits.loopType == LoopType::Yoyo && (loop & 1) != 0) {
        t = 1 - t;
    }
    try {
        Apply(loop, t);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
}

void Tween::GotoFull(double to, Mode mode, bool) {
    if (!EnsureInitialized()) {
        return;
    }
    if (!m_run.started && m_parent != nullptr) {
        m_run.started = true;
        if (mode != Mode::Silent && !Fire(&Callbacks::onStart, "OnStart")) {
            return;
        }
    }
    to = std::clamp(to, 0.0, TotalDuration());
    Place from{m_completedLoops, m_position, m_traits.complete};
    bool forward = to >= Full();
    Place place = Locate(to);
    m_completedLoops = place.loops;
    m_position = place.position;
    m_traits.complete = place.complete;
    m_traits.silent = mode == Mode::Silent;
    ApplyPlace(place);
    m_traits.silent = false;
    if (m_run.killed || mode == Mode::Silent) {
        return;
    }
    AfterMove(from, place, forward, mode);
}

void Tween::AfterMove(const Place& from, const Place& to, bool forward, Mode mode) {
    if (!Fire(&Callbacks::onUpdate, "OnUpdate")) {
        return;
    }
    if (!m_run.isSequence) {
        int steps = std::min(std::abs(to.loops - from.loops), kMaxStepCallbacks);
        for (int i = 0; i < steps; ++i) {
            if (!Fire(&Callbacks::onStepComplete, "OnStepComplete")) {
                return;
            }
        }
    }
    if (to.complete && !from.complete) {
        m_run.playing = false;
        if (!Fire(&Callbacks::onComplete, "OnComplete")) {
            return;
        }
        if (m_autoKill && m_parent == nullptr) {
            KillNow();
        }
        return;
    }
    bool atStart = to.loops == 0 && to.position <= 0 && !to.complete;
    bool wasAfterStart = from.loops > 0 || from.position > 0 || from.complete;
    if (!forward && atStart && wasAfterStart) {
        if (mode == Mode::Update && m_parent == nullptr) {
            m_run.playing = false;
        }
        Fire(&Callbacks::onRewind, "OnRewind");
    }
}

// ----- lifetime -----------------------------------------------------------------------------

void Tween::AttachSlot() {
    m_slot = AcquireSlot(this);
}

void Tween::KillNow() {
    if (m_run.killed) {
        return;
    }
    m_run.killed = true;
    m_run.playing = false;
    m_manager->UnlinkTarget(this);
    m_manager->UnlinkId(this);
    ReleaseSlot(m_slot);
    m_slot = 0;
    if (m_callbacks != nullptr) {
        m_callbacks->lifeToken.reset();
    }
    if (m_run.isSequence) {
        static_cast<Sequence*>(this)->KillContents();
    }
    if (m_callbacks != nullptr && m_callbacks->onKill) {
        // Moved out: the tween is dead already, so it does not go back.
        Callback onKill = std::move(m_callbacks->onKill);
        m_manager->m_busy += 1;
        try {
            onKill();
        } catch (const std::exception& error) {
            engine::Log::Error("OnKill of {} failed: {}", Describe(), error.what());
        }
        m_manager->m_busy -= 1;
    }
    m_manager->Killed(this);
}

void Tween::ReleaseCallbacks() {
    if (m_callbacks != nullptr) {
        // The block stays for the next tween a recycled one becomes.
        *m_callbacks = Callbacks{};
    }
    ReleaseAccessors();
    if (m_run.isSequence) {
        static_cast<Sequence*>(this)->ReleaseContents();
    }
}

void Tween::ResetForReuse() {
    ReleaseCallbacks();
    ResetValues();
    m_parent = nullptr;
    m_duration = 0;
    m_position = 0;
    m_elapsedDelay = 0;
    m_completedLoops = 0;
    m_run.killed = false;
    m_run.playing = true;
    m_run.backwards = false;
    m_traits.complete = false;
    m_run.delayComplete = false;
    m_run.initialized = false;
    m_run.started = false;
    m_run.playPending = true;
    m_relative = false;
    m_speedBased = false;
    m_from = false;
    m_loops = 1;
    m_delay = 0;
    m_timeScale = 1;
    m_target = {};
    m_guard = {};
    m_traits.guardWatch = GuardWatch::Held;
    m_idHash = 0;
    m_listIndex = -1;
    m_targetPrev = m_targetNext = nullptr;
    m_idPrev = m_idNext = nullptr;
}

} // namespace tween
