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
  return kNames[static_cast<size_t>(kind)];
}

std::string index_id_text(uint64_t id) { return "IndexId(" + std::to_string(id) + ")"; }

const char* flag_text(bool flag) { return flag ? "true" : "false"; }

// The fields of a struct variant, (name, value) in order; none for a unit or tuple variant.
std::vector<std::pair<const char*, std::string>> struct_fields(const CandidateDriver& driver) {
  switch (driver.kind) {
    case DK::Graph:
    case DK::Membership:
      return {{"filter", std::to_string(driver.value)}};
    case DK::Spatial:
    case DK::Geometry:
      return {{"index", index_id_text(driver.value)},
              {"fallback_world", flag_text(driver.fallback_world)}};
    case DK::Nearest:
      return {{"index", index_id_text(driver.value)}};
    default:
      return {};
  }
}

bool is_unit(DK kind) {
  return kind == DK::Entities || kind == DK::Keys || kind == DK::Collections;
}

}  // namespace

std::string CandidateDriver::debug_text() const {
  std::string text = driver_kind_name(kind);
  if (is_unit(kind)) return text;
  auto fields = struct_fields(*this);
  if (fields.empty()) return text + "(" + index_id_text(value) + ")";
  text += " { ";
  for (size_t field_index = 0; field_index < fields.size(); ++field_index) {
    if (field_index > 0) text += ", ";
    text += std::string(fields[field_index].first) + ": " + fields[field_index].second;
  }
  return text + " }";
}

std::string CandidateDriver::debug_text_alternate() const {
  std::string text = driver_kind_name(kind);
  if (is_unit(kind)) return text;
  auto fields = struct_fields(*this);
  if (fields.empty())
    return text + "(\n    IndexId(\n        " + std::to_string(value) + ",\n    ),\n)";
  text += " {\n";
  for (const auto& [name, field_value] : fields) {
    std::string shown = field_value;
    if (shown.starts_with("IndexId("))
      shown = "IndexId(\n        " + std::to_string(value) + ",\n    )";
    text += "    " + std::string(name) + ": " + shown + ",\n";
  }
  return text + "}";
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
          if (plan.radius) return plan.radius->position;
          return std::nullopt;
        } else {
          return std::nullopt;
        }
      },
      data);
}

DriverLocator driver_locator_for(const DriverPlan& driver) {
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
    default:
      kernel::panic(kernel::str_cat("a ", driver_kind_name(driver.kind()),
                                    " driver has no walk order of its own"));
  }
}

}  // namespace zorvial::engine
