#include "lang/src/session/compile_session_select.h"

#include <unistd.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/client_settings.h"
#include "lang/src/syntax/sql/ascii_case.h"
#include "lang/src/virtual/catalog_filter.h"

namespace zorvial::lang {

namespace {

// A number held exactly: an integer within [-2^63, 2^64), or any double.
struct ExactNumber {
  bool integral = false;
  __int128 whole = 0;
  double real = 0;
};

// A double as an exact integer when it is one within [-2^63, 2^64).
std::optional<__int128> whole_of_double(double value) {
  if (!std::isfinite(value) || std::trunc(value) != value) return std::nullopt;
  if (value < -9223372036854775808.0 || value >= 18446744073709551616.0) return std::nullopt;
  return static_cast<__int128>(value);
}

bool exact_numbers_equal(const ExactNumber& a, const ExactNumber& b) {
  if (a.integral && b.integral) return a.whole == b.whole;
  if (!a.integral && !b.integral) return a.real == b.real;
  const ExactNumber& integer = a.integral ? a : b;
  const ExactNumber& real = a.integral ? b : a;
  const std::optional<__int128> whole = whole_of_double(real.real);
  return whole && *whole == integer.whole;
}

std::optional<ExactNumber> json_number(const engine::JsonValue& value) {
  switch (value.kind()) {
    case engine::JsonValue::Kind::Int:
      return ExactNumber{true, value.as_int(), 0};
    case engine::JsonValue::Kind::UInt:
      return ExactNumber{true, value.as_uint(), 0};
    case engine::JsonValue::Kind::Float:
      return ExactNumber{false, 0, value.as_float()};
    default:
      return std::nullopt;
  }
}

bool json_values_equal(const engine::JsonValue& a, const engine::JsonValue& b) {
  using Kind = engine::JsonValue::Kind;
  const std::optional<ExactNumber> number_a = json_number(a);
  const std::optional<ExactNumber> number_b = json_number(b);
  if (number_a || number_b)
    return number_a && number_b && exact_numbers_equal(*number_a, *number_b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Null:
      return true;
    case Kind::Bool:
      return a.as_bool() == b.as_bool();
    case Kind::String:
      return a.as_string() == b.as_string();
    case Kind::Array: {
      const engine::JsonArray& left = a.as_array();
      const engine::JsonArray& right = b.as_array();
      if (left.size() != right.size()) return false;
      for (size_t index = 0; index < left.size(); ++index)
        if (!json_values_equal(left[index], right[index])) return false;
      return true;
    }
    case Kind::Object: {
      // Members are kept in ascending name order, so equal objects line up member by member.
      const engine::JsonObject& left = a.as_object();
      const engine::JsonObject& right = b.as_object();
      if (left.size() != right.size()) return false;
      for (size_t index = 0; index < left.size(); ++index)
        if (left[index].name != right[index].name ||
            !json_values_equal(left[index].value, right[index].value))
          return false;
      return true;
    }
    default:
      return false;
  }
}

std::optional<ExactNumber> row_number(const RowValue& value) {
  if (value.kind() == RowValue::Kind::Int) return ExactNumber{true, value.as_int(), 0};
  if (value.kind() == RowValue::Kind::Float) return ExactNumber{false, 0, value.as_float()};
  return std::nullopt;
}

std::string session_column_name(const SystemItem& item) {
  if (item.alias) return *item.alias;
  return std::visit(
      [](const auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, SystemValue::Version>) return "version";
        if constexpr (std::is_same_v<T, SystemValue::DbVersion>) return "db_version";
        if constexpr (std::is_same_v<T, SystemValue::CurrentSchema>) return "current_schema";
        if constexpr (std::is_same_v<T, SystemValue::CurrentDatabase>) return "current_database";
        if constexpr (std::is_same_v<T, SystemValue::CurrentUser>) return "current_user";
        if constexpr (std::is_same_v<T, SystemValue::PgBackendPid>) return "pg_backend_pid";
        if constexpr (std::is_same_v<T, SystemValue::PostgisVersion>) return "postgis_version";
        if constexpr (std::is_same_v<T, SystemValue::CurrentSetting>) return "current_setting";
        if constexpr (std::is_same_v<T, SystemValue::Literal>) {
          if (const auto* call = value.value.template get_if<ValueExpr::Call>())
            return ascii_lower((*call)->name);
        }
        return "?column?";
      },
      item.value.value);
}

QlResult<RowValue> session_value(CompileContext& context, const SystemValue& item,
                                 std::optional<int64_t>& process) {
  using V = RowValue;
  if (std::holds_alternative<SystemValue::Version>(item.value))
    return V::text("PostgreSQL 16.0 (zorvial 0.18.0)");
  if (std::holds_alternative<SystemValue::DbVersion>(item.value)) return V::text("zorvial 0.18.0");
  if (std::holds_alternative<SystemValue::CurrentSchema>(item.value)) return V::text("public");
  if (std::holds_alternative<SystemValue::CurrentDatabase>(item.value)) return V::text("zorvial");
  if (std::holds_alternative<SystemValue::CurrentUser>(item.value)) return V::text("postgres");
  if (std::holds_alternative<SystemValue::PgBackendPid>(item.value)) {
    if (!process) process = static_cast<int64_t>(::getpid());
    return V::integer(*process);
  }
  if (std::holds_alternative<SystemValue::PostgisVersion>(item.value))
    return V::text("3.4 USE_GEOS=0 USE_PROJ=0 USE_STATS=0");
  if (const auto* setting = std::get_if<SystemValue::CurrentSetting>(&item.value)) {
    const std::optional<ClientSetting> found = normalize_setting_name(setting->name);
    return found ? V::text(found->value) : V::null();
  }
  if (const auto* literal = std::get_if<SystemValue::Literal>(&item.value))
    return read_catalog_value(context, literal->value);
  const auto& equality = std::get<SystemValue::Equality>(item.value);
  const RowValue left = ZV_TRY(read_catalog_value(context, equality.left));
  const RowValue right = ZV_TRY(read_catalog_value(context, equality.right));
  if (left.kind() == RowValue::Kind::Null || right.kind() == RowValue::Kind::Null) return V::null();
  return V::boolean(session_values_equal(left, right));
}

}  // namespace

bool session_values_equal(const RowValue& a, const RowValue& b) {
  const std::optional<ExactNumber> number_a = row_number(a);
  const std::optional<ExactNumber> number_b = row_number(b);
  if (number_a || number_b)
    return number_a && number_b && exact_numbers_equal(*number_a, *number_b);
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case RowValue::Kind::Missing:
    case RowValue::Kind::Null:
      return true;
    case RowValue::Kind::Bool:
      return a.as_bool() == b.as_bool();
    case RowValue::Kind::Text:
      return a.as_text() == b.as_text();
    case RowValue::Kind::Json:
      return json_values_equal(a.as_json(), b.as_json());
    case RowValue::Kind::Id:
      return a.as_id().collection == b.as_id().collection &&
             a.as_id().sequence == b.as_id().sequence;
    default:
      return false;
  }
}

QlResult<CatalogListing> compile_session_select(CompileContext& context,
                                                const std::vector<SystemItem>& items) {
  CatalogListing listing;
  for (const SystemItem& item : items) listing.columns.push_back(session_column_name(item));
  std::optional<int64_t> process;
  std::vector<RowValue> row;
  for (const SystemItem& item : items)
    row.push_back(ZV_TRY(session_value(context, item.value, process)));
  listing.rows.push_back(std::move(row));
  listing.driver_note = "rows(session): one row of constants; no catalog is read";
  std::string names;
  for (const std::string& column : listing.columns) {
    if (!names.empty()) names.append(", ");
    names.append(column);
  }
  listing.statement = kernel::str_cat("SELECT ", names);
  return listing;
}

}  // namespace zorvial::lang
