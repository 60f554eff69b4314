#pragma once
// tween::Function<R(A...)>: a callable with room for small captures inside itself, so that the
// getters, setters and callbacks of running tweens cost no heap allocation. A capture of up to
// kInlineSize bytes (a pointer or three, a script function handle) lives inline; larger ones go
// to the heap, their pointer in the inline room. 32 bytes in all, half a cache line. Copyable
// when the callable is: a copy of a move-only callable is empty.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace tween {

template <class Signature>
class Function;

template <class R, class... A>
class Function<R(A...)> {
public:
    static constexpr size_t kInlineSize = 24;

    Function() = default;
    Function(std::nullptr_t) {}
    template <class F, class D = std::decay_t<F>>
    requires(!std::is_same_v<D, Function> && std::is_invocable_r_v<R, D&, A...>) Function(F&& fn) {
        Assign<D>(std::forward<F>(fn));
    }
    ~Function() { Reset(); }

    Function(const Function& other) { CopyFrom(other); }
    Function& operator=(const Function& other) {
        if (this != &other) {
            Reset();
            CopyFrom(other);
        }
        return *this;
    }
    Function(Function&& other) noexcept { MoveFrom(other); }
    Function& operator=(Function&& other) noexcept {
        if (this != &other) {
            Reset();
            MoveFrom(other);
        }
        return *this;
    }
    Function& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }

    explicit operator bool() const { return m_ops != nullptr; }
    R operator()(A... args) const {
        return m_ops->invoke(const_cast<unsigned char*>(m_storage), std::forward<A>(args)...);
    }

    // The callable when it is a D, else nullptr: for callers that call a known one directly.
    template <class D>
    const D* Target() const {
        return m_ops == OpsFor<D>() ? Callable<D>(const_cast<unsigned char*>(m_storage)) : nullptr;
    }

    void Reset() {
        if (m_ops != nullptr) {
            m_ops->destroy(m_storage);
            m_ops = nullptr;
        }
    }

private:
    // Each takes the inline room: the callable itself, or the pointer to it on the heap.
    struct Ops {
        R (*invoke)(void* storage, A... args);
        // Null for move-only callables.
        void (*copy)(const void* storage, void* into);
        void (*move)(void* storage, void* from);
        void (*destroy)(void* storage);
    };

    template <class D>
    static constexpr bool
        kFits = sizeof(D) <= kInlineSize &&
                alignof(D) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<D>;

    template <class D>
    static D* Callable(void* storage) {
        if constexpr (kFits<D>) {
            return static_cast<D*>(storage);
        } else {
            return *static_cast<D**>(storage);
        }
    }

    template <class D>
    static R Invoke(void* storage, A... args) {
        return (*Callable<D>(storage))(std::forward<A>(args)...);
    }

    template <class D>
    static const Ops* OpsFor() {
        static constexpr Ops ops{
            &Invoke<D>,
            CopyOp<D>(),
            [](void* storage, void* from) {
                if constexpr (kFits<D>) {
                    auto* source = static_cast<D*>(from);
                    ::new (storage) D(std::move(*source));
                    source->~D();
                } else {
                    *static_cast<D**>(storage) = *static_cast<D**>(from);
                }
            },
            [](void* storage) {
                if constexpr (kFits<D>) {
                    static_cast<D*>(storage)->~D();
                } else {
                    delete *static_cast<D**>(storage);
                }
            },
        };
        return &ops;
    }

    template <class D>
    static constexpr auto CopyOp() -> void (*)(const void*, void*) {
        if constexpr (std::is_copy_constructible_v<D>) {
            return [](const void* storage, void* into) {
                const D& source = *Callable<D>(const_cast<void*>(storage));
                if constexpr (kFits<D>) {
                    ::new (into) D(source);
                } else {
                    *static_cast<D**>(into) = new D(source);
                }
            };
        } else {
            return nullptr;
        }
    }

    template <class D, class F>
    void Assign(F&& fn) {
        if constexpr (kFits<D>) {
            ::new (static_cast<void*>(m_storage)) D(std::forward<F>(fn));
        } else {
            *reinterpret_cast<D**>(m_storage) = new D(std::forward<F>(fn));
        }
        m_ops = OpsFor<D>();
    }

    void CopyFrom(const Function& other) {
        if (other.m_ops == nullptr || other.m_ops->copy == nullptr) {
            return;
        }
        other.m_ops->copy(other.m_storage, m_storage);
        m_ops = other.m_ops;
    }

    void MoveFrom(Function& other) {
        if (other.m_ops == nullptr) {
            return;
        }
        other.m_ops->move(m_storage, other.m_storage);
        m_ops = other.m_ops;
        other.m_ops = nullptr;
    }

    alignas(8) unsigned char m_storage[kInlineSize];
    const Ops* m_ops = nullptr;
};

} // namespace tween
