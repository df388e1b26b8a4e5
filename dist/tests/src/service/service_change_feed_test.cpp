// Change sets and events: the recording rules, the 1024-key cap, the event's JSON text, the
// channel's capacity and waits, and deadline saturation.
#include <gtest/gtest.h>

#include <thread>

#include "core/engine/src/json/json_text.h"
#include "dist/src/service/change_feed.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_change_feed_test {

using engine::CollectionId;
using std::chrono::milliseconds;
using testing::wait_until;
using Clock = std::chrono::steady_clock;

// The first set is the smallest case, one named key. The second mixes repeats, a quote that needs
// escaping and statement rows, to pin which lists drop duplicates and which keep them.
TEST(ServiceChangeFeed, EventJsonByteForByte) {
  ChangeSet set;
  record_key_change(set, CollectionId{3}, "a", ChangeKind::Put);
  EXPECT_TRUE(set.pending);
  EXPECT_EQ(
      engine::to_json_text(ChangeEvent::from_set(set, 1).to_json()),
      R"({"collections":[3],"edge_types":[],"keys":[{"collection":3,"key":"a","kind":"put"}],)"
      R"("keys_total":1,"keys_truncated":false,"rows_affected":0,"sequence":1,"unnamed_writes":0})");

  ChangeSet mixed;
  record_key_change(mixed, CollectionId{2}, "k\"1", ChangeKind::Delete);
  record_key_change(mixed, CollectionId{5}, "x", ChangeKind::Put);
  record_key_change(mixed, CollectionId{2}, "k\"1", ChangeKind::Put);
  record_edge_type(mixed, engine::EdgeTypeId{7});
  record_edge_type(mixed, engine::EdgeTypeId{1});
  record_edge_type(mixed, engine::EdgeTypeId{7});
  record_statement_rows(mixed, 3);
  record_statement_rows(mixed, 0);
  // Collection 2 and edge type 7 were recorded twice but are listed once, and edge types keep
  // their first-seen order, 7 before 1. Keys are a log of changes, so the delete and the later put
  // of the same key both stay. The statement that touched 0 rows adds nothing to `rows_affected`
  // but still counts, giving 2 unnamed writes.
  EXPECT_EQ(
      engine::to_json_text(ChangeEvent::from_set(mixed, 42).to_json()),
      R"({"collections":[2,5],"edge_types":[7,1],"keys":[)"
      R"({"collection":2,"key":"k\"1","kind":"delete"},{"collection":5,"key":"x","kind":"put"},)"
      R"({"collection":2,"key":"k\"1","kind":"put"}],"keys_total":3,"keys_truncated":false,)"
      R"("rows_affected":3,"sequence":42,"unnamed_writes":2})");
}

TEST(ServiceChangeFeed, KeyListCapAndTruncation) {
  ChangeSet set;
  for (int n = 0; n < 1024; ++n)
    record_key_change(set, CollectionId{1}, std::to_string(n), ChangeKind::Put);
  EXPECT_EQ(set.keys.size(), 1024u);
  EXPECT_FALSE(set.keys_truncated);
  // One key past the cap empties the whole list instead of keeping the first 1024, so a listener
  // never mistakes a partial list for a full one. The total goes on counting, to 1026, and later
  // collections are still added.
  record_key_change(set, CollectionId{1}, "1025th", ChangeKind::Put);
  EXPECT_TRUE(set.keys.empty());
  EXPECT_TRUE(set.keys_truncated);
  record_key_change(set, CollectionId{4}, "more", ChangeKind::Delete);
  EXPECT_TRUE(set.keys.empty());
  EXPECT_EQ(set.keys_total, 1026u);
  EXPECT_EQ(engine::to_json_text(ChangeEvent::from_set(set, 9).to_json()),
            R"({"collections":[1,4],"edge_types":[],"keys":[],"keys_total":1026,)"
            R"("keys_truncated":true,"rows_affected":0,"sequence":9,"unnamed_writes":0})");
}

TEST(ServiceChangeFeed, CountersSaturate) {
  ChangeSet set;
  // Adding 5 to this value would wrap round to 3; it must stop at the maximum instead.
  set.rows_affected = UINT64_MAX - 1;
  set.unnamed_writes = UINT64_MAX;
  set.keys_total = UINT64_MAX;
  // This call moves two counters, the affected rows and the unnamed writes, so both limits are
  // tested at once.
  record_statement_rows(set, 5);
  record_key_change(set, CollectionId{1}, "k", ChangeKind::Put);
  EXPECT_EQ(set.rows_affected, UINT64_MAX);
  EXPECT_EQ(set.unnamed_writes, UINT64_MAX);
  EXPECT_EQ(set.keys_total, UINT64_MAX);
}

ChangeEvent event(uint64_t sequence) {
  ChangeEvent e;
  e.sequence = sequence;
  return e;
}

TEST(ServiceChangeFeed, ChannelHoldsAtMost256AndDropsTheRest) {
  ChangeChannel channel;
  for (uint64_t n = 1; n <= 256; ++n)
    EXPECT_EQ(channel.offer(event(n)), ChangeChannel::Offer::Delivered);
  // A full channel refuses the new event and keeps the old ones, so the receiver still reads 1
  // first.
  EXPECT_EQ(channel.offer(event(257)), ChangeChannel::Offer::Full);
  EXPECT_EQ(channel.try_receive()->sequence, 1u);
  // The one receive above freed exactly one slot, which 258 now takes.
  EXPECT_EQ(channel.offer(event(258)), ChangeChannel::Offer::Delivered);
  for (uint64_t n = 2; n <= 256; ++n) EXPECT_EQ(channel.try_receive()->sequence, n);
  EXPECT_EQ(channel.try_receive()->sequence, 258u);  // 257 was lost: the gap shows
  EXPECT_FALSE(channel.try_receive());
  channel.close_receiver();
  // The queue is empty here, so the answer comes from the closed receiver and not from lack of
  // room.
  EXPECT_EQ(channel.offer(event(259)), ChangeChannel::Offer::Gone);
}

TEST(ServiceChangeFeed, WaitsEndByEventDeadlineOrClose) {
  ChangeChannel channel;
  // Taken before the wait begins, so the elapsed time checked below cannot come out shorter than
  // the deadline.
  auto start = Clock::now();
  EXPECT_FALSE(channel.receive(start + milliseconds(50)));
  EXPECT_GE(Clock::now() - start, milliseconds(50));

  // The other thread acts only once the receiver is blocked in its wait.
  std::thread sender([&] {
    ASSERT_TRUE(wait_until([&] { return channel.receivers_waiting() == 1; }));
    channel.offer(event(7));
  });
  auto got = channel.receive(std::nullopt);  // no deadline: waits for the event
  sender.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->sequence, 7u);
  // The count must be back at 0 before the next part, or `closer` could see the finished wait and
  // close too early.
  EXPECT_EQ(channel.receivers_waiting(), 0u);

  std::thread closer([&] {
    ASSERT_TRUE(wait_until([&] { return channel.receivers_waiting() == 1; }));
    channel.close_receiver();
  });
  // Closing ends a wait that has no deadline, and the receiver gets nothing.
  EXPECT_FALSE(channel.receive(std::nullopt));
  closer.join();
}

TEST(ServiceChangeFeed, DeadlinesSaturate) {
  auto now = Clock::now();
  EXPECT_EQ(deadline_after_ms(now, UINT64_MAX), std::nullopt);
  EXPECT_EQ(deadline_after_us(now, UINT64_MAX), std::nullopt);
  // The smallest millisecond count whose microseconds no longer fit 64 bits: 18446744073709552
  // times 1000 is just above the maximum. A wrapped product would give a very short deadline
  // instead of none.
  EXPECT_EQ(deadline_after_ms(now, UINT64_MAX / 1000 + 1), std::nullopt);
  EXPECT_EQ(deadline_after_ms(now, 50), now + milliseconds(50));
  EXPECT_EQ(deadline_after_us(now, 1), now + std::chrono::microseconds(1));
  // Far but representable deadlines stay deadlines, in the future.
  auto year = deadline_after_ms(now, uint64_t{365} * 24 * 3600 * 1000);
  ASSERT_TRUE(year);
  EXPECT_GT(*year, now);
}

}  // namespace service_change_feed_test
}  // namespace zorvial::dist
