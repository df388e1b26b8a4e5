/*
 * Turns a layout into a fixed-size checksummed record and back, and keeps the last one used in
 * memory. A write encodes first, stores the replicas through the writer and only then fills the
 * cache; a load asks the cache before it turns to the agreement read. Callers share one const
 * layout, so replacing the slot does not disturb a layout still held.
 */
#include "core/engine/src/catalog/collections/layout_records.h"

#include <cstring>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/kernel/src/base/crc32c.h"

namespace zorvial::engine {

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
  // With the checksum at offset 2077, content of 2077 bytes still fits and 2078 is refused;
  // otherwise the resize below could cut off field bytes.
  if (out.size() >= kLayoutChecksumOffset + 1)
    return std::unexpected(std::string("P0 descriptor size limit"));
  out.resize(kLayoutRecordSize, 0);
  // The checksum covers the zero padding too, so the resize has to come first.
  kernel::store_le<uint32_t>(out.data() + kLayoutChecksumOffset,
                             kernel::crc32c(out.data(), kLayoutChecksumOffset));
  return out;
}

Result<Layout> read_layout_replicas(const MainTreeLookup& lookup, uint32_t layout_id) {
  auto decode = [layout_id](kernel::Bytes value) -> Result<Layout> {
    RecordResult<Layout> decoded = LayoutDescriptor::decode(value);
    if (!decoded) return std::unexpected(decoded.error().corrupt());
    bool key_slot = !decoded->fields.empty() && decoded->fields[0].name == kExternalKeyField &&
                    decoded->fields[0].kind.code == Kind::Text;
    if (decoded->layout_id != layout_id || !key_slot)
      return std::unexpected(Error::corrupt("layout identity/key slot"));
    return std::move(*decoded);
  };
  return read_replicated<Layout>(
      lookup, [layout_id](uint8_t copy) { return layout_replica_key(layout_id, copy); }, decode);
}

Result<LayoutRef> LayoutCache::load(uint32_t layout_id, const MainTreeLookup& lookup) {
  // There is one slot: from an empty cache, loads of 7, 9, 7 read the store three times. A failed
  // read returns before the assignment and leaves the earlier layout cached.
  if (cached_ && cached_->layout_id == layout_id) return cached_;
  Layout layout = ZV_TRY(read_layout_replicas(lookup, layout_id));
  cached_ = std::make_shared<const Layout>(std::move(layout));
  return cached_;
}

Result<LayoutRef> load_layout(Database& db, uint32_t layout_id) {
  // Tested before the cache, so a poisoned handle is refused even for a layout already in memory.
  if (db.poisoned()) return std::unexpected(Error::failed());
  return db.layout_cache().load(layout_id, handle_lookup(db));
}

Result<void> write_layout_replicas(Database& db, const Layout& layout) {
  auto record = encode_layout_descriptor(layout.layout_id, layout.fields);
  if (!record) return std::unexpected(Error::invalid_input(std::move(record).error()));
  uint32_t id = static_cast<uint32_t>(layout.layout_id);
  ZV_TRY(write_replicated(
      db, [id](uint8_t copy) { return layout_replica_key(id, copy); },
      kernel::Bytes(record->data(), record->size())));
  db.layout_cache().put(std::make_shared<const Layout>(layout));
  return {};
}

}  // namespace zorvial::engine
