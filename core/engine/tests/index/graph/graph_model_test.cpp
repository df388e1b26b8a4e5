// Random links, unlinks, row deletes, commits and rollbacks against an in-memory multigraph:
// after every step the edge count, every modelled tuple and the endpoint sets must agree with
// the model, and again after reopening the database.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/graph/graph_cascade.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/index/graph/unlink.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace graph_model_test {

using Buf = std::vector<uint8_t>;
using Tuple = std::tuple<uint64_t, uint64_t, uint64_t>;  // source seq, type, destination seq

// Six rows and two types allow 6 * 2 * 6 = 72 tuples. With so few, random steps often meet an
// existing edge or a deleted row.
constexpr uint64_t kEntities = 6;
// Index 0 is a filler, so that a type id, 1 or 2, is also the index of its name.
const char* const kTypes[] = {"", "a", "b"};

EntityId row(uint64_t sequence) { return EntityId{CollectionId{1}, sequence}; }

// The edges form a set, so inserting a tuple twice counts once, just as linking it twice replaces
// the properties of the one edge.
struct Model {
  std::set<uint64_t> rows;
  std::set<Tuple> edges;
};

class GraphModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    open();
    // The rows come before the links, because link refuses an end that has no row.
    for (uint64_t s = 1; s <= kEntities; ++s) {
      PageWalStore* store = *require_writer(db());
      ASSERT_TRUE(writer_put(*store, entity_key(row(s)), Buf{1}));
      committed_.rows.insert(s);
    }
    ASSERT_TRUE(admit_graph_feature(db()));
    // Fix the type ids: "a" is 1, "b" is 2.
    ASSERT_TRUE(link(db(), row(1), "a", row(2), JsonValue(JsonObject{})));
    ASSERT_TRUE(link(db(), row(2), "b", row(3), JsonValue(JsonObject{})));
    committed_.edges = {{1, 1, 2}, {2, 2, 3}};
    // Committed, so that a rollback before the first random commit returns to these rows, type
    // names and edges.
    ASSERT_TRUE(flush_allocators(db()));
    model_ = committed_;
  }
  Database& db() { return *db_; }
  void open() {
    // emplace would call open_ok before destroying the old handle, so without the reset the same
    // directory would be open twice at once.
    db_.reset();
    db_.emplace(testing::open_ok(dir_.sub("db")));
  }

  // Seeks to the first key at or after the tag byte and reads on until another tag, the end or an
  // error. Reading key[0] needs no length check, since an empty key sorts before the seek
  // position.
  std::vector<Buf> keys_with_tag(uint8_t tag) {
    std::vector<Buf> keys;
    auto cursor = tx_cursor_seek(db(), Buf{tag});
    EXPECT_TRUE(cursor);
    while (cursor) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry || (*entry)->key[0] != tag) break;
      keys.push_back((*entry)->key);
    }
    return keys;
  }

  // Compares the store with model_ in both directions: each modelled edge must be found, and equal
  // counts then leave no room for an extra one.
  void check(const std::string& step) {
    SCOPED_TRACE(step);
    ASSERT_FALSE(db().poisoned());
    EXPECT_EQ(*count_edges(db()), model_.edges.size());
    EXPECT_EQ(*has_edge(db()), !model_.edges.empty());
    std::set<Buf> endpoints;
    for (const auto& [s, t, d] : model_.edges) {
      EdgeKey e{row(s), GraphContextId{0}, EdgeTypeId{t}, row(d)};
      // The id is 0, as link gives its edges no id of their own.
      EXPECT_TRUE(*check_reverse_edge(db(), e, 0));
      // A set is needed because edges share keys: 1 -a-> 2 and 1 -a-> 3 have one source key
      // between them.
      endpoints.insert(endpoint_key(e.context, e.edge_type, kSourceEnd, e.source));
      endpoints.insert(endpoint_key(e.context, e.edge_type, kDestinationEnd, e.destination));
    }
    std::vector<Buf> stored = keys_with_tag(kEndpointSetTag);
    EXPECT_EQ(std::set<Buf>(stored.begin(), stored.end()), endpoints);
    EXPECT_EQ(keys_with_tag(kReverseEdgeTag).size(), model_.edges.size());
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  // committed_ is the state at the last commit and model_ the state within the running
  // transaction. A commit copies model_ to committed_, a rollback copies it back.
  Model committed_;
  Model model_;
};

TEST_F(GraphModelTest, RandomStepsAgreeWithTheModel) {
  // check compares endpoint keys, so this file has to keep them. The first link in SetUp found no
  // edge yet and turned the feature on.
  ASSERT_NE(db().feature_word() & feature::kEndpointSets, 0u);
  check("setup");
  // The fixed seed repeats the same steps in every run, so a failing step number can be reached
  // again.
  std::mt19937_64 random(13);
  auto pick = [&](uint64_t n) { return 1 + random() % n; };
  for (int step = 0; step < 400; ++step) {
    // Out of 100 draws about 45 link, 25 unlink, 10 delete a row, 10 commit and 10 roll back. No
    // step adds a row, so deleted rows come back only through a rollback.
    uint64_t op = random() % 100;
    uint64_t s = pick(kEntities), d = pick(kEntities), t = pick(2);
    std::string name = std::to_string(step) + ": ";
    if (op < 45) {
      name += "link " + std::to_string(s) + " " + kTypes[t] + " " + std::to_string(d);
      auto linked = link(db(), row(s), kTypes[t], row(d), JsonValue(JsonObject{}));
      if (model_.rows.contains(s) && model_.rows.contains(d)) {
        ASSERT_TRUE(linked) << name << ": " << linked.error().display();
        model_.edges.insert({s, t, d});
      } else {
        ASSERT_FALSE(linked) << name;
        EXPECT_EQ(linked.error().display(), "NotFound(\"graph endpoint\")");
      }
    } else if (op < 70) {
      name += "unlink " + std::to_string(s) + " " + kTypes[t] + " " + std::to_string(d);
      auto removed = unlink(db(), row(s), kTypes[t], row(d));
      ASSERT_TRUE(removed) << name << ": " << removed.error().display();
      // Unlinking an absent edge, even one on a deleted row, is not an error but yields false,
      // which matches an erase count of 0.
      EXPECT_EQ(*removed, model_.edges.erase({s, t, d}) == 1) << name;
    } else if (op < 80) {
      if (!model_.rows.contains(s)) continue;
      name += "delete row " + std::to_string(s);
      ASSERT_TRUE(cascade_graph_delete(db(), row(s))) << name;
      PageWalStore* store = *require_writer(db());
      // The cascade leaves the row's own record alone. If it stayed, later links to this row would
      // still be accepted while the model expects NotFound.
      ASSERT_TRUE(writer_delete(*store, entity_key(row(s))));
      model_.rows.erase(s);
      std::erase_if(model_.edges,
                    [&](const Tuple& e) { return std::get<0>(e) == s || std::get<2>(e) == s; });
    } else if (op < 90) {
      name += "commit";
      ASSERT_TRUE(flush_allocators(db())) << name;
      committed_ = model_;
    } else {
      name += "rollback";
      ASSERT_TRUE(restore_catalog_after_rollback(db())) << name;
      model_ = committed_;
    }
    check(name);
    // A failed ASSERT inside check returns from check alone, so the loop has to ask for it here
    // and stop.
    if (::testing::Test::HasFatalFailure()) return;
  }
  // Steps since the last commit would be lost on closing, so they are committed before the
  // reopened file is compared with model_.
  ASSERT_TRUE(flush_allocators(db()));
  committed_ = model_;
  open();
  check("reopened");
}

}  // namespace graph_model_test
}  // namespace zorvial::engine
