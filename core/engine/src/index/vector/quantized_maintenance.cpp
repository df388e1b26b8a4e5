/*
 * Derives the value a quantized index holds for a row, writing nothing. One path starts from a
 * stored record: it reads the layout id and the column's ordinal from the record, then fetches the
 * sidecar from the database. The other starts from the layout and sidecars at hand and touches no
 * storage. Both end in quantize_sidecar over a locator and the sidecar's bytes, so equal inputs
 * give the same entry on either path.
 */
#include "core/engine/src/index/vector/quantized_maintenance.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/quantized_vector.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"

namespace zorvial::engine {

using kernel::Bytes;

using Entry = std::optional<std::vector<uint8_t>>;

bool message_mentions_historical_vector_field(std::string_view message) {
  return message.find("historical vector field") != std::string_view::npos;
}

Result<Entry> quantized_entry_for_row(Database& db, const IndexDescriptor& d, uint64_t sequence,
                                      CollectionId collection, Bytes record) {
  ZV_TRY(check_quantized_vector_descriptor(d));
  const uint32_t layout_id = ZV_TRY(record_layout_id(record));
  LayoutRef layout = ZV_TRY(load_layout(db, layout_id));
  RecordResult<std::optional<uint64_t>> field =
      read_vector_field(*layout, record, d.field, d.kind.dimension);
  if (!field) {
    const std::string& message = field.error().message();
    // The two causes are told apart by message text alone, so the phrase searched for must stay in
    // step with the reader's wording; otherwise the error turns into Corrupt.
    if (message_mentions_historical_vector_field(message))
      return std::unexpected(Error::invalid_input(message));
    return std::unexpected(Error::corrupt(message));
  }
  // Success with nothing to index: the Result carries failures, the optional inside it a row
  // without a value.
  if (!*field) return Entry();
  const uint64_t ordinal = **field;
  if (db.poisoned()) return std::unexpected(Error::failed());
  const Key key = vector_sidecar_key(EntityId{collection, sequence}, ordinal);
  auto sidecar = ZV_TRY(tx_get(db, Bytes(key)));
  if (!sidecar) return std::unexpected(Error::from_kernel(std::move(sidecar).error()));
  // The record said the column has a value, so an absent sidecar is damage here and not an empty
  // answer.
  if (!*sidecar) return std::unexpected(Error::corrupt("indexed vector sidecar is missing"));
  const Key locator = ZV_TRY(encode_vector_field_ref(layout_id, ordinal));
  return Entry(ZV_TRY(quantize_sidecar(Bytes(locator), Bytes(**sidecar), d.kind.dimension)));
}

Result<uint64_t> current_indexed_vector_ordinal(const Layout& layout, const IndexDescriptor& d) {
  auto field = std::find_if(layout.fields.begin(), layout.fields.end(),
                            [&](const LayoutField& f) { return f.name == d.field; });
  if (field == layout.fields.end())
    return std::unexpected(Error::corrupt("current indexed vector field is absent"));
  if (field->kind.code != Kind::Vector || field->kind.dimension != d.kind.dimension)
    return std::unexpected(Error::corrupt("current indexed vector field changed kind"));
  // The ordinal is the position in layout.fields: a match at the third field gives 2.
  return static_cast<uint64_t>(field - layout.fields.begin());
}

Result<Entry> current_quantized_entry(const IndexDescriptor& d, const Layout& layout,
                                      std::span<const VectorSidecarEntry> sidecars) {
  ZV_TRY(check_quantized_vector_descriptor(d));
  const uint64_t ordinal = ZV_TRY(current_indexed_vector_ordinal(layout, d));
  auto sidecar = std::find_if(sidecars.begin(), sidecars.end(),
                              [&](const VectorSidecarEntry& s) { return s.ordinal == ordinal; });
  if (sidecar == sidecars.end()) return Entry();
  const Key locator =
      ZV_TRY(encode_vector_field_ref(static_cast<uint32_t>(layout.layout_id), ordinal));
  return Entry(ZV_TRY(quantize_sidecar(Bytes(locator), Bytes(sidecar->bytes), d.kind.dimension)));
}

}  // namespace zorvial::engine
