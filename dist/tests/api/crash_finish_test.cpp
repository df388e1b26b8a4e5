// What a crash leaves for SQL to finish, for real: a child process is killed in the middle of a
// table drop (after some committed removal steps) or of an index build (after the registration,
// or after some committed build groups); the directory is then opened through the exported
// calls in each mode, where the catalog relations answer and show the unfinished work, and the
// SQL statement that started it finishes it: DROP TABLE ... CASCADE resumes the drop, the same
// CREATE INDEX resumes the build, and another definition under the same name is refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/index/graph/drop_collection_begin.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/engine/src/writes/index_build.h"
#include "core/kernel/src/testing/killed_child.h"
#include "dist/tests/support/sql_exports_fixture.h"

namespace zorvial::dist::testing {
namespace crash_finish_test {

using engine::CollectionId;
using engine::IndexFamily;
using engine::IndexId;

constexpr int kRows = 1200;

// The collection `name` of the default schema in a child; exits 3 without it.
CollectionId child_collection(engine::Database& db, const char* name) {
  auto found = engine::resolve_collection(db, "public", name);
  if (!found || !*found) ::_exit(3);
  return **found;
}

engine::Database child_open(const std::string& dir) {
  auto opened = engine::open_database(dir, engine::StoreConfig{});
  if (!opened) ::_exit(2);
  return std::move(*opened);
}

// Fills `table` with kRows rows: n = i, v = [i, 1, -i mod 7].
void fill(SqlHandle& h, const std::string& table) {
  for (int start = 0; start < kRows; start += 200) {
    std::string sql = "INSERT INTO " + table + " (_key, n, v) VALUES ";
    for (int i = start; i < start + 200; ++i) {
      if (i > start) sql += ", ";
      sql += "('k" + std::to_string(i) + "', " + std::to_string(i) + ", '[" + std::to_string(i) +
             ",1," + std::to_string(-(i % 7)) + "]')";
    }
    h.ok(sql);
  }
}

// The keys of the five rows nearest to q by squared L2, by brute force, as zorvial_query
// answers `SELECT _key FROM docs ORDER BY v <-> q LIMIT 5`.
std::string nearest_five(float q0, float q1, float q2) {
  std::vector<std::pair<double, int>> by_distance;
  for (int i = 0; i < kRows; ++i) {
    double d0 = i - q0, d1 = 1 - q1, d2 = -(i % 7) - q2;
    by_distance.emplace_back(d0 * d0 + d1 * d1 + d2 * d2, i);
  }
  std::sort(by_distance.begin(), by_distance.end());
  std::string out = "[";
  for (int k = 0; k < 5; ++k)
    out +=
        std::string(k ? "," : "") + R"({"_key":"k)" + std::to_string(by_distance[k].second) + "\"}";
  return out + "]";
}

TEST(CrashFinish, ADropStoppedByACrashIsListedAndResumedByDropTable) {
  for (bool service : kModes) {
    for (int committed : {0, 6}) {
      SCOPED_TRACE(std::string(mode_name(service)) + ", " + std::to_string(committed) +
                   " committed step(s)");
      SqlHandle h(service);
      h.ok("CREATE TABLE big (n INT, v VECTOR(3))");
      h.ok("CREATE TABLE kept (n INT)");
      h.ok("INSERT INTO kept (_key, n) VALUES ('a', 1)");
      fill(h, "big");
      h.close();

      // The child removes the table as DROP TABLE does, one committed step after another; after
      // `committed` of them it runs one more that it does not commit, reports, and is killed
      // there.
      kernel::testing::KilledChild child([&](int report_fd) {
        engine::Database db = child_open(h.dir());
        const CollectionId big = child_collection(db, "big");
        if (!engine::begin_drop_collection(db, big, engine::DropMode::Cascade)) ::_exit(4);
        for (int steps = 0; steps < committed; ++steps) {
          auto step = engine::drop_collection_step(db, big);
          if (!step || step->done || !engine::flush_allocators(db)) ::_exit(5);
        }
        auto uncommitted = engine::drop_collection_step(db, big);
        if (!uncommitted || uncommitted->done) ::_exit(6);
        const auto phase = static_cast<uint8_t>(uncommitted->phase);
        if (::write(report_fd, &phase, 1) != 1) ::_exit(7);
        ::pause();
      });
      ASSERT_TRUE(child.next<uint8_t>()) << "the child stopped before its last step";
      ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";

      h.open();
      // The catalog relations answer, the dropping table in its state.
      EXPECT_EQ(h.query("SELECT name, rows, fields FROM db_tables"),
                R"([{"fields":3,"name":"big","rows":null},{"fields":2,"name":"kept","rows":1}])");
      const std::string indexes = h.query("SELECT table, name, state FROM db_indexes");
      // Whichever of its indexes the committed steps left are dropping.
      EXPECT_EQ(indexes.find(R"("state":"ready","table":"big")"), std::string::npos) << indexes;
      EXPECT_EQ(indexes.find(R"("state":"building)"), std::string::npos) << indexes;
      if (committed == 0) {
        EXPECT_NE(indexes.find(R"({"name":"big_n_btree","state":"dropping","table":"big"})"),
                  std::string::npos)
            << indexes;
      }
      EXPECT_NE(indexes.find(R"({"name":"kept_n_btree","state":"ready","table":"kept"})"),
                std::string::npos)
          << indexes;
      EXPECT_EQ(h.query("SELECT table_name FROM information_schema.tables"),
                R"([{"table_name":"big"},{"table_name":"kept"}])");
      // A read of it is refused with what finishes it, naming no internal step.
      EXPECT_EQ(h.query("SELECT _key FROM big WHERE n = 1"), "NULL");
      const std::string refusal = last_error_text();
      EXPECT_NE(refusal.find("DROP TABLE big CASCADE finishes the drop"), std::string::npos)
          << refusal;
      EXPECT_EQ(refusal.find("drop_collection_step"), std::string::npos) << refusal;

      EXPECT_GE(h.execute("DROP TABLE big CASCADE"), 0) << last_error_text();
      EXPECT_EQ(h.query("SELECT name FROM db_tables"), R"([{"name":"kept"}])");
      EXPECT_EQ(h.query("SELECT _key, n FROM kept WHERE n = 1"), R"([{"_key":"a","n":1}])");
      h.reopen();
      EXPECT_EQ(h.query("SELECT name FROM db_tables"), R"([{"name":"kept"}])");
      // The name is free again.
      h.ok("CREATE TABLE big (n INT)");
    }
  }
}

// The child registers the index and commits; then, for `stop_after_groups`, it runs the build
// until a missing vector sidecar stops it after some committed groups, puts the sidecar back
// and commits. It reports the committed build cursor and waits to be killed.
void registered_and_stopped(const std::string& dir, IndexFamily family, bool stop_after_groups,
                            int report_fd) {
  engine::Database db = child_open(dir);
  const CollectionId docs = child_collection(db, "docs");
  auto layout = engine::collection_layout(db, docs);
  if (!layout) ::_exit(4);
  engine::IndexRequest request;
  request.collection = docs;
  request.field = family == IndexFamily::Scalar ? "n" : "v";
  request.name = family == IndexFamily::Scalar ? "docs_n" : "docs_v";
  const auto field =
      std::find_if(layout->fields.begin(), layout->fields.end(),
                   [&](const engine::LayoutField& f) { return f.name == request.field; });
  if (field == layout->fields.end()) ::_exit(5);
  request.kind = field->kind;
  request.family = family;
  request.admission_bits = family == IndexFamily::ExactVector ? 0x4 : 0;
  request.per_index_tree = family == IndexFamily::Scalar;
  auto index = engine::create_index(db, request);
  if (!index || !engine::flush_allocators(db)) ::_exit(6);
  if (stop_after_groups) {
    // The sidecar of row 1000 (ordinal: the field's place after the managed key field).
    const uint64_t ordinal = static_cast<uint64_t>(field - layout->fields.begin()) + 1;
    const std::vector<uint8_t> key = engine::vector_sidecar_key({docs, 1000}, ordinal);
    const kernel::Bytes bytes(key.data(), key.size());
    auto sidecar = db.store().main_get(bytes);
    if (!sidecar || !*sidecar || !db.store().main_remove(bytes) || !engine::flush_allocators(db))
      ::_exit(7);
    if (engine::build_index_step(db, *index, 16)) ::_exit(8);
    if (!engine::restore_catalog_after_rollback(db)) ::_exit(9);
    if (!db.store().main_put(bytes, kernel::Bytes((*sidecar)->data(), (*sidecar)->size())) ||
        !engine::flush_allocators(db))
      ::_exit(10);
  }
  auto descriptor = engine::read_index_descriptor(db, *index);
  if (!descriptor || descriptor->state != engine::IndexState::Building) ::_exit(11);
  const uint64_t cursor = descriptor->build_cursor;
  if (::write(report_fd, &cursor, sizeof cursor) != sizeof cursor) ::_exit(12);
  ::pause();
}

TEST(CrashFinish, ABuildStoppedByACrashIsResumedByTheSameCreateIndex) {
  struct Case {
    const char* name;
    IndexFamily family;
    bool stop_after_groups;
    const char* other_definition;  // another definition under the index's name
    const char* create;            // the definition of the stopped build
    const char* check;             // a query the built index answers
  };
  const Case cases[] = {
      {"scalar, registered", IndexFamily::Scalar, false, "CREATE UNIQUE INDEX docs_n ON docs (n)",
       "CREATE INDEX docs_n ON docs USING btree (n)",
       "SELECT _key FROM docs WHERE n BETWEEN 598 AND 600 ORDER BY n"},
      {"exact vector, groups committed", IndexFamily::ExactVector, true,
       "CREATE INDEX docs_v ON docs USING quantized (v)",
       "CREATE INDEX docs_v ON docs USING exact (v)",
       "SELECT _key FROM docs ORDER BY v <-> '[600.2,1,-3]' LIMIT 5"},
  };
  for (bool service : kModes) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(mode_name(service)) + ", " + c.name);
      SqlHandle h(service);
      h.ok("CREATE TABLE docs (n INT, v VECTOR(3)) WITH (index: none)");
      fill(h, "docs");
      h.close();
      kernel::testing::KilledChild child([&](int report_fd) {
        registered_and_stopped(h.dir(), c.family, c.stop_after_groups, report_fd);
      });
      auto cursor = child.next<uint64_t>();
      ASSERT_TRUE(cursor) << "the child stopped before the build";
      ASSERT_EQ(child.kill_and_reap(), "") << "the child ended by itself";
      if (c.stop_after_groups) {
        EXPECT_GT(*cursor, 0u);
        EXPECT_LT(*cursor, 1000u);
      }

      h.open();
      const std::string name = c.family == IndexFamily::Scalar ? "docs_n" : "docs_v";
      const std::string building = "building (after " + std::to_string(*cursor) + ")";
      EXPECT_EQ(h.query("SELECT name, state FROM db_indexes"),
                R"([{"name":")" + name + R"(","state":")" + building + R"("}])");
      // Another definition under the name is refused, naming the unfinished build and the
      // statement that finishes it.
      EXPECT_EQ(h.execute(c.other_definition), -1);
      EXPECT_EQ(last_error_text(),
                "5 engine: CREATE INDEX " + name + " ON docs: the index `" + name +
                    "` is still building (after " + std::to_string(*cursor) +
                    "), a build that stopped before it finished, and its definition is another: `" +
                    c.create + "`. Run that statement to finish its build, or DROP INDEX " + name +
                    " first");
      EXPECT_EQ(h.execute(c.create), 0) << last_error_text();
      EXPECT_EQ(h.query("SELECT name, state FROM db_indexes"),
                R"([{"name":")" + name + R"(","state":"ready"}])");
      const std::string expected =
          c.family == IndexFamily::Scalar
              ? std::string(R"([{"_key":"k598"},{"_key":"k599"},{"_key":"k600"}])")
              : nearest_five(600.2f, 1, -3);
      EXPECT_EQ(h.query(c.check), expected) << last_error_text();
      h.reopen();
      EXPECT_EQ(h.query(c.check), expected) << last_error_text();
      // Run again, the statement finds the ready index and creates nothing.
      EXPECT_EQ(h.execute(c.create), 0) << last_error_text();
    }
  }
}

}  // namespace crash_finish_test
}  // namespace zorvial::dist::testing
