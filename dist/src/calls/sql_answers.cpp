/*
 * Turns the outcome of a SQL statement into what its call hands back: rows, a count, or a refusal
 * that quotes the statement with its white space collapsed. Rows become JSON by two roads: one
 * builds a JSON value for a row, the other appends text straight into the answer. Both must agree
 * on member order, on repeated column names and on leaving Missing values out, so a change to one
 * needs the same change in the other. The text road works out the members once per column list and
 * reuses them while consecutive rows share that list.
 */
#include "dist/src/calls/sql_answers.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/engine/src/json/json_text.h"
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

// The SQL is quoted through normalised_sql, so a statement spread over several lines still gives a
// one-line call part.
DbError refusal(std::string_view call, std::string_view sql, std::string reason) {
  return DbError::refused(str_cat(call, " on `", normalised_sql(sql), "`"), std::move(reason));
}

// Missing and Null both become JSON null here, so a caller that must leave a Missing value out has
// to test for it before calling.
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
      // An id is written as one string, so collection 7 with sequence 42 gives "7:42".
      // append_answer_value builds the same form and has to stay in step.
      return JsonValue(str_cat(id.collection.value, ":", id.sequence));
    }
  }
  return JsonValue();
}

}  // namespace

// One pass that remembers a run of white space and writes its single blank only when a visible
// character follows. Runs inside quoted literals shrink too, so the result is for messages and not
// for running.
std::string normalised_sql(std::string_view sql) {
  std::string out;
  out.reserve(sql.size());
  bool pending_blank = false;
  size_t at = 0;
  while (at < sql.size()) {
    size_t start = at;
    // next_code_point moves `at` past the character, so [start, at) is its byte range in the
    // input.
    char32_t c = engine::next_code_point(sql, at);
    if (engine::is_unicode_white_space(c)) {
      // While nothing has been written the run is a leading one and leaves no blank. A trailing
      // run sets the flag, but the loop ends before it is used.
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.append(sql.substr(start, at - start));
  }
  return out;
}

// The outcome is taken by value and visited as mutable, so the column names and row values are
// moved out and not copied.
DbResult<std::vector<ResultRow>> query_result(StatementOutcome outcome, std::string_view sql) {
  return std::visit(
      [&](auto& kind) -> DbResult<std::vector<ResultRow>> {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, StatementOutcome::Rows>) {
          // The rows share one list by pointer. rows_to_json_text relies on that to notice that
          // consecutive rows have the same columns.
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
              refusal("zorvial_query", sql,
                      "the statement writes rows rather than returning them: use zorvial_execute"));
        } else if constexpr (std::is_same_v<K, StatementOutcome::Plan>) {
          return std::unexpected(refusal(
              "zorvial_query", sql, "an EXPLAIN returns a plan and not rows: use zorvial_explain"));
        } else {
          // A further alternative in the variant stops the build here instead of being worded as a
          // Message.
          static_assert(std::is_same_v<K, StatementOutcome::Message>);
          return std::unexpected(
              refusal("zorvial_query", sql, str_cat("the statement returns no rows: ", kind.text)));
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
          // The caller cannot tell a Message from a write that touched no rows, as both answer 0.
          return uint64_t{0};
        } else if constexpr (std::is_same_v<K, StatementOutcome::Rows>) {
          return std::unexpected(
              refusal("zorvial_execute", sql,
                      "the statement returns rows: use zorvial_query or zorvial_query_open"));
        } else {
          static_assert(std::is_same_v<K, StatementOutcome::Plan>);
          return std::unexpected(
              refusal("zorvial_execute", sql, "an EXPLAIN returns a plan: use zorvial_explain"));
        }
      },
      outcome.value);
}

// With columns a, b, a and values 1, 2, 3 the object is {"a":3,"b":2}. Were the third value
// Missing, "a" would stay 1.
JsonValue row_to_json(const ResultRow& row) {
  engine::JsonObject object;
  // A row without a column list gives an empty object, and values or names beyond the shorter of
  // the two lists are ignored.
  size_t n = row.columns ? std::min(row.values.size(), row.columns->size()) : 0;
  for (size_t i = 0; i < n; ++i) {
    const RowValue& value = row.values[i];
    if (value.kind() == RowValue::Kind::Missing) continue;
    object.insert_or_assign((*row.columns)[i], json_of(value));
  }
  return JsonValue(std::move(object));
}

namespace {

// One member name of an answer's objects: its quoted JSON text and its column positions, the
// latest first. A row's member is the value at the latest of them that the row holds and is
// not Missing, as row_to_json's later insert wins and its skip of Missing keeps an earlier one.
struct AnswerMember {
  std::string name_text;
  std::vector<size_t> positions;
};

// The members of an answer with `columns`, ascending by the bytes of their names.
std::vector<AnswerMember> answer_members(const std::vector<std::string>& columns) {
  // Positions are sorted and not the names, because each member must still know which values of a
  // row belong to it.
  std::vector<size_t> order(columns.size());
  for (size_t position = 0; position < order.size(); ++position) order[position] = position;
  // Stability matters: equal names stay in column order, which the insertion at the front below
  // turns into latest first. Columns b, a, b sort to positions 1, 0, 2 and give a with [1] and b
  // with [2, 0].
  std::stable_sort(order.begin(), order.end(), [&](size_t left, size_t right) {
    return std::string_view(columns[left]) < std::string_view(columns[right]);
  });
  std::vector<AnswerMember> members;
  for (size_t at = 0; at < order.size(); ++at) {
    const std::string& name = columns[order[at]];
    if (at == 0 || columns[order[at - 1]] != name) {
      members.emplace_back();
      // The name is quoted and escaped once here, so each row only appends the finished text.
      engine::append_json_string(name, members.back().name_text);
    }
    members.back().positions.insert(members.back().positions.begin(), order[at]);
  }
  return members;
}

// Appends the text json_of(value) writes, building no JSON value for a text or an id.
void append_answer_value(const RowValue& value, std::string& out) {
  switch (value.kind()) {
    case RowValue::Kind::Text:
      engine::append_json_string(value.as_text(), out);
      return;
    case RowValue::Kind::Json:
      engine::append_json_text(value.as_json(), out);
      return;
    case RowValue::Kind::Id: {
      engine::EntityId id = value.as_id();
      engine::append_json_string(str_cat(id.collection.value, ":", id.sequence), out);
      return;
    }
    default:
      // Missing, Null, Bool, Int and Float come this way.
      engine::append_json_text(json_of(value), out);
      return;
  }
}

// Appends answer_json(row_to_json(row)), with `members` those of the row's columns.
void append_answer_row(const ResultRow& row, const std::vector<AnswerMember>& members,
                       std::string& out) {
  out.push_back('{');
  bool first = true;
  for (const AnswerMember& member : members) {
    for (size_t position : member.positions) {
      // The members come from the column list alone, so a row with fewer values than columns can
      // meet a position it does not hold.
      if (position >= row.values.size()) continue;
      const RowValue& value = row.values[position];
      if (value.kind() == RowValue::Kind::Missing) continue;
      if (!first) out.push_back(',');
      // Cleared only once a member is really written, so skipped members leave no stray comma.
      first = false;
      out.append(member.name_text);
      out.push_back(':');
      append_answer_value(value, out);
      // The first usable position is the latest column of that name; going on would write the name
      // twice.
      break;
    }
  }
  out.push_back('}');
}

}  // namespace

std::string rows_to_json_text(const std::vector<ResultRow>& rows) {
  std::string out = "[";
  // Comparing addresses is enough to detect a new list: the rows hold their lists alive throughout
  // the loop, so an address cannot come to mean another list.
  const std::vector<std::string>* columns = nullptr;
  std::vector<AnswerMember> members;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::vector<std::string>* row_columns = rows[i].columns.get();
    if (row_columns == nullptr) {
      // Matches row_to_json for a row without columns, and leaves the members worked out for
      // earlier rows in place.
      out.append("{}");
      continue;
    }
    if (row_columns != columns) {
      columns = row_columns;
      members = answer_members(*columns);
    }
    append_answer_row(rows[i], members, out);
    // Room for the rest at the first row's length, so that a long answer does not grow the text
    // a dozen times over.
    if (i == 0) out.reserve(out.size() * rows.size() + rows.size() / 4 + 2);
  }
  out.push_back(']');
  return out;
}

}  // namespace zorvial::dist
