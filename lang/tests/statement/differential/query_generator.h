// The random side of the differential run over table `d`: stored rows with NULLs, missing
// members, -0.0, integers at and near both ends of the signed 64-bit range and non-ASCII text,
// and random SELECT, UPDATE and DELETE statements over WHERE trees of every bound shape.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/json/json.h"
#include "lang/tests/statement/differential/row_model.h"

namespace zorvial::lang::differential {

inline constexpr int64_t kIntMin = std::numeric_limits<int64_t>::min();
inline constexpr int64_t kIntMax = std::numeric_limits<int64_t>::max();

inline const int64_t kInts[] = {
    kIntMin, kIntMin + 1, -4611686018427387904, -1000,       -7,     -1, 0, 1, 2,
    7,       1000,        9007199254740993,     kIntMax - 1, kIntMax};
inline const double kReals[] = {-0.0, 0.0, -1.5, 0.1, 2.5, 3.0, -1e300, 1e300, 9.2e18, 5e-324};
inline const char* const kTexts[] = {"",   "a", "ab",   "b",      "Zeta", "é",
                                     "éa", "ß", "日本", "日本語", "a b",  "o'k"};

// Whether `a` sorts after `b` (two literals of one column, or two keys).
inline bool ordered_after(const Literal& a, const Literal& b) {
  auto number = [](const Literal& l) {
    return std::holds_alternative<int64_t>(l.value)
               ? static_cast<double>(std::get<int64_t>(l.value))
               : std::get<double>(l.value);
  };
  if (std::holds_alternative<int64_t>(a.value) && std::holds_alternative<int64_t>(b.value))
    return std::get<int64_t>(a.value) > std::get<int64_t>(b.value);
  if (const auto* text = std::get_if<std::string>(&a.value))
    return *text > std::get<std::string>(b.value);
  if (const auto* flag = std::get_if<bool>(&a.value)) return *flag && !std::get<bool>(b.value);
  return number(a) > number(b);
}

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  uint64_t below(uint64_t n) { return random_() % n; }
  bool chance(uint64_t percent) { return below(100) < percent; }

  Literal literal(Column c) {
    switch (c) {
      case Column::I:
        return {kInts[below(std::size(kInts))]};
      case Column::R:
        // Now and then a whole number written as an integer.
        if (chance(15)) return {static_cast<int64_t>(below(7)) - 3};
        return {kReals[below(std::size(kReals))]};
      case Column::S:
        return {std::string(kTexts[below(std::size(kTexts))])};
      case Column::B:
        return {chance(50)};
    }
    return {};
  }

  // The key of row `n`, plus some that no row has.
  std::string row_key(size_t n) {
    std::string key = "k" + std::to_string(100 + n);
    if (n % 17 == 5) key += "é";
    return key;
  }
  Literal key_literal(size_t rows) {
    if (chance(20)) {
      static const char* const kOthers[] = {"k", "k1", "k15", "k2000", "kz", "l", "j"};
      return {std::string(kOthers[below(std::size(kOthers))])};
    }
    return {row_key(below(rows))};
  }

  // A row document: each column missing, NULL or a value.
  engine::JsonValue document() {
    engine::JsonObject object;
    for (Column c : kColumns) {
      const uint64_t roll = below(10);
      if (roll == 0) continue;
      object.insert_or_assign(column_name(c), roll == 1 ? engine::JsonValue() : literal(c).json());
    }
    return engine::JsonValue(std::move(object));
  }

  // A random tree at most `levels` boolean levels deep.
  Where tree(size_t rows, size_t levels, bool inside = false) {
    if (levels == 0 || chance(40)) return leaf(rows, inside);
    Where node;
    const uint64_t roll = below(10);
    node.kind = roll < 4 ? Where::Kind::And : roll < 8 ? Where::Kind::Or : Where::Kind::Not;
    const size_t count = node.kind == Where::Kind::Not ? 1 : 2 + below(2);
    for (size_t n = 0; n < count; ++n) node.children.push_back(tree(rows, levels - 1, true));
    return node;
  }

  // A chain of `levels` boolean levels ending in a leaf: the deepest shapes.
  Where deep_tree(size_t rows, size_t levels) {
    if (levels == 0) return leaf(rows, true);
    Where node;
    node.kind = levels % 3 == 0 ? Where::Kind::Not
                : levels % 2    ? Where::Kind::Or
                                : Where::Kind::And;
    node.children.push_back(deep_tree(rows, levels - 1));
    if (node.kind != Where::Kind::Not) node.children.push_back(leaf(rows, true));
    return node;
  }

  // The WHERE of a statement: one to three conjuncts.
  std::vector<Where> where(size_t rows) {
    std::vector<Where> conjuncts;
    if (chance(4)) {
      conjuncts.push_back(deep_tree(rows, 6 + below(3)));
      return conjuncts;
    }
    const size_t count = 1 + below(3) / 2 + (chance(10) ? 1 : 0);
    for (size_t n = 0; n < count; ++n) conjuncts.push_back(tree(rows, below(4)));
    return conjuncts;
  }

  // A leaf; `inside` a boolean filter, IS MISSING is left out and IS NULL is rare, as neither
  // can be a boolean leaf (IS NULL can under a NOT).
  Where leaf(size_t rows, bool inside) {
    Where where;
    where.key = chance(15);
    where.column = kColumns[below(4)];
    auto value = [&] { return where.key ? key_literal(rows) : literal(where.column); };
    const uint64_t roll = below(inside ? 93 : 100);
    if (roll < 40) {
      where.kind = Where::Kind::Compare;
      where.op = static_cast<int>(below(6));
      where.values.push_back(value());
    } else if (roll < 55) {
      where.kind = Where::Kind::Between;
      where.values.push_back(value());
      where.values.push_back(value());
      // Mostly an ordered pair, so the range is not empty.
      if (chance(75) && ordered_after(where.values[0], where.values[1]))
        std::swap(where.values[0], where.values[1]);
    } else if (roll < 75) {
      where.kind = Where::Kind::In;
      for (size_t n = 1 + below(3); n > 0; --n) where.values.push_back(value());
    } else if (roll < 85) {
      where.kind = Where::Kind::NotIn;
      for (size_t n = 1 + below(3); n > 0; --n) where.values.push_back(value());
    } else if (roll < 90) {
      where.kind = Where::Kind::IsNotNull;
      where.key = false;
    } else if (roll < 95) {
      where.kind = Where::Kind::IsNull;
      where.key = false;
    } else {
      where.kind = Where::Kind::IsMissing;
      where.key = false;
    }
    return where;
  }

  std::mt19937_64& engine() { return random_; }

 private:
  std::mt19937_64 random_;
};

}  // namespace zorvial::lang::differential
