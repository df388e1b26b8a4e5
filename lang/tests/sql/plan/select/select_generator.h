// Random SELECTs over the random table, inside the dialect: each is the SQL text with its `$n`
// parameters and, beside it, the meaning of each WHERE conjunct as a test over a model row
// (row_reference.h), built from the same draws as the text.
//
// WHERE: up to three conjuncts, each a tree of NOT, AND and OR over leaves: =, <>, <, <=, >,
// >=, BETWEEN, IN, NOT IN and IS [NOT] NULL on indexed columns; `_key` comparisons, BETWEEN
// and IN; LIKE 'p%', starts_with, lower(col) = and its prefixes, col->>'m' =; EXTRACT(YEAR or
// EPOCH), date_trunc, ::date, comparisons and BETWEEN with date/time text on the date columns.
// A literal becomes a `$n` parameter a third of the time. The dialect's limits are kept: IS
// NULL sits inside a tree only where it ends up negated (NOT (col IS NULL) is a range; a bare
// one is no set), IS MISSING only as a whole conjunct, no `<>` on a date/time form (its
// pre-image is two ranges), and one key range at most under ANDs alone (the engine takes one
// key filter per query). A DATE column and `::date` are compared with dates only. ORDER BY an
// indexed column either way, or `_id`; LIMIT.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "lang/tests/sql/plan/select/row_reference.h"

namespace zorvial::lang::testing {

class SelectGenerator {
 public:
  SelectGenerator(const TableModel& model, uint64_t seed) : model_(model), random_(seed) {}

  SelectCase next() {
    SelectCase select;
    params_ = &select.params;
    select.sql = "SELECT " + select_list() + " FROM " + model_.name;
    const int conjuncts = int(below(5) == 0 ? 3 : below(3));
    key_range_taken_ = false;
    for (int n = 0; n < conjuncts; ++n) {
      Condition c = below(6) == 0 ? whole_conjunct() : condition(int(below(3)), false);
      select.sql += (n == 0 ? " WHERE " : " AND ") + c.sql;
      select.conjuncts.push_back(std::move(c.test));
    }
    select.order = order();
    if (select.order.kind == OrderModel::Kind::EntityId) select.sql += " ORDER BY _id";
    if (select.order.kind == OrderModel::Kind::Column)
      select.sql += " ORDER BY " + select.order.column +
                    (select.order.descending ? " DESC"
                     : chance(30)            ? " ASC"
                                             : "");
    if (chance(40)) {
      select.limit = below(16);
      select.sql += " LIMIT " + std::to_string(*select.limit);
    }
    return select;
  }

 private:
  struct Condition {
    std::string sql;
    RowTest test;
    bool key_range = false;  // a bare `_key` comparison or BETWEEN: one range over the key
  };

  size_t below(size_t n) { return size_t(random_() % n); }
  bool chance(int percent) { return int(below(100)) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

  // The literal as written, or a `$n` bound to `param` a third of the time.
  std::string value(std::string literal, ParamValue param) {
    if (!chance(33)) return literal;
    params_->push_back(std::move(param));
    return "$" + std::to_string(params_->size());
  }

  static std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  }

  std::string select_list() {
    switch (below(4)) {
      case 0:
        return "*";
      case 1:
        return "_id";
      case 2:
        return "_key, " + pick(model_.columns).name;
      default:
        return pick(model_.columns).name + " AS c, _id";
    }
  }

  OrderModel order() {
    OrderModel order;
    const size_t draw = below(10);
    if (draw < 3) return order;
    if (draw < 5) {
      order.kind = OrderModel::Kind::EntityId;
      return order;
    }
    std::vector<const ColumnModel*> ordered;
    for (const ColumnModel& column : model_.columns)
      if (column.type != ColumnType::Json) ordered.push_back(&column);
    const ColumnModel& column = *pick(ordered);
    order.kind = OrderModel::Kind::Column;
    order.column = column.name;
    order.type = column.type;
    order.descending = chance(50);
    return order;
  }

  // A tree of `depth` levels of NOT, AND and OR; `negated` says whether an odd number of NOTs
  // stands above this node, `conjunctive` whether only ANDs do.
  Condition condition(int depth, bool negated, bool nested = false, bool conjunctive = true) {
    if (depth == 0) return leaf(nested, negated, conjunctive);
    const size_t draw = below(5);
    if (draw == 0) {
      Condition inner = condition(depth - 1, !negated, true, false);
      return {"NOT (" + inner.sql + ")",
              [test = std::move(inner.test)](const RowModel& row) { return negate(test(row)); }};
    }
    const bool conjunction = draw < 3;
    std::vector<Condition> members;
    for (size_t n = 2 + below(2); n > 0; --n)
      members.push_back(
          condition(int(below(size_t(depth))), negated, true, conjunctive && conjunction));
    std::string sql = "(";
    std::vector<RowTest> tests;
    for (Condition& member : members) {
      sql += (tests.empty() ? "" : conjunction ? " AND " : " OR ") + member.sql;
      tests.push_back(std::move(member.test));
    }
    return {sql + ")", [conjunction, tests = std::move(tests)](const RowModel& row) {
              Truth result = conjunction ? Truth::True : Truth::False;
              for (const RowTest& test : tests) {
                const Truth t = test(row);
                result = conjunction ? std::min(result, t) : std::max(result, t);
              }
              return result;
            }};
  }

  // A conjunct only a whole WHERE conjunct may be: IS NULL or IS MISSING alone.
  Condition whole_conjunct() {
    const ColumnModel& column = pick(model_.columns);
    const std::string name = column.name;
    if (column.type != ColumnType::Json && chance(50))
      return {name + " IS NULL", [name](const RowModel& row) {
                const engine::JsonValue* cell = row.cell(name);
                return cell == nullptr ? Truth::Unknown : truth(cell->is_null());
              }};
    if (column.type != ColumnType::Json)
      return {name + " IS MISSING",
              [name](const RowModel& row) { return truth(row.cell(name) == nullptr); }};
    return condition(1, false);
  }

  // The engine takes one key range per conjunction: a second one under ANDs alone is drawn
  // again.
  Condition leaf(bool nested, bool negated, bool conjunctive) {
    for (;;) {
      const size_t family = below(10);
      if (family < 4) return scalar_leaf(nested, negated);
      if (family < 6) {
        Condition c = key_leaf(!(conjunctive && key_range_taken_));
        key_range_taken_ = key_range_taken_ || (conjunctive && c.key_range);
        return c;
      }
      if (family < 8) {
        if (auto c = text_key_leaf()) return std::move(*c);
      } else if (auto c = date_time_leaf()) {
        return std::move(*c);
      }
    }
  }

  // ---- Values of one column type: as a JSON value, its literal and its parameter.

  struct Drawn {
    engine::JsonValue value;
    std::string sql;
  };

  // A value of the column's type, often one a row holds.
  engine::JsonValue draw_value(const ColumnModel& column) {
    if (chance(50)) {
      std::vector<const engine::JsonValue*> held;
      for (const RowModel& row : model_.rows)
        if (const engine::JsonValue* cell = row.cell(column.name); !nullish(cell))
          held.push_back(cell);
      if (!held.empty()) return *pick(held);
    }
    switch (column.type) {
      case ColumnType::Text:
        return engine::JsonValue(pick(text_pool()));
      case ColumnType::Int:
        return engine::JsonValue(int64_t(below(14)) - 4);
      case ColumnType::Real:
        return engine::JsonValue(pick(real_pool()) + (chance(20) ? 0.5 : 0));
      case ColumnType::Bool:
        return engine::JsonValue(chance(50));
      case ColumnType::Date:
        return engine::JsonValue(random_day(random_));
      default:
        return engine::JsonValue(random_instant(random_));
    }
  }

  // The value with its SQL: a literal or a parameter.
  Drawn draw(const ColumnModel& column) { return written(column.type, draw_value(column)); }

  Drawn written(ColumnType type, const engine::JsonValue& v) {
    switch (type) {
      case ColumnType::Text:
        return {v, value(quoted(std::string(v.as_string())),
                         ParamValue{ParamValue::Text{std::string(v.as_string())}})};
      case ColumnType::Real: {
        const double d = *v.to_f64();
        char text[64];
        std::string literal(text, std::to_chars(text, text + sizeof text, d).ptr);
        if (literal == "-0") literal = "-0.0";
        ParamValue param = chance(50) && d == double(int64_t(d)) && !std::signbit(d)
                               ? ParamValue{ParamValue::Int{int64_t(d)}}
                               : ParamValue{ParamValue::Float{d}};
        return {v, value(literal, std::move(param))};
      }
      case ColumnType::Bool:
        return {v,
                value(v.as_bool() ? "TRUE" : "FALSE", ParamValue{ParamValue::Bool{v.as_bool()}})};
      default:
        return {v, value(std::to_string(*v.to_i64()), ParamValue{ParamValue::Int{*v.to_i64()}})};
    }
  }

  const ColumnModel& scalar_column() {
    std::vector<const ColumnModel*> scalar;
    for (const ColumnModel& column : model_.columns)
      if (column.type != ColumnType::Json) scalar.push_back(&column);
    return *pick(scalar);
  }

  // A comparison, BETWEEN, IN, NOT IN or IS [NOT] NULL; date columns compared with numbers.
  Condition scalar_leaf(bool nested, bool negated) {
    const ColumnModel& column = scalar_column();
    const std::string name = column.name;
    const ColumnType type = column.type;
    switch (below(8)) {
      case 0:
      case 1:
      case 2: {
        const int op = int(below(6));
        Drawn v = draw(column);
        return {name + " " + kOps[op] + " " + v.sql,
                [=, v = std::move(v.value)](const RowModel& row) {
                  const engine::JsonValue* cell = row.cell(name);
                  if (nullish(cell)) return Truth::Unknown;
                  return truth(holds(op, compare_values(type, *cell, v)));
                }};
      }
      case 3: {
        engine::JsonValue low_value = draw_value(column), high_value = draw_value(column);
        // Mostly in order; reversed bounds admit nothing.
        if (chance(70) && compare_values(type, high_value, low_value) < 0)
          std::swap(low_value, high_value);
        Drawn low = written(type, low_value), high = written(type, high_value);
        return {name + " BETWEEN " + low.sql + " AND " + high.sql,
                [=, low = std::move(low.value), high = std::move(high.value)](const RowModel& row) {
                  const engine::JsonValue* cell = row.cell(name);
                  if (nullish(cell)) return Truth::Unknown;
                  return truth(compare_values(type, low, *cell) <= 0 &&
                               compare_values(type, *cell, high) <= 0);
                }};
      }
      case 4:
      case 5: {
        const bool not_in = chance(50);
        std::vector<engine::JsonValue> values;
        std::string list;
        for (size_t n = 1 + below(3); n > 0; --n) {
          Drawn v = draw(column);
          list += (values.empty() ? "" : ", ") + v.sql;
          values.push_back(std::move(v.value));
        }
        return {name + (not_in ? " NOT IN (" : " IN (") + list + ")",
                [=, values = std::move(values)](const RowModel& row) {
                  const engine::JsonValue* cell = row.cell(name);
                  if (nullish(cell)) return Truth::Unknown;
                  bool found = false;
                  for (const engine::JsonValue& v : values)
                    found = found || compare_values(type, *cell, v) == 0;
                  return truth(found != not_in);
                }};
      }
      default: {
        // Inside a tree the IS NULL must end up negated: written so that it does.
        const bool is_not = nested ? !negated : chance(50);
        return {name + (is_not ? " IS NOT NULL" : " IS NULL"), [=](const RowModel& row) {
                  const engine::JsonValue* cell = row.cell(name);
                  if (cell == nullptr) return Truth::Unknown;
                  return truth(cell->is_null() != is_not);
                }};
      }
    }
  }

  // A key: one of the table's, deleted ones among them, or a prefix or extension of one.
  std::pair<std::string, std::string> draw_key() {
    std::string key = pick(model_.keys);
    if (chance(20)) key = key.substr(0, 1);
    if (chance(10)) key += "z";
    return {key, value(quoted(key), ParamValue{ParamValue::Text{key}})};
  }

  // Without `ranges` only the forms that are no key range: <>, NOT IN, IN of several.
  Condition key_leaf(bool ranges) {
    switch (ranges ? below(4) : 3) {
      case 0:
      case 1: {
        const int op = int(below(6));
        auto [key, sql] = draw_key();
        return {std::string("_key ") + kOps[op] + " " + sql,
                [=](const RowModel& row) { return truth(holds(op, row.key.compare(key))); },
                op != 1};
      }
      case 2: {
        auto [low, low_sql] = draw_key();
        auto [high, high_sql] = draw_key();
        if (chance(70) && high < low) {
          std::swap(low, high);
          std::swap(low_sql, high_sql);
        }
        return {"_key BETWEEN " + low_sql + " AND " + high_sql,
                [=](const RowModel& row) { return truth(low <= row.key && row.key <= high); },
                true};
      }
      default: {
        const bool not_in = chance(40);
        std::vector<std::string> keys;
        std::string list;
        for (size_t n = ranges || not_in ? 1 + below(3) : 2 + below(2); n > 0; --n) {
          auto [key, sql] = draw_key();
          list += (keys.empty() ? "" : ", ") + sql;
          keys.push_back(key);
        }
        return {
            std::string("_key") + (not_in ? " NOT IN (" : " IN (") + list + ")",
            [=](const RowModel& row) {
              return truth((std::find(keys.begin(), keys.end(), row.key) != keys.end()) != not_in);
            },
            !not_in && keys.size() == 1};
      }
    }
  }

  // ASCII letters and the two-byte Ä lowercased; the only letters the table's texts hold.
  static std::string lowercase(std::string text) {
    for (size_t at = 0; at < text.size(); ++at) {
      if (text[at] >= 'A' && text[at] <= 'Z') text[at] = char(text[at] - 'A' + 'a');
      if (text.compare(at, 2, "\xc3\x84") == 0) text[at + 1] = '\xa4';
    }
    return text;
  }

  // A non-empty prefix of a pool text, cut between characters.
  std::string draw_prefix() {
    for (;;) {
      const std::string& text = pick(text_pool());
      if (text.empty()) continue;
      size_t length = 1 + below(text.size());
      while (length < text.size() && (uint8_t(text[length]) & 0xC0) == 0x80) ++length;
      return text.substr(0, length);
    }
  }

  std::optional<Condition> text_key_leaf() {
    std::vector<const ColumnModel*> texts = model_.of_type(ColumnType::Text);
    std::vector<const ColumnModel*> lowered, documents = model_.of_type(ColumnType::Json);
    for (const ColumnModel* column : texts)
      if (column->lower_index) lowered.push_back(column);
    const size_t form = below(6);
    if (form == 5) {
      if (documents.empty()) return std::nullopt;
      const std::string name = documents.front()->name;
      std::vector<std::string> texts_of_members = text_pool();
      for (const char* t : {"0", "1", "2", "true", "false"}) texts_of_members.push_back(t);
      const std::string v = pick(texts_of_members);
      return Condition{name + "->>'" + ColumnModel::kMember +
                           "' = " + value(quoted(v), ParamValue{ParamValue::Text{v}}),
                       [=](const RowModel& row) {
                         const engine::JsonValue* cell = row.cell(name);
                         if (nullish(cell) || !cell->is_object()) return Truth::Unknown;
                         const engine::JsonValue* member = cell->find(ColumnModel::kMember);
                         if (nullish(member)) return Truth::Unknown;
                         std::string text = member->is_string() ? std::string(member->as_string())
                                            : member->is_bool()
                                                ? (member->as_bool() ? "true" : "false")
                                                : std::to_string(*member->to_i64());
                         return truth(text == v);
                       }};
    }
    const bool over_lower = form >= 3;
    if (over_lower ? lowered.empty() : texts.empty()) return std::nullopt;
    const std::string name = (over_lower ? pick(lowered) : pick(texts))->name;
    const std::string operand = over_lower ? "lower(" + name + ")" : name;
    if (over_lower && form == 3) {
      const std::string v = chance(50) ? lowercase(pick(text_pool())) : pick(text_pool());
      return Condition{operand + " = " + value(quoted(v), ParamValue{ParamValue::Text{v}}),
                       [=](const RowModel& row) {
                         const engine::JsonValue* cell = row.cell(name);
                         if (nullish(cell)) return Truth::Unknown;
                         return truth(lowercase(std::string(cell->as_string())) == v);
                       }};
    }
    std::string prefix = draw_prefix();
    if (over_lower && chance(70)) prefix = lowercase(prefix);
    const bool like = chance(50);
    const std::string sql = like ? operand + " LIKE " + quoted(prefix + "%")
                                 : "starts_with(" + operand + ", " +
                                       value(quoted(prefix), ParamValue{ParamValue::Text{prefix}}) +
                                       ")";
    return Condition{sql, [=](const RowModel& row) {
                       const engine::JsonValue* cell = row.cell(name);
                       if (nullish(cell)) return Truth::Unknown;
                       std::string text(cell->as_string());
                       if (over_lower) text = lowercase(text);
                       return truth(text.starts_with(prefix));
                     }};
  }

  // An instant written as date/time text: a DATE column's as a date, a TIMESTAMPTZ column's
  // also with a time and sometimes a UTC offset.
  std::pair<int64_t, std::string> draw_instant(const ColumnModel& column) {
    int64_t micros = chance(50) ? *draw_value(column).to_i64() : random_instant(random_);
    const bool date_only = column.type == ColumnType::Date || chance(20);
    if (date_only) micros = truncate_instant(TimeUnit::Day, micros);
    const int offset = date_only || chance(70) ? 0 : int(below(5)) - 2;
    const std::string text = timestamp_literal(micros, date_only, offset);
    return {micros, value(quoted(text), ParamValue{ParamValue::Text{text}})};
  }

  std::optional<Condition> date_time_leaf() {
    std::vector<const ColumnModel*> dated = model_.of_type(ColumnType::Date);
    for (const ColumnModel* column : model_.of_type(ColumnType::Timestamptz))
      dated.push_back(column);
    if (dated.empty()) return std::nullopt;
    const ColumnModel& column = *pick(dated);
    const std::string name = column.name;
    const int op = pick(std::vector<int>{0, 2, 3, 4, 5});
    // The column's value through `f`, compared by `compare`: Unknown over NULL and missing.
    auto over = [name](auto f, auto compare) {
      return [=](const RowModel& row) {
        const engine::JsonValue* cell = row.cell(name);
        if (nullish(cell)) return Truth::Unknown;
        return truth(compare(f(*cell->to_i64())));
      };
    };
    auto identity = [](int64_t v) { return v; };
    switch (below(7)) {
      case 0: {  // col op 'text'
        auto [micros, sql] = draw_instant(column);
        return Condition{name + " " + kOps[op] + " " + sql, over(identity, [op, micros](int64_t v) {
                           return holds(op, v < micros ? -1 : v > micros ? 1 : 0);
                         })};
      }
      case 1: {  // col BETWEEN 'text' AND 'text'
        auto [low, low_sql] = draw_instant(column);
        auto [high, high_sql] = draw_instant(column);
        if (chance(70) && high < low) {
          std::swap(low, high);
          std::swap(low_sql, high_sql);
        }
        return Condition{name + " BETWEEN " + low_sql + " AND " + high_sql,
                         over(identity, [low, high](int64_t v) { return low <= v && v <= high; })};
      }
      case 2: {  // EXTRACT(YEAR | EPOCH FROM col) op n
        const bool epoch = chance(30);
        auto field = [epoch](int64_t v) { return epoch ? epoch_seconds(v) : civil_year(v); };
        int64_t n = 1966 + int64_t(below(64));
        if (epoch) n = epoch_seconds(*draw_value(column).to_i64()) + int64_t(below(3)) - 1;
        const std::string sql = std::string("EXTRACT(") + (epoch ? "EPOCH" : "YEAR") + " FROM " +
                                name + ") " + kOps[op] + " " +
                                value(std::to_string(n), ParamValue{ParamValue::Int{n}});
        return Condition{sql, over(field, [op, n](int64_t f) {
                           return holds(op, f < n ? -1 : f > n ? 1 : 0);
                         })};
      }
      case 3: {  // EXTRACT(YEAR FROM col) BETWEEN a AND b
        const int64_t a = 1966 + int64_t(below(64)), b = a + int64_t(below(8)) - 2;
        const std::string sql = "EXTRACT(YEAR FROM " + name + ") BETWEEN " +
                                value(std::to_string(a), ParamValue{ParamValue::Int{a}}) + " AND " +
                                value(std::to_string(b), ParamValue{ParamValue::Int{b}});
        return Condition{sql, over([](int64_t v) { return civil_year(v); },
                                   [a, b](int64_t y) { return a <= y && y <= b; })};
      }
      case 4:
      case 5: {  // date_trunc('unit', col) op 'text' | BETWEEN
        const bool between = chance(40);
        const TimeUnit unit = TimeUnit(below(6));
        static const char* const kUnits[] = {"year", "month", "day", "hour", "minute", "second"};
        const std::string operand =
            std::string("date_trunc('") + kUnits[int(unit)] + "', " + name + ")";
        auto truncated = [unit](int64_t v) { return truncate_instant(unit, v); };
        if (between) {
          auto [low, low_sql] = draw_instant(column);
          auto [high, high_sql] = draw_instant(column);
          if (chance(70) && high < low) {
            std::swap(low, high);
            std::swap(low_sql, high_sql);
          }
          return Condition{
              operand + " BETWEEN " + low_sql + " AND " + high_sql,
              over(truncated, [low, high](int64_t t) { return low <= t && t <= high; })};
        }
        auto [micros, sql] = draw_instant(column);
        return Condition{operand + " " + kOps[op] + " " + sql,
                         over(truncated, [op, micros](int64_t t) {
                           return holds(op, t < micros ? -1 : t > micros ? 1 : 0);
                         })};
      }
      default: {  // col::date op 'date'
        const int64_t day = truncate_instant(TimeUnit::Day, *draw_value(column).to_i64());
        const std::string text = timestamp_literal(day, true);
        return Condition{name + "::date " + kOps[op] + " " +
                             value(quoted(text), ParamValue{ParamValue::Text{text}}),
                         over([](int64_t v) { return truncate_instant(TimeUnit::Day, v); },
                              [op, day](int64_t d) {
                                return holds(op, d < day ? -1 : d > day ? 1 : 0);
                              })};
      }
    }
  }

  static constexpr const char* kOps[] = {"=", "<>", "<", "<=", ">", ">="};

  const TableModel& model_;
  std::mt19937_64 random_;
  std::vector<ParamValue>* params_ = nullptr;
  bool key_range_taken_ = false;  // this statement holds a key range under ANDs alone
};

}  // namespace zorvial::lang::testing
