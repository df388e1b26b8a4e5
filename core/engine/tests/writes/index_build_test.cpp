// Index builds over existing rows: the entries equal those row maintenance writes, unique
// refusals and the drop after them (a stopped bulk load commits nothing), ResourceLimit retries,
// finished and empty builds, the exact vector row road and its resumption, the spill sort's
// files on success and failure, and spill directories that are not private.
#include "core/engine/src/writes/index_build.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build_sort_road.h"
#include "core/engine/src/writes/row_delete.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"
#include "core/engine/tests/support/store_fault_util.h"
#include "core/kernel/src/btree/check.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {
namespace index_build_test {

using testing::Buf;
using testing::family_request;
using testing::json;
using testing::scalar_request;

constexpr uint64_t kRowsPerUnit = 256;

std::string constraint_text(const Error& e) {
  return e.kind() == Error::Kind::Constraint ? std::string(e.sqlstate()) + " " + e.message()
                                             : e.display();
}

// Each test has a temporary directory of its own ($TMPDIR while it runs), so that its spill
// root <temp>/z7-index-sort/<name> is its own and a case may plant things in place of it.
class IndexBuildTest : public ::testing::Test {
 public:
  void SetUp() override {
    name_ = std::filesystem::path(dir_.path()).filename().string();
    const char* outer = std::getenv("TMPDIR");
    if (outer != nullptr) outer_tmpdir_ = outer;
    std::filesystem::create_directory(temp());
    ::setenv("TMPDIR", temp().c_str(), 1);
    db_.emplace(testing::open_ok(path()));
    docs_ = add_collection("docs");
    commit();
  }
  void TearDown() override {
    if (outer_tmpdir_)
      ::setenv("TMPDIR", outer_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }

  std::string path() const { return dir_.sub(name_); }
  std::string temp() const { return dir_.sub("tmp"); }
  std::string spill_root() const { return spill_root_dir(kernel::fs::temp_dir(), path()); }
  Database& db() { return *db_; }

  CollectionId add_collection(const std::string& name) {
    auto id = db_->create_collection("public", name, testing::indexable_fields(), {}, {});
    EXPECT_TRUE(id) << id.error().display();
    return id ? *id : CollectionId{};
  }
  void commit() {
    auto done = flush_allocators(*db_);
    ASSERT_TRUE(done) << done.error().display();
  }
  void rollback() {
    auto done = restore_catalog_after_rollback(*db_);
    ASSERT_TRUE(done) << done.error().display();
  }
  IndexId create(const IndexRequest& request) {
    auto id = create_index(*db_, request);
    EXPECT_TRUE(id) << request.name << ": " << id.error().display();
    commit();
    return id ? *id : IndexId{};
  }
  void put(CollectionId c, const std::string& key, const std::string& doc) {
    auto done = put_entry(*db_, c, key, json(doc));
    ASSERT_TRUE(done) << key << ": " << done.error().display();
  }
  uint64_t build_ok(IndexId id, uint64_t rows_per_unit = kRowsPerUnit,
                    IndexBuildStats* stats = nullptr) {
    auto built = build_index_step(*db_, id, rows_per_unit, stats);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    return built ? *built : 0;
  }
  IndexDescriptor descriptor(IndexId id) {
    auto d = read_index_descriptor(*db_, id);
    EXPECT_TRUE(d) << d.error().display();
    return d ? *d : IndexDescriptor{};
  }

  // The index's entries under its family's prefix, with the prefix cut off the keys, so that
  // two indexes over the same rows compare equal.
  std::vector<std::pair<Buf, Buf>> entries(IndexId id, uint8_t tag) {
    IndexDescriptor d = descriptor(id);
    Key prefix = index_tag_key(tag, id);
    TreeSelector tree = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
    std::vector<std::pair<Buf, Buf>> out;
    auto cursor = tx_cursor_seek(*db_, tree, kernel::Bytes(prefix.data(), prefix.size()));
    EXPECT_TRUE(cursor);
    if (!cursor) return out;
    while (true) {
      auto entry = cursor->next();
      EXPECT_TRUE(entry);
      if (!entry || !*entry) break;
      const Buf& key = (*entry)->key;
      if (!key_has_prefix(kernel::Bytes(key.data(), key.size()),
                          kernel::Bytes(prefix.data(), prefix.size())))
        break;
      out.emplace_back(Buf(key.begin() + prefix.size(), key.end()), (*entry)->value);
    }
    return out;
  }

  // Every directory or file left under this database's spill root.
  std::vector<std::string> spill_leftovers() {
    std::vector<std::string> out;
    std::error_code ec;
    if (!std::filesystem::exists(spill_root(), ec)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(spill_root(), ec))
      out.push_back(e.path().string());
    return out;
  }

  testing::TempDir dir_;
  std::optional<std::string> outer_tmpdir_;
  std::string name_;
  std::optional<Database> db_;
  CollectionId docs_;
};

// Rows with duplicate, missing and NULL values, points and areas, some without them, and some
// records larger than a leaf.
void put_mixed_rows(IndexBuildTest& t, CollectionId c, int rows) {
  for (int i = 1; i <= rows; ++i) {
    std::string doc = "{";
    if (i % 6 == 0)
      doc += "\"nick\":null,";
    else if (i % 5 != 0)
      doc += "\"nick\":\"n" + std::to_string(i % 7) + "\",";
    doc += "\"email\":\"User" + std::to_string(i % 4) + "@X\",";
    if (i % 3 != 0) doc += "\"n\":" + std::to_string(i % 9 - 4) + ",";
    // Every 50th row's record overflows its leaf.
    std::string big = i % 50 == 0 ? ",\"big\":\"" + std::string(6000, 'b') + "\"" : "";
    doc += "\"doc\":{\"m\":" + std::to_string(i % 3) + big + "},";
    if (i % 4 != 0)
      doc += "\"loc\":{\"type\":\"Point\",\"coordinates\":[" + std::to_string(i % 50) + "," +
             std::to_string(i % 30) + "]},";
    if (i % 2 == 0)
      doc += "\"area\":{\"type\":\"Polygon\",\"coordinates\":[[[" + std::to_string(i % 20) +
             ",1],[" + std::to_string(i % 20) + ".5,1],[" + std::to_string(i % 20) + ".5,1.5],[" +
             std::to_string(i % 20) + ",1]]]},";
    doc.back() = '}';
    t.put(c, "k" + std::to_string(i), doc);
  }
}

// An index created before the rows (kept by row maintenance) and one built after them hold the
// same entries, for every family of the sort road.
TEST_F(IndexBuildTest, BuildOverExistingRowsMatchesMaintainedIndex) {
  struct Case {
    const char* name;
    IndexRequest (*request)(CollectionId, std::string);
    uint8_t tag;
  } cases[] = {
      {"nick", [](CollectionId c, std::string n) { return scalar_request(c, n, "nick"); }, 'p'},
      {"n",
       [](CollectionId c, std::string n) { return scalar_request(c, n, "n", Kind{Kind::Int}); },
       'p'},
      {"lower",
       [](CollectionId c, std::string n) {
         IndexRequest r = scalar_request(c, n, "email");
         r.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
         r.admission_bits = 0x400;
         return r;
       },
       'p'},
      {"member",
       [](CollectionId c, std::string n) {
         IndexRequest r = scalar_request(c, n, "doc");
         r.expression = IndexExpression{IndexExpression::Kind::JsonMember, "m"};
         r.admission_bits = 0x400 | 0x10000;
         return r;
       },
       'p'},
      {"point",
       [](CollectionId c, std::string n) {
         return family_request(c, n, IndexFamily::SpatialPoint);
       },
       kPointEntryTag},
      {"geometry",
       [](CollectionId c, std::string n) {
         return family_request(c, n, IndexFamily::SpatialGeometry);
       },
       0x7C},
  };
  std::vector<IndexId> maintained;
  for (const Case& c : cases)
    maintained.push_back(create(c.request(docs_, std::string(c.name) + "_m")));
  put_mixed_rows(*this, docs_, 300);
  commit();
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    IndexId built = create(cases[i].request(docs_, std::string(cases[i].name) + "_b"));
    EXPECT_EQ(descriptor(built).state, IndexState::Building);
    EXPECT_EQ(build_ok(built), 2u);  // ceil(300 / 256)
    EXPECT_EQ(descriptor(built).state, IndexState::Ready);
    auto expected = entries(maintained[i], cases[i].tag);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(entries(built, cases[i].tag), expected);
  }
  EXPECT_TRUE(spill_leftovers().empty());
  // The open verifies the whole index catalog, trees included.
  db_.reset();
  db_.emplace(testing::open_ok(path()));
}

TEST_F(IndexBuildTest, UniqueBuildOverDuplicatesIsRefusedAndDropsClean) {
  struct Case {
    int rows;
    uint64_t wal_bytes;  // small: a first bulk batch is committed before the duplicate
    bool tree_committed;
  } cases[] = {{40, kUnlimited, false}, {3000, 40 * kFrameSize, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    CollectionId coll = add_collection("u" + std::to_string(c.rows));
    commit();
    for (int i = 1; i <= c.rows; ++i)
      put(coll, "k" + std::to_string(i),
          "{\"nick\":\"v" + std::to_string(i == c.rows ? c.rows / 2 : i) + "\"}");
    commit();
    IndexId id = create(scalar_request(coll, "uq", "nick", Kind{Kind::Text}, true));
    ASSERT_TRUE(db().store().checkpoint());
    ASSERT_TRUE(db().store().reserve_extent(kUnlimited, c.wal_bytes, kUnlimited));
    auto built = build_index_step(db(), id, kRowsPerUnit);
    ASSERT_FALSE(built);
    EXPECT_EQ(constraint_text(built.error()),
              "23505 duplicate key value violates unique constraint `uq`: Key (nick) already "
              "exists");
    EXPECT_TRUE(spill_leftovers().empty());
    rollback();
    EXPECT_EQ(descriptor(id).tree->root_page != 0, c.tree_committed);
    ASSERT_TRUE(db().store().reserve_extent(kUnlimited, kUnlimited, kUnlimited));
    ASSERT_TRUE(begin_drop_index(db(), id));
    commit();
    for (int step = 0;; ++step) {
      ASSERT_LT(step, 100);
      auto done = finish_drop_index(db(), id);
      ASSERT_TRUE(done) << done.error().display();
      commit();
      if (*done) break;
    }
    EXPECT_EQ(read_index_descriptor(db(), id).error().kind(), Error::Kind::NotFound);
    Key prefix = index_tag_key(kScalarPostingTag, id);
    auto cursor = tx_cursor_seek(db(), kernel::Bytes(prefix.data(), prefix.size()));
    ASSERT_TRUE(cursor);
    auto first = cursor->next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(!*first ||
                !key_has_prefix(kernel::Bytes((*first)->key.data(), (*first)->key.size()),
                                kernel::Bytes(prefix.data(), prefix.size())));
  }
  db_.reset();
  db_.emplace(testing::open_ok(path()));
}

// The bulk load stops at the duplicate after it has written the pages of the entries before
// it. Those pages belong to no tree, so the failed build must leave the handle poisoned: a
// commit is refused, and after the rollback and a reopen the data file is as it was. Once the
// duplicate row is gone the same index builds.
TEST_F(IndexBuildTest, UniqueBulkLoadStoppedByADuplicateCommitsNothing) {
  constexpr int kRows = 3000;
  for (int i = 1; i <= kRows; ++i)
    put(docs_, "k" + std::to_string(i),
        "{\"nick\":\"v" + std::to_string(i == kRows ? kRows / 2 : i) + "\"}");
  commit();
  IndexId id = create(scalar_request(docs_, "uq", "nick", Kind{Kind::Text}, true));
  ASSERT_TRUE(db().store().checkpoint());
  const uint64_t data_bytes = db().store().storage_stats().data_bytes;

  auto built = build_index_step(db(), id, kRowsPerUnit);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().sqlstate(), std::string("23505"));
  auto committed = flush_allocators(db());
  ASSERT_FALSE(committed);
  EXPECT_EQ(committed.error().kind(), Error::Kind::Failed);
  rollback();
  EXPECT_EQ(db().store().storage_stats().data_bytes, data_bytes);
  EXPECT_EQ(descriptor(id).tree->root_page, 0u);
  db_.reset();
  db_.emplace(testing::open_ok(path()));
  EXPECT_EQ(db().store().storage_stats().data_bytes, data_bytes);

  ASSERT_TRUE(delete_row(db(), docs_, testing::key_bytes("k" + std::to_string(kRows))));
  commit();
  EXPECT_EQ(build_ok(id), (kRows + 255) / 256u);
  IndexDescriptor d = descriptor(id);
  EXPECT_EQ(d.state, IndexState::Ready);
  kernel::TreeReport report =
      kernel::check_tree(db().store().pool(), d.tree->root_page, d.tree->tree_id);
  EXPECT_TRUE(report.ok()) << report.problem;
  EXPECT_EQ(report.entries, kRows - 1u);
  db_.reset();
  db_.emplace(testing::open_ok(path()));
}

TEST_F(IndexBuildTest, UniqueBuildIgnoresNullAndMissingValues) {
  for (int i = 1; i <= 20; ++i) {
    std::string doc = i % 3 == 0   ? "{\"nick\":null}"
                      : i % 3 == 1 ? "{\"n\":1}"
                                   : "{\"nick\":\"v" + std::to_string(i) + "\"}";
    put(docs_, "k" + std::to_string(i), doc);
  }
  commit();
  IndexId id = create(scalar_request(docs_, "uq", "nick", Kind{Kind::Text}, true));
  EXPECT_EQ(build_ok(id), 1u);
  EXPECT_EQ(entries(id, 'p').size(), 20u);
  // The built index refuses a duplicate like a maintained one.
  auto dup = put_entry(db(), docs_, "k99", json(R"({"nick":"v2"})"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().sqlstate(), std::string("23505"));
}

// A small wal_bytes allowance makes the first attempts fail their commit with ResourceLimit;
// the build retries with smaller batches and ends with the same entries as an unconstrained
// build.
TEST_F(IndexBuildTest, ResourceLimitRetriesEndWithTheSameEntries) {
  for (int i = 1; i <= 600; ++i)
    put(docs_, "k" + std::to_string(i),
        "{\"nick\":\"" + std::string(200, 'a' + i % 26) + std::to_string(i % 97) + "\"}");
  commit();
  IndexId free_build = create(scalar_request(docs_, "free", "nick"));
  IndexBuildStats free_stats;
  build_ok(free_build, kRowsPerUnit, &free_stats);
  EXPECT_EQ(free_stats.attempts, 1u);

  IndexId tight = create(scalar_request(docs_, "tight", "nick"));
  ASSERT_TRUE(db().store().checkpoint());
  ASSERT_TRUE(db().store().reserve_extent(kUnlimited, 12 * kFrameSize, kUnlimited));
  IndexBuildStats stats;
  auto built = build_index_step(db(), tight, 4, &stats);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_GT(stats.attempts, 1u);
  EXPECT_EQ(descriptor(tight).state, IndexState::Ready);
  EXPECT_EQ(entries(tight, 'p'), entries(free_build, 'p'));
  EXPECT_TRUE(spill_leftovers().empty());
}

TEST_F(IndexBuildTest, FinishedEmptyAndRefusedBuilds) {
  // An empty collection: Ready at once, result 1, no run file.
  IndexId empty = create(scalar_request(docs_, "nick_i", "nick"));
  IndexBuildStats stats;
  EXPECT_EQ(build_ok(empty, kRowsPerUnit, &stats), 1u);
  EXPECT_EQ(stats.spill_runs, 0u);
  EXPECT_EQ(descriptor(empty).state, IndexState::Ready);
  IndexId vec = create(family_request(docs_, "emb_i", IndexFamily::ExactVector));
  EXPECT_EQ(build_ok(vec), 1u);
  EXPECT_EQ(descriptor(vec).state, IndexState::Ready);

  // Ready already: nothing is written.
  put(docs_, "a", R"({"nick":"x","emb":[1,2,3]})");
  commit();
  ASSERT_TRUE(db().store().checkpoint());
  uint64_t wal = testing::file_size(path() + "/wal");
  EXPECT_EQ(build_ok(empty), 0u);
  EXPECT_EQ(build_ok(vec), 1u);
  EXPECT_EQ(testing::file_size(path() + "/wal"), wal);

  // Pending writes are refused before anything is read, even for an unknown index.
  put(docs_, "b", R"({"nick":"y"})");
  for (IndexId id : {empty, IndexId{9999}}) {
    auto refused = build_index_step(db(), id, kRowsPerUnit);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              Error::invalid_input("commit pending writes before building an index").display());
  }
  commit();

  // A dropping index is refused.
  IndexId dropping = create(scalar_request(docs_, "n_i", "n", Kind{Kind::Int}));
  ASSERT_TRUE(begin_drop_index(db(), dropping));
  commit();
  auto refused = build_index_step(db(), dropping, kRowsPerUnit);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), Error::invalid_input("index is dropping").display());
}

TEST_F(IndexBuildTest, ExactVectorBuildMatchesMaintainedAndResumesAfterTheCursor) {
  IndexId maintained = create(family_request(docs_, "emb_m", IndexFamily::ExactVector));
  constexpr int kRows = 40;
  for (int i = 1; i <= kRows; ++i) {
    std::string doc =
        i % 4 == 0 ? "{\"nick\":\"no vector\"}" : "{\"emb\":[" + std::to_string(i) + ",0.5,-1]}";
    put(docs_, "k" + std::to_string(i), doc);
  }
  commit();
  IndexId built = create(family_request(docs_, "emb_b", IndexFamily::ExactVector));

  // Row 30's sidecar goes missing: the build stops there after committing earlier groups.
  const EntityId broken{docs_, 30};
  Buf sidecar_key = vector_sidecar_key(broken, 5);  // "__z7_key", email, nick, n, doc, emb
  auto sidecar = db().store().main_get(kernel::Bytes(sidecar_key.data(), sidecar_key.size()));
  ASSERT_TRUE(sidecar && *sidecar);
  ASSERT_TRUE(db().store().main_remove(kernel::Bytes(sidecar_key.data(), sidecar_key.size())));
  commit();
  auto failed = build_index_step(db(), built, 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(),
            Error::corrupt("indexed vector sidecar is missing").display());
  rollback();
  IndexDescriptor interrupted = descriptor(built);
  EXPECT_EQ(interrupted.state, IndexState::Building);
  EXPECT_GE(interrupted.build_cursor, 16u);
  EXPECT_LT(interrupted.build_cursor, 30u);

  ASSERT_TRUE(db().store().main_put(kernel::Bytes(sidecar_key.data(), sidecar_key.size()),
                                    kernel::Bytes((*sidecar)->data(), (*sidecar)->size())));
  commit();
  // One batch per remaining row.
  EXPECT_EQ(build_ok(built, 1), kRows - interrupted.build_cursor);
  EXPECT_EQ(descriptor(built).state, IndexState::Ready);
  auto expected = entries(maintained, kExactLocatorTag);
  EXPECT_EQ(expected.size(), 30u);
  EXPECT_EQ(entries(built, kExactLocatorTag), expected);
}

std::string big_value(int i) {
  std::string v = std::to_string(i * 7919 % 10007);
  return v + std::string(1000 - v.size(), 'a' + i % 26);
}

// More than 8 MiB of entries spill to run files. A build whose WAL pager fails in the middle
// leaves nothing under the spill root; the same build on a sound pager gives every entry.
TEST_F(IndexBuildTest, SpilledBuildAfterAFailedPagerLeavesNoSpillFiles) {
  constexpr int kRows = 9000;
  for (int i = 1; i <= kRows; ++i)
    put(docs_, "k" + std::to_string(i), "{\"nick\":\"" + big_value(i) + "\"}");
  commit();
  IndexId id = create(scalar_request(docs_, "big", "nick"));
  db_.reset();

  {
    testing::FaultStore f = testing::open_faulty(path(), SyncMode::Off);
    DatabaseAssembly assembly;
    ASSERT_TRUE(assembly.load_collection_header(*f.store));
    assembly.assemble(std::move(f.store), false);
    Database faulty = assembly.take();
    f.wal->fail_nth(kernel::testing::FaultPager::Op::kWrite, 1, true);
    f.data->fail_nth(kernel::testing::FaultPager::Op::kWrite, 1, true);
    IndexBuildStats stats;
    auto built = build_index_step(faulty, id, kRowsPerUnit, &stats);
    ASSERT_FALSE(built);
    EXPECT_GE(stats.spill_runs, 1u);
    EXPECT_TRUE(spill_leftovers().empty());
    EXPECT_TRUE(std::filesystem::exists(spill_root()));
  }

  db_.emplace(testing::open_ok(path()));
  IndexBuildStats stats;
  EXPECT_EQ(build_ok(id, kRowsPerUnit, &stats), (kRows + 255) / 256u);
  EXPECT_GE(stats.spill_runs, 1u);
  EXPECT_GT(stats.spill_bytes, kIndexSortLimit / 2);
  EXPECT_TRUE(spill_leftovers().empty());
  std::vector<std::pair<Buf, Buf>> expected;
  for (int i = 1; i <= kRows; ++i) {
    Buf key;
    JsonValue value(big_value(i));
    ASSERT_TRUE(encode_scalar_key(ScalarKind::Text, &value, key));
    push_ord_u64(key, static_cast<uint64_t>(i));
    expected.emplace_back(std::move(key), Buf());
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(id, 'p'), expected);
}

// The spill root and the directory above it are the build's own: whatever stands in their place
// and is not a directory of this user closed to others (a link, another user's directory, one
// open to others) refuses the build before it writes anything, and nothing reaches the place a
// link names. With it gone, the build makes both directories private and succeeds.
TEST_F(IndexBuildTest, SpillDirectoriesThatAreNotPrivateRefuseTheBuild) {
  namespace stdfs = std::filesystem;
  for (int i = 1; i <= 20; ++i) put(docs_, "k" + std::to_string(i), R"({"nick":"v"})");
  commit();
  const std::string sorts = temp() + "/z7-index-sort";
  const std::string elsewhere = dir_.sub("elsewhere");
  stdfs::create_directory(elsewhere);
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::string refused;  // the directory the message names
    std::string reason;
  };
  const stdfs::perms open_to_others = stdfs::perms::owner_all | stdfs::perms::group_read |
                                      stdfs::perms::group_exec | stdfs::perms::others_read |
                                      stdfs::perms::others_exec;
  std::vector<Case> cases = {
      {"link in place of the directory above the root",
       [&] { stdfs::create_directory_symlink(elsewhere, sorts); }, sorts,
       "a link or not a directory"},
      {"link in place of the root",
       [&] {
         stdfs::create_directory(sorts);
         stdfs::permissions(sorts, stdfs::perms::owner_all);
         stdfs::create_directory_symlink(elsewhere, spill_root());
       },
       spill_root(), "a link or not a directory"},
      {"file in place of the root",
       [&] {
         stdfs::create_directory(sorts);
         stdfs::permissions(sorts, stdfs::perms::owner_all);
         std::ofstream(spill_root()) << "x";
       },
       spill_root(), "a link or not a directory"},
      {"directory above the root open to others",
       [&] {
         stdfs::create_directory(sorts);
         stdfs::permissions(sorts, open_to_others);
       },
       sorts, "mode 0755 lets other users in"},
      {"root open to others",
       [&] {
         stdfs::create_directory(sorts);
         stdfs::permissions(sorts, stdfs::perms::owner_all);
         stdfs::create_directory(spill_root());
         stdfs::permissions(spill_root(), open_to_others);
       },
       spill_root(), "mode 0755 lets other users in"},
  };
  // Only the superuser can hand a directory to another user.
  if (::geteuid() == 0)
    cases.push_back({"root of another user",
                     [&] {
                       stdfs::create_directory(sorts);
                       stdfs::permissions(sorts, stdfs::perms::owner_all);
                       stdfs::create_directory(spill_root());
                       stdfs::permissions(spill_root(), stdfs::perms::owner_all);
                       ASSERT_EQ(::chown(spill_root().c_str(), 65534, 65534), 0);
                     },
                     spill_root(), "owned by user 65534"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexId id = create(scalar_request(docs_, "nick_i", "nick"));
    c.plant();
    auto built = build_index_step(db(), id, kRowsPerUnit);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error().display(),
              Error::invalid_input("index sort: spill directory " + c.refused +
                                   ": not a private directory: " + c.reason)
                  .display());
    EXPECT_FALSE(db().poisoned());
    EXPECT_EQ(descriptor(id).state, IndexState::Building);
    EXPECT_TRUE(stdfs::is_empty(elsewhere));

    stdfs::remove_all(sorts);
    EXPECT_EQ(build_ok(id), 1u);
    EXPECT_EQ(descriptor(id).state, IndexState::Ready);
    for (const std::string& made : {sorts, spill_root()})
      EXPECT_EQ(stdfs::status(made).permissions(), stdfs::perms::owner_all) << made;
    EXPECT_TRUE(spill_leftovers().empty());
    ASSERT_TRUE(begin_drop_index(db(), id));
    commit();
    while (true) {
      auto done = finish_drop_index(db(), id);
      ASSERT_TRUE(done) << done.error().display();
      commit();
      if (*done) break;
    }
    stdfs::remove_all(sorts);
  }
}

// Rows the build cannot index: a field retyped by an alter since the row was written, and an
// expression whose value outgrows the key limit.
TEST_F(IndexBuildTest, RowsTheBuildCannotIndexFailTheBuild) {
  put(docs_, "old", R"({"n":1})");
  commit();
  std::vector<LayoutField> fields = testing::indexable_fields();
  for (LayoutField& f : fields)
    if (f.name == "n") f.kind = Kind{Kind::Text};
  ASSERT_TRUE(db().alter_collection(docs_, fields, {}, {}));
  std::string dotted;
  for (int i = 0; i < 512; ++i) dotted += "\u0130";  // 2 UTF-8 bytes, lowercased to 3
  put(docs_, "new", "{\"n\":\"x\",\"email\":\"" + dotted + "\"}");
  commit();

  IndexId retyped = create(scalar_request(docs_, "n_text", "n"));
  auto built = build_index_step(db(), retyped, kRowsPerUnit);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(),
            Error::invalid_input("historical indexed scalar field changed kind").display());
  EXPECT_TRUE(spill_leftovers().empty());
  rollback();

  IndexRequest lower = scalar_request(docs_, "email_lower", "email");
  lower.expression = IndexExpression{IndexExpression::Kind::Lower, ""};
  lower.admission_bits = 0x400;
  IndexId expression = create(lower);
  built = build_index_step(db(), expression, kRowsPerUnit);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().display(),
            Error::invalid_input(
                "the expression index over `lower(email)` derives a value of 1536 UTF-8 bytes "
                "from this row, and a scalar Text index key holds at most 1024. There is no "
                "shorter key that is still the expression's value. Shorten the value or drop the "
                "expression index")
                .display());
}

// The bulk source: a batch limit below the first entry still takes it and keeps the next one
// pending; NULL keys of a unique index never conflict; two equal values end the input.
TEST(IndexBuildBulkSource, CutsAtTheLimitAndFindsDuplicates) {
  auto key_of = [](const JsonValue* value, uint64_t seq) {
    Buf scalar;
    EXPECT_TRUE(encode_scalar_key(ScalarKind::Text, value, scalar));
    return posting_key(IndexId{3}, kernel::Bytes(scalar.data(), scalar.size()), seq);
  };
  JsonValue a("a");
  JsonValue b("b");
  struct Case {
    uint64_t limit;
    std::vector<Key> keys;
    size_t yielded;
    bool duplicate;
    bool pending;
  } cases[] = {
      {1, {key_of(&a, 1), key_of(&b, 2)}, 1, false, true},
      {1 << 20, {key_of(nullptr, 1), key_of(nullptr, 2), key_of(&a, 3)}, 3, false, false},
      {1 << 20, {key_of(&a, 1), key_of(&a, 2), key_of(&b, 3)}, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yielded);
    IndexSorter sorter(std::nullopt, kIndexSortLimit);
    for (const Key& k : c.keys) ASSERT_TRUE(sorter.push(k, {}));
    auto merger = IndexSorter::finish(std::move(sorter));
    ASSERT_TRUE(merger);
    BulkEntrySource source(*merger, c.limit, true, Kind{Kind::Text},
                           index_tag_key(kScalarPostingTag, IndexId{3}).size());
    size_t yielded = 0;
    while (source.next()) ++yielded;
    EXPECT_EQ(yielded, c.yielded);
    EXPECT_EQ(source.duplicate(), c.duplicate);
    EXPECT_EQ(source.pending().has_value(), c.pending);
    EXPECT_FALSE(source.error());
  }
}

TEST(IndexBuildKeys, ScalarKeySuffixCutsTheValuePart) {
  Buf value;
  JsonValue text("abc");
  ASSERT_TRUE(encode_scalar_key(ScalarKind::Text, &text, value));
  Key key = posting_key(IndexId{7}, kernel::Bytes(value.data(), value.size()), 42);
  auto part =
      scalar_key_suffix(Kind{Kind::Text}, IndexId{7}, kernel::Bytes(key.data(), key.size()));
  ASSERT_TRUE(part);
  EXPECT_EQ(Buf(part->begin(), part->end()), value);
  auto other =
      scalar_key_suffix(Kind{Kind::Text}, IndexId{8}, kernel::Bytes(key.data(), key.size()));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().display(), Error::corrupt("sorted scalar key prefix").display());
}

}  // namespace index_build_test
}  // namespace zorvial::engine
