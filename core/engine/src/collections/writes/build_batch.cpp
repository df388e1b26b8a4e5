/*
 * Applies one batch of a row-by-row index build and then records how far the build has come. The
 * batch's material is first checked against the index's family; exact vector rows then get their
 * locators put into the main tree, while the other row-built families pass only an availability
 * check here. Progress goes into the descriptor last, in the same open transaction as the entries.
 */
#include "engine/collections/writes/build_batch.h"

#include <utility>

#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/writer.h"
#include "engine/collections/writes/index_maintenance.h"
#include "engine/index/vector/exact_locator.h"
#include "engine/store/catalog/catalog_keys.h"
#include "kernel/base/panic.h"

namespace zorvial::engine {

namespace {

using kernel::Bytes;

template <class Material>
void check_material(const std::vector<BuildRowEntry>& batch, const char* family) {
  // Goes over the whole batch before the first put, so a batch of mixed families stops with
  // nothing written.
  for (const BuildRowEntry& entry : batch)
    ZV_ASSERT(std::holds_alternative<Material>(entry.material), "build batch of a ", family,
              " index holds material of another family");
}

Result<void> write_exact_vector(Database& db, const IndexDescriptor& d,
                                const std::vector<BuildRowEntry>& batch) {
  check_material<ExactVectorMaterial>(batch, "exact vector");
  ZV_TRY(check_exact_vector_descriptor(d));
  for (const BuildRowEntry& entry : batch) {
    const auto& locator = std::get<ExactVectorMaterial>(entry.material).locator;
    // A row without a locator is skipped, yet the build cursor still moves past it.
    if (!locator) continue;
    Key key = exact_locator_key(d.id, entry.sequence);
    PageWalStore* store = ZV_TRY(require_writer(db));
    ZV_TRY(
        writer_put(*store, Bytes(key.data(), key.size()), Bytes(locator->data(), locator->size())));
  }
  return {};
}

}  // namespace

Result<bool> apply_build_batch(std::vector<BuildRowEntry> batch, IndexDescriptor& d, Database& db,
                               bool last_batch, uint64_t last_sequence) {
  switch (d.family) {
    case IndexFamily::ExactVector:
      ZV_TRY(write_exact_vector(db, d, batch));
      break;
    case IndexFamily::Text:
      check_material<TextMaterial>(batch, "text");
      ZV_TRY(check_family_available(d.family));
      break;
    case IndexFamily::QuantizedVector:
      check_material<QuantizedMaterial>(batch, "quantized vector");
      ZV_TRY(check_family_available(d.family));
      break;
    case IndexFamily::VamanaGraph:
      check_material<VamanaMaterial>(batch, "vamana graph");
      ZV_TRY(check_family_available(d.family));
      break;
    case IndexFamily::Scalar:
    case IndexFamily::SpatialPoint:
    case IndexFamily::SpatialGeometry:
      // These families are filled through the spill sort, so reaching this point is a caller's
      // mistake and not a data error.
      kernel::panic("build batch of an index family built by the sort");
  }
  if (last_batch) {
    d.state = IndexState::Ready;
    d.build_cursor = 0;
  } else {
    // With last_sequence 500 the cursor becomes 500, even if the batch's last row with material
    // was 480.
    d.build_cursor = last_sequence;
  }
  // The descriptor in memory is already changed here, so if encoding fails it is ahead of the
  // stored record.
  ZV_TRY(encode_index_descriptor(db, d));
  return last_batch;
}

}  // namespace zorvial::engine
