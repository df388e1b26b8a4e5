/*
 * Packs graph headers, graph names and the edge-id allocator into fixed-offset big-endian payloads
 * inside a metadata envelope, and unpacks them. Encoders trust their input and leave size limits
 * to the envelope. Decoders go through open_record, which separates an unknown version from
 * damage, then check the payload size before loading any field, and the field values last.
 */
#include "core/engine/src/catalog/graph/graph_records.h"

#include <cstring>
#include <string_view>

#include "core/engine/src/unicode/utf8_check.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::engine {

using kernel::Bytes;
using kernel::load_be;
using kernel::store_be;

namespace {

constexpr size_t kHeaderPayloadSize = 28;
constexpr size_t kNameFixedSize = 11;  // kind, id, name length
constexpr size_t kAllocatorPayloadSize = 8;
// The family part of a magic: "Z7GRF", "Z7GNM", "Z7GEI"; the rest is the version.
constexpr size_t kFamilyPrefix = 5;

// The payload of `record` under `magic`, applying (3): an intact record of another version of
// the family answers Unsupported `other_version`.
Result<Bytes> open_record(Bytes record, const MetadataMagic& magic, const char* other_version) {
  // Holds for a record of the right size whose first five magic bytes match but whose full magic
  // differs, such as "Z7GRF02" when "Z7GRF01" is expected. Everything else goes to the ordinary
  // decode below, which reports its own error.
  if (record.size() == kMetadataRecordSize &&
      std::memcmp(record.data(), magic.data(), kFamilyPrefix) == 0 &&
      std::memcmp(record.data(), magic.data(), magic.size()) != 0) {
    MetadataMagic own;
    std::memcpy(own.data(), record.data(), own.size());
    // Decoded under the record's own magic just to prove the envelope intact; the payload is
    // dropped. Damage returns here as the envelope's error, so Unsupported is kept for whole
    // records.
    ZV_TRY(decode_metadata_record(record, own));
    return std::unexpected(Error::unsupported(other_version));
  }
  return decode_metadata_record(record, magic);
}

// An empty dictionary has count 0 and allocator 1; a full one has 4096 and 4097. The count is
// widened before the addition, so the sum cannot wrap.
bool allocator_matches(uint64_t allocator, uint32_t count) {
  return allocator != 0 && count <= kGraphNamesPerKind && allocator == uint64_t{count} + 1;
}

}  // namespace

Result<std::vector<uint8_t>> encode_graph_header(const GraphHeader& header) {
  // Offsets 0, 2, 4, 12, 20 and 24 fill the 28 bytes without gaps; decode_graph_header loads from
  // the same ones.
  uint8_t p[kHeaderPayloadSize];
  store_be<uint16_t>(p, 1);
  store_be<uint16_t>(p + 2, 1);
  store_be<uint64_t>(p + 4, header.edge_type_allocator);
  store_be<uint64_t>(p + 12, header.context_allocator);
  store_be<uint32_t>(p + 20, header.edge_type_count);
  store_be<uint32_t>(p + 24, header.context_count);
  return encode_metadata_record(kGraphHeaderMagic, Bytes(p, sizeof p));
}

Result<GraphHeader> decode_graph_header(Bytes record) {
  Bytes p = ZV_TRY(open_record(record, kGraphHeaderMagic, "graph header encoding"));
  // Has to precede the loads below, which read up to byte 28.
  if (p.size() != kHeaderPayloadSize)
    return std::unexpected(
        Error::unsupported(kernel::str_cat("graph header payload of ", p.size(), " bytes")));
  uint16_t encoding = load_be<uint16_t>(p.data());
  uint16_t flags = load_be<uint16_t>(p.data() + 2);
  if (encoding != 1 || flags != 1)
    return std::unexpected(Error::unsupported(
        kernel::str_cat("graph encoding ", encoding, " flags 0x", kernel::hex_u64(flags))));
  GraphHeader h;
  h.edge_type_allocator = load_be<uint64_t>(p.data() + 4);
  h.context_allocator = load_be<uint64_t>(p.data() + 12);
  h.edge_type_count = load_be<uint32_t>(p.data() + 20);
  h.context_count = load_be<uint32_t>(p.data() + 24);
  if (!allocator_matches(h.edge_type_allocator, h.edge_type_count) ||
      !allocator_matches(h.context_allocator, h.context_count))
    return std::unexpected(Error::corrupt("graph name allocator/count"));
  return h;
}

// Zero is encoded like any other value but refused by decode_edge_id_allocator, so the caller must
// pass a nonzero id.
Result<std::vector<uint8_t>> encode_edge_id_allocator(uint64_t next_edge_id) {
  uint8_t p[kAllocatorPayloadSize];
  store_be<uint64_t>(p, next_edge_id);
  return encode_metadata_record(kEdgeIdAllocatorMagic, Bytes(p, sizeof p));
}

Result<uint64_t> decode_edge_id_allocator(Bytes record) {
  Bytes p = ZV_TRY(open_record(record, kEdgeIdAllocatorMagic, "graph edge-id allocator encoding"));
  if (p.size() != kAllocatorPayloadSize)
    return std::unexpected(Error::corrupt("graph edge-id allocator length"));
  uint64_t next = load_be<uint64_t>(p.data());
  if (next == 0) return std::unexpected(Error::corrupt("graph edge-id allocator is zero"));
  return next;
}

Result<std::vector<uint8_t>> encode_graph_name(const GraphName& name) {
  // A five-byte name gives 16 bytes: kind at 0, id at 1, length at 9, text from 11.
  std::vector<uint8_t> p(kNameFixedSize + name.name.size());
  p[0] = name.kind;
  store_be<uint64_t>(p.data() + 1, name.id);
  store_be<uint16_t>(p.data() + 9, static_cast<uint16_t>(name.name.size()));
  std::memcpy(p.data() + kNameFixedSize, name.name.data(), name.name.size());
  // A length that the u16 would wrap makes a payload far over the envelope's limit, which the
  // envelope refuses.
  return encode_metadata_record(kGraphNameMagic, Bytes(p.data(), p.size()));
}

Result<GraphName> decode_graph_name(Bytes record) {
  Bytes p = ZV_TRY(open_record(record, kGraphNameMagic, "graph name descriptor encoding"));
  // Exactly 11 bytes is refused too, since that leaves no room for a name. Past this test the
  // fixed fields can be read in bounds.
  if (p.size() <= kNameFixedSize)
    return std::unexpected(Error::corrupt("short graph name descriptor"));
  GraphName name;
  name.kind = p[0];
  name.id = load_be<uint64_t>(p.data() + 1);
  uint16_t length = load_be<uint16_t>(p.data() + 9);
  // The exact size match keeps the text view inside the payload and rules out trailing bytes:
  // length 5 requires 16 bytes, and 17 is refused.
  if (name.kind > 1 || name.id == 0 || length == 0 || length > kGraphNameMax ||
      p.size() != kNameFixedSize + length)
    return std::unexpected(Error::corrupt("graph name descriptor fields"));
  std::string_view text(reinterpret_cast<const char*>(p.data() + kNameFixedSize), length);
  if (auto bad = check_utf8(text)) return std::unexpected(Error::corrupt(bad->message()));
  // Copies the text, so the result does not depend on the record's bytes staying alive.
  name.name = std::string(text);
  return name;
}

}  // namespace zorvial::engine
