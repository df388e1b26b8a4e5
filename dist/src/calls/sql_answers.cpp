#include "dist/src/calls/sql_answers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/engine/src/unicode/white_space.h"
#include "core/kernel/src/base/str.h"
#include "dist/ffi/answers.h"

namespace zorvial::dist {

using engine::JsonValue;
using kernel::str_cat;
using lang::RowValue;
using lang::StatementOutcome;

namespace {

DbError refusal(std::string_view call, std::string_view sql, std::string reason) {
  return DbError::refused(str_cat(call, " on `", normalised_sql(sql), "`"), std::move(reason));
}

JsonValue json_of(const RowValue& value) {
  using K = RowValue::Kind;
  switch (value.kind()) {
    case K::Missing:
    case K::Null:
      return JsonValue();
    case K::Bool:
      return JsonValue(value.as_bool());
    case K::Int:
      return JsonValue(value.as_int());
    case K::Float:
      return json_float(value.as_float());
    case K::Text:
      return JsonValue(value.as_text());
    case K::Json:
      return value.as_json();
    case K::Id: {
      engine::EntityId id = value.as_id();
      return JsonValue(str_cat(id.collection.value, ":", id.sequence));
    }
  }
  return JsonValue();
}

}  // namespace

std::string normalised_sql(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool pending_blank = false;
  size_t at = 0;
  while (at < sql.size()) {
    size_t start = at;
    char32_t c = engine::next_code_point(sql, at);
    if (engine::is_unicode_white_space(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(sql.substr(start, at - start));
  }
  return out;
}

DbResult<std::vector<ResultRow>> query_result(StatementOutcome outcome, std::string_view sql) {
  return std::visit(
      [&](auto& kind) -> DbResult<std::vector<ResultRow>> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, StatementOutcome::Rows>) {
          auto columns =
              std::make_shared<const std::vector<std::string>>(std::move(kind.answer.columns));
          std::vector<ResultRow> rows;
          rows.reserve(kind.answer.rows.size());
          for (lang::AnswerRow& row : kind.answer.rows) {
            rows.push_back(ResultRow{std::move(row.values), columns, row.id});
          }
          return rows;
        } else if constexpr (std::is_same_v<K, StatementOutcome::Written>) {
          return std::unexpected(
              refusal("Db::query", sql,
                      "the statement writes rows rather than returning them: use Db::execute"));
        } else if constexpr (std::is_same_v<K, StatementOutcome::Plan>) {
          return std::unexpected(
              refusal("Db::query", sql, "an EXPLAIN returns a plan and not rows: use Db::explain"));
        } else {
          static_assert(std::is_same_v<K, StatementOutcome::Message>);
          return std::unexpected(
              refusal("Db::query", sql, str_cat("the statement returns no rows: ", kind.text)));
        }
      },
      outcome.value);
}

DbResult<uint64_t> execute_result(StatementOutcome outcome, std::string_view sql) {
  return std::visit(
      [&](const auto& kind) -> DbResult<uint64_t> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, StatementOutcome::Written>) {
          return kind.count;
        } else if constexpr (std::is_same_v<K, StatementOutcome::Message>) {
          return uint64_t{0};
        } else if constexpr (std::is_same_v<K, StatementOutcome::Rows>) {
          return std::unexpected(refusal(
              "Db::execute", sql, "the statement returns rows: use Db::query or Db::stream"));
        } else {
          static_assert(std::is_same_v<K, StatementOutcome::Plan>);
          return std::unexpected(
              refusal("Db::execute", sql, "an EXPLAIN returns a plan: use Db::explain"));
        }
      },
      outcome.value);
}

JsonValue row_to_json(const ResultRow& row) {
  engine::JsonObject object;
  size_t n = row.columns ? std::min(row.values.size(), row.columns->size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    const RowValue& value = row.values[i];
    if (value.kind() == RowValue::Kind::Missing) continue;
    object.insert_or_assign((*row.columns)[i], json_of(value));
  }
  return JsonValue(std::move(object));
}

std::string rows_to_json_text(const std::vector<ResultRow>& rows) {
  std::string out = "[";
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += answer_json(row_to_json(rows[i]));
  }
  out.push_back(']');
  return out;
}

}  // namespace zorvial::dist
