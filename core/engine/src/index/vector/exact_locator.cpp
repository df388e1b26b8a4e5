/*
 * Checks stored locator values against the layout catalog and builds new ones from row records.
 * Reading goes from raw bytes through decode_exact_locator to check_exact_locator, which yields
 * the ordinal that the scan matches against sidecar keys. Building starts from a row record, finds
 * the column's ordinal in that row's own layout, and encodes a value only after the sidecar has
 * been fetched and checked.
 */
#include "core/engine/src/index/vector/exact_locator.h"

#include <utility>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/index/vector/vector_sidecar_check.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<void> check_exact_vector_descriptor(const IndexDescriptor& d) {
  if (d.family != IndexFamily::ExactVector || d.kind.code != Kind::Vector ||
      d.kind.dimension == 0 || d.kind.dimension > kMaxVectorDimension)
    return corrupt("exact vector descriptor family/kind");
  return {};
}

Result<VectorFieldRef> decode_exact_locator(Bytes value) {
  // The length test must precede the loads at offsets 0 and 4, which would otherwise read past a
  // short value. Bytes 00 00 00 07 00 02 decode to layout 7, ordinal 2.
  if (value.size() != kVectorFieldRefSize) return corrupt("exact vector locator length");
  VectorFieldRef ref{kernel::load_be<uint32_t>(value.data()),
                     kernel::load_be<uint16_t>(value.data() + 4)};
  if (ref.layout_id == 0) return corrupt("exact vector locator layout");
  return ref;
}

Result<uint64_t> check_exact_locator(Database& db, std::string_view field, Bytes value,
                                     uint64_t dimension) {
  VectorFieldRef ref = ZV_TRY(decode_exact_locator(value));
  LayoutRef layout = ZV_TRY(load_layout(db, ref.layout_id));
  // Order matters: the range test guards the indexing after it, so ordinal 3 in a layout of 3
  // fields stops there.
  const bool names_the_column = layout->layout_id == ref.layout_id &&
                                ref.field_ordinal < layout->fields.size() &&
                                layout->fields[ref.field_ordinal].kind.code == Kind::Vector &&
                                layout->fields[ref.field_ordinal].name == field &&
                                layout->fields[ref.field_ordinal].kind.dimension == dimension;
  if (!names_the_column) return corrupt("exact vector locator field/layout mismatch");
  return uint64_t{ref.field_ordinal};
}

Result<std::vector<uint8_t>> exact_locator_value(uint32_t layout_id, uint64_t ordinal,
                                                 Bytes sidecar, uint64_t dimension) {
  ZV_TRY(check_exact_vector_sidecar(sidecar, dimension));
  return encode_vector_field_ref(layout_id, ordinal);
}

Result<std::optional<std::vector<uint8_t>>> exact_locator_for_row(Database& db,
                                                                  const IndexDescriptor& d,
                                                                  uint64_t sequence,
                                                                  CollectionId collection,
                                                                  Bytes record) {
  using Locator = std::optional<std::vector<uint8_t>>;
  ZV_TRY(check_exact_vector_descriptor(d));
  const uint32_t layout_id = ZV_TRY(record_layout_id(record));
  LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  auto field = read_vector_field(*layout, record, d.field, d.kind.dimension);
  if (!field) {
    const std::string& message = field.error().message();
    // The error class hangs on this message text, so rewording it in read_vector_field would turn
    // InvalidInput into Corrupt here.
    if (message.find("historical vector field") != std::string::npos)
      return std::unexpected(Error::invalid_input(message));
    return std::unexpected(Error::corrupt(message));
  }
  // The outer result carries failure, the inner optional absence: a row without a value succeeds
  // with no locator, and no sidecar is looked up.
  if (!*field) return Locator();
  if (db.poisoned()) return std::unexpected(Error::failed());
  std::vector<uint8_t> key = vector_sidecar_key(EntityId{collection, sequence}, **field);
  auto sidecar = ZV_TRY(tx_get(db, Bytes(key)));
  // ZV_TRY removed only the outer result; the kernel's own error and then the optional value are
  // still to be tested.
  if (!sidecar) return std::unexpected(Error::from_kernel(std::move(sidecar).error()));
  if (!*sidecar) return corrupt("indexed vector sidecar is missing");
  // The same ordinal built the sidecar key above, so locator and key agree, as the scan's merge
  // requires.
  return Locator(
      ZV_TRY(exact_locator_value(layout_id, **field, Bytes(**sidecar), d.kind.dimension)));
}

}  // namespace zorvial::engine
