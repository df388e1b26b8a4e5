// Index resolution of a query: every index a query names is looked up through the handle's
// descriptor cache and refused when it belongs to another collection, is of another family or
// is not ready. The general resolver, resolve_filter_index, lives with the text index
// (index/text/text_query.h), which resolves its own queries with it and sits below this
// folder; the resolvers here are its scalar, spatial-point and exact-vector forms.
//
// Refusals are InvalidInput; the checks of a descriptor's own shape (point, exact vector) are
// Corrupt, since a ready index of the right family cannot fail them unless its record is
// damaged. Nothing is changed by a failure, except that the descriptor cache may have been
// filled.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/text_query.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The descriptor of a scalar index the query filters or orders by. Errors:
// cached_index_descriptor's; then InvalidInput "query index belongs to another collection",
// "query requires a scalar index", "query index is not ready", checked in this order.
[[nodiscard]] Result<IndexDescriptor> resolve_scalar_index(Database& db, CollectionId collection,
                                                           IndexId index);

// The descriptor of a spatial-point index the query filters or orders by: resolve_filter_index
// with the word "spatial-point", then the point descriptor rule (check_point_descriptor,
// keys/point_posting.h): Corrupt "spatial point descriptor family/options".
[[nodiscard]] Result<IndexDescriptor> resolve_point_index(Database& db, CollectionId collection,
                                                          IndexId index);

// The prepared data of an exact vector order (or of a vector similarity leaf): the index, the
// query lanes, their squared norm (each lane widened to f64, summed in lane order) and the
// metric.
struct ExactVectorQuery {
  IndexDescriptor index;
  std::vector<float> lanes;
  double squared_norm = 0.0;
  VectorMetric metric = VectorMetric::Cosine;
};

// Errors, in this order: resolve_filter_index's with the word "exact-vector"; Corrupt "exact
// vector descriptor family/kind"; InvalidInput "query vector has wrong dimension or non-finite
// lane" unless the query has exactly the index's dimension of finite lanes; InvalidInput
// "cosine query vector must have nonzero norm" for an all-zero query under cosine.
[[nodiscard]] Result<ExactVectorQuery> prepare_exact_vector(Database& db, CollectionId collection,
                                                            IndexId index,
                                                            std::span<const float> query,
                                                            VectorMetric metric);

}  // namespace zorvial::engine
