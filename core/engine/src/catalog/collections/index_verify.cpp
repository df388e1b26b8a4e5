// The index catalog check, in five phases that stop at the first inconsistency:
//   1. every registry entry (04 ord(index)) names an index below the allocator whose agreed
//      descriptor its header admits, whose mapping and name records exist, and whose field
//      the owning collection's current layout declares with the indexed kind; the number of
//      entries is the header's index count;
//   2. every descriptor replica (03 copy ord(index)) has a registry entry;
//   3. every collection mapping (05 ord(collection) ord(index)) has a registry entry of that
//      collection, no collection has more than 64, and there are as many as entries;
//   4. every index name (11 ord(collection) name) leads to a registered descriptor of that
//      collection and name, and there are as many as entries;
//   5. no record of an index family exists whose feature bit is clear.
// So the registry is the single source of truth: phase 1 proves each registered index whole,
// phases 2 to 4 that nothing refers to an unregistered one, and the count equalities that no
// index has a second mapping or name.
//
// The cost grows with the catalog, never with rows or index entries: per registered index a
// fixed number of point lookups, one walk over each of the three catalog ranges, and one
// entry of each family byte. One cursor at a time; the store's poisoned mark is tested before
// every B-tree operation.
#include "core/engine/src/catalog/collections/index_verify.h"

#include <string_view>

#include "core/engine/src/catalog/collections/catalog_descriptor.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/schema/layout.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::ByteVec;

namespace {

constexpr size_t kMaxCollectionIndexes = 64;

Result<void> check_store(PageWalStore& store) {
  if (store.poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
  return {};
}

// The entries of one family byte in key order, from its first key: the walk ends at the end
// of the tree or at the first key that is empty or has another first byte.
class FamilyWalk {
 public:
  static Result<FamilyWalk> open(PageWalStore& store, uint8_t tag) {
    ZV_TRY(check_store(store));
    const uint8_t start[] = {tag};
    kernel::BTreeCursor cursor = ZV_TRY(store.main_tree().seek(Bytes(start, 1)));
    return FamilyWalk(store, tag, std::move(cursor));
  }

  Result<std::optional<kernel::OwnedEntry>> next() {
    ZV_TRY(check_store(*store_));
    std::optional<kernel::OwnedEntry> entry = ZV_TRY(cursor_.next_entry());
    if (!entry || entry->key.empty() || entry->key[0] != tag_)
      return std::optional<kernel::OwnedEntry>();
    return entry;
  }

 private:
  FamilyWalk(PageWalStore& store, uint8_t tag, kernel::BTreeCursor cursor)
      : store_(&store), tag_(tag), cursor_(std::move(cursor)) {}
  PageWalStore* store_;
  uint8_t tag_;
  kernel::BTreeCursor cursor_;
};

Result<std::optional<ByteVec>> lookup(PageWalStore& store, const Key& key) {
  ZV_TRY(check_store(store));
  return ZV_TRY(store.main_get(Bytes(key)));
}

Result<CollectionId> decode_collection(Bytes key, size_t& at) {
  uint64_t raw = ZV_TRY(decode_ord_u64(key, at));
  return collection_id_from(raw);
}

Result<std::optional<ByteVec>> registry_value(PageWalStore& store, IndexId index) {
  return lookup(store, index_tag_key(kIndexRegistryTag, index));
}

bool holds_collection(const ByteVec& value, CollectionId collection) {
  return value.size() == 4 && kernel::load_be<uint32_t>(value.data()) == collection.value;
}

// The agreed layout of a collection: every decoder failure makes a copy damaged (the recorded
// id is checked by the caller); good copies agree on their ids and fields (Layout's equality;
// the decoder leaves the dimension 0 for every kind but vectors).
Result<Layout> read_layout(PageWalStore& store, uint32_t layout_id) {
  auto decode = [](Bytes value) -> Result<Layout> {
    return corrupt_on_error(LayoutDescriptor::decode(value));
  };
  return read_replicated<Layout>(
      store_lookup(store),
      [layout_id](uint8_t copy) { return layout_replica_key(layout_id, copy); }, decode);
}

// The descriptor admission rules of phase 1, in their order.
Result<void> check_admission(const IndexDescriptor& d, uint64_t features) {
  struct FamilyBit {
    IndexFamily family;
    uint64_t bit;
    const char* reason;
  };
  static constexpr FamilyBit kFamilyBits[] = {
      {IndexFamily::ExactVector, feature::kExactVector,
       "exact vector descriptor without feature admission"},
      {IndexFamily::SpatialPoint, feature::kSpatialPoint,
       "spatial point descriptor without feature admission"},
      {IndexFamily::Text, feature::kText, "text descriptor without feature admission"},
      {IndexFamily::QuantizedVector, feature::kQuantizedVector,
       "quantized vector descriptor without feature admission"},
      {IndexFamily::SpatialGeometry, feature::kSpatialGeometry,
       "spatial geometry descriptor without feature admission"},
      {IndexFamily::VamanaGraph, feature::kVamanaGraph,
       "vamana graph descriptor without feature admission"},
  };
  for (const FamilyBit& rule : kFamilyBits)
    if (d.family == rule.family && (features & rule.bit) == 0) return corrupt(rule.reason);
  if (d.expression && (features & feature::kExpressionIndex) == 0)
    return corrupt("expression index descriptor without feature admission");
  if (d.expression && d.expression->kind == IndexExpression::Kind::JsonMember &&
      (features & feature::kJsonMemberIndex) == 0)
    return corrupt("JSON path expression index descriptor without feature admission");
  if (d.tree && (features & feature::kPerIndexTree) == 0)
    return corrupt("per-index tree descriptor without feature admission");
  return {};
}

// The kind the layout must declare for the indexed field: the indexed value's own kind, or
// the field an expression reads (text for lower(), json for a member).
Kind::Code expected_field_kind(const IndexDescriptor& d) {
  if (!d.expression) return d.kind.code;
  return d.expression->kind == IndexExpression::Kind::Lower ? Kind::Text : Kind::Json;
}

class IndexCatalogCheck {
 public:
  IndexCatalogCheck(PageWalStore& store, const std::optional<IndexFields>& index)
      : store_(store), index_(index) {}

  Result<void> run() {
    ZV_TRY(check_registry());
    ZV_TRY(check_descriptor_replicas());
    ZV_TRY(check_mappings());
    ZV_TRY(check_names());
    return check_family_records();
  }

 private:
  Result<void> check_registry() {
    FamilyWalk walk = ZV_TRY(FamilyWalk::open(store_, kIndexRegistryTag));
    if (!index_) {
      if (ZV_TRY(walk.next())) return corrupt("index registry without feature envelope");
      return {};
    }
    while (auto entry = ZV_TRY(walk.next())) {
      Bytes key = Bytes(entry->key);
      size_t at = 1;
      IndexId id{ZV_TRY(decode_ord_u64(key, at))};
      if (at != key.size() || id.value == 0 || id.value >= index_->index_allocator ||
          entry->value.size() != 4)
        return corrupt("index registry entry");
      ZV_TRY(check_registered(id, entry->value));
      if (++registered_ == 0) return corrupt("index count overflow");
    }
    if (registered_ != index_->index_count) return corrupt("index registry count");
    return {};
  }

  // Everything one registered index needs: its descriptor admitted by the header, its
  // registry value, mapping and name agreeing with it, and its field in the current layout.
  Result<void> check_registered(IndexId id, const ByteVec& registry) {
    IndexDescriptor d = ZV_TRY(read_index_descriptor_replicas(store_lookup(store_), id));
    ZV_TRY(check_admission(d, index_->feature_word));
    if (!holds_collection(registry, d.collection)) return corrupt("index registry collection");

    std::optional<ByteVec> mapping = ZV_TRY(lookup(store_, collection_index_key(d.collection, id)));
    if (!mapping || !mapping->empty()) return corrupt("index catalog mapping");
    std::optional<ByteVec> name = ZV_TRY(lookup(store_, index_name_key(d.collection, d.name)));
    if (!name || *name != ord_u64(id.value)) return corrupt("index catalog mapping");

    CollectionId collection = d.collection;
    CatalogDescriptor owner = ZV_TRY(read_replicated<CatalogDescriptor>(
        store_lookup(store_),
        [collection](uint8_t copy) {
          return collection_replica_key(kCatalogDescriptorTag, collection, copy);
        },
        decode_catalog_descriptor));
    if (owner.collection != d.collection) return corrupt("indexed collection identity");

    Layout layout = ZV_TRY(read_layout(store_, owner.layout_id));
    Kind::Code expected = expected_field_kind(d);
    bool declared = false;
    for (const LayoutField& field : layout.fields) {
      if (field.name != d.field || field.kind.code != expected) continue;
      if (expected == Kind::Vector && field.kind.dimension != d.kind.dimension) continue;
      declared = true;
    }
    if (layout.layout_id != owner.layout_id || !declared)
      return corrupt("index field/layout mismatch");
    return {};
  }

  Result<void> check_descriptor_replicas() {
    FamilyWalk walk = ZV_TRY(FamilyWalk::open(store_, kIndexDescriptorTag));
    while (auto entry = ZV_TRY(walk.next())) {
      Bytes key = Bytes(entry->key);
      if (key.size() < 3 || key[1] > 2) return corrupt("index replica key");
      size_t at = 2;
      IndexId id{ZV_TRY(decode_ord_u64(key, at))};
      if (id.value == 0 || at != key.size()) return corrupt("index replica identity");
      // Damage is the agreement read's matter; a record of an unknown version refuses here.
      auto decoded = decode_index_descriptor(Bytes(entry->value));
      if (!decoded && decoded.error().kind() == Error::Kind::Unsupported)
        return std::unexpected(std::move(decoded).error());
      if (!ZV_TRY(registry_value(store_, id))) return corrupt("orphan index descriptor");
    }
    return {};
  }

  Result<void> check_mappings() {
    FamilyWalk walk = ZV_TRY(FamilyWalk::open(store_, kCollectionIndexTag));
    uint32_t mappings = 0;
    std::optional<CollectionId> run_collection;
    size_t run_length = 0;
    while (auto entry = ZV_TRY(walk.next())) {
      Bytes key = Bytes(entry->key);
      size_t at = 1;
      CollectionId collection = ZV_TRY(decode_collection(key, at));
      IndexId id{ZV_TRY(decode_ord_u64(key, at))};
      if (at != key.size() || !entry->value.empty())
        return corrupt("orphan collection index mapping");
      std::optional<ByteVec> registry = ZV_TRY(registry_value(store_, id));
      if (!registry || !holds_collection(*registry, collection))
        return corrupt("orphan collection index mapping");
      if (run_collection == collection) {
        if (run_length == kMaxCollectionIndexes)
          return corrupt("collection index count exceeds 64");
        ++run_length;
      } else {
        run_collection = collection;
        run_length = 1;
      }
      if (mappings == UINT32_MAX) return corrupt("index mapping count overflow");
      ++mappings;
    }
    if (mappings != registered_) return corrupt("collection index mapping count");
    return {};
  }

  Result<void> check_names() {
    FamilyWalk walk = ZV_TRY(FamilyWalk::open(store_, kIndexNameTag));
    uint32_t names = 0;
    while (auto entry = ZV_TRY(walk.next())) {
      Bytes key = Bytes(entry->key);
      size_t at = 1;
      CollectionId collection = ZV_TRY(decode_collection(key, at));
      std::string_view name(reinterpret_cast<const char*>(key.data() + at), key.size() - at);
      if (auto bad = check_utf8(name)) return std::unexpected(Error::corrupt(bad->message()));
      Bytes value = Bytes(entry->value);
      size_t value_at = 0;
      IndexId id{ZV_TRY(decode_ord_u64(value, value_at))};
      if (value_at != value.size()) return corrupt("orphan index name");
      if (!ZV_TRY(registry_value(store_, id))) return corrupt("orphan index name");
      IndexDescriptor d = ZV_TRY(read_index_descriptor_replicas(store_lookup(store_), id));
      if (d.collection != collection || d.name != name)
        return corrupt("index name mapping mismatch");
      if (++names == 0) return corrupt("index name count overflow");
    }
    if (names != registered_) return corrupt("index name count");
    return {};
  }

  Result<void> check_family_records() {
    struct FamilyRecords {
      uint8_t tag;
      uint64_t bit;
      const char* reason;
    };
    static constexpr FamilyRecords kRecords[] = {
        {kExactLocatorTag, feature::kExactVector, "exact vector entries without feature admission"},
        {kPointEntryTag, feature::kSpatialPoint, "spatial point entries without feature admission"},
        {kTextPostingTag, feature::kText, "text entries without feature admission"},
        {kTextDocLengthTag, feature::kText, "text entries without feature admission"},
        {kTextTermStatsTag, feature::kText, "text entries without feature admission"},
        {kTextCorpusStatsTag, feature::kText, "text entries without feature admission"},
        {kTextSegmentTag, feature::kPackedText, "text segments without feature admission"},
        {kTextNormBlockTag, feature::kPackedText, "text segments without feature admission"},
        {kQuantizedEntryTag, feature::kQuantizedVector,
         "quantized vector entries without feature admission"},
        // 7C: the geometry cell postings (kGeometryPostingTag, keys/geometry_index.h).
        {0x7C, feature::kSpatialGeometry, "spatial geometry entries without feature admission"},
    };
    uint64_t features = index_ ? index_->feature_word : 0;
    for (const FamilyRecords& rule : kRecords) {
      if ((features & rule.bit) != 0) continue;
      FamilyWalk walk = ZV_TRY(FamilyWalk::open(store_, rule.tag));
      if (ZV_TRY(walk.next())) return corrupt(rule.reason);
    }
    return {};
  }

  PageWalStore& store_;
  const std::optional<IndexFields>& index_;
  uint32_t registered_ = 0;
};

}  // namespace

Result<void> verify_index_catalog(PageWalStore& store, const std::optional<IndexFields>& index) {
  return IndexCatalogCheck(store, index).run();
}

std::string expression_text(const IndexExpression& expression, std::string_view field) {
  if (expression.kind == IndexExpression::Kind::Lower) return "lower(" + std::string(field) + ")";
  return "(" + std::string(field) + "->>'" + expression.member + "')";
}

}  // namespace zorvial::engine
