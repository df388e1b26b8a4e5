/*
 * Renders ids, edge keys, column kinds and enumeration values as text for errors and diagnostics.
 * Composite ids print by handing the formatter to the debug method of each part, so an EdgeKey
 * nests two EntityIds, which in turn nest their CollectionIds. Enumeration names come from tables
 * indexed by the numeric value, which ties the table order to the declarations in the header.
 */
#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

void CollectionId::debug(DebugFmt& f) const {
  f.tuple("CollectionId", [&](DebugFmt& g) { g.number(uint64_t{value}); });
}

void EntityId::debug(DebugFmt& f) const {
  f.begin_struct("EntityId");
  f.field("collection", [&](DebugFmt& g) { collection.debug(g); });
  f.field("sequence", [&](DebugFmt& g) { g.number(sequence); });
  f.end_struct();
}

void IndexId::debug(DebugFmt& f) const {
  f.tuple("IndexId", [&](DebugFmt& g) { g.number(value); });
}

void EdgeTypeId::debug(DebugFmt& f) const {
  f.tuple("EdgeTypeId", [&](DebugFmt& g) { g.number(value); });
}

void GraphContextId::debug(DebugFmt& f) const {
  f.tuple("GraphContextId", [&](DebugFmt& g) { g.number(value); });
}

void EdgeKey::debug(DebugFmt& f) const {
  f.begin_struct("EdgeKey");
  f.field("source", [&](DebugFmt& g) { source.debug(g); });
  f.field("context", [&](DebugFmt& g) { context.debug(g); });
  f.field("edge_type", [&](DebugFmt& g) { edge_type.debug(g); });
  f.field("destination", [&](DebugFmt& g) { destination.debug(g); });
  f.end_struct();
}

void debug_sort_direction(DebugFmt& f, SortDirection d) {
  f.text(d == SortDirection::Ascending ? "Ascending" : "Descending");
}

void Kind::debug(DebugFmt& f) const {
  // Indexed by code, so the order must follow Kind::Code: 4 gives "Json". The last entry is not
  // reached, since Vector takes the branch that prints its dimension.
  static constexpr const char* kNames[] = {"Text", "Int", "Real",  "Bool",
                                           "Json", "Geo", "Point", "Vector"};
  if (code == Vector) {
    f.tuple("Vector", [&](DebugFmt& g) { g.number(dimension); });
  } else {
    f.text(kNames[code]);
  }
}

const char* budget_resource_name(BudgetResource r) {
  // Entries follow the declaration order of BudgetResource, so Deadline, value 16, finds the
  // seventeenth name. A surplus entry would not compile, but a forgotten one would leave a null
  // pointer at the end.
  static constexpr const char* kNames[kBudgetResourceCount] = {
      "Candidates",      "PrimaryReads", "ScalarPostings", "GraphEdges",     "GraphVisited",
      "SpatialPostings", "TextPostings", "TextTokens",     "VectorLocators", "VectorSidecars",
      "VectorLanes",     "KeyPostings",  "RowsWritten",    "Groups",         "MembershipBytes",
      "OutputBytes",     "Deadline",     "BindingRows",    "PathStates",     "QueueEntries",
      "PredecessorArcs", "SortBytes",    "ListBytes"};
  return kNames[static_cast<size_t>(r)];
}

}  // namespace zorvial::engine
