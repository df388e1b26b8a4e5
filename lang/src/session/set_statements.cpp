#include "lang/src/session/set_statements.h"

#include <string>
#include <string_view>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/client_settings.h"
#include "lang/src/sql/bind/folded_value.h"
#include "lang/src/sql/bind/resolve_value.h"

namespace zorvial::lang {

namespace {

std::string set_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool set_is_knob(std::string_view lower_name) {
  return lower_name == "diskann.query_search_list_size" || lower_name == "hnsw.ef_search" ||
         lower_name == "ef_search";
}

}  // namespace

QlResult<int64_t> bind_whole_number(CompileContext& context, const ValueExpr& value) {
  const engine::JsonValue resolved = ZV_TRY(resolve_value(context.bind, value));
  if (!resolved.is_number())
    return std::unexpected(
        QlError::parameter("expected a whole number, found " + engine::to_json_text(resolved)));
  // A literal written with a fraction or an exponent is a float, even when its value is whole.
  const auto* literal = value.get_if<ValueExpr::Num>();
  const bool written_whole = literal == nullptr || literal->integer;
  const std::optional<int64_t> whole = resolved.to_i64();
  if (!written_whole || !whole)
    return std::unexpected(QlError::parameter("expected a whole number"));
  return *whole;
}

QlResult<WritePlan> compile_set_local(CompileContext& context, const SetKnobStatement& set) {
  if (!set_is_knob(set_ascii_lower(set.name))) {
    return WritePlan{WritePlan::Notice{kernel::str_cat(
        "SET LOCAL ", set.name,
        ": no such knob here, and nothing was changed. The planner has no enable_indexscan / "
        "enable_bitmapscan: a query's driver is chosen from the indexes the statement's own "
        "predicates name, and exactness is which vector index the column "
        "has, not a planner setting")}};
  }
  const auto* word = set.value.get_if<ValueExpr::Str>();
  if (word != nullptr && set_ascii_lower(word->text) == "default") {
    return WritePlan{WritePlan::SetLocal{
        std::nullopt,
        kernel::str_cat("SET LOCAL ", set.name,
                        " = DEFAULT: the approximate shortlist bound is cleared, so a vector "
                        "order takes the exact family when the column has one")}};
  }
  note_folded_value(context, set.value, "a whole number read into the plan");
  const int64_t bound = ZV_TRY(bind_whole_number(context, set.value));
  if (bound <= 0) {
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "SET LOCAL ", set.name, " = ", bound, ": an approximate shortlist has a positive width")));
  }
  if (bound > kMaxShortlistBound) {
    return std::unexpected(QlError::unsupported(
        kernel::str_cat("SET LOCAL ", set.name, " = ", bound,
                        ": an approximate shortlist is at most ", kMaxShortlistBound, " wide")));
  }
  return WritePlan{WritePlan::SetLocal{
      static_cast<uint64_t>(bound),
      kernel::str_cat("SET LOCAL ", set.name, " = ", bound,
                      ": read as `ef`, the approximate shortlist bound of "
                      "an approximate vector order (QL_CONTRACT §4.5; the two knobs are not "
                      "the same algorithm -- §5 deviation 12)")}};
}

WritePlan compile_set(const SetVariableStatement& set) {
  if (std::optional<ClientSetting> setting = normalize_setting_name(set.name)) {
    return WritePlan{WritePlan::Notice{kernel::str_cat(
        "SET ", set.name, " = ", set.value,
        ": accepted and not stored. A connection is a process here and there is no session "
        "settings table, so this engine's ",
        set.name, " is and stays `", setting->value, "`; `SHOW ", set.name, "` reports it")}};
  }
  return WritePlan{WritePlan::Notice{
      kernel::str_cat("SET ", set.name, " = ", set.value, ": accepted and not stored. `", set.name,
                      "` is not a knob this engine has, and nothing was changed")}};
}

}  // namespace zorvial::lang
