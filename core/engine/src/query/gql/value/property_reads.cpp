#include "core/engine/src/query/gql/value/property_reads.h"

namespace zorvial::engine {

QResult<StoredRow> read_node_row(Database&, EntityId, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("node property reads are not built yet")));
}

QResult<GqlValue> read_node_property(Database&, EntityId, std::string_view, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("node property reads are not built yet")));
}

QResult<std::shared_ptr<const JsonValue>> read_edge_bag(Database&, const EdgeRef&, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("edge property reads are not built yet")));
}

QResult<GqlValue> read_edge_property(Database&, const EdgeRef&, std::string_view, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("edge property reads are not built yet")));
}

QResult<std::vector<std::string>> read_node_property_names(Database&, EntityId, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("node property reads are not built yet")));
}

QResult<std::vector<std::string>> read_edge_property_names(Database&, const EdgeRef&,
                                                           BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("edge property reads are not built yet")));
}

QResult<bool> node_text_match(Database&, EntityId, const NodeTextQuery&, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("node text reads are not built yet")));
}

QResult<double> node_bm25(Database&, EntityId, const NodeTextQuery&, BudgetMeter&) {
  return std::unexpected(QueryError(Error::unsupported("node text reads are not built yet")));
}

}  // namespace zorvial::engine
