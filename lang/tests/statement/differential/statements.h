// The statements of the differential run over table `d` with the answers brute force gives
// them: a SELECT (projection, WHERE, optional ORDER BY with LIMIT) answered from every stored
// row, and an UPDATE or DELETE whose rows affected and table afterwards are computed likewise.
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/json/json.h"
#include "lang/src/run/row_answer.h"
#include "lang/tests/statement/differential/query_generator.h"
#include "lang/tests/statement/differential/row_model.h"

namespace zorvial::lang::differential {

// Each piece carries its own leading space, so callers append the result directly to the table
// name, and an empty list adds nothing at all. No brackets are added around a conjunct: one that
// holds an OR has to bracket itself in its own sql(), or the joining AND would bind tighter.
inline std::string where_sql(const std::vector<Where>& conjuncts) {
  std::string text;
  for (size_t n = 0; n < conjuncts.size(); ++n)
    text += (n ? " AND " : " WHERE ") + conjuncts[n].sql();
  return text;
}

// `column` is read for Field only; Length is fixed to column s, and Star stands for several
// columns at once. sql() leaves the alias out because SelectQuery::answer uses that bare text as
// the name of an unaliased column.
struct SelectItem {
  enum class Kind : uint8_t { Id, Key, Field, Star, Length };  // Length: length(s)
  Kind kind = Kind::Field;
  Column column = Column::I;
  std::optional<std::string> alias;

  std::string sql() const {
    switch (kind) {
      case Kind::Id:
        return "_id";
      case Kind::Key:
        return "_key";
      case Kind::Star:
        return "*";
      case Kind::Length:
        return "length(s)";
      case Kind::Field:
        break;
    }
    return column_name(column);
  }
};

// sql() and answer() read the same members, so a new clause has to be added to both or the
// comparison breaks.
struct SelectQuery {
  std::vector<SelectItem> items;
  std::vector<Where> where;
  // None leaves the order of the answer open, so the caller must sort both sides before comparing
  // them row by row.
  enum class Order : uint8_t { None, Entity, Field } order = Order::None;
  Column order_column = Column::I;
  bool descending = false;
  // random_select sets a limit only together with an order: without one, the rows that survive the
  // cut would not be determined.
  std::optional<uint64_t> limit;

  std::string sql() const {
    std::string text = "SELECT ";
    for (size_t n = 0; n < items.size(); ++n) {
      const SelectItem& item = items[n];
      text += n ? ", " : "";
      text += item.sql();
      if (item.alias) text += " AS " + *item.alias;
    }
    text += " FROM d" + where_sql(where);
    // `descending` is not rendered here, so entity order is ascending, which is how answer()
    // already receives its rows and why it sorts for Field only.
    if (order == Order::Entity) text += " ORDER BY _id";
    if (order == Order::Field)
      text += std::string(" ORDER BY ") + column_name(order_column) + (descending ? " DESC" : "");
    if (limit) text += " LIMIT " + std::to_string(*limit);
    return text;
  }

  // The answer from `rows` (ascending by entity, as the primary scan reads them).
  RowAnswer answer(const std::vector<StoredRow>& rows) const {
    RowAnswer out;
    for (const SelectItem& item : items) {
      // Star adds one name per column, in the order of kColumns; the value loop below must expand
      // it in the same order to keep names and values aligned.
      if (item.kind == SelectItem::Kind::Star) {
        for (Column c : kColumns) out.columns.push_back(column_name(c));
        continue;
      }
      // A function column is named by its SQL text.
      out.columns.push_back(item.alias ? *item.alias : item.sql());
    }
    // These point into `rows`, so nothing is copied until the projection. With no sort below, the
    // result relies on matching() keeping the order of `rows`.
    std::vector<const StoredRow*> matched = matching(where, rows);
    // std::sort is not stable, so rows with equal order values come out in a fixed order only as
    // far as ordered_before breaks the tie itself. With a LIMIT that decides which rows are
    // returned, not just their order.
    if (order == Order::Field)
      std::sort(matched.begin(), matched.end(), [&](const StoredRow* a, const StoredRow* b) {
        return ordered_before(order_column, descending, *a, *b);
      });
    // The size check keeps resize from growing the vector with null pointers when the limit
    // exceeds the matches. A limit of 0 leaves no rows.
    if (limit && matched.size() > *limit) matched.resize(*limit);
    for (const StoredRow* row : matched) {
      AnswerRow answer_row;
      // The id is set even when _id is not projected, since rows are sorted and compared by it.
      answer_row.id = row->entity;
      for (const SelectItem& item : items) {
        switch (item.kind) {
          case SelectItem::Kind::Id:
            answer_row.values.push_back(RowValue::id(row->entity));
            break;
          case SelectItem::Kind::Key:
            answer_row.values.push_back(RowValue::text(row->key));
            break;
          case SelectItem::Kind::Field:
            answer_row.values.push_back(cell_of(row->member(item.column)));
            break;
          case SelectItem::Kind::Star:
            for (Column c : kColumns) answer_row.values.push_back(cell_of(row->member(c)));
            break;
          case SelectItem::Kind::Length: {
            // A function of a NULL or missing value is NULL; a length counts characters.
            const engine::JsonValue* text = row->member(Column::S);
            if (text == nullptr || text->is_null()) {
              answer_row.values.push_back(RowValue::null());
              break;
            }
            const std::string_view bytes = text->as_string();
            // UTF-8 continuation bytes have the top bits 10, so counting the other bytes counts
            // characters: the two bytes C3 A9 give a length of 1.
            answer_row.values.push_back(RowValue::integer(std::count_if(
                bytes.begin(), bytes.end(), [](char c) { return (c & 0xC0) != 0x80; })));
            break;
          }
        }
      }
      out.rows.push_back(std::move(answer_row));
    }
    return out;
  }
};

// One SET of an UPDATE: a constant (none: NULL) or another column's value.
struct Assignment {
  Column column = Column::I;
  std::optional<Literal> constant;
  // When set, this wins over `constant`; sql() and stored() both test it first and must agree on
  // that.
  std::optional<Column> source;  // a row expression reading this column

  std::string sql() const {
    return std::string(column_name(column)) + " = " +
           (source     ? std::string(column_name(*source))
            : constant ? constant->sql()
                       : "NULL");
  }

  // The value stored into the row: a constant as the column holds it (a real column holds
  // floats), or the source's value converted to the column's kind, absent and NULL as null.
  engine::JsonValue stored(const StoredRow& row) const {
    if (!source) {
      if (!constant) return {};
      if (column == Column::R && std::holds_alternative<int64_t>(constant->value))
        return engine::JsonValue(static_cast<double>(std::get<int64_t>(constant->value)));
      return constant->json();
    }
    const engine::JsonValue* from = row.member(*source);
    if (from == nullptr || from->is_null()) return {};
    // The dereference needs a numeric source. random_write keeps to this by giving column r only i
    // or r to read.
    if (column == Column::R) return engine::JsonValue(*from->to_f64());
    return *from;
  }
};

struct WriteQuery {
  bool is_delete = false;
  std::vector<Assignment> assignments;  // UPDATE only
  std::vector<Where> where;

  std::string sql() const {
    if (is_delete) return "DELETE FROM d" + where_sql(where);
    std::string text = "UPDATE d SET ";
    for (size_t n = 0; n < assignments.size(); ++n) text += (n ? ", " : "") + assignments[n].sql();
    return text + where_sql(where);
  }

  // The rows the statement writes, and the table afterwards.
  std::pair<uint64_t, std::vector<StoredRow>> apply(const std::vector<StoredRow>& rows) const {
    const std::vector<const StoredRow*> matched = matching(where, rows);
    std::vector<StoredRow> after;
    // Walks `matched` in step with `rows`, comparing addresses. This needs matching() to return
    // pointers into `rows` in the same order: a match out of order would hold up all that follow
    // it.
    size_t next = 0;
    for (const StoredRow& row : rows) {
      const bool hit = next < matched.size() && matched[next] == &row;
      next += hit;
      if (hit && is_delete) continue;
      StoredRow kept = row;
      // Values are computed from `row`, not from the partly updated `kept`, so each SET sees the
      // row as it was: SET i = 5, r = i on a row with i = 2 stores 2.0 in r.
      if (hit)
        for (const Assignment& assignment : assignments)
          kept.document.as_object().insert_or_assign(column_name(assignment.column),
                                                     assignment.stored(row));
      after.push_back(std::move(kept));
    }
    // The count is of matched rows, including those whose values end up unchanged.
    return {matched.size(), std::move(after)};
  }
};

inline SelectQuery random_select(Generator& g, size_t rows) {
  SelectQuery q;
  if (g.chance(15)) {
    q.items.push_back({SelectItem::Kind::Star, Column::I, std::nullopt});
  } else {
    std::vector<SelectItem> pool = {{SelectItem::Kind::Id, Column::I, std::nullopt},
                                    {SelectItem::Kind::Key, Column::I, std::nullopt}};
    for (Column c : kColumns) pool.push_back({SelectItem::Kind::Field, c, std::nullopt});
    pool.push_back({SelectItem::Kind::Length, Column::S, std::nullopt});
    std::shuffle(pool.begin(), pool.end(), g.engine());
    // Cutting a shuffled pool gives one to four different items, so no item is projected twice.
    pool.resize(1 + g.below(4));
    for (size_t n = 0; n < pool.size(); ++n)
      if (g.chance(15)) pool[n].alias = "c" + std::to_string(n);
    q.items = std::move(pool);
  }
  if (!g.chance(3)) q.where = g.where(rows);
  // Rolls 0 to 3 order by a column, 4 by entity, and 5 to 9 leave the order open.
  const uint64_t order = g.below(10);
  if (order < 4) {
    q.order = SelectQuery::Order::Field;
    q.order_column = kColumns[g.below(4)];
    q.descending = g.chance(50);
  } else if (order < 5) {
    q.order = SelectQuery::Order::Entity;
  }
  if (q.order != SelectQuery::Order::None && g.chance(60)) q.limit = g.below(20);
  return q;
}

inline WriteQuery random_write(Generator& g, size_t rows, bool is_delete) {
  WriteQuery q;
  q.is_delete = is_delete;
  q.where = g.where(rows);
  if (is_delete) return q;
  std::vector<Column> columns(std::begin(kColumns), std::end(kColumns));
  std::shuffle(columns.begin(), columns.end(), g.engine());
  // One or two different columns, so no UPDATE sets the same column twice.
  columns.resize(1 + g.below(2));
  for (Column c : columns) {
    Assignment a;
    a.column = c;
    const uint64_t roll = g.below(10);
    if (roll < 2) {
      // NULL.
    } else if (roll < 4) {
      // Apart from r reading i, a column reads itself, which keeps its kind and needs no
      // conversion.
      a.source = c == Column::R && g.chance(50) ? Column::I : c;
    } else {
      a.constant = g.literal(c);
    }
    q.assignments.push_back(std::move(a));
  }
  return q;
}

}  // namespace zorvial::lang::differential
