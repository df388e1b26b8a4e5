/*
 * Converts the collection header between its struct and its stored record, and reads and writes
 * the replicated copies. Decoding goes from the magic to the envelope, the payload size, the
 * counters, then the optional policy block and index fields, so each load is covered by an earlier
 * size check. The encoder picks the record form from whether index fields are present, and the
 * decoder learns it back from the magic. A write starts from the two allocators it is given and
 * takes the rest from the header held by the handle.
 */
#include "core/engine/src/catalog/collections/catalog.h"

#include <cstring>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/store/page_wal_store.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

// Eight magic bytes plus six 64-bit fields: 8 + 6 * 8 = 56.
constexpr size_t kPolicyBlockSize = 56;
// The ninth byte is the literal's terminator; only eight are stored and compared.
constexpr char kPolicyMagic[9] = "Z7LIMIT1";
// As data_bytes must also be a multiple of 4096, the largest accepted value is 17592186040320.
constexpr uint64_t kMaxDataBytes = 17592186044415;  // below 16 TiB
constexpr uint64_t kPageWalMaxWalBytes = 16777216;
constexpr uint64_t kPageWalMaxReaders = 8;
// Bits 0 to 20, matching the feature constants. A new feature bit must be added here too, or
// decoding refuses headers that carry it.
constexpr uint64_t kKnownFeatures = 0x1FFFFF;

// The casts lose nothing for a parsed block, because parsing has already refused values of 2^32 or
// more. The record limit and further bytes are not part of the view.
ResourcePolicy store_view(const ResourcePolicyBlock& b) {
  return ResourcePolicy{b.data_bytes, b.wal_bytes, static_cast<uint32_t>(b.tracked_pages),
                        static_cast<uint32_t>(b.readers)};
}

// Returns true on overflow, when total holds the wrapped sum and must not be used further.
bool add_overflows(uint64_t& total, uint64_t more) {
  return __builtin_add_overflow(total, more, &total);
}

// The policy block's rules; a failure is "persisted resource policy: ResourceLimit(...)",
// Unsupported for the page-WAL bounds and Corrupt otherwise.
Result<ResourcePolicyBlock> parse_policy_block(const uint8_t* b) {
  // The error class hangs on the wording of the reason. Nine readers give a text starting
  // "page-WAL bounds" and so Unsupported; zero readers give Corrupt. Rewording those messages in
  // validate_resource_policy would change the class.
  auto refuse = [](const KernelError& e) {
    std::string text = str_cat("persisted resource policy: ", debug_string(e));
    bool bound = std::string_view(e.why()).starts_with("page-WAL bounds");
    return std::unexpected(bound ? Error::unsupported(std::move(text))
                                 : Error::corrupt(std::move(text)));
  };
  if (std::memcmp(b, kPolicyMagic, 8) != 0)
    return refuse(
        KernelError::resource_limit("damaged resource policy; use source-preserving recovery"));
  // No length is checked here: the caller must pass a full 56 bytes.
  ResourcePolicyBlock block{load_u64(b + 8),  load_u64(b + 16), load_u64(b + 24),
                            load_u64(b + 32), load_u64(b + 40), load_u64(b + 48)};
  constexpr uint64_t k32 = uint64_t{1} << 32;
  if (block.tracked_pages >= k32 || block.readers >= k32 || block.record_limit >= k32)
    return refuse(KernelError::resource_limit("resource policy overflow"));
  if (auto ok = validate_resource_policy(block); !ok) return refuse(ok.error());
  return block;
}

}  // namespace

KResult<void> validate_resource_policy(const ResourcePolicyBlock& p) {
  // The order of the last tests matters: the bound against UINT64_MAX - 4096 keeps the following
  // addition from wrapping. With wal_bytes 8192, the largest record_limit is 4096.
  if (p.data_bytes < 12288 || p.data_bytes > kMaxDataBytes || p.data_bytes % 4096 != 0 ||
      p.wal_bytes < 4096 || p.tracked_pages == 0 || p.readers == 0 || p.readers > 4096 ||
      p.record_limit == 0 || p.record_limit > UINT64_MAX - 4096 ||
      p.record_limit + 4096 > p.wal_bytes)
    return std::unexpected(KernelError::resource_limit("invalid resource limits"));
  // Only whether the sum fits 64 bits matters; the total is then dropped. Each division test
  // precedes its multiplication by 48, so the product cannot wrap unnoticed.
  uint64_t total = p.data_bytes;
  if (add_overflows(total, p.wal_bytes) || p.tracked_pages > UINT64_MAX / 48 ||
      add_overflows(total, 48 * p.tracked_pages) || add_overflows(total, 56) ||
      p.readers > UINT64_MAX / 48 || add_overflows(total, 48 * p.readers) ||
      add_overflows(total, p.further_bytes))
    return std::unexpected(KernelError::resource_limit("total byte limit overflow"));
  // The page-WAL bounds come last, so a value that breaks the general rules is reported as such
  // first: 5000 readers are "invalid resource limits", 9 readers exceed the slots.
  if (p.wal_bytes > kPageWalMaxWalBytes)
    return std::unexpected(KernelError::resource_limit("page-WAL bounds wal_bytes to 16 MiB"));
  if (p.readers > kPageWalMaxReaders)
    return std::unexpected(KernelError::resource_limit("page-WAL bounds readers to eight slots"));
  return {};
}

Result<std::vector<uint8_t>> encode_collection_header(const CollectionHeader& h) {
  std::vector<uint8_t> p(h.index ? 28 : 8);
  store_be<uint32_t>(p.data(), h.next_collection_id);
  store_be<uint32_t>(p.data() + 4, h.next_layout_id);
  if (h.index) {
    store_be<uint64_t>(p.data() + 8, h.index->feature_word);
    store_be<uint64_t>(p.data() + 16, h.index->index_allocator);
    store_be<uint32_t>(p.data() + 24, h.index->index_count);
  }
  if (h.policy_block) {
    // The block follows the base payload, at offset 8 or 28, giving 64 or 84 bytes in all.
    size_t at = p.size();
    p.resize(at + kPolicyBlockSize);
    std::memcpy(p.data() + at, kPolicyMagic, 8);
    const ResourcePolicyBlock& b = *h.policy_block;
    // The order must match the field order in parse_policy_block. Only policy_block is encoded;
    // h.policy is ignored.
    uint64_t fields[] = {b.data_bytes, b.wal_bytes,    b.tracked_pages,
                         b.readers,    b.record_limit, b.further_bytes};
    for (size_t i = 0; i < 6; ++i) store_u64(p.data() + at + 8 + 8 * i, fields[i]);
  }
  return encode_metadata_record(h.index ? kHeaderMagic2 : kHeaderMagic1, Bytes(p.data(), p.size()));
}

namespace {

// Kept out of line: inlined into the decoder, GCC 12 reports the message's string move as an
// out-of-bounds copy.
[[gnu::noinline]] Error newer_header_version(Bytes record) {
  // Seven bytes of the magic are shown, so a record that begins with Z7COLL3 is reported under
  // that name.
  return Error::unsupported(
      str_cat("typed-collection header version ",
              std::string_view(reinterpret_cast<const char*>(record.data()), 7),
              " is newer than this binary"));
}

}  // namespace

Result<CollectionHeader> decode_collection_header(Bytes record) {
  auto magic_is = [&](const MetadataMagic& m) {
    // The size test comes first so that a short record is not read past its end.
    return record.size() >= 8 && std::memcmp(record.data(), m.data(), 8) == 0;
  };
  bool second = magic_is(kHeaderMagic2);
  // A full-size record with the family prefix but neither known magic is treated as a newer
  // version.
  if (record.size() == kMetadataRecordSize && std::memcmp(record.data(), "Z7COLL", 6) == 0 &&
      !second && !magic_is(kHeaderMagic1)) {
    MetadataMagic own;
    std::memcpy(own.data(), record.data(), 8);
    // The envelope is checked under the record's own magic first, so a damaged record returns the
    // envelope's error instead of claiming a newer version.
    ZV_TRY(decode_metadata_record(record, own));
    return std::unexpected(newer_header_version(record));
  }
  Bytes p = ZV_TRY(decode_metadata_record(record, second ? kHeaderMagic2 : kHeaderMagic1));
  size_t base = second ? 28 : 8;
  // Accepts 8 or 64 bytes for the first form and 28 or 84 for the second. The fixed offsets read
  // below rely on this.
  if (p.size() != base && p.size() != base + kPolicyBlockSize)
    return std::unexpected(
        Error::unsupported(str_cat("typed-collection header payload of ", p.size(),
                                   " bytes is not implemented by this binary")));
  CollectionHeader h;
  h.next_collection_id = load_be<uint32_t>(p.data());
  h.next_layout_id = load_be<uint32_t>(p.data() + 4);
  if (h.next_collection_id == 0 || h.next_layout_id == 0)
    return std::unexpected(Error::corrupt("header counters"));
  if (p.size() == base + kPolicyBlockSize) {
    // The stored block is kept beside its narrowed view because write_collection_header needs all
    // six fields to write it back.
    h.policy_block = ZV_TRY(parse_policy_block(p.data() + base));
    h.policy = store_view(*h.policy_block);
  }
  if (second) {
    IndexFields f{load_be<uint64_t>(p.data() + 8), load_be<uint64_t>(p.data() + 16),
                  load_be<uint32_t>(p.data() + 24)};
    // Both cases are Unsupported: 0x200001 sets the unknown bit 21, and 0x2 lacks the bit that
    // must always be set.
    if ((f.feature_word & ~kKnownFeatures) != 0 || (f.feature_word & feature::kAlways) == 0)
      return std::unexpected(
          Error::unsupported(str_cat("logical index features 0x", hex_u64(f.feature_word))));
    // Equality is refused as well: allocator 3 with count 3 is corrupt, while a header with no
    // indexes passes with 1 and 0.
    if (f.index_allocator <= f.index_count)
      return std::unexpected(Error::corrupt("index allocator/count"));
    h.index = f;
  }
  return h;
}

// Reads through the store directly, while read_collection_header goes through the handle's lookup;
// both decode with the same function.
Result<CollectionHeader> load_collection_header(PageWalStore& store) {
  return read_replicated<CollectionHeader>(store_lookup(store), collection_header_key,
                                           decode_collection_header);
}

Result<std::pair<uint32_t, uint32_t>> read_collection_header(Database& db) {
  CollectionHeader h = ZV_TRY(read_replicated<CollectionHeader>(
      handle_lookup(db), collection_header_key, decode_collection_header));
  return std::pair{h.next_collection_id, h.next_layout_id};
}

Result<void> write_collection_header(Database& db, uint32_t next_collection_id,
                                     uint32_t next_layout_id) {
  CollectionHeader h;
  h.next_collection_id = next_collection_id;
  h.next_layout_id = next_layout_id;
  // Without this copy the record would fall back to the first form and lose the feature word, the
  // index counters and the policy, even when only a layout id was taken.
  if (db.header()) {
    h.index = db.header()->index;
    h.policy_block = db.header()->policy_block;
  }
  auto record = ZV_TRY(encode_collection_header(h));
  return write_replicated(db, collection_header_key, Bytes(record.data(), record.size()));
}

}  // namespace zorvial::engine
