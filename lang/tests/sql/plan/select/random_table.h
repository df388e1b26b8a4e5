// A random table kept twice: in the store, as the engine reads it, and as a model of the rows
// as the test wrote them, which the brute-force reference of the row differential reads.
//
// The schema is drawn from a seed: text, int, real and bool columns, each with a ready scalar
// index (a text column may also have an index over lower(col)); a DATE and a TIMESTAMPTZ
// column with scalar indexes; a JSONB column with an index over col->>'m'. The layout order
// is shuffled, and some indexes are built over rows already stored. Rows hold random values,
// NULLs and missing members; some are rewritten and some deleted again.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_delete.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

enum class ColumnType : uint8_t { Text, Int, Real, Bool, Date, Timestamptz, Json };

struct ColumnModel {
  std::string name;
  ColumnType type = ColumnType::Int;
  bool lower_index = false;  // Text: an index over lower(name) as well
  // Json: the member its index reads (name->>'m').
  static constexpr const char* kMember = "m";
};

// One stored row: a column's cell is absent when the member is missing, JSON null when NULL.
struct RowModel {
  uint64_t sequence = 0;
  std::string key;
  std::map<std::string, engine::JsonValue> cells;

  const engine::JsonValue* cell(const std::string& column) const {
    auto at = cells.find(column);
    return at == cells.end() ? nullptr : &at->second;
  }
};

struct TableModel {
  std::string name;
  std::vector<ColumnModel> columns;  // in layout order
  std::vector<RowModel> rows;        // the live rows, ascending by sequence
  std::vector<std::string> keys;     // every key ever written, deleted ones among them

  std::vector<const ColumnModel*> of_type(ColumnType type) const {
    std::vector<const ColumnModel*> out;
    for (const ColumnModel& column : columns)
      if (column.type == type) out.push_back(&column);
    return out;
  }
};

// Microseconds from 1970 of a UTC civil date and time.
inline int64_t civil_micros(int year, unsigned month, unsigned day, int64_t seconds = 0) {
  using namespace std::chrono;
  const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
  return duration_cast<microseconds>(date.time_since_epoch()).count() + seconds * 1'000'000;
}

// The text values rows and literals draw from; "Äb" and "äb" differ only by case.
inline const std::vector<std::string>& text_pool() {
  static const std::vector<std::string> pool = {"",   "a",   "ab", "abc",     "abd",
                                                "b",  "ba",  "Ab", "ABC",     "zeta",
                                                "zz", "a b", "Z",  "\u00c4b", "\u00e4b"};
  return pool;
}

inline const std::vector<double>& real_pool() {
  static const std::vector<double> pool = {-2.5, -1.0, -0.0, 0.0, 0.25, 1.0, 2.0, 3.5, 1000.0};
  return pool;
}

// Midnight of a day between 1968 and 2026, years and months starts among them.
inline int64_t random_day(std::mt19937_64& random) {
  const int year = 1968 + int(random() % 59);
  const unsigned month = 1 + unsigned(random() % 12);
  const unsigned day = random() % 3 == 0 ? 1 : 1 + unsigned(random() % 28);
  return civil_micros(year, month, day);
}

// An instant on one of those days: midnight, a whole hour, a whole second, or any
// microsecond.
inline int64_t random_instant(std::mt19937_64& random) {
  const int64_t day = random_day(random);
  switch (random() % 4) {
    case 0:
      return day;
    case 1:
      return day + int64_t(random() % 24) * 3'600'000'000;
    case 2:
      return day + int64_t(random() % 86'400) * 1'000'000;
    default:
      return day + int64_t(random() % 86'400'000'000);
  }
}

inline engine::JsonValue random_document(std::mt19937_64& random) {
  engine::JsonObject doc;
  switch (random() % 8) {
    case 0:
      return engine::JsonValue("m");  // not an object
    case 1:
      break;  // no member m
    case 2:
      doc.insert_or_assign(ColumnModel::kMember, engine::JsonValue());
      break;
    case 3:
      doc.insert_or_assign(ColumnModel::kMember, engine::JsonValue(int64_t(random() % 3)));
      break;
    case 4:
      doc.insert_or_assign(ColumnModel::kMember, engine::JsonValue(random() % 2 == 0));
      break;
    default:
      doc.insert_or_assign(ColumnModel::kMember,
                           engine::JsonValue(text_pool()[random() % text_pool().size()]));
  }
  if (random() % 3 == 0) doc.insert_or_assign("other", engine::JsonValue("x"));
  return engine::JsonValue(std::move(doc));
}

class RandomTableFixture : public CompileFixture {
 protected:
  // Draws the schema and the rows of `seed` and stores them in table `name`.
  void build_table(const std::string& name, uint64_t seed, int row_count) {
    std::mt19937_64 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    model_ = {};
    model_.name = name;
    int names = 0;
    auto add = [&](ColumnType type, const char* prefix) {
      model_.columns.push_back(ColumnModel{prefix + std::to_string(++names), type});
    };
    for (int n = 1 + int(random() % 2); n > 0; --n) add(ColumnType::Text, "s");
    for (int n = 1 + int(random() % 2); n > 0; --n) add(ColumnType::Int, "n");
    add(ColumnType::Real, "r");
    if (chance(80)) add(ColumnType::Bool, "b");
    if (chance(80)) add(ColumnType::Date, "d");
    if (chance(80)) add(ColumnType::Timestamptz, "ts");
    if (chance(80)) add(ColumnType::Json, "j");
    std::shuffle(model_.columns.begin(), model_.columns.end(), random);
    model_.columns[index_of_first(ColumnType::Text)].lower_index = chance(80);

    std::vector<engine::LayoutField> fields;
    std::vector<engine::DeclaredType> declared;
    for (const ColumnModel& column : model_.columns) {
      fields.push_back(engine::LayoutField{column.name, stored_kind(column.type)});
      if (column.type == ColumnType::Date) declared.push_back({column.name, "DATE"});
      if (column.type == ColumnType::Timestamptz) declared.push_back({column.name, "TIMESTAMPTZ"});
    }
    table_ = table(name, std::move(fields), std::move(declared));

    // Half the indexes exist before the rows, the others are built over them.
    const bool indexes_first = chance(50);
    if (indexes_first) create_indexes();
    std::vector<std::string> keys = all_keys();
    std::shuffle(keys.begin(), keys.end(), random);
    keys.resize(std::min<size_t>(keys.size(), size_t(row_count)));
    std::map<std::string, RowModel> live;
    for (const std::string& key : keys) {
      RowModel row = random_row(random, key);
      row.sequence = store(row);
      live[key] = std::move(row);
      model_.keys.push_back(key);
    }
    // Some rows rewritten, some deleted.
    for (const std::string& key : keys) {
      if (chance(10)) {
        RowModel row = random_row(random, key);
        row.sequence = store(row);
        live[key] = std::move(row);
      } else if (chance(15)) {
        auto deleted = engine::delete_row(
            db(), table_, kernel::Bytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
        ASSERT_TRUE(deleted && *deleted) << key;
        commit();
        live.erase(key);
      }
    }
    if (!indexes_first) create_indexes();
    for (auto& [key, row] : live) model_.rows.push_back(std::move(row));
    std::sort(model_.rows.begin(), model_.rows.end(),
              [](const RowModel& a, const RowModel& b) { return a.sequence < b.sequence; });
  }

  static engine::Kind stored_kind(ColumnType type) {
    switch (type) {
      case ColumnType::Text:
        return engine::Kind{engine::Kind::Text};
      case ColumnType::Real:
        return engine::Kind{engine::Kind::Real};
      case ColumnType::Bool:
        return engine::Kind{engine::Kind::Bool};
      case ColumnType::Json:
        return engine::Kind{engine::Kind::Json};
      default:
        return engine::Kind{engine::Kind::Int};
    }
  }

  // Keys of one to three letters of a..d: short keys are prefixes of longer ones.
  static std::vector<std::string> all_keys() {
    std::vector<std::string> keys;
    const std::string letters = "abcd";
    for (char a : letters) {
      keys.push_back(std::string(1, a));
      for (char b : letters) {
        keys.push_back(std::string{a, b});
        for (char c : letters) keys.push_back(std::string{a, b, c});
      }
    }
    return keys;
  }

  TableModel model_;
  engine::CollectionId table_;

 private:
  size_t index_of_first(ColumnType type) const {
    for (size_t at = 0; at < model_.columns.size(); ++at)
      if (model_.columns[at].type == type) return at;
    return 0;
  }

  void create_indexes() {
    for (const ColumnModel& column : model_.columns) {
      if (column.type == ColumnType::Json) {
        expression_index(column.name,
                         engine::IndexExpression{engine::IndexExpression::Kind::JsonMember,
                                                 ColumnModel::kMember});
        continue;
      }
      scalar_index(table_, column.name, stored_kind(column.type));
      if (column.lower_index) expression_index(column.name, engine::IndexExpression{});
    }
  }

  void expression_index(const std::string& field, const engine::IndexExpression& expression) {
    auto id = engine::create_expression_index(db(), table_, model_.name + "_expr_" + field, field,
                                              expression);
    ASSERT_TRUE(id) << id.error().display();
    commit();
    auto built = engine::build_index_step(db(), *id, 256);
    ASSERT_TRUE(built) << built.error().display();
    commit();
  }

  uint64_t store(const RowModel& row) {
    engine::JsonObject doc;
    for (const auto& [column, value] : row.cells) doc.insert_or_assign(column, value);
    auto put = engine::put_entry(db(), table_, row.key, engine::JsonValue(std::move(doc)));
    EXPECT_TRUE(put) << row.key << ": " << put.error().display();
    commit();
    return put ? put->sequence : 0;
  }

  RowModel random_row(std::mt19937_64& random, const std::string& key) {
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    auto pick = [&](const auto& pool) { return pool[random() % pool.size()]; };
    RowModel row;
    row.key = key;
    for (const ColumnModel& column : model_.columns) {
      if (chance(12)) continue;  // missing
      if (chance(10)) {
        row.cells[column.name] = engine::JsonValue();
        continue;
      }
      engine::JsonValue value;
      switch (column.type) {
        case ColumnType::Text:
          value = engine::JsonValue(pick(text_pool()));
          break;
        case ColumnType::Int:
          value = engine::JsonValue(int64_t(random() % 12) - 3);
          break;
        case ColumnType::Real:
          value = engine::JsonValue(pick(real_pool()));
          break;
        case ColumnType::Bool:
          value = engine::JsonValue(chance(50));
          break;
        case ColumnType::Date:
          value = engine::JsonValue(random_day(random));
          break;
        case ColumnType::Timestamptz:
          value = engine::JsonValue(random_instant(random));
          break;
        case ColumnType::Json:
          value = random_document(random);
          break;
      }
      row.cells[column.name] = std::move(value);
    }
    return row;
  }
};

}  // namespace zorvial::lang::testing
