// The agreement read of a replicated catalog record: three copies under keys that differ in a
// copy byte, of which one good copy is enough and two good copies must agree.
//
// For copy 0, then 1, then 2:
//   - the lookup fails with kernel Corrupt (a damaged page), or the key is absent, or the
//     owner's decoder fails with anything but Unsupported: the copy is skipped;
//   - the lookup fails with UnsupportedFormat: Unsupported with its text; any other kernel
//     error: Kernel; an Unsupported decoding (a newer record version): returned at once;
//   - the first good copy is the candidate, and every later good copy must equal it by the
//     owner's equality, else Corrupt "conflicting metadata copies".
// No good copy: Corrupt "all metadata copies missing or damaged". Nothing is repaired.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

// A point read of the main tree: an engine error of the checks made before the read (answered
// as it is), else the kernel result of the lookup: the value, or none when absent.
using MainTreeLookup =
    std::function<Result<kernel::KResult<std::optional<std::vector<uint8_t>>>>(kernel::Bytes key)>;

template <class T, class KeyOf, class Decode, class Same = std::equal_to<T>>
[[nodiscard]] Result<T> read_replicated(const MainTreeLookup& lookup, KeyOf&& key_of,
                                        Decode&& decode, Same&& same = {}) {
  std::optional<T> candidate;
  for (uint8_t copy = 0; copy < 3; ++copy) {
    std::vector<uint8_t> key = key_of(copy);
    auto found = ZV_TRY(lookup(kernel::Bytes(key.data(), key.size())));
    if (!found) {
      if (found.error().kind() == KernelError::Kind::Corrupt) continue;
      return std::unexpected(Error::from_kernel(std::move(found).error()));
    }
    if (!*found) continue;
    Result<T> decoded = decode(kernel::Bytes((*found)->data(), (*found)->size()));
    if (!decoded) {
      if (decoded.error().kind() == Error::Kind::Unsupported)
        return std::unexpected(std::move(decoded).error());
      continue;
    }
    if (!candidate) {
      candidate = std::move(*decoded);
    } else if (!same(*candidate, *decoded)) {
      return std::unexpected(Error::corrupt("conflicting metadata copies"));
    }
  }
  if (!candidate) return std::unexpected(Error::corrupt("all metadata copies missing or damaged"));
  return std::move(*candidate);
}

}  // namespace zorvial::engine

namespace zorvial::engine {

class PageWalStore;

// The lookup of a store view under verification (no handle checks): PageWalStore::main_get,
// which answers StorePoisoned without reading once the store is poisoned.
MainTreeLookup store_lookup(PageWalStore& store);

}  // namespace zorvial::engine
