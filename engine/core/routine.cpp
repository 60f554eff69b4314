/*
 * Drives coroutines from the frame loop. Each awaiter writes into the RoutineTask what is waited
 * for and since which frame, and the scheduler's two passes resume the tasks whose condition
 * holds. A child routine shares its parent's task: the task's current handle moves down to the
 * child when it is awaited and back up when it ends, so one resume reaches the innermost
 * coroutine. Stopping only marks a task; its frames are destroyed later by Collect, since the stop
 * may come from code a routine is running.
 */
#include "engine/core/routine.h"

#include <algorithm>

#include "engine/core/engine.h"
#include "engine/core/game_object.h"
#include "engine/log.h"

namespace engine {
namespace {

// Slack for rounding in summed times. Ten steps of 0.1 add up to 0.9999999999999999, and a wait
// until 1.0 must still end in that frame.
constexpr double kTimeEpsilon = 1e-9;

// Needs the promise's task to be set: Start does it for a root, Routine::await_suspend for a
// child, both before the body first runs.
RoutineTask& TaskOf(Routine::Handle waiting) {
    return *waiting.promise().task;
}

void Suspend(Routine::Handle waiting, RoutineWait wait) {
    RoutineTask& task = TaskOf(waiting);
    task.current = waiting;
    task.wait = wait;
    // The frame stamp keeps a pass later in the same frame from ending a next-frame or timed wait
    // at once.
    task.frame = Engine::Current()->clock().frameCount;
}

} // namespace

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        if (m_handle) {
            m_handle.destroy();
        }
        m_handle = std::exchange(other.m_handle, {});
    }
    return *this;
}

// Destroying a suspended parent frame also destroys the child Routine objects living in it, and so
// their frames. That is why the scheduler only has to destroy the root.
Routine::~Routine() {
    if (m_handle) {
        m_handle.destroy();
    }
}

// Runs when a coroutine body has ended. A child hands control straight to its parent, without
// waiting for a frame; a root returns to whoever called resume. The frame stays allocated at this
// point, so its error can still be read.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle finished) noexcept {
    promise_type& promise = finished.promise();
    if (promise.continuation) {
        promise.task->current = promise.continuation;
        return promise.continuation;
    }
    if (promise.task != nullptr) {
        promise.task->finished = true;
    }
    return std::noop_coroutine();
}

// The child has not started yet, because its initial suspend holds it, so the links are in place
// before its first line. Returning its handle starts it immediately.
std::coroutine_handle<> Routine::await_suspend(Handle parent) noexcept {
    promise_type& child = m_handle.promise();
    child.task = parent.promise().task;
    child.continuation = parent;
    child.task->current = m_handle;
    return m_handle;
}

void Routine::await_resume() {
    if (m_handle && m_handle.promise().error) {
        std::rethrow_exception(m_handle.promise().error);
    }
}

void WaitGameSeconds::await_suspend(Routine::Handle waiting) const noexcept {
    Suspend(waiting, RoutineWait::Seconds);
    // With a clock at 10.0 and 0.5 seconds, the wait ends in the first pass at 10.5 or later. Zero
    // or negative seconds still wait for the next frame.
    TaskOf(waiting).until = Engine::Current()->clock().time + seconds;
}

void WaitRealSeconds::await_suspend(Routine::Handle waiting) const noexcept {
    Suspend(waiting, RoutineWait::Realtime);
    TaskOf(waiting).until = Engine::Current()->clock().realtimeSinceStartup + seconds;
}

void NextFrame::await_suspend(Routine::Handle waiting) const noexcept {
    Suspend(waiting, RoutineWait::NextFrame);
}

void EndOfFrame::await_suspend(Routine::Handle waiting) const noexcept {
    Suspend(waiting, RoutineWait::EndOfFrame);
    Engine* engine = Engine::Current();
    if (engine->Routines().InEndOfFrame()) {
        // Awaited during the updates of frame 7, this resumes at the end of frame 7; awaited
        // within that frame's end pass, it resumes at the end of frame 8.
        TaskOf(waiting).frame += 1;
    }
}

bool WaitForRoutine::await_ready() const noexcept {
    Engine* engine = Engine::Current();
    // Ids that ended, were stopped or are empty do not count as running, so the awaiting routine
    // goes on without suspending.
    return engine == nullptr || !engine->Routines().IsRunning(id);
}

void WaitForRoutine::await_suspend(Routine::Handle waiting) const noexcept {
    Suspend(waiting, RoutineWait::Routine);
    TaskOf(waiting).awaited = id;
}

void SuspendOnOperation(Routine::Handle waiting, std::shared_ptr<PendingOperation> operation) {
    Suspend(waiting, RoutineWait::Operation);
    // The task shares ownership, which keeps the operation alive until Resume drops it.
    TaskOf(waiting).operation = std::move(operation);
}

RoutineScheduler::~RoutineScheduler() {
    for (auto& task : m_tasks) {
        if (task->root) {
            task->root.destroy();
        }
    }
}

RoutineId RoutineScheduler::Start(Behaviour* owner, Routine routine) {
    // Takes the frame out of the Routine, whose destructor would otherwise destroy it on return.
    Routine::Handle root = routine.Release();
    if (!root) {
        return {};
    }
    auto task = std::make_unique<RoutineTask>();
    task->id = RoutineId{m_nextId++};
    task->owner = owner;
    task->ownerHandle = owner != nullptr ? HandleOfObject(owner) : ObjectHandle{};
    task->root = root;
    task->current = root;
    root.promise().task = task.get();
    // Refers to the heap object, so it stays valid when the vector grows because the routine
    // starts others.
    RoutineTask& started = *task;
    m_tasks.push_back(std::move(task));
    RoutineId id = started.id;
    // A routine that ends at once is collected with the next resume pass.
    Resume(started);
    return id;
}

void RoutineScheduler::Resume(RoutineTask& task) {
    // Cleared before resuming, since the routine records its next wait in these same fields before
    // resume returns.
    task.wait = RoutineWait::None;
    task.operation.reset();
    task.running = true;
    // While the depth is above zero, Stop and StopAll only mark tasks, so a routine can stop
    // itself without its frame being destroyed beneath it. It then runs on to its next suspension
    // and is not resumed again.
    ++m_depth;
    task.current.resume();
    --m_depth;
    task.running = false;
    if (task.root.done()) {
        task.finished = true;
        if (task.root.promise().error) {
            try {
                std::rethrow_exception(task.root.promise().error);
            } catch (const std::exception& error) {
                // The routine may have destroyed its owner before it failed.
                bool ownerLives = ResolveObject(task.ownerHandle) != nullptr;
                Log::Error("A routine on '{}' failed: {}",
                           ownerLives && task.owner->gameObject() != nullptr
                               ? task.owner->gameObject()->Path()
                               : std::string("?"),
                           error.what());
            } catch (...) {
                Log::Error("A routine failed with an unknown error.");
            }
        }
    }
}

// An unknown id changes nothing.
void RoutineScheduler::Stop(RoutineId id) {
    for (auto& task : m_tasks) {
        if (task->id == id) {
            task->finished = true;
        }
    }
    if (m_depth == 0) {
        Collect();
    }
}

// Owners are compared by address only; a null owner stops the routines started without one.
void RoutineScheduler::StopAll(const Behaviour* owner) {
    bool any = false;
    for (auto& task : m_tasks) {
        if (task->owner == owner && !task->finished) {
            task->finished = true;
            any = true;
        }
    }
    if (any && m_depth == 0) {
        Collect();
    }
}

bool RoutineScheduler::IsRunning(RoutineId id) const {
    return std::any_of(m_tasks.begin(), m_tasks.end(),
                       [id](const auto& task) { return task->id == id && !task->finished; });
}

size_t RoutineScheduler::Count() const {
    return std::count_if(m_tasks.begin(), m_tasks.end(),
                         [](const auto& task) { return !task->finished; });
}

void RoutineScheduler::ResumeFrameWaits(int64_t frame, double time, double realtime) {
    ++m_depth;
    // Routines started while this runs have already run to their first wait.
    size_t count = m_tasks.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineTask& task = *m_tasks[i];
        // A running task is already on the call stack and must not be resumed a second time.
        if (task.finished || task.running) {
            continue;
        }
        bool due = false;
        switch (task.wait) {
        case RoutineWait::NextFrame:
            due = frame > task.frame;
            break;
        case RoutineWait::Seconds:
            // Both tests must hold: a wait of 0 seconds begun in frame 5 is due in frame 6.
            due = frame > task.frame && time + kTimeEpsilon >= task.until;
            break;
        case RoutineWait::Realtime:
            due = frame > task.frame && realtime + kTimeEpsilon >= task.until;
            break;
        case RoutineWait::Operation:
            due = task.operation == nullptr || task.operation->IsDone();
            break;
        case RoutineWait::Routine:
            // If the awaited routine sits earlier in the list and ends in this pass, its waiter
            // resumes in the same pass; otherwise one pass later.
            due = !IsRunning(task.awaited);
            break;
        case RoutineWait::None:
        case RoutineWait::EndOfFrame:
            break;
        }
        if (due) {
            Resume(task);
        }
    }
    --m_depth;
    Collect();
}

void RoutineScheduler::ResumeEndOfFrame(int64_t frame) {
    ++m_depth;
    m_inEndOfFrame = true;
    size_t count = m_tasks.size();
    for (size_t i = 0; i < count; ++i) {
        RoutineTask& task = *m_tasks[i];
        if (!task.finished && !task.running && task.wait == RoutineWait::EndOfFrame &&
            frame >= task.frame) {
            Resume(task);
        }
    }
    m_inEndOfFrame = false;
    --m_depth;
    Collect();
}

void RoutineScheduler::Collect() {
    // Keeps start order, which is also resume order. A finished task that is still running stays
    // until a later collection.
    auto done = std::stable_partition(m_tasks.begin(), m_tasks.end(), [](const auto& task) {
        return !task->finished || task->running;
    });
    std::vector<std::unique_ptr<RoutineTask>> finished;
    std::move(done, m_tasks.end(), std::back_inserter(finished));
    m_tasks.erase(done, m_tasks.end());
    // Destroying a frame can run destructors that stop other routines: do it after the list is
    // consistent again.
    for (auto& task : finished) {
        task->root.destroy();
        task->root = {};
    }
}

} // namespace engine
