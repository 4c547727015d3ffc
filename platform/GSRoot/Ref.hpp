#pragma once

#include <memory>
#include <utility>

namespace GS {

// The host's reference-counted owning pointer. Made from a pointer taken from `new`; copies share the
// pointee, which is deleted with the last of them.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    explicit Ref(T* pointee) : pointee_(pointee) {}
    template <typename U> Ref(const Ref<U>& other) : pointee_(other.Shared()) {}

    T* operator->() const { return pointee_.get(); }
    T& operator*() const { return *pointee_; }
    T* Get() const { return pointee_.get(); }
    explicit operator bool() const { return pointee_ != nullptr; }
    bool operator==(std::nullptr_t) const { return pointee_ == nullptr; }

    const std::shared_ptr<T>& Shared() const { return pointee_; }

    // The same pointee seen as a U, or an empty reference when it is no U.
    template <typename U> Ref<U> DynamicCast() const {
        Ref<U> result;
        result.pointee_ = std::dynamic_pointer_cast<U>(pointee_);
        return result;
    }

private:
    template <typename U> friend class Ref;
    std::shared_ptr<T> pointee_;
};

} // namespace GS
