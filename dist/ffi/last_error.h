// The calling thread's last error: the message and code every exported call leaves behind for
// zorvial_last_error and zorvial_last_error_code.
//
// Invariants: the slot is thread-local and changes only through the functions here; clearing
// allocates nothing; once the thread is being torn down the slot reads as absent (nullptr) and
// the setters do nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvial::dist {

// The codes of the last error; the C header exports the same numbers as ZORVIAL_* macros.
enum class Code : uint32_t {
  kNone = 0,
  kRefused = 1,
  kDamaged = 2,
  kUnsupported = 3,
  kIo = 4,
  kInvalid = 5,
  kBusy = 6,
  kNoRow = 7,
  kInternal = 8,
};

// One thread's last error: no message and code 0 until a call fails.
struct LastError {
  std::optional<std::string> message;
  uint32_t code = 0;
};

// This thread's last error; nullptr once the thread is being torn down.
LastError* last_error();
void last_error_clear();
// Replaces this thread's message (copied) and code.
void set_last_error(std::string_view message, Code code);

}  // namespace zorvial::dist
