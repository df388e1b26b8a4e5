// Box<T>: an owning pointer that copies its value deeply, the holder of the parsed trees'
// recursive and large members (a statement's SELECT payload, a subquery, a sub-expression), so
// that every parsed value is copied and released as a whole.
#pragma once

#include <memory>
#include <utility>

namespace zorvial::lang {

template <class T>
class Box {
 public:
  Box() = default;  // empty: only a moved-from box or one being built
  Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
  Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
  // A value built in place from `args`.
  template <class... Args>
  explicit Box(std::in_place_t, Args&&... args)
      : ptr_(std::make_unique<T>(std::forward<Args>(args)...)) {}
  Box(const Box& other) : ptr_(other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<T>(*other.ptr_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }
  explicit operator bool() const { return ptr_ != nullptr; }

  // Equal when both hold equal values (or both are empty).
  bool operator==(const Box& other) const {
    if (!ptr_ || !other.ptr_) return ptr_ == other.ptr_;
    return *ptr_ == *other.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace zorvial::lang
