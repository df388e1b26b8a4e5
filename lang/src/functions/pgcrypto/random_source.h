// The random bytes of gen_random_bytes and gen_salt: the operating system's secure random
// source, asked for at most 256 bytes at a time, behind a seam a test replaces.
//
// A failure of the source is the engine's Kernel(Io(...)) error with the system's text,
// carried as the language's Engine error ("engine: Kernel(Io(...))").
//
// Thread-safety: the replacement is per thread; a thread that installed none reads the system
// source.
#pragma once

#include <cstdint>
#include <span>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/error/kernel_error.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::pgcrypto {

// Fills `out` with at most 256 bytes (a request never asks for more).
using RandomFill = kernel::KResult<void> (*)(std::span<uint8_t> out);

// While alive, the calling thread's random requests go to `fill`; the previous source comes back
// when it ends. Scopes nest.
class ScopedRandomSource {
 public:
  explicit ScopedRandomSource(RandomFill fill);
  ~ScopedRandomSource();
  ScopedRandomSource(const ScopedRandomSource&) = delete;
  ScopedRandomSource& operator=(const ScopedRandomSource&) = delete;

 private:
  RandomFill previous_;
};

// Fills `out` from the source in pieces of at most 256 bytes.
[[nodiscard]] QlResult<void> random_bytes(std::span<uint8_t> out);

// gen_random_bytes(count): `count` random bytes as bytes-as-text. A count outside 1 ..= 1024 is
// 39000 "Length not in range".
[[nodiscard]] QlResult<RowValue> gen_random_bytes(int64_t count);

}  // namespace zorvial::lang::pgcrypto
