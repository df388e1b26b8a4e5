/*
 * Turns one ordered scan of a scalar index into a membership set: it seeks to the range's start
 * under the index's key prefix, places each value key against the range and hands the sequences
 * inside it to a gather. Because postings sort by value, the first key past the range ends the
 * scan. The visitor can answer only continue or stop, so an error or an overflow leaves it through
 * a local that is read once the walk is over.
 */
#include "core/engine/src/query/membership/scalar_range_membership.h"

#include <optional>
#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/reads/index_reads.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/query/sets/membership_gather.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

// The value key the walk seeks to: the range's start; nothing for an unbounded start or Empty.
kernel::Bytes range_start(const ScalarKeyPredicate& range) {
  switch (range.kind) {
    case ScalarKeyPredicate::Kind::Eq:
      return range.key;
    case ScalarKeyPredicate::Kind::Range:
      return range.lower.key;
    default:
      return {};
  }
}

}  // namespace

QResult<MembershipSet> scalar_range_membership(Database& db, const IndexDescriptor& index,
                                               const ScalarKeyPredicate& range,
                                               BudgetMeter& meter) {
  ZV_ASSERT(range.kind != ScalarKeyPredicate::Kind::IsNull &&
                range.kind != ScalarKeyPredicate::Kind::IsMissing,
            "internal error: entered unreachable code: a NULL or missing key range never builds "
            "a membership set");
  const Key prefix = scalar_posting_prefix(index.id);
  Key seek = prefix;
  kernel::Bytes start = range_start(range);
  // No sequence follows the start value, so the seek key sorts before the first posting of that
  // value.
  seek.insert(seek.end(), start.begin(), start.end());
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, index_tree_of(index), seek));
  // Tested after the seek, so that a seek error is reported for a rootless index too, and before
  // the span read and the first charge.
  if (index.tree && index.tree->root_page == 0)
    return MembershipSet::sorted(std::vector<uint64_t>{});

  const MembershipSpan span = MembershipSpan::of(ZV_TRY(read_sequence_span(db, index.collection)));
  const uint8_t kind = scalar_kind_of(index.kind);
  MembershipGather gathered(span);
  // Each iteration is charged before its entry is read: the first here, every later one at the
  // end of the visit before it, so the iteration that finds the end is charged too.
  auto charge_iteration = [&]() -> QResult<void> {
    ZV_TRY(meter.step());
    return meter.charge(BudgetResource::ScalarPostings, 1);
  };
  // With three entries in the range and one past it, this charge pays for the first visit and
  // those three visits pay for the next ones, four in all; the fourth visit stops without
  // charging.
  ZV_TRY(charge_iteration());
  std::optional<QueryError> failed;
  bool overflowed = false;
  // One entry: whether the walk goes on (and the next iteration is charged), or an error.
  auto visit_entry = [&](kernel::Bytes key, kernel::Bytes entry_value) -> QResult<bool> {
    if (!key_has_prefix(key, prefix)) return false;
    kernel::Bytes rest = key.subspan(prefix.size());
    size_t length = ZV_TRY(decode_scalar_key(kind, rest));
    if (length > rest.size()) return std::unexpected(Error::corrupt("truncated scalar value key"));
    kernel::Bytes value = rest.first(length);
    KeyPosition position = range.position_of(value);
    if (position == KeyPosition::After) return false;
    // A NULL's value key is the single byte 0x00; its row is left out even where position_of says
    // Inside, yet the walk goes on and pays for the next iteration.
    bool null_value = value.size() == 1 && value[0] == 0x00;
    if (position == KeyPosition::Inside && !null_value) {
      // decode_ord_u64 moves `at` past the sequence, so the test below also catches bytes left
      // over after it.
      size_t at = length;
      uint64_t sequence = ZV_TRY(decode_ord_u64(rest, at));
      if (!entry_value.empty() || sequence == 0 || at != rest.size())
        return std::unexpected(Error::corrupt("scalar index entry"));
      if (!ZV_TRY(gathered.add(sequence))) {
        overflowed = true;
        return false;
      }
    }
    ZV_TRY(charge_iteration());
    return true;
  };
  auto visitor = [&](kernel::Bytes key, kernel::Bytes entry_value) {
    QResult<bool> more = visit_entry(key, entry_value);
    if (!more) failed = std::move(more).error();
    return more && *more ? kernel::WalkStep::kContinue : kernel::WalkStep::kStop;
  };
  ZV_TRY(cursor.walk(visitor));
  if (failed) return std::unexpected(std::move(*failed));
  if (overflowed) return MembershipSet::overflow();
  return std::move(gathered).finish();
}

}  // namespace zorvial::engine
