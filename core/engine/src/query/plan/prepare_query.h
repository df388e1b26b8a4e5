// This folder: query preparation: prepare_query with its folding (this file); driver choice with
// its cascade (driver_choice.h) and probes (driver_probes.h), over the bounded scalar posting
// probes of scalar_probe.h; the compiler of boolean filters into membership-set trees, with
// negation pushed down to the leaves (boolean_filter.h); and the text statistics a kept query reads
// again for each execution (text_statistics.h).
//
// prepare_query: the one entry into query execution. It checks a QuerySpec against the
// catalog, resolves every index reference, encodes predicates into index keys, folds the
// predicates on one index into one, prepares the order and the projection, chooses the driver
// and marks how execution tests each filter. It reads the catalog and, for driver choice, a
// few hundred index entries at most; it writes nothing.
//
// Limits: at most 64 filters, 64 node predicates per traversal, 64 leaves per boolean filter,
// one key filter, 64 projected names; field and property names of 1 to 128 bytes; an encoded
// JSON equality value of at most 1 MiB. Reserved names, refused as JSON equality fields and as
// projected names: "_id", "_key", "__z7_key", "_collection".
#pragma once

#include <cstdint>
#include <span>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/model/prepared_query.h"
#include "core/engine/src/query/model/query_spec.h"

namespace zorvial::engine {

inline constexpr size_t kMaxNodePredicates = 64;
inline constexpr uint64_t kMaxBooleanLeaves = 64;
inline constexpr size_t kMaxProjectedNames = 64;
inline constexpr size_t kMaxQueryNameBytes = 128;
inline constexpr size_t kMaxJsonEqualityBytes = 1048576;

// The prepared query of `spec` in the reading context `db`. The first failure ends
// preparation and nothing of the partial result survives. The refusals are InvalidInput, in
// this order: "query has more than 64 filters" (before any filter is looked at); each filter's
// own refusals in list order; "query has more than one key filter"; the order's; the
// projection's; the reaching-edge checks before and after driver choice. Errors of the
// catalog, the text, vector and score layers, boolean compilation, covers and driver choice
// pass through, Cancelled and BudgetExceeded as the query error's own kinds.
[[nodiscard]] QResult<PreparedQuery> prepare_query(Database& db, const QuerySpec& spec);

// Folds the Scalar filters that share an index into one: the target (the filter the request
// names when it names one of the group, else the group's first) takes the intersection of the
// group's predicates and every other member becomes an Alias of it.
void fold_scalar_filters(std::vector<QueryFilter>& filters, const DriverRequest& request);

// The intersection of an accumulated predicate with a member's: Empty when either is Empty
// or the two cannot meet, IsNull with IsNull, IsMissing with IsMissing, an Eq inside a Range
// as the Eq, and two Ranges as the range of the tighter ends (on byte-equal ends the Excluded
// one wins).
ScalarKeyPredicate intersect_key_predicates(const ScalarKeyPredicate& a,
                                            const ScalarKeyPredicate& b);

}  // namespace zorvial::engine
