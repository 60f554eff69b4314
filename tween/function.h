#pragma once
// tween::Function<R(A...)>: a callable with room for small captures inside itself, so that the
// getters, setters and callbacks of running tweens cost no heap allocation. A capture of up to
// kInlineSize bytes (a pointer or two, a script function handle) lives inline; larger ones go to
// the heap. Copyable when the callable is: a copy of a move-only callable is empty.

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
    static constexpr size_t kInlineSize = 32;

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
    R operator()(A... args) const { return m_ops->invoke(Target(), std::forward<A>(args)...); }

    void Reset() {
        if (m_ops != nullptr) {
            m_ops->destroy(m_storage, m_heap);
            m_ops = nullptr;
            m_heap = nullptr;
        }
    }

private:
    struct Ops {
        R (*invoke)(void* target, A&&... args);
        // Copies into the destination's storage or heap slot; null for move-only callables.
        void (*copy)(const void* target, void* storage, void** heap);
        void (*move)(void* storage, void* otherStorage);
        void (*destroy)(void* storage, void* heap);
        bool inlined;
    };

    template <class D>
    static constexpr bool
        kFits = sizeof(D) <= kInlineSize &&
                alignof(D) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<D>;

    template <class D>
    static R Invoke(void* target, A&&... args) {
        return (*static_cast<D*>(target))(std::forward<A>(args)...);
    }

    template <class D>
    static const Ops* OpsFor() {
        static constexpr Ops ops{
            &Invoke<D>,
            CopyOp<D>(),
            [](void* storage, void* otherStorage) {
                if constexpr (kFits<D>) {
                    auto* source = static_cast<D*>(otherStorage);
                    ::new (storage) D(std::move(*source));
                    source->~D();
                }
            },
            [](void* storage, void* heap) {
                if constexpr (kFits<D>) {
                    static_cast<D*>(storage)->~D();
                } else {
                    (void)storage;
                    delete static_cast<D*>(heap);
                }
            },
            kFits<D>,
        };
        return &ops;
    }

    template <class D>
    static constexpr auto CopyOp() -> void (*)(const void*, void*, void**) {
        if constexpr (std::is_copy_constructible_v<D>) {
            return [](const void* target, void* storage, void** heap) {
                const D& source = *static_cast<const D*>(target);
                if constexpr (kFits<D>) {
                    ::new (storage) D(source);
                } else {
                    *heap = new D(source);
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
            m_heap = new D(std::forward<F>(fn));
        }
        m_ops = OpsFor<D>();
    }

    void* Target() const { return m_ops->inlined ? const_cast<unsigned char*>(m_storage) : m_heap; }

    void CopyFrom(const Function& other) {
        if (other.m_ops == nullptr || other.m_ops->copy == nullptr) {
            return;
        }
        other.m_ops->copy(other.Target(), m_storage, &m_heap);
        m_ops = other.m_ops;
    }

    void MoveFrom(Function& other) {
        if (other.m_ops == nullptr) {
            return;
        }
        if (other.m_ops->inlined) {
            other.m_ops->move(m_storage, other.m_storage);
        } else {
            m_heap = other.m_heap;
        }
        m_ops = other.m_ops;
        other.m_ops = nullptr;
        other.m_heap = nullptr;
    }

    alignas(std::max_align_t) unsigned char m_storage[kInlineSize];
    void* m_heap = nullptr;
    const Ops* m_ops = nullptr;
};

} // namespace tween
