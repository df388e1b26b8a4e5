// The brute-force side of the differential run over table `d` (int i, real r, text s, bool b):
// random WHERE trees with their SQL text, their truth over one stored row in three-valued
// logic, the row order of a scalar ORDER BY, and the projection of a stored row.
//
// Three-valued logic: a comparison, BETWEEN or IN over a NULL or missing value is UNKNOWN;
// NOT UNKNOWN is UNKNOWN; AND and OR follow Kleene; only TRUE matches. IS NULL is TRUE for a
// present NULL and FALSE for a present value; IS NOT NULL the reverse; over a missing member
// both are UNKNOWN, so NOT (c IS NULL) and c IS NOT NULL agree (the compiler binds both to one
// tree). IS MISSING is TRUE exactly for an absent member. Numbers compare by value (-0.0 equals
// 0.0), text by its UTF-8 bytes, false before true; the external key is never NULL.
#pragma once

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/json/json.h"
#include "lang/src/base/row_value.h"

namespace zorvial::lang::differential {

// The declared columns of `d`, in layout order.
enum class Column : uint8_t { I, R, S, B };
inline constexpr Column kColumns[] = {Column::I, Column::R, Column::S, Column::B};

inline const char* column_name(Column c) {
  static const char* const kNames[] = {"i", "r", "s", "b"};
  return kNames[static_cast<size_t>(c)];
}

// A literal of a predicate or an assignment.
struct Literal {
  std::variant<int64_t, double, std::string, bool> value;

  std::string sql() const {
    if (const auto* n = std::get_if<int64_t>(&value)) return std::to_string(*n);
    if (const auto* d = std::get_if<double>(&value)) {
      char buffer[64];
      auto end = std::to_chars(buffer, buffer + sizeof buffer, *d).ptr;
      std::string text(buffer, end);
      std::erase(text, '+');
      if (text.find_first_of(".e") == std::string::npos) text += ".0";
      return text;
    }
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    std::string text = "'";
    for (char c : std::get<std::string>(value))
      text += c == '\'' ? std::string("''") : std::string(1, c);
    return text + "'";
  }
  engine::JsonValue json() const {
    if (const auto* n = std::get_if<int64_t>(&value)) return engine::JsonValue(*n);
    if (const auto* d = std::get_if<double>(&value)) return engine::JsonValue(*d);
    if (const auto* b = std::get_if<bool>(&value)) return engine::JsonValue(*b);
    return engine::JsonValue(std::string_view(std::get<std::string>(value)));
  }
};

// One stored row as the engine's row reads return it.
struct StoredRow {
  engine::EntityId entity;
  std::string key;
  engine::JsonValue document;  // an object

  const engine::JsonValue* member(Column c) const { return document.find(column_name(c)); }
};

enum class Truth : uint8_t { False, Unknown, True };

inline Truth truth(bool b) { return b ? Truth::True : Truth::False; }
inline Truth negate(Truth t) {
  return t == Truth::True ? Truth::False : t == Truth::False ? Truth::True : Truth::Unknown;
}

// -1, 0 or 1: the stored value of column `c` against `literal`; none for NULL or missing.
inline std::optional<int> compare_value(Column c, const engine::JsonValue* stored,
                                        const Literal& literal) {
  if (stored == nullptr || stored->is_null()) return std::nullopt;
  auto sign = [](auto a, auto b) { return a < b ? -1 : b < a ? 1 : 0; };
  switch (c) {
    case Column::I:
      return sign(*stored->to_i64(), std::get<int64_t>(literal.value));
    case Column::R: {
      const double bound = std::holds_alternative<int64_t>(literal.value)
                               ? static_cast<double>(std::get<int64_t>(literal.value))
                               : std::get<double>(literal.value);
      return sign(*stored->to_f64(), bound);
    }
    case Column::S:
      return sign(stored->as_string(), std::string_view(std::get<std::string>(literal.value)));
    case Column::B:
      return sign(int(stored->as_bool()), int(std::get<bool>(literal.value)));
  }
  return std::nullopt;
}

// op: 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=.
inline bool compare_holds(int order, int op) {
  switch (op) {
    case 0:
      return order == 0;
    case 1:
      return order != 0;
    case 2:
      return order < 0;
    case 3:
      return order <= 0;
    case 4:
      return order > 0;
    default:
      return order >= 0;
  }
}

inline const char* const kCompareOps[] = {"=", "<>", "<", "<=", ">", ">="};

// A WHERE tree. A leaf names a column (`key` for the external key) and its literals.
struct Where {
  enum class Kind : uint8_t {
    Compare,
    Between,
    In,
    NotIn,
    IsNull,
    IsNotNull,
    IsMissing,
    And,
    Or,
    Not
  };
  Kind kind = Kind::Compare;
  bool key = false;  // the leaf tests `_key`
  Column column = Column::I;
  int op = 0;  // Compare
  std::vector<Literal> values;
  std::vector<Where> children;

  std::string sql() const {
    const std::string name = key ? "_key" : column_name(column);
    auto list = [&] {
      std::string text;
      for (size_t n = 0; n < values.size(); ++n) text += (n ? ", " : "") + values[n].sql();
      return text;
    };
    switch (kind) {
      case Kind::Compare:
        return name + " " + kCompareOps[op] + " " + values[0].sql();
      case Kind::Between:
        return name + " BETWEEN " + values[0].sql() + " AND " + values[1].sql();
      case Kind::In:
        return name + " IN (" + list() + ")";
      case Kind::NotIn:
        return name + " NOT IN (" + list() + ")";
      case Kind::IsNull:
        return name + " IS NULL";
      case Kind::IsNotNull:
        return name + " IS NOT NULL";
      case Kind::IsMissing:
        return name + " IS MISSING";
      case Kind::Not:
        return "NOT (" + children[0].sql() + ")";
      case Kind::And:
      case Kind::Or: {
        std::string text = "(";
        for (size_t n = 0; n < children.size(); ++n)
          text += (n ? (kind == Kind::And ? " AND " : " OR ") : "") + children[n].sql();
        return text + ")";
      }
    }
    return {};
  }

  // The boolean levels above the deepest leaf: a NOT, an AND or an OR one more than its
  // deepest child; `<>` and IS NOT NULL are a NOT over a leaf, IN of several values an OR of
  // equalities, NOT IN a NOT over that.
  size_t depth() const {
    if (kind == Kind::And || kind == Kind::Or || kind == Kind::Not) {
      size_t deepest = 0;
      for (const Where& child : children) deepest = std::max(deepest, child.depth());
      return deepest + 1;
    }
    const size_t list = values.size() > 1;
    if (kind == Kind::In) return list;
    if (kind == Kind::NotIn) return list + 1;
    return kind == Kind::IsNotNull || (kind == Kind::Compare && op == 1);
  }
};

// The truth of `where` over `row`.
inline Truth evaluate(const Where& where, const StoredRow& row) {
  using K = Where::Kind;
  auto order = [&](const Literal& literal) -> std::optional<int> {
    if (where.key) {
      const std::string& bound = std::get<std::string>(literal.value);
      return row.key < bound ? -1 : row.key == bound ? 0 : 1;
    }
    return compare_value(where.column, row.member(where.column), literal);
  };
  const engine::JsonValue* stored = where.key ? nullptr : row.member(where.column);
  switch (where.kind) {
    case K::Compare: {
      const std::optional<int> o = order(where.values[0]);
      return o ? truth(compare_holds(*o, where.op)) : Truth::Unknown;
    }
    case K::Between: {
      const std::optional<int> low = order(where.values[0]), high = order(where.values[1]);
      return low ? truth(*low >= 0 && *high <= 0) : Truth::Unknown;
    }
    case K::In:
    case K::NotIn: {
      Truth any = Truth::False;
      for (const Literal& literal : where.values) {
        const std::optional<int> o = order(literal);
        if (!o) {
          any = Truth::Unknown;
          break;
        }
        if (*o == 0) any = Truth::True;
      }
      return where.kind == K::In ? any : negate(any);
    }
    case K::IsNull:
    case K::IsNotNull: {
      if (where.key) return truth(where.kind == K::IsNotNull);
      if (stored == nullptr) return Truth::Unknown;
      return truth(stored->is_null() == (where.kind == K::IsNull));
    }
    case K::IsMissing:
      return truth(!where.key && stored == nullptr);
    case K::Not:
      return negate(evaluate(where.children[0], row));
    case K::And: {
      Truth all = Truth::True;
      for (const Where& child : where.children) all = std::min(all, evaluate(child, row));
      return all;
    }
    case K::Or: {
      Truth any = Truth::False;
      for (const Where& child : where.children) any = std::max(any, evaluate(child, row));
      return any;
    }
  }
  return Truth::Unknown;
}

// The rows `where` matches (every row without a tree), in the order given.
inline std::vector<const StoredRow*> matching(const std::vector<Where>& conjuncts,
                                              const std::vector<StoredRow>& rows) {
  std::vector<const StoredRow*> out;
  for (const StoredRow& row : rows) {
    bool all = true;
    for (const Where& conjunct : conjuncts) all = all && evaluate(conjunct, row) == Truth::True;
    if (all) out.push_back(&row);
  }
  return out;
}

// The order of two rows under ORDER BY `c`: NULL and missing values are the least key (first
// ascending, last descending), -0.0 equals 0.0, and equal keys fall back to the entity
// ascending in both directions. True when a comes first.
inline bool ordered_before(Column c, bool descending, const StoredRow& a, const StoredRow& b) {
  const engine::JsonValue* x = a.member(c);
  const engine::JsonValue* y = b.member(c);
  const bool has_x = x && !x->is_null(), has_y = y && !y->is_null();
  int order = 0;
  if (has_x != has_y) {
    order = has_x ? 1 : -1;
  } else if (has_x) {
    Literal literal;
    switch (c) {
      case Column::I:
        literal.value = *y->to_i64();
        break;
      case Column::R:
        literal.value = *y->to_f64();
        break;
      case Column::S:
        literal.value = std::string(y->as_string());
        break;
      case Column::B:
        literal.value = y->as_bool();
        break;
    }
    order = *compare_value(c, x, literal);
  }
  if (order != 0) return descending ? order > 0 : order < 0;
  return a.entity < b.entity;
}

// A stored member as an answer cell: absent Missing, null Null, and the value by its JSON kind.
inline RowValue cell_of(const engine::JsonValue* member) {
  if (member == nullptr) return RowValue::missing();
  switch (member->kind()) {
    case engine::JsonValue::Kind::Null:
      return RowValue::null();
    case engine::JsonValue::Kind::Bool:
      return RowValue::boolean(member->as_bool());
    case engine::JsonValue::Kind::Int:
      return RowValue::integer(member->as_int());
    case engine::JsonValue::Kind::UInt:
    case engine::JsonValue::Kind::Float:
      return RowValue::real(*member->to_f64());
    case engine::JsonValue::Kind::String:
      return RowValue::text(std::string(member->as_string()));
    default:
      return RowValue::json(*member);
  }
}

// Two cells equal, floats by their bits (so -0.0 differs from 0.0).
inline bool same_cell(const RowValue& a, const RowValue& b) {
  if (a.kind() == RowValue::Kind::Float && b.kind() == RowValue::Kind::Float)
    return std::bit_cast<uint64_t>(a.as_float()) == std::bit_cast<uint64_t>(b.as_float());
  return a == b;
}

// A JSON value as text that tells every kind and every float bit apart.
inline std::string exact_text(const engine::JsonValue& v) {
  using K = engine::JsonValue::Kind;
  switch (v.kind()) {
    case K::Null:
      return "null";
    case K::Bool:
      return v.as_bool() ? "true" : "false";
    case K::Int:
      return "i" + std::to_string(v.as_int());
    case K::UInt:
      return "u" + std::to_string(v.as_uint());
    case K::Float:
      return "f" + Literal{v.as_float()}.sql() + "#" +
             std::to_string(std::bit_cast<uint64_t>(v.as_float()));
    case K::String:
      return Literal{std::string(v.as_string())}.sql();
    case K::Array: {
      std::string text = "[";
      for (const engine::JsonValue& item : v.as_array()) text += exact_text(item) + ",";
      return text + "]";
    }
    case K::Object: {
      std::string text = "{";
      for (const auto& member : v.as_object())
        text += member.name + ":" + exact_text(member.value) + ",";
      return text + "}";
    }
  }
  return {};
}

}  // namespace zorvial::lang::differential
