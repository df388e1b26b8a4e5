/*
 * Reads a collection's entity sequence by comparing its three stored copies. Each copy has its own
 * key, is looked up and decoded in turn, and either drops out as unusable or must equal the value
 * found so far.
 */
#include "engine/query/sequence_span.h"

#include "engine/store/catalog/metadata_record.h"
#include "engine/collections/tx_cursor.h"
#include "engine/store/scalar_key/ord_u64.h"

namespace zorvial::engine {

namespace {
constexpr uint8_t kEntitySequenceTag = 0x02;
}  // namespace

std::vector<uint8_t> entity_sequence_key(CollectionId collection, uint8_t copy) {
  // The copy number precedes the collection, so in key order copy 0 of every collection comes
  // before any copy 1.
  std::vector<uint8_t> key = {kEntitySequenceTag, copy};
  push_ord_u64(key, collection.value);
  return key;
}

Result<uint64_t> read_sequence_span_with(const MainTreeLookup& lookup, CollectionId collection) {
  std::optional<uint64_t> agreed;
  for (uint8_t copy = 0; copy < 3; ++copy) {
    std::vector<uint8_t> key = entity_sequence_key(collection, copy);
    // Failure has two layers: ZV_TRY passes on the outer error at once, while the inner kernel
    // result is judged below.
    auto found = ZV_TRY(lookup(key));
    if (!found) {
      if (found.error().kind() == KernelError::Kind::Corrupt) continue;
      return std::unexpected(Error::from_kernel(std::move(found).error()));
    }
    if (!*found) continue;
    auto payload = decode_metadata_record(**found, kEntitySequenceMagic);
    if (!payload) {
      // An unsupported format ends the read even if another copy is good, unlike damage, which
      // only drops this copy.
      if (payload.error().kind() == Error::Kind::Unsupported) return std::unexpected(std::move(payload).error());
      continue;
    }
    if (payload->size() != 8) continue;
    uint64_t value = kernel::load_be<uint64_t>(payload->data());
    if (value == 0) continue;
    // Copies of 7, absent and 7 give 7, while 7 and 8 are an error; one good copy is enough.
    if (agreed && *agreed != value) return std::unexpected(Error::corrupt("conflicting metadata copies"));
    agreed = value;
  }
  if (!agreed) return std::unexpected(Error::corrupt("all metadata copies missing or damaged"));
  return *agreed;
}

Result<uint64_t> read_sequence_span(Database& db, CollectionId collection) {
  return read_sequence_span_with([&db](kernel::Bytes key) { return tx_get(db, key); }, collection);
}

}  // namespace zorvial::engine
