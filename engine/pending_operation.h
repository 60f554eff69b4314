#pragma once
// Anything that finishes later and that a staged routine can await: scene loads, web requests,
// bundle loads. Owned through shared_ptr so that a routine and the system driving the operation
// can both hold it; advanced on the main thread only.

namespace engine {

class PendingOperation {
public:
    virtual ~PendingOperation() = default;
    virtual bool IsDone() const = 0;
    // From 0 to 1; 1 once done.
    virtual float Progress() const { return IsDone() ? 1.0f : 0.0f; }
};

} // namespace engine
