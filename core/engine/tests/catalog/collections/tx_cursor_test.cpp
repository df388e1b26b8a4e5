/*
 * Seeks and exact reads in the main tree as the open transaction sees it, over keys that the
 * fixture puts straight into the tree. A seek lands on the first key at or after its argument and
 * next() walks on to the end, while tx_get accepts a whole key only. Closed and empty cursors
 * simply end; a poisoned store or handle is refused at the seek.
 */
#include "core/engine/src/catalog/collections/tx_cursor.h"

#include <gtest/gtest.h>

#include "core/engine/tests/support/store_test_util.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {
namespace tx_cursor_test {

using Buf = std::vector<uint8_t>;

class TxCursorTest : public ::testing::Test {
 protected:
  void SetUp() override { db_.emplace(testing::open_ok(dir_.sub("db"))); }
  void put(const Buf& key, const Buf& value) {
    PageWalStore& store = db_->store();
    ASSERT_TRUE(store.begin_write());
    kernel::BTree tree(store.pool(), hint_, hits_, attempts_, nullptr, store.main_root(),
                       kMainTreeId);
    ASSERT_TRUE(tree.put(key, value));
    // A put can replace the root, so it is handed back to the store; otherwise the next seek would
    // start from the old one.
    store.set_main_root(tree.root);
  }
  std::vector<Buf> keys_from(const Buf& seek) {
    std::vector<Buf> out;
    auto cursor = tx_cursor_seek(*db_, seek);
    EXPECT_TRUE(cursor);
    while (true) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      out.push_back((*entry)->key);
    }
    EXPECT_FALSE(*cursor->next());  // the end is final
    return out;
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  kernel::AppendHint hint_;
  uint64_t hits_ = 0;
  uint64_t attempts_ = 0;
};

TEST_F(TxCursorTest, SeeksToTheFirstKeyAtOrAfter) {
  // A new database holds the three collection header copies (keys 0x00 0x00 copy).
  EXPECT_EQ(keys_from({}).size(), 3u);
  // Two-byte big-endian keys from 00 00 to 07 CF. None equals a three-byte header key, hence 2000
  // + 3.
  for (int i = 0; i < 2000; ++i)
    put({static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)}, Buf(40, 1));
  EXPECT_EQ(keys_from({}).size(), 2003u);
  // 07 CF is the last key, 1999, and the extra 00 sorts just after it.
  auto tail = keys_from({0x07, 0xCF, 0x00});
  ASSERT_EQ(tail.size(), 0u);
  tail = keys_from({0x07});
  // 0x700 is 1792, so 208 keys remain.
  ASSERT_EQ(tail.size(), 2000u - 0x700);
  EXPECT_EQ(tail.front(), (Buf{0x07, 0x00}));
  auto whole = tx_get(*db_, Buf{0x01, 0x02});
  ASSERT_TRUE(whole && *whole && **whole);
  EXPECT_EQ(***whole, Buf(40, 1));
  // 01 is only a prefix of stored keys.
  EXPECT_FALSE(**tx_get(*db_, Buf{0x01}));
}

TEST_F(TxCursorTest, ChecksTheHandleAndTheStore) {
  TxCursor cursor = *tx_cursor_seek(*db_, {});
  cursor.close();
  EXPECT_FALSE(*cursor.next());
  EXPECT_FALSE(*TxCursor::empty().next());
  db_->store().poison();
  EXPECT_EQ(tx_cursor_seek(*db_, {}).error().display(), "Kernel(StorePoisoned)");
  // With both poisoned, the handle's error is the one reported.
  db_->set_poisoned();
  EXPECT_EQ(tx_cursor_seek(*db_, {}).error().display(), "Failed");
  EXPECT_EQ(tx_get(*db_, Buf{1}).error().display(), "Failed");
}

}  // namespace tx_cursor_test
}  // namespace zorvial::engine
