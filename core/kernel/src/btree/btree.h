// This folder: the B-tree.
//   btree.h (this file): the handle; record.h: the page records and the slot searches;
//     overflow.cpp: the chains of out-of-line values;
//   lookup.cpp: making a tree, descents, point lookups, opening cursors; cursor.h: forward and
//     reverse cursors;
//   insert.cpp: insertion with its fast paths and splits; write_descent.cpp: the write descent and
//     separator insertion; redistribute.cpp: leaf redistribution; rebuild.h: the page-image
//     builders splits and redistribution share; delete.cpp: deletion and rebalancing;
//   path_cache.h: the cache of proven leaves that lets insertion skip the descent; check.h: the
//     tree checker of tests and assertions; internal.h: helpers shared by these files.
//
// BTree: the handle of one paged B-tree of variable-length byte keys and values.
//
// Terms: a tree is its root page and every page reachable from it; every such page carries
// the tree id. Leaves (kind 2) hold records in key order and link to their right sibling;
// interior pages (kind 3) hold separators and child pointers (record layouts in record.h).
// A value whose key length + value length + 4 exceeds 4052 lives in a chain of overflow pages
// (kind 4, tree id 0) and its leaf record holds a 12-byte marker.
//
// Invariants of a well-formed tree:
//   (1) keys rise strictly through each page and across leaves in order; every key of child
//       i + 1 of an interior page is >= separator i and < separator i + 1;
//   (2) all leaves are at the same depth; a separator is the whole first key of the subtree
//       to its right at the time it was made;
//   (3) each leaf's link is the next leaf in key order, 0 on the last;
//   (4) no page belongs to two places: tree pages and overflow pages are each reached once;
//   (5) every out-of-line value's chain holds max(1, ceil(L / 4050)) pages and its CRC-32C.
//
// The handle is a small value the owner builds for each call from its own fields: the pool,
// the append hint and its two counters (owned by the caller and kept across calls), an
// optional path cache, the root and the tree id. put and remove may move the root; the
// caller stores `root` back after the call.
//
// Failures: damaged bytes are Corrupt {page, fixed text}; pool and pager errors pass through
// unchanged. No write operation undoes the pages it changed before a failure: a failed put or
// remove leaves the write transaction unusable (the store poisons itself), except where noted.
//
// Thread-safety: none; one thread at a time, under the pool owner's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/kernel/src/btree/cursor.h"
#include "core/kernel/src/btree/path_cache.h"
#include "core/kernel/src/btree/record.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::kernel {

// The tree's remembered rightmost leaf; only a hint, tested again on every use.
struct AppendHint {
  uint32_t present = 0;
  uint32_t page = 0;
};

struct FoundLeaf {
  uint32_t leaf = 0;
  std::vector<uint32_t> path;  // interior pages passed, root first
};

// The leaf of a write descent, pinned for writing, with the interior pages above it (root
// first) and the key range the descent proved.
struct WriteDescent {
  WriteGuard leaf;
  std::vector<uint32_t> path;
  KeyFences fences;
};

class BTree {
 public:
  BTree(BufferPool& pool, AppendHint& append_hint, uint64_t& append_hits, uint64_t& append_attempts,
        PathCache* path_cache, uint32_t root, uint16_t tree_id)
      : pool(&pool),
        append_hint(&append_hint),
        append_hits(&append_hits),
        append_attempts(&append_attempts),
        path_cache(path_cache),
        root(root),
        tree_id(tree_id) {}

  // A new tree whose root is a fresh empty leaf, with no path cache. REQUIRES: tree_id != 0.
  // Errors: the allocation's.
  [[nodiscard]] static KResult<BTree> create(BufferPool& pool, uint16_t tree_id,
                                             AppendHint& append_hint, uint64_t& append_hits,
                                             uint64_t& append_attempts);

  // --- Reads (no page changes) ---
  // The leaf that would hold key and the interior pages passed.
  [[nodiscard]] KResult<FoundLeaf> find_leaf(Bytes key) const;
  // The value of key, none when absent.
  [[nodiscard]] KResult<std::optional<ByteVec>> get(Bytes key) const;
  // get without the copy: a view of the value inside the leaf, which `leaf` then holds pinned,
  // or, for an out-of-line value, inside `spill`, with `leaf` released. The descent records no
  // path. None when absent. Errors: get's.
  [[nodiscard]] KResult<std::optional<Bytes>> get_view(Bytes key, ReadPin& leaf,
                                                       ByteVec& spill) const;
  // A cursor whose first entry is the first key >= key.
  [[nodiscard]] KResult<BTreeCursor> seek(Bytes key) const;
  // A reverse cursor whose first entry is the last key < bound.
  [[nodiscard]] KResult<BTreeReverseCursor> last_entry(Bytes bound) const;
  // Settles a reverse cursor: a view of its entry, none at the start of the tree.
  [[nodiscard]] static KResult<std::optional<EntryView>> seek_back(BTreeReverseCursor& cursor);
  // Reassembles an out-of-line value from its 12-byte marker, checking its CRC-32C.
  [[nodiscard]] static KResult<ByteVec> read_value(BufferPool& pool, Bytes marker);

  // --- Writes ---
  // Maps key to value, inserting or replacing. TooLarge, before anything is allocated or
  // changed, for a key over 4046 bytes, or over 4036 bytes with an out-of-line value.
  [[nodiscard]] KResult<void> put(Bytes key, Bytes value);
  // The refusal put answers before changing anything, checked alone: TooLarge for the sizes
  // above, success otherwise.
  [[nodiscard]] static KResult<void> check_put_size(Bytes key, Bytes value);
  // Removes key and its value; false when absent (no page written). Rebalances underfull
  // pages and may lower the tree.
  [[nodiscard]] KResult<bool> remove(Bytes key);

  // --- Steps shared by the write operations ---
  [[nodiscard]] KResult<WriteDescent> descend_for_write(Bytes key);
  // descend_for_write without the leaf.
  [[nodiscard]] KResult<std::vector<uint32_t>> path_for_key(Bytes key);
  // Adds (separator, right child) to the last page of path, consuming it; splits interior
  // pages and grows a new root as needed.
  [[nodiscard]] KResult<void> insert_separator(std::vector<uint32_t>& path, Bytes separator,
                                               uint32_t right_child);

  BufferPool* pool;
  AppendHint* append_hint;
  uint64_t* append_hits;
  uint64_t* append_attempts;
  PathCache* path_cache;
  uint32_t root;
  uint16_t tree_id;

 private:
  // Descends a forward or reverse cursor to the leaf position of key, recording the path.
  template <class Cursor>
  [[nodiscard]] KResult<void> descend_cursor(Cursor& cur, Bytes key) const;
};

// The balanced two-way cut: c in 1 .. n-1 with both sides at most 4056 bytes and the
// smallest difference, the earliest on a tie; none when no cut is valid.
std::optional<size_t> choose_split_point(std::span<const uint64_t> sizes);

// The record j of an interior page to promote so that the records before j and after j each
// fit one page, with the smallest difference, the earliest on a tie; none when none fits.
std::optional<size_t> choose_promoted_record(std::span<const uint64_t> sizes);

// Divides entries of the given sizes into pages of at most 4056 bytes, k pages (or k + 1 when
// k cannot hold them), spreading bytes evenly left to right. On success `cuts` holds
// 0, the start of each later page, and n.
bool partition_entries(std::span<const uint64_t> sizes, size_t k, std::vector<uint64_t>& prefix,
                       std::vector<uint64_t>& reach, std::vector<uint64_t>& minpages,
                       std::vector<uint64_t>& cuts);

// True when two consecutive cuts are equal (a page would be empty).
bool cuts_have_empty_page(std::span<const uint64_t> cuts);

// The overflow pages of a leaf record's value with the generation to free each with, in
// chain order; empty for an inline value. Reads and checks the chain, changes nothing.
[[nodiscard]] KResult<std::vector<std::pair<uint32_t, uint64_t>>> collect_overflow_chain(
    BufferPool& pool, Bytes record);

// Writes value into a fresh overflow chain and answers its marker.
[[nodiscard]] KResult<ByteVec> write_overflow_chain(BufferPool& pool, Bytes value);

}  // namespace zorvial::kernel
