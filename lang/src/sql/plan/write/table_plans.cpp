/*
 * Answers questions about an index target from the variant it holds. The family word and the
 * registered family go by variant position, so a reordered IndexTarget::Variant would change their
 * answers without a compile error; the other methods ask by type.
 */
#include "lang/src/sql/plan/write/table_plans.h"

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

// Compiles only while every variant has a `column` string. The reference points into this target
// and lives as long as it does.
const std::string& IndexTarget::column() const {
  return std::visit([](const auto& target) -> const std::string& { return target.column; }, value);
}

std::string_view IndexTarget::family_word() const {
  switch (value.index()) {
    case 0:
    case 1:
    case 2:
      return "btree";
    case 3:
      return "gin";
    case 4:
    case 5:
      return "gist";
    case 6:
      return "exact";
    case 7:
      return "quantized";
    default:
      return "vamana";
  }
}

engine::IndexFamily IndexTarget::family() const {
  using engine::IndexFamily;
  // Holds one entry per variant; the first three share Scalar, and expression() tells them apart.
  static constexpr IndexFamily kFamilies[] = {
      IndexFamily::Scalar,      IndexFamily::Scalar,          IndexFamily::Scalar,
      IndexFamily::Text,        IndexFamily::SpatialPoint,    IndexFamily::SpatialGeometry,
      IndexFamily::ExactVector, IndexFamily::QuantizedVector, IndexFamily::VamanaGraph,
  };
  return kFamilies[value.index()];
}

std::optional<engine::IndexExpression> IndexTarget::expression() const {
  if (std::holds_alternative<Lower>(value))
    return engine::IndexExpression{engine::IndexExpression::Kind::Lower, {}};
  if (const auto* member = std::get_if<JsonMember>(&value))
    return engine::IndexExpression{engine::IndexExpression::Kind::JsonMember, member->member};
  return std::nullopt;
}

bool IndexTarget::unique() const {
  const auto* scalar = std::get_if<Scalar>(&value);
  return scalar && scalar->unique;
}

// Column `data` with member `city` gives `data_city`.
std::string IndexTarget::name_part() const {
  if (const auto* lower = std::get_if<Lower>(&value)) return "lower_" + lower->column;
  if (const auto* member = std::get_if<JsonMember>(&value))
    return kernel::str_cat(member->column, "_", member->member);
  return column();
}

}  // namespace zorvial::lang
