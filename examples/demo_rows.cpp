// Rows: typed row records encoded against a layout, stored in the main tree through the page
// WAL with their vector sidecars and the layout's three descriptor copies, then the database
// closed, reopened and the rows scanned back and decoded to JSON.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/json/json_text.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/index_value.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/kernel/src/btree/btree.h"
#include "demo.h"

using namespace zorvial::engine;
using zorvial::kernel::AppendHint;
using zorvial::kernel::BTree;
using zorvial::kernel::BTreeCursor;
using zorvial::kernel::Bytes;
using zorvial::kernel::ByteVec;
using zorvial::kernel::KResult;
using zorvial::kernel::load_be;
using zorvial::kernel::OwnedEntry;

namespace {

// The store's main tree as the row readers see it: point reads, and layouts from their
// descriptor copies.
class MainTree : public RowHandle {
 public:
  // Keeps a reference, so the database that owns the store must outlive this object. `demo_rows`
  // declares the tree after the database in both places, which destroys it first.
  explicit MainTree(PageWalStore& store) : store_(store) {}

  // The cache gets a lookup function instead of a tree, so each lookup it makes goes through
  // `tree()` and starts from the root that is current at that moment. The nested result keeps
  // engine errors apart from those of the kernel's tree.
  Result<LayoutRef> load_layout(uint32_t layout_id) override {
    return layouts_.load(layout_id, [this](Bytes key) -> Result<KResult<std::optional<ByteVec>>> {
      return tree().get(key);
    });
  }
  // A missing key is an empty optional, not an error; callers that dereference the result at once
  // rely on the key being there.
  Result<std::optional<std::vector<uint8_t>>> get(Bytes key) override {
    std::optional<ByteVec> v = ZV_TRY(tree().get(key));
    return v;
  }
  // A put can change the root, so the new one is handed back to the store; otherwise the next
  // `tree()` would start from the old root and could miss the entry. `begin_write` runs on every
  // put although `demo_rows` commits once after all of them, so it is called repeatedly within one
  // transaction.
  KResult<void> put(Bytes key, Bytes value) {
    ZV_TRY(store_.begin_write());
    BTree t = tree();
    ZV_TRY(t.put(key, value));
    store_.set_main_root(t.root);
    return {};
  }
  // Makes a new handle on each call from the store's current root. A handle kept across a later
  // `put` would still carry the root it was made with.
  BTree tree() {
    return BTree(store_.pool(), hint_, hits_, attempts_, nullptr, store_.main_root(), kMainTreeId);
  }

 private:
  PageWalStore& store_;
  LayoutCache layouts_;
  AppendHint hint_;
  uint64_t hits_ = 0;
  uint64_t attempts_ = 0;
};

// The documents differ in what they leave out or add: edsger has no score, home, tags or area,
// alan has a null `tags` and a whole number as score, and ada and grace carry members the layout
// does not declare (`note`, `rank`). Each `emb` has the three numbers that `Kind::vector(3)` asks
// for. The order matters, because alan is read back later as row 2.
const char* const kDocuments[] = {
    R"({"__z7_key":"ada","name":"Ada Lovelace","born":1815,"score":9.5,"active":true,
        "home":{"type":"Point","coordinates":[-0.1276,51.5072]},"emb":[0.1,0.2,0.3],
        "tags":["math","engines"],"note":"first program"})",
    R"({"__z7_key":"alan","name":"Alan Turing","born":1912,"score":10,"active":false,
        "home":{"type":"Point","coordinates":[-2.2426,53.4808]},"emb":[1,0,-1],"tags":null,
        "area":{"type":"Polygon","coordinates":[[[-2.3,53.4],[-2.2,53.4],[-2.2,53.5],[-2.3,53.4]]]}})",
    R"({"__z7_key":"grace","name":"Grace Hopper","born":1906,"score":9.75,"active":true,
        "home":{"type":"Point","coordinates":[-73.9857,40.7484]},"emb":[0.5,0.5,0.5],"rank":"rear admiral"})",
    R"({"__z7_key":"edsger","name":"Edsger Dijkstra","born":1930,"active":true,"emb":[0,0,1]})",
};

}  // namespace

int demo_rows(const std::string& dir) {
  // Deletes whatever the directory holds. The collection id, layout id and row sequences below are
  // fixed by hand, so rows left from an earlier run would mix with the new ones.
  std::filesystem::remove_all(dir);
  std::printf("rows: database directory %s\n", dir.c_str());
  const CollectionId collection{1};
  // Layout id 1 is repeated in the replica keys and in the later `load_layout(1)`; the three must
  // agree.
  Layout layout{1,
                {{"__z7_key", Kind{Kind::Text}},
                 {"name", Kind{Kind::Text}},
                 {"born", Kind{Kind::Int}},
                 {"score", Kind{Kind::Real}},
                 {"active", Kind{Kind::Bool}},
                 {"tags", Kind{Kind::Json}},
                 {"home", Kind{Kind::Point}},
                 {"area", Kind{Kind::Geo}},
                 {"emb", Kind::vector(3)}}};
  StoreConfig config;
  {
    Database db = check(open_database(dir, config), "open (create)");
    MainTree tree(db.store());
    std::vector<uint8_t> descriptor = *encode_layout_descriptor(layout.layout_id, layout.fields);
    // The same bytes go under three keys that differ only in the copy number. After the reopen a
    // new `MainTree` starts with an empty cache, so the layout has to come from these entries.
    for (uint8_t copy = 0; copy < 3; ++copy) {
      check(tree.put(layout_replica_key(1, copy), descriptor), "put layout copy");
    }
    uint64_t sequence = 0;
    size_t record_bytes = 0;
    for (const char* text : kDocuments) {
      JsonValue doc = check(parse_json_text(text), "parse");
      auto encoded = encode_record(layout, doc);
      if (!encoded) {
        std::fprintf(stderr, "encode refused: %s\n", encoded.error().message().c_str());
        return 1;
      }
      // Incremented before use, so the rows get sequences 1 to 4 in the order of `kDocuments`.
      EntityId entity{collection, ++sequence};
      check(tree.put(entity_key(entity), encoded->bytes), "put row");
      // Vector data lies outside the row record, under keys made of the entity and an ordinal. The
      // byte total below counts the records only.
      for (const VectorSidecarEntry& s : encoded->sidecars) {
        check(tree.put(vector_sidecar_key(entity, s.ordinal), s.bytes), "put sidecar");
      }
      record_bytes += encoded->bytes.size();
    }
    // One commit covers the layout copies, the rows and the sidecars.
    check(db.store().commit(), "commit");
    std::printf(
        "  stored %zu rows (%zu record bytes) against a layout of %zu typed fields, committed\n",
        std::size(kDocuments), record_bytes, layout.fields.size());
    // A document the layout refuses never reaches the store.
    auto refused =
        encode_record(layout, check(parse_json_text(R"({"__z7_key":"x","born":1.5})"), "parse"));
    std::printf("  a row with \"born\": 1.5 is refused: %s\n",
                refused.error().invalid_input().display().c_str());
  }

  // The first database and its tree were destroyed at the end of the block, so everything from
  // here on is read from what the directory holds.
  Database db = check(open_database(dir, config), "reopen");
  MainTree tree(db.store());
  // Row keys start with a tag byte and the collection id, so seeking to these bytes lands on the
  // first row of the collection.
  std::vector<uint8_t> prefix = {kRowKeyTag};
  push_ord_u64(prefix, collection.value);
  BTreeCursor cursor = check(tree.tree().seek(prefix), "seek");
  int rows = 0;
  while (true) {
    std::optional<OwnedEntry> entry = check(cursor.next_entry(), "scan");
    // Keys come in order, so the first one without the prefix ends the scan. The size test has to
    // come first: `std::equal` reads as many bytes as the prefix has and would run past a shorter
    // key.
    if (!entry || entry->key.size() < prefix.size() ||
        !std::equal(prefix.begin(), prefix.end(), entry->key.begin())) {
      break;
    }
    // The sequence number follows the prefix in the key, and with the collection id it gives back
    // the entity.
    size_t pos = prefix.size();
    EntityId entity{collection, check(decode_ord_u64(entry->key, pos), "row key")};
    std::vector<uint8_t> record = *check(tree.get(entry->key), "get row");
    // The tree is passed as a `RowHandle`, through which the decoder can load the layout and read
    // further entries while it works on this record.
    DecodedRow row = check(decode_record_json(tree, entity, record, nullptr, true), "decode");
    std::printf("  %-7s %s\n", row.external_key.c_str(), to_json_text(row.document).c_str());
    ++rows;
  }
  std::printf("  read back %d rows after reopening (the WAL replayed)\n", rows);

  LayoutRef loaded = check(tree.load_layout(1), "layout");
  // Sequence 2 is alan, the second document, so `born` prints as 1912.
  std::vector<uint8_t> first = *check(tree.get(entity_key(EntityId{collection, 2})), "get");
  FieldRead born = check(read_declared_field(*loaded, first, "born"), "read_declared_field");
  std::printf("  read_declared_field(\"born\") of row 2 reads only up to it: %s\n",
              to_json_text(born.value).c_str());
  // This descriptor exists only in memory: the posting is computed from the record, and no index
  // is stored.
  IndexDescriptor homes;
  homes.id = IndexId{1};
  homes.collection = collection;
  homes.family = IndexFamily::SpatialPoint;
  homes.kind = Kind{Kind::Point};
  homes.field = "home";
  auto posting = check(decode_record_point_index(tree, homes, 2, first), "point posting");
  // Reads four big-endian bytes that start six from the end of the key, which leaves two bytes
  // behind the cell number. In a 20-byte key that is offsets 14 to 17. The offset holds only while
  // the part after the cell takes two bytes.
  std::printf("  its point index posting: Hilbert cell %u\n",
              load_be<uint32_t>(posting->key.data() + posting->key.size() - 6));
  return rows == static_cast<int>(std::size(kDocuments)) ? 0 : 1;
}
