// The guard that keeps panics and every other exception inside the boundary: a call's body
// runs under it, and what escapes the body becomes code 8.
#pragma once

#include <string_view>
#include <utility>

namespace zorvial::dist {

inline constexpr std::string_view kPanicMessage = "a panic was caught at the C boundary";

// Sets code 8 with kPanicMessage; out of memory for the message, code 8 with no message.
void set_panic_error() noexcept;

// Runs `body` (answering R) so that no exception crosses the boundary: a Panic or any other
// exception sets code 8 with kPanicMessage and answers `failure`. Locks the body holds are
// released as it unwinds.
template <class R, class F>
R guarded(R failure, F&& body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    set_panic_error();
    return failure;
  }
}

// The guard of release calls: a panic is discarded and the last error left as it was.
template <class F>
void guarded_release(F&& body) noexcept {
  try {
    std::forward<F>(body)();
  } catch (...) {
  }
}

}  // namespace zorvial::dist
