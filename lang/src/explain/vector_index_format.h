// The names EXPLAIN gives the index formats of an approximate vector walk: "SymmetricInt8ScanV1"
// for the quantized scan, "VamanaGraphV1" for the graph index.
#pragma once

#include <string_view>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

std::string_view vector_index_format_name(engine::ApproximationReport::Algorithm format);

}  // namespace zorvial::lang
