/*
 * Registers indexes in the catalog and reads their descriptors back through the database handle.
 * create_expression_index checks the field and fills an IndexRequest; create_index then takes the
 * id, feature word and count from the header and leaves the per-index records to
 * write_index_records. The mapping keys written there are what collection_indexes scans later,
 * with one descriptor read for each id it finds. The handle's header is the shared state:
 * registration advances it in memory before writing it, and without its index fields a listing is
 * empty and packed text is not admitted.
 */
#include "core/engine/src/catalog/collections/index_registry.h"

#include <algorithm>
#include <limits>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"

namespace zorvial::engine {

using kernel::Bytes;

namespace {

// A tree id is stored as u16 in the descriptor's tree tail, so 65535 is the largest that survives
// the cast in create_index.
constexpr uint64_t kMaxTreeId = 0xFFFF;

// The limit counts bytes, not characters: 64 two-byte characters (128 bytes) fit, 65 do not.
bool fits_index_string(std::string_view text) {
  return !text.empty() && text.size() <= kMaxIndexString;
}

// The three companion records and the descriptor of a registration, after the header.
Result<void> write_index_records(Database& db, const IndexDescriptor& d) {
  // The store pointer is not kept across steps: require_writer runs again before each put, so
  // every put follows a fresh writer check.
  ZV_TRY(encode_index_descriptor(db, d));
  PageWalStore* store = ZV_TRY(require_writer(db));
  uint8_t owner[4];
  kernel::store_be<uint32_t>(owner, d.collection.value);
  // Keyed by index id alone, with the owning collection as a four-byte big-endian value:
  // collection 5 is stored as 00 00 00 05.
  Key registry = index_tag_key(kIndexRegistryTag, d.id);
  ZV_TRY(writer_put(*store, Bytes(registry), Bytes(owner, 4)));
  store = ZV_TRY(require_writer(db));
  // The key holds both ids, so the value stays empty; collection_indexes treats a non-empty value
  // as corruption.
  Key mapping = collection_index_key(d.collection, d.id);
  ZV_TRY(writer_put(*store, Bytes(mapping), Bytes()));
  store = ZV_TRY(require_writer(db));
  // The same key that create_index probes for a taken name, so this record is what makes a later
  // duplicate fail.
  Key name = index_name_key(d.collection, d.name);
  Key id = ord_u64(d.id.value);
  ZV_TRY(writer_put(*store, Bytes(name), Bytes(id)));
  return {};
}

// A text index reads a row's text from a declared text column or from an undeclared member
// holding a string; a column declared with another kind is never text, so an index over it
// could hold no posting that the row confirms.
Result<void> check_text_index_field(Database& db, const IndexRequest& request) {
  // Only a declared field can cause a refusal; a name absent from the layout falls through the
  // loop and is accepted.
  CollectionLayout layout = ZV_TRY(collection_layout(db, request.collection));
  for (const LayoutField& field : layout.fields)
    if (field.name == request.field && field.kind.code != Kind::Text)
      return refuse("text index requires a Text field or an undeclared member");
  return {};
}

}  // namespace

Result<IndexId> create_index(Database& db, const IndexRequest& request) {
  if (!fits_index_string(request.name) || !fits_index_string(request.field))
    return refuse("index name and field require 1..128 UTF-8 bytes");
  // The statement layer refuses a read-only handle before it calls; refusing it here as well
  // keeps a direct call from poisoning a snapshot's handle.
  ZV_TRY(check_writer_state(db));

  Key name_key = index_name_key(request.collection, request.name);
  // Two layers remain after ZV_TRY: a kernel error of the lookup, then an optional value whose
  // mere presence means the name is taken.
  auto taken = ZV_TRY(tx_get(db, Bytes(name_key)));
  if (!taken) return std::unexpected(Error::from_kernel(std::move(taken).error()));
  if (*taken) return std::unexpected(Error::already_exists());

  // Called for its errors only; the entry itself is not used.
  ZV_TRY(catalog_entry(db, request.collection));
  if (request.family == IndexFamily::Text) ZV_TRY(check_text_index_field(db, request));
  std::vector<IndexDescriptor> existing = ZV_TRY(collection_indexes(db, request.collection));
  // Keeps the reader working too: collection_indexes reports a 65th mapping record as corrupt.
  if (existing.size() >= kMaxCollectionIndexes) return refuse("at most 64 indexes per collection");

  IndexFields fields;  // a header in its first form starts from F = 1, A = 1, C = 0
  if (db.header() && db.header()->index) fields = *db.header()->index;
  // The allocator value becomes the index id and the next number its tree id: a first index gets
  // id 1 and tree 2, which keeps clear of the reserved tree ids 0 and 1.
  const uint64_t allocator = fields.index_allocator;
  uint64_t feature_word = fields.feature_word | request.admission_bits;
  std::optional<PerIndexTree> tree;
  if (request.per_index_tree) {
    // The last allocator value that can still have a tree is 65534, giving tree 65535. Indexes
    // without a tree are not bound by this limit.
    if (allocator >= kMaxTreeId) return refuse("per-index tree identities exhausted");
    tree = PerIndexTree{static_cast<uint16_t>(allocator + 1), 0};
    feature_word |= feature::kPerIndexTree;
  }
  // The header stores allocator + 1, which would wrap to 0 here and hand out used ids again.
  if (allocator == std::numeric_limits<uint64_t>::max())
    return refuse("index identities exhausted");
  if (fields.index_count == std::numeric_limits<uint32_t>::max())
    return refuse("index count exhausted");
  if (request.expression && !tree)
    return refuse("an expression index requires a per-index tree (descriptor version 3 or 4)");

  IndexDescriptor d;
  d.id = IndexId{allocator};
  d.collection = request.collection;
  d.family = request.family;
  // The version tells the decoder which tail follows: 1 has none, 2 a tree, 3 a tree and Lower, 4
  // a tree and a JSON member. A tree requested for a family other than scalar or spatial is
  // refused by check_index_descriptor below.
  if (request.expression)
    d.version = request.expression->kind == IndexExpression::Kind::Lower ? 3 : 4;
  else
    d.version = tree ? 2 : 1;
  d.state = IndexState::Building;
  d.build_cursor = 0;
  d.kind = request.kind;
  d.unique = request.unique;
  d.name = request.name;
  d.field = request.field;
  d.expression = request.expression;
  d.tree = tree;
  // The family rules are checked before the header is rewritten, so a refused descriptor
  // leaves nothing written and the handle usable.
  ZV_TRY(check_index_descriptor(d));

  // Read while a failure is still harmless; both values go back unchanged when the header is
  // rewritten with new index fields.
  auto [next_collection, next_layout] = ZV_TRY(read_collection_header(db));

  db.set_pending_writes(true);
  // The lambda gathers every early return of ZV_TRY in one place, so no failed write can leave
  // without poisoning the handle. That matters because set_header has already advanced the
  // in-memory allocator and count.
  auto writes = [&]() -> Result<void> {
    CollectionHeader header = db.header().value_or(CollectionHeader{});
    header.index = IndexFields{feature_word, allocator + 1, fields.index_count + 1};
    db.set_header(std::move(header));
    ZV_TRY(write_collection_header(db, next_collection, next_layout));
    return write_index_records(db, d);
  };
  if (auto written = writes(); !written) {
    db.set_poisoned();
    return std::unexpected(std::move(written).error());
  }
  return d.id;
}

Result<IndexId> create_expression_index(Database& db, CollectionId collection,
                                        std::string_view name, std::string_view field,
                                        const IndexExpression& expression) {
  ZV_TRY(check_writer_state(db));
  if (!fits_index_string(name) || !fits_index_string(field))
    return refuse("index name and field require 1..128 UTF-8 bytes");
  CollectionLayout layout = ZV_TRY(collection_layout(db, collection));
  auto declared = std::find_if(layout.fields.begin(), layout.fields.end(),
                               [&](const LayoutField& f) { return f.name == field; });
  if (declared == layout.fields.end()) return refuse("index field must be declared");
  uint64_t bits = feature::kExpressionIndex;
  if (expression.kind == IndexExpression::Kind::Lower) {
    if (declared->kind.code != Kind::Text)
      return refuse("lower(col) is an expression over a TEXT field");
  } else {
    if (declared->kind.code != Kind::Json)
      return refuse("col->>'member' is an expression over a JSONB field");
    if (!fits_index_string(expression.member))
      return refuse("a JSON member name requires 1..128 UTF-8 bytes");
    bits |= feature::kJsonMemberIndex;
  }
  IndexRequest request;
  request.collection = collection;
  request.name = std::string(name);
  request.field = std::string(field);
  // The indexed value is the text the expression yields, so the kind is Text even when the field
  // is Json.
  request.kind = Kind{Kind::Text};
  request.unique = false;
  request.family = IndexFamily::Scalar;
  request.admission_bits = bits;
  request.per_index_tree = true;
  request.expression = expression;
  return create_index(db, request);
}

Result<std::vector<IndexDescriptor>> collection_indexes(Database& db, CollectionId collection) {
  std::vector<IndexDescriptor> out;
  if (!db.header() || !db.header()->index) return out;
  if (db.poisoned()) return std::unexpected(Error::failed());
  if (db.store().poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  Key prefix = collection_key_prefix(kCollectionIndexTag, collection);
  TxCursor cursor = ZV_TRY(tx_cursor_seek(db, Bytes(prefix)));
  while (true) {
    std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor.next());
    // Keys of one collection are contiguous, so the first key outside the prefix ends the scan.
    if (!entry || !key_has_prefix(entry->key, prefix)) break;
    Bytes key(entry->key.data(), entry->key.size());
    size_t at = prefix.size();
    IndexId id{ZV_TRY(decode_ord_u64(key, at))};
    // The id must end the key exactly. The size test runs before the descriptor read, so 64
    // records pass and one more fails.
    if (at != key.size() || !entry->value.empty() || out.size() == kMaxCollectionIndexes)
      return std::unexpected(Error::corrupt("collection index registry"));
    IndexDescriptor d = ZV_TRY(read_index_descriptor(db, id));
    // The collection is stored in both the mapping key and the descriptor, and the two must agree.
    if (d.collection != collection)
      return std::unexpected(Error::corrupt("index collection mismatch"));
    out.push_back(std::move(d));
  }
  return out;
}

Result<std::vector<IndexDescriptor>> list_collection_indexes(Database& db,
                                                             CollectionId collection) {
  ZV_TRY(catalog_entry(db, collection));
  return collection_indexes(db, collection);
}

Result<IndexDescriptor> cached_index_descriptor(Database& db, IndexId index) {
  {
    // The block ends this shared borrow before borrow_mut below takes the cache for writing.
    auto cache = db.index_cache().borrow();
    for (const auto& [id, descriptor] : *cache)
      if (id == index) return descriptor;
  }
  IndexDescriptor descriptor = ZV_TRY(read_index_descriptor(db, index));
  auto cache = db.index_cache().borrow_mut();
  // Clearing comes before the insert, so a full cache of 64 holds just the new descriptor
  // afterwards.
  if (cache->size() >= kIndexDescriptorCacheEntries) cache->clear();
  cache->emplace_back(index, descriptor);
  return descriptor;
}

Result<void> admit_packed_text_feature(Database& db) {
  if (!db.header() || !db.header()->index)
    return std::unexpected(Error::corrupt("missing index header"));
  return admit_feature(db, feature::kPackedText);
}

}  // namespace zorvial::engine
