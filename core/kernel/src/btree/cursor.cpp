// Forward and reverse cursors: settling, viewing, owned entries, visiting walks, and the
// leaf-to-leaf moves through the parent path.
//
// Forward cursor states: fresh (no pin, nothing buffered) -> settled (pinned on an inline
// record, or an entry buffered in front) -> exhausted (past the last leaf, or after an error
// that ends the scan). The buffered entries come before the current leaf's slot.
#include <algorithm>

#include "core/kernel/src/btree/btree.h"
#include "core/kernel/src/btree/internal.h"

namespace zorvial::kernel {

using namespace btree_internal;

KResult<const uint8_t*> BTreeCursor::pin_leaf() {
  if (!pinned_) {
    pinned_ = ZV_TRY(pool_->read(leaf_));
    leaf_entries_ = Page::entry_count(pinned_.bytes());
  }
  auto view = pool_->page(pinned_.frame(), leaf_);
  if (!view) {
    release();
    return std::unexpected(std::move(view).error());
  }
  if (Page::tree_id(*view) != tree_id_) {
    release();
    exhausted_ = true;
    return std::unexpected(KernelError::corrupt(leaf_, kOtherTreeSibling));
  }
  return *view;
}

KResult<bool> BTreeCursor::load_next_leaf() { return load_next_leaf(nullptr); }

void BTreeCursor::read_siblings(Siblings& siblings) {
  if (path_.empty()) {
    siblings.pages.clear();
    return;
  }
  const uint32_t parent = path_.back().page;
  if (siblings.parent == parent && !siblings.pages.empty()) return;
  siblings.parent = parent;
  siblings.pages.clear();
  if (!pool_->is_cached(parent)) return;
  KResult<ReadPin> pin = visit(*pool_, parent, tree_id_);
  if (!pin || PageHeader::kind(pin->bytes()) != kPageInterior) return;
  // A child pointer that fails its check is met and reported by the move through the parent.
  if (!Page::children(*pool_, pin->bytes(), 0, Page::entry_count(pin->bytes()), siblings.pages))
    siblings.pages.clear();
}

KResult<bool> BTreeCursor::load_next_leaf(const Siblings* siblings) {
  release();
  for (;;) {
    if (path_.empty()) return false;
    PathEntry& entry = path_.back();
    uint32_t child;
    if (siblings && !siblings->pages.empty() && siblings->parent == entry.page) {
      // The same tests as below on the children read before: the tree does not change while a
      // cursor is in use.
      if (entry.child + 1 >= siblings->pages.size()) {
        path_.pop_back();
        continue;
      }
      entry.child += 1;
      child = siblings->pages[entry.child];
    } else {
      ReadPin parent = ZV_TRY(visit(*pool_, entry.page, tree_id_));
      if (entry.child >= Page::entry_count(parent.bytes())) {
        path_.pop_back();
        continue;
      }
      entry.child += 1;
      child = ZV_TRY(Page::child_at(*pool_, parent.bytes(), entry.child));
    }
    for (;;) {
      ReadPin pin = ZV_TRY(pool_->read(child));
      const uint8_t* bytes = pin.bytes();
      if (Page::tree_id(bytes) != tree_id_)
        return std::unexpected(KernelError::corrupt(child, kOtherTreeSibling));
      if (PageHeader::kind(bytes) == kPageLeaf) {
        leaf_ = child;
        slot_ = 0;
        leaf_entries_ = Page::entry_count(bytes);
        pinned_ = std::move(pin);
        if (++leaves_visited_ > leaf_limit_)
          return std::unexpected(
              KernelError::corrupt(leaf_, "scan visits more leaves than the file holds"));
        return true;
      }
      ZV_TRY(check_interior_step(bytes, path_.size()));
      uint32_t next = ZV_TRY(Page::child_at(*pool_, bytes, 0));
      path_.push_back({child, 0});
      child = next;
    }
  }
}

KResult<void> BTreeCursor::advance(Bytes target) {
  while (!buffered_.empty() && compare_keys(buffered_.front().key, target) < 0)
    buffered_.pop_front();
  if (!buffered_.empty()) {
    if (buffered_.front().overflow) {
      CursorEntry e = std::move(buffered_.front());
      buffered_.pop_front();
      e.value = ZV_TRY(BTree::read_value(*pool_, e.value));
      e.overflow = false;
      buffered_.push_front(std::move(e));
    }
    return {};
  }
  if (exhausted_) {
    release();
    return {};
  }
  for (;;) {
    const uint8_t* page = ZV_TRY(pin_leaf());
    if (!target.empty() && slot_ < leaf_entries_ &&
        compare_keys(record_key(Page::slot(page, slot_)), target) < 0)
      slot_ = std::max<uint64_t>(slot_, Page::lower_bound(page, target));
    if (slot_ < leaf_entries_) {
      LeafRecord rec = parse_leaf_record(Page::slot(page, slot_));
      if (!rec.overflow) return {};
      CursorEntry e{ByteVec(rec.key.begin(), rec.key.end()),
                    ByteVec(rec.value.begin(), rec.value.end()), false};
      ++slot_;
      release();
      e.value = ZV_TRY(BTree::read_value(*pool_, e.value));
      buffered_.push_front(std::move(e));
      return {};
    }
    release();
    if (!ZV_TRY(load_next_leaf())) {
      exhausted_ = true;
      return {};
    }
  }
}

KResult<std::optional<EntryView>> BTreeCursor::current() {
  if (!buffered_.empty()) return EntryView{buffered_.front().key, buffered_.front().value};
  if (exhausted_ || !pinned_) return std::optional<EntryView>();
  // The leaf was verified, and its entries counted, when it was pinned; the pin keeps it.
  if (slot_ >= leaf_entries_) return std::optional<EntryView>();
  LeafRecord rec = parse_leaf_record(Page::slot(pinned_.bytes(), slot_));
  return EntryView{rec.key, rec.value};
}

KResult<std::optional<EntryView>> BTreeCursor::next() {
  // An inline record at the position is the entry advance() would settle on: hand it out without
  // the walk. Only an out-of-line value needs advance() to read its chain.
  if (buffered_.empty() && !exhausted_ && pinned_ && slot_ < leaf_entries_ &&
      !parse_leaf_record(Page::slot(pinned_.bytes(), slot_)).overflow)
    return current();
  ZV_TRY(advance({}));
  return current();
}

void BTreeCursor::step() {
  if (!buffered_.empty())
    buffered_.pop_front();
  else
    ++slot_;
}

KResult<std::optional<OwnedEntry>> BTreeCursor::next_entry() {
  auto fail = [&](KernelError e) -> KResult<std::optional<OwnedEntry>> {
    exhausted_ = true;
    release();
    return std::unexpected(std::move(e));
  };
  for (;;) {
    release();
    if (!buffered_.empty()) {
      CursorEntry e = std::move(buffered_.front());
      buffered_.pop_front();
      if (e.overflow) {
        auto v = BTree::read_value(*pool_, e.value);
        if (!v) return fail(v.error());
        e.value = std::move(*v);
      }
      return OwnedEntry{std::move(e.key), std::move(e.value)};
    }
    if (exhausted_) return std::optional<OwnedEntry>();
    auto pinned = pin_leaf();
    if (!pinned) return fail(pinned.error());
    const uint8_t* page = *pinned;
    if (single_steps_ < 8 && slot_ < leaf_entries_) {
      LeafRecord rec = parse_leaf_record(Page::slot(page, slot_));
      OwnedEntry out{ByteVec(rec.key.begin(), rec.key.end()),
                     ByteVec(rec.value.begin(), rec.value.end())};
      bool overflow = rec.overflow;
      ++slot_;
      ++single_steps_;
      release();
      if (overflow) {
        auto v = BTree::read_value(*pool_, out.value);
        if (!v) return fail(v.error());
        out.value = std::move(*v);
      }
      return out;
    }
    if (single_steps_ >= 8) {
      for (; slot_ < leaf_entries_; ++slot_) {
        LeafRecord rec = parse_leaf_record(Page::slot(page, slot_));
        buffered_.push_back({ByteVec(rec.key.begin(), rec.key.end()),
                             ByteVec(rec.value.begin(), rec.value.end()), rec.overflow});
      }
    }
    release();
    auto more = load_next_leaf();
    if (!more) return fail(more.error());
    if (!*more) exhausted_ = true;
  }
}

KResult<void> BTreeCursor::walk(WalkVisitor visitor) && {
  // walk_vector_scan's order without its leaf ends: views lapse after each entry() anyway.
  struct EntriesOnly {
    WalkVisitor visitor;
    WalkStep entry(Bytes key, Bytes value) { return visitor(key, value); }
    WalkStep leaf_end() { return WalkStep::kContinue; }
  } entries{visitor};
  return std::move(*this).walk_vector_scan(entries);
}

KResult<void> BTreeCursor::walk_vector_scan(LeafWalkVisitor visitor) && {
  BTreeCursor self = std::move(*this);  // dropped when the walk ends
  // Entries buffered before the walk are owned one at a time: each is its own "leaf".
  while (!self.buffered_.empty()) {
    CursorEntry e = std::move(self.buffered_.front());
    self.buffered_.pop_front();
    if (e.overflow) e.value = ZV_TRY(BTree::read_value(*self.pool_, e.value));
    if (visitor.entry(e.key, e.value) == WalkStep::kStop) return {};
    if (visitor.leaf_end() == WalkStep::kStop) return {};
  }
  if (self.exhausted_) return {};
  // From a leaf's first out-of-line record on, its entries are copied out and handed over
  // after the pin is released, so that reading the values never holds two pins.
  std::vector<CursorEntry> pending;
  // Leaves lie apart in the pool, where the hardware's sequential prefetch does not follow
  // them: the parent's children are read once, and while one leaf is walked the leaf two
  // ahead is asked for (the next one was asked for a leaf earlier), and the pool's lookup of
  // the leaf three ahead. The leaf two ahead is asked for a share of its lines per entry
  // walked, not all at once: a burst of a page's 64 lines fills the core's miss buffers, and
  // then every load behind it waits. Only cached pages are touched; a failure here is left for
  // load_next_leaf to meet and report.
  Siblings siblings;
  bool first_leaf = true;
  const uint8_t* spread = nullptr;  // the leaf two ahead, asked for line by line
  size_t spread_lines = 0;          // its lines asked for so far
  auto prefetch_ahead = [&] {
    const bool fresh =
        siblings.pages.empty() || self.path_.empty() || siblings.parent != self.path_.back().page;
    spread = nullptr;
    self.read_siblings(siblings);
    if (siblings.pages.empty()) return;
    const uint64_t child = self.path_.back().child;
    if ((fresh || first_leaf) && child + 1 < siblings.pages.size())
      self.pool_->prefetch(siblings.pages[child + 1]);
    if (child + 2 < siblings.pages.size()) {
      spread = self.pool_->prefetch_address(siblings.pages[child + 2]);
      spread_lines = 0;
    }
    if (child + 3 < siblings.pages.size()) self.pool_->prefetch_lookup(siblings.pages[child + 3]);
  };
  // The seek's leaf is pinned and checked here; each next one by load_next_leaf, which pinned
  // it as read and checked its tree.
  const uint8_t* page = ZV_TRY(self.pin_leaf());
  for (;;) {
    prefetch_ahead();
    first_leaf = false;
    uint16_t n = Page::entry_count(page);
    // The lines asked for per entry, so that the last entries leave none over.
    const size_t spread_step =
        n > self.slot_ ? (kPageLines + n - self.slot_ - 1) / (n - self.slot_) : 0;
    pending.clear();
    for (; self.slot_ < n;) {
      if (spread && spread_lines < kPageLines) {
        const size_t upto = std::min(kPageLines, spread_lines + spread_step);
        prefetch_page_lines(spread, spread_lines, upto);
        spread_lines = upto;
      }
      LeafRecord rec = parse_leaf_record(Page::slot(page, self.slot_));
      ++self.slot_;
      if (pending.empty() && !rec.overflow) {
        if (visitor.entry(rec.key, rec.value) == WalkStep::kStop) return {};
      } else {
        pending.push_back({ByteVec(rec.key.begin(), rec.key.end()),
                           ByteVec(rec.value.begin(), rec.value.end()), rec.overflow});
      }
    }
    // A walk that began past the leaf's last entry asked for nothing yet.
    if (spread) prefetch_page_lines(spread, spread_lines, kPageLines);
    if (visitor.leaf_end() == WalkStep::kStop) return {};
    self.release();
    if (!pending.empty()) {
      for (CursorEntry& e : pending) {
        if (e.overflow) e.value = ZV_TRY(BTree::read_value(*self.pool_, e.value));
        if (visitor.entry(e.key, e.value) == WalkStep::kStop) return {};
      }
      if (visitor.leaf_end() == WalkStep::kStop) return {};
    }
    if (!ZV_TRY(self.load_next_leaf(&siblings))) return {};
    page = self.pinned_.bytes();
  }
}

KResult<std::optional<EntryView>> BTree::seek_back(BTreeReverseCursor& cur) {
  if (cur.materialized_) return EntryView{cur.materialized_->key, cur.materialized_->value};
  if (cur.exhausted_) return std::optional<EntryView>();
  BufferPool& pool = *cur.pool_;
  for (;;) {
    // A leaf is verified and its tree checked when it is pinned; the pin keeps it as it was.
    if (!cur.pinned_) {
      cur.pinned_ = ZV_TRY(pool.read(cur.leaf_));
      if (Page::tree_id(cur.pinned_.bytes()) != cur.tree_id_) {
        cur.pinned_.release();
        cur.exhausted_ = true;
        return std::unexpected(
            KernelError::corrupt(cur.leaf_, "reverse-scan page belongs to another tree"));
      }
    }
    const uint8_t* page = cur.pinned_.bytes();
    uint64_t n = Page::entry_count(page);
    if (cur.slot_ > n) cur.slot_ = n;
    if (cur.slot_ > 0) {
      LeafRecord rec = parse_leaf_record(Page::slot(page, cur.slot_ - 1));
      if (!rec.overflow) return EntryView{rec.key, rec.value};
      OwnedEntry e{ByteVec(rec.key.begin(), rec.key.end()),
                   ByteVec(rec.value.begin(), rec.value.end())};
      --cur.slot_;
      cur.pinned_.release();
      e.value = ZV_TRY(read_value(pool, e.value));
      cur.materialized_ = std::move(e);
      return EntryView{cur.materialized_->key, cur.materialized_->value};
    }
    cur.pinned_.release();
    while (!cur.path_.empty() && cur.path_.back().child == 0) cur.path_.pop_back();
    if (cur.path_.empty()) {
      cur.exhausted_ = true;
      return std::optional<EntryView>();
    }
    PathEntry& entry = cur.path_.back();
    uint32_t child;
    {
      ReadPin parent = ZV_TRY(visit(pool, entry.page, cur.tree_id_));
      entry.child = std::min<uint64_t>(entry.child - 1, Page::entry_count(parent.bytes()));
      child = ZV_TRY(Page::child_at(pool, parent.bytes(), entry.child));
    }
    for (;;) {
      ReadPin pin = ZV_TRY(visit(pool, child, cur.tree_id_));
      const uint8_t* bytes = pin.bytes();
      if (PageHeader::kind(bytes) == kPageLeaf) {
        cur.leaf_ = child;
        cur.slot_ = Page::entry_count(bytes);
        break;
      }
      ZV_TRY(check_interior_step(bytes, cur.path_.size()));
      uint16_t last = Page::entry_count(bytes);
      uint32_t next = ZV_TRY(Page::child_at(pool, bytes, last));
      cur.path_.push_back({child, last});
      child = next;
    }
    if (++cur.leaves_visited_ > cur.leaf_limit_)
      return std::unexpected(
          KernelError::corrupt(cur.leaf_, "reverse scan visits more leaves than the file holds"));
  }
}

void BTreeReverseCursor::step() {
  if (materialized_)
    materialized_.reset();
  else if (slot_ > 0)
    --slot_;
}

}  // namespace zorvial::kernel
