// BorrowCell: a single-owner cache cell of the handle, borrowed shared for reading or
// exclusively for replacing. The handle is used by one thread at a time, so a conflicting
// borrow can only be re-entrant misuse inside one call: a broken invariant, never a wait.
#pragma once

#include <cstdint>
#include <utility>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

template <class T>
class BorrowCell {
 public:
  class Exclusive {
   public:
    explicit Exclusive(BorrowCell& cell) : cell_(&cell) {
      ZV_ASSERT(!cell.exclusive_ && cell.shared_ == 0,
                "a handle cache is not borrowed while it is replaced");
      cell.exclusive_ = true;
    }
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    ~Exclusive() { cell_->exclusive_ = false; }
    T& operator*() { return cell_->value_; }
    T* operator->() { return &cell_->value_; }

   private:
    BorrowCell* cell_;
  };

  class Shared {
   public:
    explicit Shared(const BorrowCell& cell) : cell_(&cell) {
      ZV_ASSERT(!cell.exclusive_, "a handle cache is not read while it is replaced");
      ++cell.shared_;
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    ~Shared() { --cell_->shared_; }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    const BorrowCell* cell_;
  };

  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(BorrowCell&& o) noexcept : value_(std::move(o.value_)) {}
  BorrowCell& operator=(BorrowCell&& o) noexcept {
    value_ = std::move(o.value_);
    return *this;
  }

  Shared borrow() const { return Shared(*this); }
  Exclusive borrow_mut() { return Exclusive(*this); }
  // Replaces the content under an exclusive borrow.
  void set(T value) { *borrow_mut() = std::move(value); }

 private:
  T value_{};
  mutable uint32_t shared_ = 0;
  bool exclusive_ = false;
};

}  // namespace zorvial::engine
