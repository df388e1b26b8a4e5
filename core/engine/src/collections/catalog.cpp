/*
 * Encodes the collection header as a metadata record and keeps it in the store's main tree as
 * three identical copies. A write encodes once and puts the same bytes under three keys; a load
 * decodes the copies one by one, skips damaged or absent ones and refuses those that disagree.
 * verify_typed_catalog wraps that load for a caller that takes kernel errors. Writing changes just
 * the open transaction, so a commit must follow for the new header to last.
 */
#include "engine/collections/catalog.h"

#include <cstring>

#include "engine/collections/database.h"
#include "engine/collections/metadata_record.h"
#include "engine/store/pagewal/page_wal_store.h"
#include "kernel/base/str.h"

namespace zorvial::engine {

using namespace kernel;

namespace {

constexpr MetadataMagic kHeaderMagic1 = metadata_magic("Z7COLL1");
constexpr MetadataMagic kHeaderMagic2 = metadata_magic("Z7COLL2");
// The 8-byte magic plus six 64-bit fields: 8 + 6 * 8 = 56.
constexpr size_t kPolicyBlockSize = 56;
constexpr char kPolicyMagic[9] = "Z7LIMIT1";

std::array<uint8_t, 3> header_key(uint8_t copy) { return {0x00, 0x00, copy}; }

// Values too large for 32 bits saturate instead of wrapping: 0x100000000 readers become
// 0xFFFFFFFF, where a plain cast would give 0.
ResourcePolicy store_view(const ResourcePolicyBlock& b) {
  auto clamp32 = [](uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); };
  return ResourcePolicy{b.data_bytes, b.wal_bytes, clamp32(b.tracked_pages), clamp32(b.readers)};
}

}  // namespace

Result<std::vector<uint8_t>> encode_collection_header(const CollectionHeader& h) {
  // The second form adds 8 + 8 + 4 bytes to the first 8, hence 28. With a policy block the payload
  // is 64 or 84 bytes, and the decoder tells the four cases apart by magic and length.
  std::vector<uint8_t> p(h.index ? 28 : 8);
  store_be<uint32_t>(p.data(), h.next_collection_id);
  store_be<uint32_t>(p.data() + 4, h.next_layout_id);
  if (h.index) {
    store_be<uint64_t>(p.data() + 8, h.index->feature_word);
    store_be<uint64_t>(p.data() + 16, h.index->index_allocator);
    store_be<uint32_t>(p.data() + 24, h.index->index_count);
  }
  if (h.policy_block) {
    size_t at = p.size();
    p.resize(at + kPolicyBlockSize);
    std::memcpy(p.data() + at, kPolicyMagic, 8);
    // The block is written from the stored 64-bit values, not from the clamped view in h.policy,
    // so rewriting a header loses nothing.
    const ResourcePolicyBlock& b = *h.policy_block;
    uint64_t fields[] = {b.data_bytes, b.wal_bytes, b.tracked_pages, b.readers, b.record_limit, b.further_bytes};
    for (size_t i = 0; i < 6; ++i) store_u64(p.data() + at + 8 + 8 * i, fields[i]);
  }
  return encode_metadata_record(h.index ? kHeaderMagic2 : kHeaderMagic1, Bytes(p.data(), p.size()));
}

Result<CollectionHeader> decode_collection_header(Bytes record) {
  bool second = record.size() >= 8 && std::memcmp(record.data(), kHeaderMagic2.data(), 8) == 0;
  if (record.size() == kMetadataRecordSize && std::memcmp(record.data(), "Z7COLL", 6) == 0 && !second &&
      std::memcmp(record.data(), kHeaderMagic1.data(), 8) != 0) {
    MetadataMagic own;
    std::memcpy(own.data(), record.data(), 8);
    // Decoding under the record's own magic first lets a damaged record fail with the envelope's
    // error, so that just an intact one is reported as a newer version. load_collection_header
    // depends on this, because it skips damage but stops at Unsupported.
    ZV_TRY(decode_metadata_record(record, own));
    return std::unexpected(Error::unsupported(str_cat("typed-collection header version ",
                                                      std::string_view(reinterpret_cast<const char*>(record.data()), 7),
                                                      " is newer than this binary")));
  }
  Bytes p = ZV_TRY(decode_metadata_record(record, second ? kHeaderMagic2 : kHeaderMagic1));
  size_t base = second ? 28 : 8;
  if (p.size() != base && p.size() != base + kPolicyBlockSize)
    return std::unexpected(Error::unsupported(
        str_cat("typed-collection header payload of ", p.size(), " bytes is not implemented by this binary")));
  CollectionHeader h;
  h.next_collection_id = load_be<uint32_t>(p.data());
  h.next_layout_id = load_be<uint32_t>(p.data() + 4);
  if (second)
    h.index = IndexFields{load_be<uint64_t>(p.data() + 8), load_be<uint64_t>(p.data() + 16),
                          load_be<uint32_t>(p.data() + 24)};
  if (p.size() == base + kPolicyBlockSize) {
    const uint8_t* b = p.data() + base;
    if (std::memcmp(b, kPolicyMagic, 8) != 0) return std::unexpected(Error::corrupt("resource policy magic"));
    ResourcePolicyBlock block{load_u64(b + 8),  load_u64(b + 16), load_u64(b + 24),
                              load_u64(b + 32), load_u64(b + 40), load_u64(b + 48)};
    h.policy_block = block;
    h.policy = store_view(block);
  }
  return h;
}

Result<CollectionHeader> load_collection_header(PageWalStore& store) {
  std::optional<CollectionHeader> candidate;
  for (uint8_t copy = 0; copy < 3; ++copy) {
    auto key = header_key(copy);
    auto got = store.main_get(Bytes(key.data(), key.size()));
    if (!got) {
      const KernelError& e = got.error();
      // An unreadable copy counts as a missing one, since another copy may still be good; other
      // store errors end the load.
      if (e.kind() == KernelError::Kind::Corrupt) continue;
      return std::unexpected(Error(e));
    }
    if (!*got) continue;
    auto decoded = decode_collection_header(Bytes((*got)->data(), (*got)->size()));
    if (!decoded) {
      // A copy in a form this code cannot read ends the load even when another copy is readable,
      // so it is not passed over in favour of an older one.
      if (decoded.error().kind() == Error::Kind::Unsupported) return std::unexpected(std::move(decoded).error());
      continue;
    }
    if (!candidate) {
      candidate = std::move(*decoded);
    } else if (!(*candidate == *decoded)) {
      return std::unexpected(Error::corrupt("conflicting metadata copies"));
    }
  }
  if (!candidate) return std::unexpected(Error::corrupt("all metadata copies missing or damaged"));
  return *candidate;
}

kernel::KResult<std::optional<CollectionHeader>> verify_typed_catalog(PageWalStore& store,
                                                                      std::optional<Error>& detail) {
  auto header = load_collection_header(store);
  if (!header) {
    detail = std::move(header).error();
    return std::unexpected(KernelError::corrupt(0, "typed-collection catalog refused before open"));
  }
  return std::optional<CollectionHeader>(std::move(*header));
}

Result<void> load_catalog(Database&) { return {}; }

Result<void> write_collection_header(Database& db, uint32_t next_collection_id, uint32_t next_layout_id) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  // Starting from the header in memory carries the index fields and policy block over; only the
  // two counters change. Without a header the defaults apply, which gives the first form.
  CollectionHeader h = db.header().value_or(CollectionHeader{});
  h.next_collection_id = next_collection_id;
  h.next_layout_id = next_layout_id;
  auto record = ZV_TRY(encode_collection_header(h));
  for (uint8_t copy = 0; copy < 3; ++copy) {
    auto key = header_key(copy);
    ZV_TRY(db.store().main_put(Bytes(key.data(), key.size()), Bytes(record.data(), record.size())));
  }
  // Reached only after all three puts succeed, so a failed put leaves the header in memory as it
  // was.
  db.set_header(std::move(h));
  return {};
}

Result<void> flush_allocators(Database& db) {
  if (db.read_only()) return std::unexpected(Error::read_only());
  ZV_TRY(db.store().commit());
  return {};
}

}  // namespace zorvial::engine
