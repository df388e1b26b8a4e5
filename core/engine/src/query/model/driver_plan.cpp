/*
 * Reduces a prepared driver to the small values that describe it: a summary with one number, the
 * filter it was built from, the name of its walk order, and their debug text. The summary's number
 * is an index id for some kinds and a filter position for others, and only the kind tells which,
 * so the debug form is chosen by kind. The kind is the variant's index, so the alternatives, the
 * enum and the name table must keep one order; moving an entry in one of them would mislabel
 * drivers.
 */
#include "core/engine/src/query/model/driver_plan.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

using DK = CandidateDriverKind;

const char* driver_kind_name(DK kind) {
  static constexpr const char* kNames[] = {
      "Entities", "Scalar",     "Graph",       "Spatial",         "Nearest",
      "Geometry", "Text",       "ExactVector", "QuantizedVector", "VamanaVector",
      "Keys",     "Membership", "Collections"};
  // The lookup has no bounds check: `kind` must be one of the enum's values, and a new kind needs
  // its name at the same position.
  return kNames[static_cast<size_t>(kind)];
}

std::string index_id_text(uint64_t id) { return "IndexId(" + std::to_string(id) + ")"; }

bool is_unit(DK kind) {
  return kind == DK::Entities || kind == DK::Keys || kind == DK::Collections;
}

}  // namespace

void CandidateDriver::debug(kernel::DebugFmt& f) const {
  std::string_view name = driver_kind_name(kind);
  if (is_unit(kind)) {
    f.text(name);
    return;
  }
  IndexId index{value};
  switch (kind) {
    case DK::Graph:
    case DK::Membership:
      f.begin_struct(name);
      f.field("filter", [&](kernel::DebugFmt& g) { g.number(value); });
      f.end_struct();
      return;
    case DK::Spatial:
    case DK::Geometry:
      f.begin_struct(name);
      f.field("index", [&](kernel::DebugFmt& g) { index.debug(g); });
      f.field("fallback_world", [&](kernel::DebugFmt& g) { g.boolean(fallback_world); });
      f.end_struct();
      return;
    case DK::Nearest:
      f.begin_struct(name);
      f.field("index", [&](kernel::DebugFmt& g) { index.debug(g); });
      f.end_struct();
      return;
    // Scalar, Text and the three vector kinds land here, as does any kind added without a case of
    // its own, whose number would then print as an index id.
    default:
      f.tuple(name, [&](kernel::DebugFmt& g) { index.debug(g); });
      return;
  }
}

std::string DriverLocator::debug_text() const {
  switch (kind) {
    case Kind::Entity:
      return "Entity";
    case Kind::Key:
      return "Key";
    case Kind::Scalar:
      return "Scalar(" + index_id_text(index.value) + ")";
    case Kind::Cell:
      return "Cell(" + index_id_text(index.value) + ")";
    case Kind::GeomCell:
      return "GeomCell(" + index_id_text(index.value) + ")";
  }
  return "Entity";
}

CandidateDriver DriverPlan::summary() const {
  // The number stays 0 for Entities and Keys, where it means nothing; a Graph at filter 0 has the
  // same 0 as a real position, so test the kind before using it.
  CandidateDriver summary{kind(), false, 0};
  std::visit(
      [&](const auto& plan) {
        using T = std::decay_t<decltype(plan)>;
        if constexpr (std::is_same_v<T, Graph> || std::is_same_v<T, Membership>) {
          summary.value = plan.position;
        } else if constexpr (std::is_same_v<T, Spatial> || std::is_same_v<T, Geometry>) {
          summary.value = plan.index.id.value;
          summary.fallback_world = plan.fallback_world;
        } else if constexpr (std::is_same_v<T, Text>) {
          summary.value = plan.query.descriptor.id.value;
        } else if constexpr (std::is_same_v<T, Scalar> || std::is_same_v<T, Nearest> ||
                             std::is_same_v<T, ExactVector> || std::is_same_v<T, QuantizedVector> ||
                             std::is_same_v<T, VamanaVector>) {
          summary.value = plan.index.id.value;
        }
      },
      data);
  return summary;
}

// Unlike the summary's number, the result is a filter position whenever it is present. Absence is
// nullopt and not 0, because 0 is the position of the first filter.
std::optional<uint64_t> DriverPlan::built_from() const {
  return std::visit(
      [](const auto& plan) -> std::optional<uint64_t> {
        using T = std::decay_t<decltype(plan)>;
        if constexpr (std::is_same_v<T, Scalar> || std::is_same_v<T, Text> ||
                      std::is_same_v<T, Keys>) {
          return plan.position;
        } else if constexpr (std::is_same_v<T, Graph> || std::is_same_v<T, Spatial> ||
                             std::is_same_v<T, Geometry> || std::is_same_v<T, Membership>) {
          return plan.position;
        } else if constexpr (std::is_same_v<T, Nearest>) {
          // The walk ranks by distance by itself; it stands for a filter only when it absorbed a
          // radius.
          if (plan.radius) return plan.radius->position;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      data);
}

DriverLocator driver_locator_for(const DriverPlan& driver) {
  // Each std::get relies on its case: the kind comes from the variant's index, and if the two
  // orders differed the get would throw std::bad_variant_access.
  switch (driver.kind()) {
    case DK::Entities:
    case DK::Graph:
    case DK::Text:
    case DK::Membership:
      return DriverLocator::entity();
    case DK::Scalar:
      return {DriverLocator::Kind::Scalar, std::get<DriverPlan::Scalar>(driver.data).index.id};
    case DK::Spatial:
      return {DriverLocator::Kind::Cell, std::get<DriverPlan::Spatial>(driver.data).index.id};
    case DK::Geometry:
      return {DriverLocator::Kind::GeomCell, std::get<DriverPlan::Geometry>(driver.data).index.id};
    case DK::Keys:
      return {DriverLocator::Kind::Key, IndexId{}};
    // Nearest and the vector kinds end here, so a caller must rule them out first: this is a
    // panic, not an error it could handle.
    default:
      kernel::panic(kernel::str_cat("a ", driver_kind_name(driver.kind()),
                                    " driver has no walk order of its own"));
  }
}

}  // namespace zorvial::engine
