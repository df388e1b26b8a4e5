/*
 * Builds layout records and their replica keys, and loads a layout by id through a one-entry
 * cache. A miss tries the three copies in order and stops at the first good one, without comparing
 * it with the rest.
 */
#include "engine/collections/layout.h"

#include <cstring>

#include "engine/store/dense_v3/layout_descriptor.h"
#include "kernel/base/crc32c.h"

namespace zorvial::engine {

std::vector<uint8_t> layout_replica_key(uint32_t layout_id, uint8_t copy) {
  std::vector<uint8_t> key(10);
  key[0] = 0x00;
  key[1] = 0xF0;
  // Three consecutive numbers per layout keep the copies distinct: layout 5 uses 15, 16 and 17,
  // and layout 6 starts at 18. Widening before the multiplication prevents 32-bit overflow for
  // large ids.
  kernel::store_be<uint64_t>(key.data() + 2, uint64_t{layout_id} * 3 + copy);
  return key;
}

std::expected<std::vector<uint8_t>, std::string> encode_layout_descriptor(
    uint64_t layout_id, std::span<const LayoutField> fields) {
  if (auto ok = validate_layout_fields(fields); !ok) return std::unexpected(ok.error().message());
  std::vector<uint8_t> out(kLayoutMagic, kLayoutMagic + 8);
  push_varint(out, layout_id);
  push_varint(out, fields.size());
  for (const LayoutField& f : fields) {
    push_varint(out, f.name.size());
    out.insert(out.end(), f.name.begin(), f.name.end());
    out.push_back(stored_kind_code(f.kind.code));
    if (f.kind.code == Kind::Vector) push_varint(out, f.kind.dimension);
  }
  // Content may end exactly at the checksum offset but not beyond it. The gap is then zero-filled
  // before the checksum is taken, so the padding is covered too.
  if (out.size() >= kLayoutChecksumOffset + 1)
    return std::unexpected(std::string("P0 descriptor size limit"));
  out.resize(kLayoutRecordSize, 0);
  kernel::store_le<uint32_t>(out.data() + kLayoutChecksumOffset,
                             kernel::crc32c(out.data(), kLayoutChecksumOffset));
  return out;
}

Result<LayoutRef> LayoutCache::load(uint32_t layout_id, const StoreGet& get) {
  if (cached_ && cached_->layout_id == layout_id) return cached_;
  std::optional<Error> first_failure;
  for (uint8_t copy = 0; copy < 3; ++copy) {
    std::vector<uint8_t> key = layout_replica_key(layout_id, copy);
    std::optional<std::vector<uint8_t>> value = ZV_TRY(get(key));
    if (!value) continue;
    RecordResult<Layout> decoded = LayoutDescriptor::decode(*value);
    if (!decoded) {
      // Only the first failure is kept, and it is used only if no later copy is good.
      if (!first_failure) first_failure = decoded.error().corrupt();
      continue;
    }
    bool key_slot = !decoded->fields.empty() && decoded->fields[0].name == kExternalKeyField &&
                    decoded->fields[0].kind.code == Kind::Text;
    if (decoded->layout_id != layout_id || !key_slot) {
      if (!first_failure) first_failure = Error::corrupt("layout identity/key slot");
      continue;
    }
    cached_ = std::make_shared<const Layout>(std::move(*decoded));
    return cached_;
  }
  if (first_failure) return std::unexpected(std::move(*first_failure));
  return std::unexpected(Error::corrupt("all metadata copies missing or damaged"));
}

}  // namespace zorvial::engine
