// The driver of a predicated UPDATE's pass. Candidates that ride an index over a column the
// UPDATE writes would meet a rewritten row again under its new value, so such a pass walks the
// collection in entity-id order instead, which no write moves, with every filter tested on each
// row. The pass and its EXPLAIN both ask here, so the EXPLAIN shows the walk the pass takes.
#pragma once

#include <span>
#include <string>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "lang/src/base/ql_error.h"

namespace zorvial::lang {

// Whether the candidates of `prepared` ride an index (scalar, spatial, text or vector) over one
// of `written`, the columns the UPDATE sets. Errors: the index descriptor's read, converted.
[[nodiscard]] QlResult<bool> rides_a_written_column(engine::Database& db,
                                                    const engine::PreparedQuery& prepared,
                                                    std::span<const std::string> written);

// The note of an EXPLAIN whose UPDATE walks entity-id order for that reason.
inline constexpr std::string_view kUpdateWalksEntitiesNote =
    "note:  the SET writes the column of the index the candidates would ride, so the pass walks "
    "the rows in entity-id order instead, which no write moves, and tests every filter on each "
    "row\n";

}  // namespace zorvial::lang
