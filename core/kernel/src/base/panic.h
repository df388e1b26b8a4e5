// A broken invariant is a panic: the one Panic type, thrown only by panic(), caught only at
// the C boundary and by tests. Never reachable from user input or damaged files.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

class Panic : public std::exception {
 public:
  explicit Panic(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// Throws Panic with a message that states the broken invariant.
[[noreturn]] void panic(std::string_view message);

}  // namespace zorvial::kernel

// Asserts an invariant; the message parts are concatenated only on failure.
#define ZV_ASSERT(cond, ...)                                             \
  do {                                                                   \
    if (!(cond)) [[unlikely]]                                            \
      ::zorvial::kernel::panic(::zorvial::kernel::str_cat(__VA_ARGS__)); \
  } while (0)
