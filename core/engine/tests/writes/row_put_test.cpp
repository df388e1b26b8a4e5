// Row puts on a real store: the entry points' refusals, replacement keeping the row's
// identity, patches, managed timestamps, the record limit, sequences, sidecars, and which
// failures poison the writer.
#include "core/engine/src/writes/row_put.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine {
namespace row_put_test {

using testing::json;
using testing::key_bytes;
using testing::shown;

// The tests put, insert and patch rows, then read them back as JSON text or look at the writer's
// state: live count, cached sequence, sequence map, and the pending and poisoned flags. The
// helpers turn results into strings, so a success and an error are compared in the same way. A new
// row takes its sequence from the cache when that is filled and from the stored copies otherwise;
// a commit keeps the cache and a rollback empties it. Refusals made before a sequence is taken
// leave the transaction usable, while failures from that step on need a rollback. Two plain tests
// check document validation without a store.
class RowPutTest : public testing::RowWriteTest {
 protected:
  // The stored document of `key` (without "__z7_key"), as JSON text, or the error.
  std::string stored(CollectionId collection, std::string_view key) {
    auto row = external_key_entity(db(), collection, key_bytes(key));
    if (!row) return shown(row.error());
    if (!*row) return "absent";
    // The key is returned apart from the document, so each read of a present row checks it here.
    EXPECT_EQ((*row)->external_key, key);
    return to_json_text((*row)->document);
  }
  // Success is the row's sequence as text. A replacement therefore shows the old number again, and
  // a new row shows whether an earlier refusal used one up.
  std::string put(CollectionId collection, std::string_view key, std::string_view document) {
    auto put = put_entry(db(), collection, key, json(document));
    if (!put) return shown(put.error());
    return std::to_string(put->sequence);
  }
  // Replaces the header's whole policy block with a default one that carries only this limit.
  void set_record_limit(uint64_t limit) {
    CollectionHeader header = *db().header();
    ResourcePolicyBlock block;
    block.record_limit = limit;
    header.policy_block = block;
    db().set_header(header);
  }
};

TEST_F(RowPutTest, PutReadsBackAndSurvivesReopen) {
  CollectionId c =
      create("c", {LayoutField{"n", Kind{Kind::Int}}, LayoutField{"t", Kind{Kind::Text}}});
  // "extra" is not in the layout, so the row mixes laid-out fields with a free nested member.
  auto first = put_entry(db(), c, "k1", json(R"({"n":1,"t":"x","extra":{"y":[true,null]}})"));
  ASSERT_TRUE(first) << shown(first.error());
  EXPECT_EQ(*first, (EntityId{c, 1}));
  EXPECT_EQ(put(c, "k2", R"({"t":"second"})"), "2");
  // Members come back in name order, not in the order they were given.
  EXPECT_EQ(stored(c, "k1"), R"({"extra":{"y":[true,null]},"n":1,"t":"x"})");
  commit();
  reopen();
  EXPECT_EQ(stored(c, "k1"), R"({"extra":{"y":[true,null]},"n":1,"t":"x"})");
  EXPECT_EQ(stored(c, "k2"), R"({"t":"second"})");
  EXPECT_EQ(count(c), 2u);
}

TEST_F(RowPutTest, ReplacingKeepsTheEntityAndCountsOnce) {
  CollectionId c = create("c", {LayoutField{"n", Kind{Kind::Int}}});
  EXPECT_EQ(put(c, "k", R"({"n":1,"gone":true})"), "1");
  EXPECT_EQ(put(c, "k", R"({"n":2})"), "1");
  // "gone" has disappeared: a put replaces the whole document and merges nothing.
  EXPECT_EQ(stored(c, "k"), R"({"n":2})");
  EXPECT_EQ(count(c), 1u);
  commit();
  EXPECT_EQ(put(c, "k", R"({"n":3})"), "1");
  EXPECT_EQ(count(c), 1u);
  // A replacement takes no sequence.
  EXPECT_EQ(db().cached_sequence(), (CachedSequence{c, 2, 2}));
  EXPECT_TRUE(db().sequence_map().empty());
}

TEST_F(RowPutTest, InsertOfAnExistingKeyIsAPrimaryKeyViolation) {
  CollectionId c = create("people", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_TRUE(insert_row(db(), c, "ann", json(R"({"n":1})")));
  auto again = insert_row(db(), c, "ann", json(R"({"n":2})"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Error::Kind::Constraint);
  EXPECT_STREQ(again.error().sqlstate(), "23505");
  EXPECT_EQ(
      again.error().message(),
      "duplicate key value violates the primary key of `people`: Key (_key)=(ann) already exists");
  EXPECT_EQ(stored(c, "ann"), R"({"n":1})");
  EXPECT_FALSE(db().poisoned());
  // The refused insert used no sequence, so the next new row gets 2.
  EXPECT_EQ(put(c, "bob", "{}"), "2");
}

TEST(RowPutValidation, KeyLengthIsCountedInBytesBeforeTheDocument) {
  // Builds keys whose byte length differs from their character count: 300 characters are 900 bytes
  // and pass, while 342 characters are 1026 bytes and are refused.
  auto three_byte = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "\xE2\x82\xAC";  // U+20AC, three bytes
    return s;
  };
  const std::string key_message = "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")";
  struct Case {
    size_t key_length;
    JsonValue document;
    std::string expected;
  } cases[] = {
      {1024, JsonValue::object({}), "ok"},
      {three_byte(300).size(), JsonValue::object({}), "ok"},
      {1025, JsonValue::object({}), key_message},
      {three_byte(342).size(), JsonValue::object({}), key_message},
      {0, JsonValue::object({}), key_message},
      {1025, JsonValue(int64_t(5)), key_message},
      {0, JsonValue::array({}), key_message},
      {1, JsonValue::array({}), "InvalidInput(\"document/patch must be an object\")"},
      {1, JsonValue("text"), "InvalidInput(\"document/patch must be an object\")"},
  };
  // Cases with both a bad length and a bad document expect the key message, which fixes the order
  // of the two checks. Lengths 1024 and 1025 sit on either side of the upper edge.
  for (const Case& c : cases) {
    auto r = validate_put_document(false, c.key_length, c.document);
    EXPECT_EQ(r ? "ok" : shown(r.error()), c.expected) << c.key_length;
  }
}

TEST(RowPutValidation, ReservedMembersAreExactNames) {
  // There are two expectations because the two time members are reserved only when the collection
  // keeps timestamps. Names that differ by case, a trailing space or one letter pass in both
  // modes.
  struct Case {
    const char* member;
    bool refused_without_timestamps;
    bool refused_with_timestamps;
  } cases[] = {
      {"_id", true, true},
      {"_key", true, true},
      {"_collection", true, true},
      {"__z7_key", true, true},
      {"_created_unix", false, true},
      {"_updated_unix", false, true},
      {"_ID", false, false},
      {"_id ", false, false},
      {"_keys", false, false},
      {"created_unix", false, false},
  };
  for (const Case& c : cases) {
    JsonValue document = JsonValue::object({{"a", 1}, {c.member, 1}, {"z", 2}});
    for (bool timestamps : {false, true}) {
      bool refused = timestamps ? c.refused_with_timestamps : c.refused_without_timestamps;
      auto r = validate_put_document(timestamps, 3, document);
      EXPECT_EQ(r ? "ok" : shown(r.error()),
                refused ? "InvalidInput(\"caller supplied managed/reserved field\")" : "ok")
          << c.member << " timestamps=" << timestamps;
    }
  }
}

TEST_F(RowPutTest, EntryPointsRefuseBeforeTheyWrite) {
  CollectionId c = create("c", {LayoutField{"n", Kind{Kind::Int}}});
  CollectionId edges = create("e", {});
  // Turns "e" into an edge table, which refuses rows before their key or document is looked at.
  bind_as_edge_table(edges);
  const std::string long_key(1025, 'k');
  // Several cases are wrong in more than one way, and the expected message shows which check comes
  // first. The edge table case also has an empty key and a number as its document, and the long
  // key also comes with a number. The key holding U+0000 is built with an explicit length, since a
  // plain literal would end at that byte.
  struct Case {
    const char* what;
    CollectionId collection;
    std::string key;
    JsonValue document;
    std::string expected;
  } cases[] = {
      {"edge table", edges, "", JsonValue(int64_t(1)),
       "InvalidInput(\"`e` is an edge table: it holds edges, written with `INSERT INTO e`, never a "
       "row\")"},
      {"long key", c, long_key, JsonValue(int64_t(1)),
       "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")"},
      {"key not UTF-8", c, "k\xff", json(R"({"n":1})"),
       "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")"},
      {"key holding U+0000", c, std::string("k\0k", 3), json(R"({"n":1})"),
       "InvalidInput(\"external key must contain 1..1024 UTF-8 bytes\")"},
      {"not an object", c, "k", JsonValue::array({}),
       "InvalidInput(\"document/patch must be an object\")"},
      {"reserved", c, "k", json(R"({"_id":1})"),
       "InvalidInput(\"caller supplied managed/reserved field\")"},
      {"layout", c, "k", json(R"({"n":"text"})"), "InvalidInput(\"expected signed integer\")"},
  };
  for (const Case& t : cases) {
    auto put = put_entry(db(), t.collection, t.key, t.document);
    EXPECT_EQ(put ? "ok" : shown(put.error()), t.expected) << t.what;
    auto insert = insert_row(db(), t.collection, t.key, t.document);
    EXPECT_EQ(insert ? "ok" : shown(insert.error()), t.expected) << t.what;
    auto patch = patch_row(db(), t.collection, t.key, t.document);
    if (std::string_view(t.what) != "layout") {  // a patch of an unknown key stops at the lookup
      EXPECT_EQ(patch ? "ok" : shown(patch.error()), t.expected) << t.what;
    }
    EXPECT_FALSE(db().poisoned()) << t.what;
  }
  // Each refusal still marks the transaction as holding writes.
  EXPECT_TRUE(db().pending_writes());
  // The layout case fails on the document's content under a valid key, so "k" would exist if a put
  // had written before checking.
  EXPECT_EQ(stored(c, "k"), "absent");
  EXPECT_EQ(count(c), 0u);
}

TEST_F(RowPutTest, WriterStateIsTestedFirst) {
  CollectionId c = create("c", {});
  // Leaves nothing pending, so the checks of the pending flag below are about the refused calls
  // alone.
  commit();
  {
    auto reader = open_snapshot_reader(dir_.sub("db"), StoreConfig{}, 1);
    ASSERT_TRUE(reader) << shown(reader.error());
    Database& snapshot = snapshot_database(**reader);
    // Collection 999 is not created here. Getting ReadOnly for it too shows that the writer's
    // state is tested before the collection is looked up.
    for (CollectionId target : {c, CollectionId{999}}) {
      EXPECT_EQ(shown(put_entry(snapshot, target, "k", json("{}")).error()), "ReadOnly");
      // The empty key and the default JsonValue are not reported either, as the state check comes
      // before validation.
      EXPECT_EQ(shown(insert_row(snapshot, target, "", JsonValue()).error()), "ReadOnly");
      EXPECT_EQ(shown(patch_row(snapshot, target, "k", json("{}")).error()), "ReadOnly");
    }
    EXPECT_FALSE(snapshot.pending_writes());
  }
  db().set_poisoned();
  EXPECT_EQ(shown(put_entry(db(), CollectionId{999}, "k", json("{}")).error()), "Failed");
  EXPECT_FALSE(db().pending_writes());
}

TEST_F(RowPutTest, NonTimestampCollectionStoresTimestampMembersAsGiven) {
  CollectionId c = create("c", {});
  // Without managed timestamps these names are ordinary members, so text and a fraction are stored
  // unchanged.
  EXPECT_EQ(put(c, "k", R"({"_created_unix":"whenever","_updated_unix":5.5})"), "1");
  EXPECT_EQ(stored(c, "k"), R"({"_created_unix":"whenever","_updated_unix":5.5})");
  EXPECT_EQ(put(c, "plain", "{}"), "2");
  // Nor does the put add time members of its own.
  EXPECT_EQ(stored(c, "plain"), "{}");
}

TEST_F(RowPutTest, PatchMergesShallowly) {
  CollectionId c = create("c", {LayoutField{"n", Kind{Kind::Int}}});
  ASSERT_EQ(put(c, "k", R"({"n":1,"keep":"x","nested":{"a":1,"b":2},"gone":true})"), "1");
  auto patched = patch_row(db(), c, "k", json(R"({"nested":{"c":3},"gone":null,"added":[1]})"));
  ASSERT_TRUE(patched) << shown(patched.error());
  EXPECT_EQ(*patched, (EntityId{c, 1}));
  // "nested" is replaced as a whole, losing "a" and "b", and an explicit null is stored as null
  // and does not remove the member. "keep" and "n" are not in the patch and stay.
  EXPECT_EQ(stored(c, "k"), R"({"added":[1],"gone":null,"keep":"x","n":1,"nested":{"c":3}})");
  ASSERT_TRUE(patch_row(db(), c, "k", json("{}")));
  EXPECT_EQ(stored(c, "k"), R"({"added":[1],"gone":null,"keep":"x","n":1,"nested":{"c":3}})");
  EXPECT_EQ(count(c), 1u);

  // A patch does not create a row: an unknown key is NotFound, and the transaction stays usable.
  auto unknown = patch_row(db(), c, "nobody", json(R"({"n":2})"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind(), Error::Kind::NotFound);
  EXPECT_EQ(unknown.error().message(), "entity");
  EXPECT_EQ(shown(patch_row(db(), c, "k", json(R"({"_key":"x"})")).error()),
            "InvalidInput(\"caller supplied managed/reserved field\")");
  EXPECT_FALSE(db().poisoned());
}

TEST_F(RowPutTest, TimestampsAreManagedAndNeverMoveBackwards) {
  CollectionId c = create("c", {LayoutField{"n", Kind{Kind::Int}}});
  keep_timestamps(c);
  clock_->seconds = 1000;
  ASSERT_EQ(put(c, "k", R"({"n":1})"), "1");
  EXPECT_EQ(stored(c, "k"), R"({"_created_unix":1000,"_updated_unix":1000,"n":1})");
  clock_->seconds = 400;  // the clock goes backwards
  ASSERT_EQ(put(c, "k", R"({"n":2})"), "1");
  // The update time is the later of the stored one and the clock, here 1000 against 400, so it
  // stays at 1000 although the document changed.
  EXPECT_EQ(stored(c, "k"), R"({"_created_unix":1000,"_updated_unix":1000,"n":2})");
  clock_->seconds = 2500;
  ASSERT_TRUE(patch_row(db(), c, "k", json("{}")));
  // Even an empty patch moves the update time, while the creation time is carried over from the
  // stored row.
  EXPECT_EQ(stored(c, "k"), R"({"_created_unix":1000,"_updated_unix":2500,"n":2})");
  EXPECT_EQ(shown(put_entry(db(), c, "k", json(R"({"_created_unix":1})")).error()),
            "InvalidInput(\"caller supplied managed/reserved field\")");

  // A negative clock refuses the put before a sequence is taken: the same key gets 2 once the
  // clock is valid.
  clock_->seconds = -1;
  EXPECT_EQ(put(c, "new", "{}"), "InvalidInput(\"clock predates Unix epoch\")");
  EXPECT_FALSE(db().poisoned());
  clock_->seconds = 3000;
  EXPECT_EQ(put(c, "new", "{}"), "2");
  EXPECT_EQ(stored(c, "new"), R"({"_created_unix":3000,"_updated_unix":3000})");
}

TEST_F(RowPutTest, DamagedStoredTimestampsRefuseThePut) {
  // Rows written before the collection kept timestamps carry the members as ordinary ones.
  CollectionId c = create("c", {});
  // 5.0 is a float where an integer is needed, the second row has no update time, and
  // 9223372036854775808 is 2^63, one more than a signed 64-bit integer holds.
  ASSERT_EQ(put(c, "float", R"({"_created_unix":5.0,"_updated_unix":5})"), "1");
  ASSERT_EQ(put(c, "no-update", R"({"_created_unix":5})"), "2");
  ASSERT_EQ(put(c, "huge", R"({"_created_unix":9223372036854775808,"_updated_unix":5})"), "3");
  ASSERT_EQ(put(c, "absent", "{}"), "4");
  ASSERT_EQ(put(c, "fine", R"({"_created_unix":7,"_updated_unix":9})"), "5");
  commit();
  // The switch comes after the commit, so the five rows exist without ever having had managed
  // times.
  keep_timestamps(c);
  // The old rows read back with the layout they were written with.
  EXPECT_EQ(stored(c, "float"), R"({"_created_unix":5.0,"_updated_unix":5})");
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {
      {"float", "Corrupt(\"managed creation time\")"},
      {"no-update", "Corrupt(\"managed update time\")"},
      {"huge", "Corrupt(\"managed creation time\")"},
      {"absent", "Corrupt(\"managed creation time\")"},
      {"fine", "5"},
  };
  // The new document is empty each time, so the refusals come from the stored row's times. They
  // happen early enough to leave the writer usable for the next case.
  for (const Case& t : cases) {
    EXPECT_EQ(put(c, t.key, "{}"), t.expected) << t.key;
    EXPECT_FALSE(db().poisoned()) << t.key;
  }
  // The creation time 7 is kept, and the update time becomes the later of 9 and the clock's 1000.
  EXPECT_EQ(stored(c, "fine"), R"({"_created_unix":7,"_updated_unix":1000})");
}

TEST_F(RowPutTest, RecordLimitEdgeIsExact) {
  CollectionId c = create("c", {LayoutField{"t", Kind{Kind::Text}}});
  LayoutRef layout = *load_layout(db(), catalog_entry(db(), c)->layout_id);
  JsonValue document = json(R"({"t":"some text"})");
  JsonValue encoded_form = document;
  // The stored record carries the external key as a field, so the measured size has to include it.
  encoded_form.as_object().insert_or_assign(kExternalKeyField, JsonValue("k"));
  uint64_t size = encode_record(*layout, encoded_form)->bytes.size();

  // A record is charged its encoded size plus 32 bytes. One byte less is refused and the exact sum
  // passes, so the limit is inclusive.
  set_record_limit(size + 31);
  EXPECT_EQ(shown(put_entry(db(), c, "k", document).error()),
            "InvalidInput(\"encoded entity exceeds a configured record limit\")");
  EXPECT_FALSE(db().poisoned());
  EXPECT_FALSE(db().cached_sequence());  // refused before a sequence was taken
  set_record_limit(size + 32);
  EXPECT_EQ(put(c, "k", R"({"t":"some text"})"), "1");

  // A sidecar counts with 40 bytes of overhead: 8 lanes are 32 bytes.
  CollectionId v = create("v", {LayoutField{"vec", Kind::vector(8)}});
  // The charge is 32 + 40 = 72, so 71 refuses. That 72 is enough shows the sidecar is measured by
  // itself and not added to the row's own record.
  set_record_limit(71);
  EXPECT_EQ(put(v, "k", R"({"vec":[1,2,3,4,5,6,7,8]})"),
            "InvalidInput(\"encoded entity exceeds a configured record limit\")");
  set_record_limit(72);
  EXPECT_EQ(put(v, "k", R"({"vec":[1,2,3,4,5,6,7,8]})"), "1");
}

TEST_F(RowPutTest, ColumnRuleRefusalLeavesTheWriterUsable) {
  // The rule makes "n" NOT NULL, which the layout alone does not demand.
  CollectionId c =
      create("c", {LayoutField{"n", Kind{Kind::Int}}}, {ColumnRule{"n", std::nullopt, true}});
  EXPECT_EQ(
      put(c, "k", "{}"),
      "InvalidInput(\"`n` is NOT NULL and this row does not carry it; a NOT NULL column refuses a "
      "MISSING field and a NULL one alike\")");
  EXPECT_FALSE(db().poisoned());
  // The sequence is still 1, so the refusal came before one was taken.
  EXPECT_EQ(put(c, "k", R"({"n":4})"), "1");
}

TEST_F(RowPutTest, SequencesComeFromTheCacheAndFollowCollectionSwitches) {
  CollectionId a = create("a", {});
  CollectionId b = create("b", {});
  EXPECT_EQ(put(a, "a1", "{}"), "1");
  ASSERT_TRUE(db().cached_sequence());
  // Next is 2 but the value on record is still 1: taking a sequence changes only the cache until
  // something writes it out.
  EXPECT_EQ(*db().cached_sequence(), (CachedSequence{a, 2, 1}));
  EXPECT_EQ(put(a, "a2", "{}"), "2");
  // Moving to b writes a's next sequence out first.
  EXPECT_EQ(put(b, "b1", "{}"), "1");
  // Rows a1 and a2 took 1 and 2, so the value written out for a is 3.
  EXPECT_EQ(*read_entity_sequence(db(), a), 3u);
  EXPECT_EQ(put(a, "a3", "{}"), "3");
  // Going back to a has in turn written out b's next sequence.
  EXPECT_EQ(*read_entity_sequence(db(), b), 2u);
  // The entry spans both visits to a: first stays at 1 from the first visit and next is 4 after
  // the third row. The reference ends with the commit, which empties the map.
  const SequenceMapEntry& entry = db().sequence_map().at(a);
  EXPECT_EQ(entry.first, 1u);
  EXPECT_EQ(entry.next, 4u);
  EXPECT_EQ(db().sequence_map().at(b).next, 2u);
  commit();
  EXPECT_TRUE(db().sequence_map().empty());
  EXPECT_EQ(*read_entity_sequence(db(), a), 4u);
  EXPECT_EQ(count(a), 3u);
  EXPECT_EQ(count(b), 1u);
}

TEST_F(RowPutTest, FailuresFromTheSequenceOnPoisonUntilRollback) {
  CollectionId c = create("c", {});
  ASSERT_EQ(put(c, "kept", "{}"), "1");
  commit();

  // The largest 64-bit value has no successor for next, so taking it must fail and not wrap to 0.
  db().cached_sequence() = CachedSequence{c, std::numeric_limits<uint64_t>::max(), 2};
  EXPECT_EQ(put(c, "k", "{}"), "InvalidInput(\"entity sequence exhausted\")");
  EXPECT_TRUE(db().poisoned());
  // While the writer is poisoned even a replacement is refused, although it needs no sequence.
  EXPECT_EQ(put(c, "kept", "{}"), "Failed");
  // Besides clearing the poison this empties the cache, so the next new row has to read the stored
  // copies.
  rollback();

  // A damaged sequence record fails the first new row of the collection.
  for (uint8_t copy = 0; copy < 3; ++copy) {
    PageWalStore* store = *require_writer(db());
    Key key = collection_replica_key(kEntitySequenceTag, c, copy);
    ASSERT_TRUE(writer_delete(*store, kernel::Bytes(key.data(), key.size())));
  }
  EXPECT_EQ(put(c, "kept", R"({"replaced":true})"), "1");  // a replacement needs no sequence
  EXPECT_EQ(put(c, "k", "{}"), "Corrupt(\"all metadata copies missing or damaged\")");
  EXPECT_TRUE(db().poisoned());
  rollback();
  // The rollback undid the replacement together with the deleted copies, so the old document is
  // back and the next new row gets 2.
  EXPECT_EQ(stored(c, "kept"), "{}");
  EXPECT_EQ(put(c, "k", "{}"), "2");
}

// The cached sequence outlives the commit: the next transaction's put reads no copy (three
// damaged copies do not stop it) and its commit writes all three anew, so they agree after a
// reopen. A rollback empties the cache: the put after it reads the copies again and hands out
// the rolled-back transaction's sequences anew.
TEST_F(RowPutTest, CachedSequenceOutlivesCommitsButNotRollbacks) {
  CollectionId c = create("c", {});
  // Overwrites the three copies with bytes that do not decode and commits them, so a later
  // rollback cannot bring the good ones back. A failed assertion here leaves only the lambda, not
  // the test.
  auto damage_copies = [&] {
    for (uint8_t copy = 0; copy < 3; ++copy) {
      PageWalStore* store = *require_writer(db());
      Key key = collection_replica_key(kEntitySequenceTag, c, copy);
      uint8_t garbage[] = {1, 2, 3};
      ASSERT_TRUE(writer_put(*store, kernel::Bytes(key.data(), key.size()), garbage));
    }
    commit();
  };
  // Reads each copy separately and turns a missing or undecodable one into 0, so {3, 3, 3} means
  // that each copy was written and not just one.
  auto stored_copies = [&] {
    std::vector<uint64_t> values;
    for (uint8_t copy = 0; copy < 3; ++copy) {
      auto record = raw(collection_replica_key(kEntitySequenceTag, c, copy));
      auto value = record ? decode_entity_sequence(*record) : Result<uint64_t>(0);
      values.push_back(value.value_or(0));
    }
    return values;
  };
  EXPECT_EQ(put(c, "a", "{}"), "1");
  commit();
  EXPECT_EQ(db().cached_sequence(), (CachedSequence{c, 2, 2}));
  damage_copies();
  // The stored copies are unreadable at this point, so 2 can only come from the cache.
  EXPECT_EQ(put(c, "b", "{}"), "2");
  commit();
  reopen();
  EXPECT_EQ(stored_copies(), (std::vector<uint64_t>{3, 3, 3}));

  EXPECT_EQ(put(c, "c", "{}"), "3");
  rollback();
  EXPECT_FALSE(db().cached_sequence());
  // The rolled-back row was never committed, so handing out 3 a second time gives no two committed
  // rows the same sequence.
  EXPECT_EQ(put(c, "c", "{}"), "3");
  commit();
  damage_copies();
  // The damage is already committed; this rollback only empties the cache, which forces the next
  // put to read the copies and fail.
  rollback();
  EXPECT_EQ(put(c, "d", "{}"), "Corrupt(\"all metadata copies missing or damaged\")");
}

// The pages a one-row transaction changes, each required: a new row dirties its row leaf and
// its key mapping's leaf, and its commit the live row count's leaf (here the leaf of the third
// sequence copy), and the other two sequence copies (2081-byte records, one to a page) only
// when the row's sequence passes what the record reserved: the first commit of the 300 rows
// wrote 301 + 301 / 64 = 305, so the fifth new row (sequence 305) is the first to write the
// copies again, now 306 + 4 = 310. A replacement dirties the row leaf alone, and its commit
// writes no counter. Each commit adds the pilot.
TEST_F(RowPutTest, OneRowTransactionsDirtyOnlyTheirPages) {
  CollectionId c = create("c", {LayoutField{"n", Kind{Kind::Int}}});
  // The numbers start at 1000, which gives the keys one length and makes their byte order the
  // order of insertion.
  for (int row = 0; row < 300; ++row) put(c, "key-" + std::to_string(1000 + row), R"({"n":1})");
  commit();
  EXPECT_EQ(*read_entity_sequence(db(), c), 305u);
  PageWalStats& stats = db().store().page_wal()->stats();
  // Four frames are the row leaf, the mapping leaf, the count leaf and the pilot. The fifth round
  // adds the two other sequence copies, making six.
  const uint64_t insert_frames[] = {4, 4, 4, 4, 6};
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    uint64_t frames = stats.image_frames.load();
    EXPECT_EQ(put(c, "new-" + std::to_string(round), R"({"n":2})"), std::to_string(301 + round));
    // Before the commit only the row leaf and the mapping leaf are dirty; the counter pages are
    // added by the commit.
    EXPECT_EQ(db().store().pool().dirty_frames(), 2u);
    commit();
    EXPECT_EQ(stats.image_frames.load() - frames, insert_frames[round]);

    frames = stats.image_frames.load();
    // Replaces one of the first 300 rows, so the returned sequence is the row's old one: round 0
    // touches key-1000 with sequence 1.
    EXPECT_EQ(put(c, "key-" + std::to_string(1000 + round), R"({"n":3})"),
              std::to_string(1 + round));
    EXPECT_EQ(db().store().pool().dirty_frames(), 1u);
    commit();
    // One row leaf and the pilot.
    EXPECT_EQ(stats.image_frames.load() - frames, 2u);
  }
  EXPECT_EQ(*read_entity_sequence(db(), c), 310u);
}

// The record reserves a sixty-fourth of the sequences ahead (none below 64). A reopen or a
// rollback empties the cache, and the next row takes the record's value: the reserved sequences
// are skipped, and no sequence of a committed row is handed out again.
TEST_F(RowPutTest, SequenceRecordsReserveAheadAndReopenSkipsTheReserve) {
  // The bound is n + n / 64 in whole numbers: 63 adds nothing, 64 adds 1 and 6400 adds 100. Close
  // to the top of the range it stops at the largest value and does not wrap.
  EXPECT_EQ(entity_sequence_bound(1), 1u);
  EXPECT_EQ(entity_sequence_bound(63), 63u);
  EXPECT_EQ(entity_sequence_bound(64), 65u);
  EXPECT_EQ(entity_sequence_bound(6400), 6500u);
  EXPECT_EQ(entity_sequence_bound(std::numeric_limits<uint64_t>::max() - 3),
            std::numeric_limits<uint64_t>::max());
  CollectionId c = create("c", {});
  for (int row = 0; row < 128; ++row) put(c, "k" + std::to_string(row), "{}");
  commit();
  // Next 129, written as 129 + 2.
  EXPECT_EQ(db().cached_sequence(), (CachedSequence{c, 129, 131}));
  EXPECT_EQ(*read_entity_sequence(db(), c), 131u);
  EXPECT_EQ(put(c, "a", "{}"), "129");
  commit();
  EXPECT_EQ(db().cached_sequence(), (CachedSequence{c, 130, 131}));
  // Next is 130, still within the 131 on record, so this commit leaves the record alone.
  EXPECT_EQ(*read_entity_sequence(db(), c), 131u);
  reopen();
  // The reopened store knows only the record's 131, so sequence 130 is skipped for good.
  EXPECT_EQ(put(c, "b", "{}"), "131");
  EXPECT_EQ(stored(c, "a"), "{}");
  commit();
  EXPECT_EQ(*read_entity_sequence(db(), c), 134u);  // 132 + 2
  EXPECT_EQ(put(c, "c", "{}"), "132");
  rollback();
  // The rollback dropped the cached 132, and the put starts at the recorded 134; 132 and 133 are
  // left unused.
  EXPECT_EQ(put(c, "c", "{}"), "134");
  commit();
  // 128 rows plus a, b and c. Skipped sequences and the rolled-back row do not count.
  EXPECT_EQ(count(c), 131u);
}

TEST_F(RowPutTest, SidecarsFollowTheVectorFields) {
  CollectionId c =
      create("c", {LayoutField{"a", Kind::vector(2)}, LayoutField{"b", Kind::vector(2)}});
  ASSERT_EQ(put(c, "k", R"({"a":[1,2],"b":[3,4]})"), "1");
  EntityId row{c, 1};
  // Field ordinals count the external-key field first.
  EXPECT_TRUE(has_sidecar(row, 1));
  EXPECT_TRUE(has_sidecar(row, 2));
  // Kept for a byte comparison after the row has been replaced with the same vector.
  std::vector<uint8_t> a_before = *raw(vector_sidecar_key(row, 1));
  commit();

  // The new document has no "b", so its sidecar must go, while the one for "a" keeps the same
  // bytes.
  ASSERT_EQ(put(c, "k", R"({"a":[1,2]})"), "1");
  EXPECT_EQ(*raw(vector_sidecar_key(row, 1)), a_before);
  EXPECT_FALSE(has_sidecar(row, 2));
  ASSERT_EQ(put(c, "k", R"({"a":[5,6],"b":[7,8]})"), "1");
  auto read = read_row_document(db(), row);
  ASSERT_TRUE(read && *read) << (read ? "absent" : shown(read.error()));
  // The whole numbers come back as 5.0 and so on, because vector lanes are read back as floats.
  EXPECT_EQ(to_json_text((*read)->document), R"({"a":[5.0,6.0],"b":[7.0,8.0]})");
  // A patch re-encodes the stored vectors with the merged document.
  ASSERT_TRUE(patch_row(db(), c, "k", json(R"({"n":1})")));
  // "n" is outside the layout. The patch names no vector, yet both must still be there after the
  // row is written again.
  read = read_row_document(db(), row);
  EXPECT_EQ(to_json_text((*read)->document), R"({"a":[5.0,6.0],"b":[7.0,8.0],"n":1})");
}

}  // namespace row_put_test
}  // namespace zorvial::engine
