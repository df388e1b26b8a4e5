// WAL replay: rebuilds the page-WAL state from `data` and `wal` without writing anything.
//
// Terms: M is the checkpoint metadata chosen from `data`; the committed index holds the images
// of transactions whose commit frame was seen; the pending index those of the transaction
// being read.
//
// Invariants of the walk:
//   (1) every frame carries M's identity and continues the sequence (the first one at most
//       M's history + 1);
//   (2) only a commit frame moves images from the pending to the committed index;
//   (3) a committed transaction logged its pilot, whose root and free head fit its extent;
//   (4) the transaction whose sequence is M's history, when still in the WAL, agrees with M.
//
// Torn tail. One sync makes a transaction's image frames and its commit frame durable together,
// in no guaranteed order, so a power loss during it can leave any of them damaged or stale.
// The walk stops at the first frame that cannot continue the log (a damaged frame, a broken
// sequence, a transaction checksum that does not match) and keeps the transactions committed
// before it. What lies beyond is the torn tail of the one transaction in flight, cut by the
// next publication, unless the files show that it was acknowledged:
//   (5) the publication hint, written only after a commit's sync, names a later sequence (or,
//       in the same checkpoint history, a longer log) than the walk kept;
//   (6) an intact frame of a later transaction than the one in flight lies beyond the stop.
// Either makes the replay CorruptWal (the stop's own reason, or "WAL ends before the published
// commit" when the log simply ends early), never an older state. A hint whose checkpoint
// history is newer than the metadata's is refused the same way. With sync off nothing orders
// the hint and the log on disk, so a power loss may leave the hint ahead of the log: the rule
// then refuses to open rather than silently drop commits it cannot prove were never
// acknowledged. A bounded replay (a snapshot's published prefix) accepts no tail at all.
#pragma once

#include <optional>

#include "core/engine/src/store/virtual_pager.h"

namespace zorvial::engine {

// `bound`: a WAL length to replay up to instead of the file's length. `hint_file`, when given,
// is readers.lock, whose hint tells the last published commit (unbounded replays only).
[[nodiscard]] KResult<PageWal> replay_wal(kernel::Pager& data, kernel::Pager& wal,
                                          std::optional<uint64_t> bound,
                                          kernel::Pager* hint_file = nullptr);
// The hint copy of readers.lock that names `identity`, or none when the file is short, unreadable
// or holds no valid copy.
std::optional<PublicationHint> read_durable_hint(kernel::Pager* hint_file,
                                                 const DbIdentity& identity);
// Whether some page in [first, end) has no entry.
bool index_misses_range(uint64_t first, uint64_t end, const WalIndex& index);

}  // namespace zorvial::engine
