/*
 * Supplies random bytes through a per-thread function pointer that starts at the system source.
 * gen_random_bytes draws through random_bytes, which splits requests into pieces and translates a
 * failure into the language's error.
 */
#include "lang/src/functions/pgcrypto/random_source.h"

#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/io/fs.h"
#include "lang/src/base/bytea_hex.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang::pgcrypto {

namespace {

constexpr size_t kRandomPiece = 256;
constexpr int64_t kMostRandomBytes = 1024;

kernel::KResult<void> system_random_fill(std::span<uint8_t> out) {
  return kernel::fs::random_bytes(out.data(), out.size());
}

thread_local RandomFill random_fill = &system_random_fill;

}  // namespace

ScopedRandomSource::ScopedRandomSource(RandomFill fill) : previous_(random_fill) {
  random_fill = fill;
}

// Scopes must end in reverse order on the thread that made them, or a stale source is put back.
ScopedRandomSource::~ScopedRandomSource() { random_fill = previous_; }

QlResult<void> random_bytes(std::span<uint8_t> out) {
  for (size_t at = 0; at < out.size(); at += kRandomPiece) {
    // The last piece is whatever remains: 600 bytes are asked for as 256, 256 and 88.
    size_t piece = out.size() - at < kRandomPiece ? out.size() - at : kRandomPiece;
    auto filled = random_fill(out.subspan(at, piece));
    // Earlier pieces are already written by then, so out is only partly filled after a failure.
    if (!filled) return std::unexpected(sql_error_from_engine(engine::Error(filled.error())));
  }
  return {};
}

QlResult<RowValue> gen_random_bytes(int64_t count) {
  // Checked before the cast to size_t, which would turn a negative count into a huge one.
  if (count < 1 || count > kMostRandomBytes)
    return std::unexpected(QlError::sqlstate("Length not in range", "39000"));
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  ZV_TRY(random_bytes(bytes));
  return RowValue::text(bytea_hex(bytes));
}

}  // namespace zorvial::lang::pgcrypto
