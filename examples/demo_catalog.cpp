// The catalog: two collections created (one in a schema of its own), the database closed and
// reopened, the collections listed and described from the catalog records; then, on copies of
// the directory, one copy of a catalog record damaged (the open reads a good copy) and all
// three copies of the header (the open is refused with the damage it found, and nothing is
// published).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/kernel/src/base/debug_fmt.h"
#include "demo.h"

using namespace zorvial::engine;
namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so the bytes compare exactly. A file that can't be opened gives an empty
// string, the same as an empty file.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes from name to id to layout. check ends the program when the lookup itself fails; an empty id
// means the lookup worked but found no such name, which needs its own message.
void describe(Database& db, const std::string& schema, const std::string& name) {
  auto id = check(resolve_collection(db, schema, name), "resolve");
  if (!id) {
    std::fprintf(stderr, "%s.%s is not in the catalog\n", schema.c_str(), name.c_str());
    std::exit(1);
  }
  CollectionLayout layout = check(collection_layout(db, *id), "describe");
  std::printf("  %s.%s: collection %u, layout %u, fields:", layout.schema.c_str(),
              layout.name.c_str(), layout.collection.value, layout.layout_id);
  for (const LayoutField& f : layout.fields)
    std::printf(" %s %s", f.name.c_str(), zorvial::kernel::debug_string(f.kind).c_str());
  // A rule may carry a generator, a NOT NULL mark or both, so each part is printed only when
  // present.
  for (const ColumnRule& r : layout.column_rules)
    std::printf(" [%s %s%s]", r.field.c_str(), r.generator ? r.generator->text().c_str() : "",
                r.not_null ? " NOT NULL" : "");
  std::printf("\n");
}

// Flips one payload byte in each of the given keys' records (the checksum no longer holds).
void damage(const std::string& dir, const std::vector<Key>& keys) {
  Database db = check(open_database(dir, StoreConfig{}), "open the copy");
  for (const Key& key : keys) {
    // Each key must already be in the store, because the value found is dereferenced without a
    // test. The record is a separate vector, so the change below reaches the store only through
    // main_put.
    std::vector<uint8_t> record =
        *check(db.store().main_get(zorvial::kernel::Bytes(key.data(), key.size())), "read");
    // XOR flips a single bit and keeps the record's length. A key listed twice would get its
    // original byte back. The record must hold at least 13 bytes.
    record[12] ^= 0x20;
    check(db.store().main_put(zorvial::kernel::Bytes(key.data(), key.size()),
                              zorvial::kernel::Bytes(record.data(), record.size())),
          "damage a copy");
  }
  check(db.store().commit(), "commit the damage");
}

}  // namespace

int demo_catalog(const std::string& dir) {
  std::printf("catalog: database directory %s\n", dir.c_str());
  {
    // The block destroys this Database before the next one opens the directory, so what is listed
    // below comes from a fresh open, not from this object.
    Database db = check(open_database(dir, StoreConfig{}), "open (create)");
    check(write_schema_record(db, "sales"), "create schema sales");
    check(db.create_collection(
              "public", "people",
              {{"name", Kind{Kind::Text}}, {"born", Kind{Kind::Int}}, {"home", Kind{Kind::Point}}},
              {}, {}),
          "create people");
    ColumnRule stamped{"placed", DefaultGenerator{DefaultGenerator::Kind::Now, {}, {}}, true};
    check(db.create_collection("sales", "orders",
                               {{"total", Kind{Kind::Real}},
                                {"placed", Kind{Kind::Int}},
                                {"embedding", Kind::vector(4)}},
                               {{"total", "numeric"}}, {stamped}),
          "create sales.orders");
    check(flush_allocators(db), "commit");
  }
  {
    Database db = check(open_database(dir, StoreConfig{}), "reopen");
    std::printf("  reopened; collections of the default schema:");
    for (const std::string& name : check(list_collections(db), "list"))
      std::printf(" %s", name.c_str());
    std::printf("\n  every collection:");
    for (const auto& [schema, name] : check(collection_names(db), "names"))
      std::printf(" %s.%s", schema.c_str(), name.c_str());
    std::printf("\n");
    describe(db, "public", "people");
    describe(db, "sales", "orders");
  }

  // The copies are siblings of dir, not inside it. Leftovers of an earlier run must go first,
  // since fs::copy with default options reports an error on a file that already exists; it also
  // copies only the files directly in dir, not those in subdirectories.
  std::string one = dir + "-one-copy", all = dir + "-all-copies";
  fs::remove_all(one);
  fs::remove_all(all);
  fs::copy(dir, one);
  fs::copy(dir, all);
  // Both records lose copy 0 only. CollectionId{1} stands for people, so this depends on people
  // being created before sales.orders.
  damage(one, {collection_header_key(0),
               collection_replica_key(kCatalogDescriptorTag, CollectionId{1}, 0)});
  {
    Database db = check(open_database(one, StoreConfig{}), "open with one damaged copy");
    std::printf(
        "  copy 0 of the collection header and of people's descriptor damaged: the open succeeds "
        "and reads good copies\n");
    describe(db, "public", "people");
  }
  damage(all, {collection_header_key(0), collection_header_key(1), collection_header_key(2)});
  // Read after damage, which opens and commits this copy itself, and before the refused opens, so
  // a later difference can only come from them.
  std::string hint = file_bytes(all + "/readers.lock");
  // Tested by hand instead of through check, because here an error is the expected result and
  // check would exit on it.
  auto refused = open_database(all, StoreConfig{});
  if (refused) {
    std::fprintf(stderr, "an open with every copy damaged succeeded\n");
    return 1;
  }
  auto reader = open_snapshot_reader(all, StoreConfig{}, 1);
  // Compared after both attempts, so it covers the plain open and the snapshot reader together.
  bool unpublished = file_bytes(all + "/readers.lock") == hint;
  std::printf(
      "  all three copies of the collection header damaged: the open is refused with %s; %s; a "
      "snapshot reader is refused too (%s)\n",
      refused.error().display().c_str(), unpublished ? "nothing was published" : "PUBLISHED",
      reader ? "ADMITTED" : reader.error().display().c_str());
  fs::remove_all(one);
  fs::remove_all(all);
  // Success needs both an unchanged readers.lock and a refused reader; the refused open was
  // already settled by the early return above, which leaves the copies for the next run to remove.
  return unpublished && !reader ? 0 : 1;
}
