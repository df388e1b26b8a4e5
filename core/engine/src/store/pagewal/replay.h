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
// Torn tail: a damaged frame (bad magic or frame checksum) with no intact commit frame after
// it can only belong to a transaction that never committed; the walk ends there and the tail
// is cut by the next publication. Damage followed by an intact commit frame is CorruptWal.
#pragma once

#include <optional>

#include "engine/store/pagewal/virtual_pager.h"

namespace zorvial::engine {

// `bound`: a WAL length to replay up to instead of the file's length.
[[nodiscard]] KResult<PageWal> replay_wal(kernel::Pager& data, kernel::Pager& wal, std::optional<uint64_t> bound);
// Whether some page in [first, end) has no entry.
bool index_misses_range(uint64_t first, uint64_t end, const WalIndex& index);

}  // namespace zorvial::engine
