// Forward and reverse cursors over a B-tree.
//
// A cursor keeps the descent to its current leaf (one path entry per interior level, root
// first) and moves from leaf to leaf through that parent path; leaves' sibling links are never
// followed. It owns its path and buffered entries, borrows the pool, and holds at most one
// read pin, on its current leaf, which its destruction releases. A cursor must be destroyed
// before its pool, and is invalid once the tree changes.
//
// Views (EntryView) are valid until the next operation on the same cursor. Out-of-line values
// are read only after the leaf's pin is released, so a scan never holds two pins.
//
// After any error a caller drops the cursor.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "core/kernel/src/btree/record.h"
#include "core/kernel/src/pool/buffer_pool.h"

namespace zorvial::kernel {

struct EntryView {
  Bytes key;
  Bytes value;
};

struct OwnedEntry {
  ByteVec key;
  ByteVec value;
};

// An entry copied out of its leaf; with overflow set, value holds the 12 marker bytes.
struct CursorEntry {
  ByteVec key;
  ByteVec value;
  bool overflow = false;
};

// An interior page and the child number the walk took below it.
struct PathEntry {
  uint32_t page = 0;
  uint64_t child = 0;
};

enum class WalkStep { kContinue, kStop };

// A borrowed visitor: any callable (Bytes key, Bytes value) -> WalkStep.
class WalkVisitor {
 public:
  template <class F>
  WalkVisitor(F& f)  // NOLINT: implicit by design
      : obj_(&f), call_([](void* o, Bytes k, Bytes v) { return (*static_cast<F*>(o))(k, v); }) {}
  WalkStep operator()(Bytes key, Bytes value) const { return call_(obj_, key, value); }

 private:
  void* obj_;
  WalkStep (*call_)(void*, Bytes, Bytes);
};

// A borrowed visitor of walk_vector_scan: any object with the methods
//   WalkStep entry(Bytes key, Bytes value)   each entry, in key order
//   WalkStep leaf_end()                      the views entry() was handed since the last
//                                            leaf_end() are about to lapse
// so that a visitor can keep one leaf's values in place and work on them together.
class LeafWalkVisitor {
 public:
  template <class F>
  LeafWalkVisitor(F& f)  // NOLINT: implicit by design
      : obj_(&f),
        entry_([](void* o, Bytes k, Bytes v) { return static_cast<F*>(o)->entry(k, v); }),
        leaf_end_([](void* o) { return static_cast<F*>(o)->leaf_end(); }) {}
  WalkStep entry(Bytes key, Bytes value) const { return entry_(obj_, key, value); }
  WalkStep leaf_end() const { return leaf_end_(obj_); }

 private:
  void* obj_;
  WalkStep (*entry_)(void*, Bytes, Bytes);
  WalkStep (*leaf_end_)(void*);
};

class BTreeCursor {
 public:
  BTreeCursor(BTreeCursor&&) = default;
  BTreeCursor& operator=(BTreeCursor&&) = default;

  // Settles on the first entry whose key is >= target (an empty target settles in place).
  // The cursor never moves backwards. Errors: the pool's, Corrupt of the leaf walk or of an
  // out-of-line value.
  [[nodiscard]] KResult<void> advance(Bytes target);
  // A view of the entry the cursor rests on, or none (a fresh cursor answers none).
  [[nodiscard]] KResult<std::optional<EntryView>> current();
  // current() after settling when needed.
  [[nodiscard]] KResult<std::optional<EntryView>> next();
  // Moves past the entry the cursor rests on.
  void step();
  // The next entry as owned bytes, none at the end. Holds no pin between calls; after the
  // first 8 entries it takes each leaf out whole.
  [[nodiscard]] KResult<std::optional<OwnedEntry>> next_entry();
  // Hands the visitor every entry from the cursor's position in key order until it answers
  // kStop or the entries end; consumes the cursor. Errors of the visitor's own work stay
  // with the visitor.
  [[nodiscard]] KResult<void> walk(WalkVisitor visitor) &&;
  // The walk of the exact vector scan over a cursor positioned by a seek: walk()'s order, with
  // values that fit their leaf handed over in place, and views that stay valid longer: every
  // view entry() is handed stays valid until the next leaf_end() returns. leaf_end() comes
  // after the last entry of each leaf (twice for a leaf with out-of-line values: once for the
  // entries read in place, once for those read out of line) and before the walk returns at the
  // end of the tree; not after entry() answered kStop, nor after an error. Either method
  // answering kStop ends the walk. Moving to a next leaf of another tree fails with Corrupt
  // "sibling page belongs to another tree". Consumes the cursor.
  [[nodiscard]] KResult<void> walk_vector_scan(LeafWalkVisitor visitor) &&;
  // True when the cursor now stands on the next leaf, false when there is none. A page of
  // another tree on the way down to it is Corrupt "sibling page belongs to another tree".
  [[nodiscard]] KResult<bool> load_next_leaf();

  bool exhausted() const { return exhausted_; }
  uint32_t leaf() const { return leaf_; }
  // Leaves this cursor has loaded, the one its seek settled on included.
  uint32_t leaves_visited() const { return leaves_visited_; }

 private:
  friend class BTree;
  BTreeCursor(BufferPool& pool, uint16_t tree_id) : pool_(&pool), tree_id_(tree_id) {}
  KResult<const uint8_t*> pin_leaf();
  void release() { pinned_.release(); }
  // The children of one interior page, read once for a walk over the leaves below it.
  struct Siblings {
    uint32_t parent = 0;
    std::vector<uint32_t> pages;  // children 0 ..= entry count; empty when not read
  };
  // Makes `siblings` the children of the current leaf's parent when that page is cached, else
  // leaves it empty (the walk then moves through the parent as load_next_leaf does).
  void read_siblings(Siblings& siblings);
  // load_next_leaf, taking the next child from `siblings` when they are the parent's.
  KResult<bool> load_next_leaf(const Siblings* siblings);

  std::vector<PathEntry> path_;
  std::deque<CursorEntry> buffered_;
  BufferPool* pool_;
  uint64_t slot_ = 0;
  ReadPin pinned_;
  uint64_t leaf_entries_ = 0;
  uint32_t leaf_ = 0;
  uint32_t single_steps_ = 0;
  uint32_t leaves_visited_ = 1;
  uint32_t leaf_limit_ = 0;
  uint16_t tree_id_;
  bool exhausted_ = false;
};

class BTreeReverseCursor {
 public:
  BTreeReverseCursor(BTreeReverseCursor&&) = default;
  BTreeReverseCursor& operator=(BTreeReverseCursor&&) = default;

  // Moves past the entry the cursor rests on.
  void step();
  bool exhausted() const { return exhausted_; }

 private:
  friend class BTree;
  BTreeReverseCursor(BufferPool& pool, uint16_t tree_id) : pool_(&pool), tree_id_(tree_id) {}

  std::vector<PathEntry> path_;
  std::optional<OwnedEntry> materialized_;
  BufferPool* pool_;
  uint64_t slot_ = 0;
  ReadPin pinned_;
  uint32_t leaf_ = 0;
  uint32_t leaves_visited_ = 1;
  uint32_t leaf_limit_ = 0;
  uint16_t tree_id_;
  bool exhausted_ = false;
};

}  // namespace zorvial::kernel
