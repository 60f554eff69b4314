#pragma once
// Staged routines: C++20 coroutines owned by a behaviour and resumed by the engine's frame loop.
//
//   Routine Blink(Light& light) {
//       for (int i = 0; i < 3; ++i) {
//           co_await WaitGameSeconds{0.5};   // scaled game time
//           light.Toggle();
//       }
//       co_await NextFrame{};
//       co_await LoadSomething();          // another Routine, run as a child
//       co_await engine.Scenes().LoadSceneAsync("Main"); // any PendingOperation
//   }
//   behaviour.StartCoroutine(Blink(light));
//
// A routine runs synchronously until its first co_await, then is resumed by the loop: NextFrame,
// WaitGameSeconds, WaitRealSeconds and operations after the per-frame updates, EndOfFrame
// after drawing. A routine ends with its owner (destroyed or deactivated) and by StopCoroutine.
// An exception that leaves a child routine is rethrown in the routine awaiting it; one that
// leaves the outermost routine is logged and ends it.

#include <coroutine>
#include <cstdint>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/handle.h"
#include "engine/pending_operation.h"

namespace engine {

class Behaviour;
struct RoutineTask;

class Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle finished) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        RoutineTask* task = nullptr;
        std::coroutine_handle<> continuation;
        std::exception_ptr error;

        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept;
    ~Routine();

    bool IsValid() const { return static_cast<bool>(m_handle); }

    // Awaiting a routine runs it as a child of the awaiting one.
    bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept;
    void await_resume();

    Handle Release() { return std::exchange(m_handle, {}); }

private:
    explicit Routine(Handle handle) : m_handle(handle) {}
    Handle m_handle;
};

// Names one started routine, for StopCoroutine and for awaiting it from another routine.
struct RoutineId {
    uint64_t value = 0;
    explicit operator bool() const { return value != 0; }
    friend bool operator==(RoutineId, RoutineId) = default;
};

enum class RoutineWait { None, NextFrame, Seconds, Realtime, EndOfFrame, Operation, Routine };

struct RoutineTask {
    RoutineId id;
    Behaviour* owner = nullptr;
    ObjectHandle ownerHandle; // tells whether `owner` still lives
    Routine::Handle root;
    std::coroutine_handle<> current; // the innermost suspended coroutine
    RoutineWait wait = RoutineWait::None;
    double until = 0;  // Seconds, Realtime
    int64_t frame = 0; // the frame the wait began in, or the one EndOfFrame resumes in
    std::shared_ptr<PendingOperation> operation;
    RoutineId awaited;
    bool running = false;
    bool finished = false;
};

struct WaitGameSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

struct WaitRealSeconds {
    double seconds = 0;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

struct EndOfFrame {
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

// co_await on a started routine: resumes once it has finished or was stopped.
struct WaitForRoutine {
    RoutineId id;
    bool await_ready() const noexcept;
    void await_suspend(Routine::Handle waiting) const noexcept;
    void await_resume() const noexcept {}
};

template <typename Op>
requires std::is_base_of_v<PendingOperation, Op>
struct OperationAwaiter {
    std::shared_ptr<Op> operation;
    bool await_ready() const noexcept { return !operation || operation->IsDone(); }
    void await_suspend(Routine::Handle waiting) const noexcept;
    std::shared_ptr<Op> await_resume() const noexcept { return operation; }
};

void SuspendOnOperation(Routine::Handle waiting, std::shared_ptr<PendingOperation> operation);

template <typename Op>
requires std::is_base_of_v<PendingOperation, Op>
void OperationAwaiter<Op>::await_suspend(Routine::Handle waiting) const noexcept {
    SuspendOnOperation(waiting, operation);
}

// Lets `co_await someSharedPtrToOperation` work for any operation type.
template <typename Op>
requires std::is_base_of_v<PendingOperation, Op> OperationAwaiter<Op>
operator co_await(std::shared_ptr<Op> operation) {
    return {std::move(operation)};
}

// Owns the started routines of one engine and resumes them at the loop's two routine points.
class RoutineScheduler {
public:
    RoutineScheduler() = default;
    ~RoutineScheduler();
    RoutineScheduler(const RoutineScheduler&) = delete;
    RoutineScheduler& operator=(const RoutineScheduler&) = delete;

    RoutineId Start(Behaviour* owner, Routine routine);
    void Stop(RoutineId id);
    void StopAll(const Behaviour* owner);
    bool IsRunning(RoutineId id) const;
    size_t Count() const;

    // After the per-frame updates: next-frame, timed and operation waits that are due.
    void ResumeFrameWaits(int64_t frame, double time, double realtime);
    // After drawing.
    void ResumeEndOfFrame(int64_t frame);
    // True while ResumeEndOfFrame runs, so an EndOfFrame awaited there waits for the next frame.
    bool InEndOfFrame() const { return m_inEndOfFrame; }

private:
    void Resume(RoutineTask& task);
    void Collect();

    std::vector<std::unique_ptr<RoutineTask>> m_tasks;
    uint64_t m_nextId = 1;
    bool m_inEndOfFrame = false;
    int m_depth = 0;
};

} // namespace engine
