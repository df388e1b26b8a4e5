/*
 * Checks how opening a store works together with the catalog hooks it is given. RecordingCatalog
 * logs the opening steps and forwards them to a real DatabaseAssembly, so the opens do their
 * normal work while the log shows the order. The tests compare that order for a new database, a
 * reopened one and a snapshot reader, then look at the database objects the opens yield. The last
 * test makes a hook fail and checks the error, the steps reached and a later normal open.
 */
#include "core/engine/src/catalog/collections/open.h"

#include <string>
#include <vector>

#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {
namespace open_test {

// Catalog hooks that log every call the store makes and pass it on to a DatabaseAssembly;
// the call named `fail` answers an error instead.
class RecordingCatalog final : public CatalogHooks {
 public:
  // The log is held by reference and must outlive the catalog. A test can thus read it even after
  // a reader has taken ownership of the catalog.
  RecordingCatalog(std::vector<std::string>& log, std::string fail = "")
      : log_(log), fail_(std::move(fail)) {}

  KResult<std::optional<ResourcePolicy>> verify_typed_catalog(
      PageWalStore& store, std::optional<Error>& detail) override {
    log_.push_back("verify_typed_catalog");
    // The call is already logged, so a refused step still shows up. Two errors are produced: the
    // open is expected to report the text put in detail, not that of the returned KernelError.
    if (fail_ == "verify_typed_catalog") {
      detail = Error::corrupt("catalog refused by the test");
      return std::unexpected(
          KernelError::corrupt(0, "typed-collection catalog refused before open"));
    }
    return inner_.verify_typed_catalog(store, detail);
  }
  Result<std::optional<ResourcePolicy>> load_collection_header(PageWalStore& store) override {
    log_.push_back("load_collection_header");
    return inner_.load_collection_header(store);
  }
  void assemble(std::unique_ptr<PageWalStore> store, bool read_only) override {
    log_.push_back(read_only ? "assemble read-only" : "assemble");
    // The store moves on into inner_, so store() asks inner_ for it and no pointer is kept here.
    inner_.assemble(std::move(store), read_only);
  }
  PageWalStore& store() override { return inner_.store(); }
  Result<void> load_catalog() override {
    log_.push_back("load_catalog");
    if (fail_ == "load_catalog")
      return std::unexpected(Error::corrupt("catalog load refused by the test"));
    return inner_.load_catalog();
  }
  Result<void> write_collection_header(uint32_t next_collection_id,
                                       uint32_t next_layout_id) override {
    log_.push_back("write_collection_header " + std::to_string(next_collection_id) + " " +
                   std::to_string(next_layout_id));
    return inner_.write_collection_header(next_collection_id, next_layout_id);
  }
  Result<void> flush_allocators() override {
    log_.push_back("flush_allocators");
    return inner_.flush_allocators();
  }

 private:
  std::vector<std::string>& log_;
  // Compared only in verify_typed_catalog and load_catalog; naming another hook makes nothing
  // fail.
  std::string fail_;
  DatabaseAssembly inner_;
};

using Calls = std::vector<std::string>;

TEST(DatabaseOpenTest, StoreCallsTheCatalogAtItsStepsInOrder) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  Calls created, reopened, admitted;
  {
    // The catalog, with the inner_ that received the store, ends with this block, before the next
    // one opens the same directory.
    RecordingCatalog catalog(created);
    ASSERT_TRUE(PageWalStore::open(dir, config_with(SyncMode::Normal), catalog));
  }
  {
    RecordingCatalog catalog(reopened);
    ASSERT_TRUE(PageWalStore::open(dir, config_with(SyncMode::Normal), catalog));
    // The reader is opened while the writer's catalog is still alive, and owns a catalog of its
    // own that logs to a separate list.
    auto reader =
        SnapshotReader::open(dir, StoreConfig{}, 1, std::make_unique<RecordingCatalog>(admitted));
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_TRUE((*reader)->catalog().store().reader_slot());
  }
  // A new database has nothing to verify or load; it writes a header with both next ids at 1.
  // Reopening verifies before it assembles, and the reader does the same but skips
  // load_collection_header.
  EXPECT_EQ(created, (Calls{"assemble", "write_collection_header 1 1", "flush_allocators"}));
  EXPECT_EQ(reopened,
            (Calls{"verify_typed_catalog", "load_collection_header", "assemble", "load_catalog"}));
  EXPECT_EQ(admitted, (Calls{"verify_typed_catalog", "assemble read-only", "load_catalog"}));
}

TEST(DatabaseOpenTest, AssemblyHandsOverTheDatabaseItBuilt) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  { Database db = open_ok(dir); }
  Database writer = open_ok(dir);
  EXPECT_FALSE(writer.read_only());
  ASSERT_TRUE(writer.header());
  EXPECT_EQ(writer.header()->next_layout_id, 1u);
  auto reader = open_snapshot_reader(dir, StoreConfig{}, 1);
  ASSERT_TRUE(reader) << reader.error().display();
  Database& snapshot = snapshot_database(**reader);
  EXPECT_TRUE(snapshot.read_only());
  EXPECT_EQ(snapshot.header(), writer.header());
  // Addresses are compared, so both paths must lead to the same store object, not to an equal one.
  EXPECT_EQ(&snapshot.store(), &(*reader)->catalog().store());
}

// A catalog that refuses the open fails it with its own error; once the hooks are dropped the
// directory is free again and the database intact.
TEST(DatabaseOpenTest, RefusedCatalogFailsTheOpenAndReleasesTheDirectory) {
  TempDir tmp;
  std::string dir = tmp.sub("db");
  { Database db = open_ok(dir); }
  struct Case {
    const char* fail;
    const char* message;
    Calls calls;
  } cases[] = {
      {"verify_typed_catalog", "catalog refused by the test", {"verify_typed_catalog"}},
      {"load_catalog",
       "catalog load refused by the test",
       {"verify_typed_catalog", "load_collection_header", "assemble", "load_catalog"}},
  };
  for (const Case& c : cases) {
    Calls calls;
    // A load_catalog failure comes after assemble, when the catalog already has the store.
    // Declaring the catalog inside the loop drops it before the next open of the directory.
    RecordingCatalog catalog(calls, c.fail);
    auto r = PageWalStore::open(dir, config_with(SyncMode::Normal), catalog);
    ASSERT_FALSE(r) << c.fail;
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(calls, c.calls);
  }
  auto reopened = open_database(dir, config_with(SyncMode::Normal));
  ASSERT_TRUE(reopened) << reopened.error().display();
  // Still 1, so the refused opens did not use up an id.
  EXPECT_EQ(reopened->header()->next_collection_id, 1u);
}

}  // namespace open_test
}  // namespace zorvial::engine::testing
