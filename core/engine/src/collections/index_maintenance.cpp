#include "engine/collections/index_maintenance.h"

namespace zorvial::engine {

// Placeholder until index registration lands: no collection has an index yet.
Result<void> write_row_and_indexes(Database&, EntityId, const JsonValue*, const JsonValue*,
                                   const Layout*, std::span<const VectorSidecarEntry>) {
  return {};
}

}  // namespace zorvial::engine
