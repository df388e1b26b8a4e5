/*
 * Checks the graph's catalog records against the declared features and against each other, without
 * writing. Presence probes come first and settle a store without the graph feature. With it, the
 * agreed header is read, then descriptor copies are scanned and matched to their lookups, then
 * lookups are matched to agreed descriptors and counted against the header. Scans catch malformed
 * keys and unknown versions, while damaged copies are left to the replica reads. The first failure
 * ends the check.
 */
#include "core/engine/src/catalog/graph/graph_verify.h"

#include <optional>
#include <string_view>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/catalog/graph/graph_records.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/btree/btree.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::OwnedEntry;

namespace {

// Three copies of at most 4096 names of each of the two kinds.
constexpr uint32_t kDescriptorBudget = 3 * 4096 * 2;

// The entries of one tag, in key order.
class TagScan {
 public:
  // Seeks to the one-byte key [tag], which sorts before every longer key starting with that byte,
  // so the scan misses no entry of the tag.
  static Result<TagScan> open(PageWalStore& store, uint8_t tag) {
    if (store.poisoned()) return std::unexpected(Error(KernelError::store_poisoned()));
    const uint8_t start[] = {tag};
    kernel::BTreeCursor cursor = ZV_TRY(store.main_tree().seek(Bytes(start, 1)));
    return TagScan(std::move(cursor), tag);
  }

  // The next entry of the tag, or none once the keys leave it.
  Result<std::optional<OwnedEntry>> next() {
    auto entry = ZV_TRY(cursor_.next_entry());
    // The entry that ends the scan has already been taken from the cursor, so another call would
    // read on beyond the tag. Callers stop at the first none.
    if (!entry || entry->key.empty() || entry->key[0] != tag_) return std::optional<OwnedEntry>();
    return entry;
  }

 private:
  TagScan(kernel::BTreeCursor cursor, uint8_t tag) : cursor_(std::move(cursor)), tag_(tag) {}
  kernel::BTreeCursor cursor_;
  uint8_t tag_;
};

// Reads at most one entry, so the cost does not grow with the number of records under the tag.
Result<bool> tag_present(PageWalStore& store, uint8_t tag) {
  TagScan scan = ZV_TRY(TagScan::open(store, tag));
  auto first = ZV_TRY(scan.next());
  return first.has_value();
}

// A failed decoding that refuses the store: a record of an unknown version. Any other failure
// of a scanned copy is the replica read's to weigh.
template <class T>
Result<void> refuse_unknown_version(const Result<T>& decoded) {
  if (!decoded && decoded.error().kind() == Error::Kind::Unsupported)
    return std::unexpected(decoded.error());
  return {};
}

// Scan of a replica family keyed (tag, copy): keys of exactly two bytes naming copies 0..2,
// and no value of an unknown version.
template <class Decode>
Result<void> scan_replica_keys(PageWalStore& store, uint8_t tag, const char* bad_key,
                               Decode&& decode) {
  TagScan scan = ZV_TRY(TagScan::open(store, tag));
  while (auto entry = ZV_TRY(scan.next())) {
    // The size is tested first, so key[1] is in range. A copy number of 3 or a third key byte is
    // refused even when the proper copies are fine.
    if (entry->key.size() != 2 || entry->key[1] > 2) return corrupt(bad_key);
    ZV_TRY(refuse_unknown_version(decode(Bytes(entry->value))));
  }
  return {};
}

// Scans the allocator's keys and versions, then requires its copies to agree. The agreed id is
// discarded, as nothing else here depends on it.
Result<void> verify_edge_identity(PageWalStore& store, bool graph_feature) {
  if (!graph_feature) return corrupt("edge identity feature declared without the graph feature");
  ZV_TRY(scan_replica_keys(store, kEdgeIdAllocatorTag, "graph edge-id allocator replica key",
                           decode_edge_id_allocator));
  ZV_TRY(read_replicated<uint64_t>(store_lookup(store), edge_id_allocator_key,
                                   decode_edge_id_allocator));
  return {};
}

// One entry of the descriptor scan: (4).
Result<void> verify_descriptor(PageWalStore& store, const OwnedEntry& entry) {
  const std::vector<uint8_t>& key = entry.key;
  // The key is tag, kind, copy, then the encoded id from offset 3. The minimum of four bytes makes
  // the indexed reads valid and leaves at least one byte for the id.
  if (key.size() < 4 || key[1] > 1 || key[2] > 2) return corrupt("graph descriptor key");
  uint8_t kind = key[1];
  size_t at = 3;
  uint64_t id = ZV_TRY(decode_ord_u64(Bytes(key), at));
  // decode_ord_u64 advances `at` past the id, so any difference from the key size means trailing
  // bytes.
  if (id == 0 || at != key.size()) return corrupt("graph descriptor key identity");
  Result<GraphName> name = decode_graph_name(Bytes(entry.value));
  ZV_TRY(refuse_unknown_version(name));
  if (!name) return {};  // a damaged copy: the replica reads decide whether enough remain
  // Catches an intact descriptor stored under another name's key.
  if (name->kind != kind || name->id != id) return corrupt("graph descriptor key/value identity");
  auto lookup = ZV_TRY(store.main_get(Bytes(graph_name_lookup_key(kind, name->name))));
  // Compares encoded bytes, so the lookup must hold exactly this id: a descriptor for id 7 whose
  // name looks up to 8 is an orphan.
  if (!lookup || *lookup != ord_u64(id)) return corrupt("orphan graph name descriptor");
  return {};
}

// One entry of the lookup scan: (5), counting the names of each kind.
Result<void> verify_lookup(PageWalStore& store, const OwnedEntry& entry, const GraphHeader& header,
                           uint32_t (&counts)[2]) {
  const std::vector<uint8_t>& key = entry.key;
  // Tag, kind and a name of 1..128 bytes make a key of 3..130 bytes.
  if (key.size() < 3 || key.size() > 2 + kGraphNameMax || key[1] > 1)
    return corrupt("graph name lookup key");
  uint8_t kind = key[1];
  std::string_view name(reinterpret_cast<const char*>(key.data() + 2), key.size() - 2);
  if (auto bad = check_utf8(name)) return std::unexpected(Error::corrupt(bad->message()));
  size_t at = 0;
  uint64_t id = ZV_TRY(decode_ord_u64(Bytes(entry.value), at));
  uint64_t allocator =
      kind == kEdgeTypeName ? header.edge_type_allocator : header.context_allocator;
  // Ids are handed out below the allocator: with 3 names it is 4, and a lookup may hold 1, 2 or 3.
  if (id == 0 || at != entry.value.size() || id >= allocator)
    return corrupt("graph name lookup identity");
  GraphName agreed = ZV_TRY(read_graph_name_replicas(store, kind, id));
  // Lookup keys differ by name, so two lookups of one kind holding the same id cannot both match
  // its single agreed name.
  if (agreed.name != name) return corrupt("graph name lookup mismatch");
  // Tested before the increment: at 4095 one more name is accepted, at 4096 the next is refused.
  if (counts[kind] > kGraphNamesPerKind - 1)
    return corrupt("graph name count exceeds product limit");
  ++counts[kind];
  return {};
}

}  // namespace

// The decoder rejects a copy whose kind or id differs from the request, which is why comparing
// names alone is enough to call two copies equal.
Result<GraphName> read_graph_name_replicas(PageWalStore& store, uint8_t kind, uint64_t id) {
  auto decode = [kind, id](Bytes record) -> Result<GraphName> {
    GraphName name = ZV_TRY(decode_graph_name(record));
    if (name.kind != kind || name.id != id)
      return std::unexpected(Error::corrupt("graph descriptor key/value identity"));
    return name;
  };
  return read_replicated<GraphName>(
      store_lookup(store), [&](uint8_t copy) { return graph_name_descriptor_key(kind, copy, id); },
      decode, [](const GraphName& a, const GraphName& b) { return a.name == b.name; });
}

Result<void> verify_graph_catalog(PageWalStore& store, bool graph_feature, bool endpoint_feature,
                                  bool edge_identity_feature) {
  // (1): records that no declared feature admits.
  if (!endpoint_feature && ZV_TRY(tag_present(store, kEndpointSetTag)))
    return corrupt("graph endpoint sets exist without the endpoint feature");
  // Runs before the graph feature branch, so edge identities declared without the graph feature
  // get their own error.
  if (edge_identity_feature) {
    ZV_TRY(verify_edge_identity(store, graph_feature));
  } else if (ZV_TRY(tag_present(store, kEdgeIdAllocatorTag))) {
    return corrupt("graph edge-id allocator exists without the edge identity feature");
  }
  if (!graph_feature) {
    // (2)
    for (uint8_t tag : {kGraphHeaderTag, kGraphNameDescriptorTag, kGraphNameLookupTag,
                        kPrimaryEdgeTag, kReverseEdgeTag}) {
      if (ZV_TRY(tag_present(store, tag)))
        return corrupt("graph metadata exists without graph feature");
    }
    return {};
  }

  // (3): the header.
  GraphHeader header = ZV_TRY(
      read_replicated<GraphHeader>(store_lookup(store), graph_header_key, decode_graph_header));
  // Covers what the agreed read does not show: stray keys under the header tag and a single copy
  // of an unknown version.
  ZV_TRY(
      scan_replica_keys(store, kGraphHeaderTag, "graph header replica key", decode_graph_header));

  // (4): every descriptor copy, within the bound of a full dictionary.
  {
    TagScan scan = ZV_TRY(TagScan::open(store, kGraphNameDescriptorTag));
    uint32_t seen = 0;
    while (auto entry = ZV_TRY(scan.next())) {
      // The budget is 3 * 4096 * 2 = 24576 entries; the next one is refused before its point
      // reads, which bounds the work on an overfull store.
      if (++seen > kDescriptorBudget) return corrupt("graph descriptor bound exceeded");
      ZV_TRY(verify_descriptor(store, *entry));
    }
  }

  // (5): every lookup, then the counts.
  uint32_t counts[2] = {0, 0};
  {
    // Needs the header read above, whose allocators bound the ids, and fills `counts` for the
    // comparison that follows.
    TagScan scan = ZV_TRY(TagScan::open(store, kGraphNameLookupTag));
    while (auto entry = ZV_TRY(scan.next())) ZV_TRY(verify_lookup(store, *entry, header, counts));
  }
  // Ids are distinct per kind and lie in 1..count, because the allocator is count plus one. Equal
  // counts therefore mean that each id in that range has exactly one lookup.
  if (counts[kEdgeTypeName] != header.edge_type_count ||
      counts[kGraphContextName] != header.context_count)
    return corrupt("graph name count mismatch");
  return {};
}

}  // namespace zorvial::engine
