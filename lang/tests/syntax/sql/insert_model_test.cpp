// Random INSERT statements written from a model (names that need quoting, exact integers at the
// edges of i64 and u64, floats, strings with quotes, parameters, pgcrypto calls, geometry
// constructors with SRID 4326, ON CONFLICT actions): `parse` must give back exactly the model.
//
// The seed is fixed; ZORVIAL_MODEL_RUNS sets how many statements run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "lang/src/syntax/sql/ascii_case.h"
#include "lang/src/syntax/sql/insert.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/sql/model_runs.h"

namespace zorvial::lang {
namespace insert_model_test {

// Used when ZORVIAL_MODEL_RUNS is unset or does not give a positive number.
constexpr uint64_t kDefaultRuns = 1500;

// A name and how it is written: double-quoted with inner quotes doubled, or bare when it is a
// plain lower-case word.
struct Name {
  std::string name;
  std::string written;
};

// The plain name goes to the model and the quoted form to the SQL text: `Quote"d` is written
// `"Quote""d"`, and a lone `"` becomes four quotes.
Name quoted_name(const std::string& name) {
  std::string written = "\"";
  for (char c : name) written += c == '"' ? std::string("\"\"") : std::string(1, c);
  return {name, written + "\""};
}

// These go into the text through quoted_name, so keywords, spaces, capitals and UTF-8 bytes must
// come back from the parser unchanged. No entry holds a NUL, which the parser refuses in a name.
const std::vector<std::string> kNames = {"my table",
                                         "Quote\"d",
                                         "\"",
                                         "UPPER",
                                         "na\xc3\xafve",
                                         "values",
                                         "close",
                                         "select",
                                         "a",
                                         "_key",
                                         "\xe6\x97\xa5\xe6\x9c\xac",
                                         "x y z",
                                         "where",
                                         "EXCLUDED"};
// Written without quotes, so an entry with a space or a quote would break the statement text.
const std::vector<std::string> kBareNames = {"t1", "col", "b_2", "_key"};

// Draws SQL text and the matching model value together from one random engine. Since that engine
// feeds every choice, adding, removing or reordering a draw changes the statements that follow it
// for the same seed.
class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  // The result lies in 0 to n - 1; n must not be 0, because the remainder would be undefined.
  size_t below(size_t n) { return static_cast<size_t>(random_() % n); }

  // One name in four is bare, the rest are quoted.
  Name name() {
    if (below(4) == 0) {
      const std::string& bare = kBareNames[below(kBareNames.size())];
      return {bare, bare};
    }
    return quoted_name(kNames[below(kNames.size())]);
  }

  // A whole number written with digits (and a minus sign), with its exact value.
  void draw_whole(std::string& text, ValueExpr& value) {
    // Sign and magnitude are kept apart because no single 64-bit type holds both -2^63 and 2^64 -
    // 1.
    struct Edge {
      bool negative;
      uint64_t magnitude;
    };
    // 2^53 + 1 is the first whole number a double cannot hold, so it shows whether the exact value
    // survives. Magnitude 2^63 is INT64_MIN with a minus sign, and without one it is one past
    // INT64_MAX, which fits only u64.
    static const Edge kEdges[] = {{false, 0},
                                  {false, uint64_t{1} << 53},
                                  {false, (uint64_t{1} << 53) + 1},
                                  {true, uint64_t{1} << 53},
                                  {true, (uint64_t{1} << 53) + 1},
                                  {false, INT64_MAX},
                                  {true, uint64_t{1} << 63},
                                  {false, uint64_t{1} << 63},
                                  {false, UINT64_MAX},
                                  {true, 1}};
    // One draw in three is random. The shift by 0 to 63 bits spreads the magnitudes over short and
    // long numbers: a shift of 60 leaves 0 to 15, whereas unshifted draws would nearly all have 19
    // or 20 digits.
    Edge edge = below(3) == 0 ? Edge{below(2) == 0, random_() >> below(64)}
                              : kEdges[below(std::size(kEdges))];
    // A large shift can leave 0; dropping the sign keeps `-0` out of the text and a negative zero
    // out of the model.
    if (edge.negative && edge.magnitude == 0) edge.negative = false;
    text = (edge.negative ? "-" : "") + std::to_string(edge.magnitude);
    // Rounds to the nearest double: 9007199254740993 becomes 9007199254740992.0 here, while
    // `exact` below keeps the last digit.
    const double magnitude = static_cast<double>(edge.magnitude);
    // After a minus sign a magnitude beyond 2^63 has no exact i64 value.
    std::optional<WholeNumber> exact = WholeNumber{edge.negative, edge.magnitude};
    // The comparison is strict because -2^63 itself still fits. Only a random draw with a shift of
    // 0 can go beyond it, and the model then keeps just the rounded double.
    if (edge.negative && edge.magnitude > uint64_t{1} << 63) exact.reset();
    value = ValueExpr::Num{edge.negative ? -magnitude : magnitude, true, exact};
  }

  // One value as written and as the parser must read it.
  void draw(std::string& text, ValueExpr& value, int depth = 0) {
    // At depth 0 the eight cases are equally likely, so calls, which own two of them, come up a
    // quarter of the time. Inside a call only the first four are drawn: whole numbers, floats,
    // strings and parameters.
    switch (below(depth > 0 ? 4 : 8)) {
      case 0:
        draw_whole(text, value);
        return;
      case 1: {
        // `-7.0` is whole in value but written with a point, so the model gives it no exact
        // number. `1e999` overflows to infinity in strtod, and the parser must give infinity too.
        static const char* const kFloats[] = {"2.5", "-0.125", "1e300", "3.14159", "-7.0", "1e999"};
        text = kFloats[below(std::size(kFloats))];
        value = ValueExpr::Num{std::strtod(text.c_str(), nullptr), false, std::nullopt};
        return;
      }
      case 2: {
        static const char* const kStrings[] = {"",      "it's", "''",
                                               "plain", "a\"b", "\xc3\xa9t\xc3\xa9"};
        std::string raw = kStrings[below(std::size(kStrings))];
        text = "'";
        // Single quotes are doubled and double quotes are left alone: `it's` is written `'it''s'`,
        // and the two-quote string becomes six quotes in a row.
        for (char c : raw) text += c == '\'' ? std::string("''") : std::string(1, c);
        text += "'";
        value = ValueExpr::Str{raw};
        return;
      }
      case 3: {
        // Starts at 1 because the parser refuses `$0`.
        const uint64_t index = 1 + below(20);
        text = "$" + std::to_string(index);
        value = ValueExpr::Param{index};
        return;
      }
      case 4:
      case 5: {
        static const char* const kFunctions[] = {"digest", "HMAC",     "Encode", "gen_random_bytes",
                                                 "crypt",  "gen_salt", "decode"};
        // Mixed-case spellings check that the parser lower-cases function names: `HMAC(` must come
        // back as `hmac`.
        const std::string function = kFunctions[below(std::size(kFunctions))];
        CallExpr call{ascii_lower(function), {}};
        text = function + "(";
        // Zero to three arguments, whatever the function, so parsing must accept even an empty
        // `digest()`; the argument count is not checked at this stage.
        const size_t count = below(4);
        for (size_t arg_index = 0; arg_index < count; ++arg_index) {
          std::string arg_text;
          ValueExpr arg = ValueExpr::Null{};
          // A third of the arguments go on to call_or_plain, which wraps half of them in `digest`,
          // so about one argument in six is a nested call.
          if (below(3) == 0 && depth < 3) {
            draw(arg_text, arg, depth + 1);
            call_or_plain(arg_text, arg, depth + 1);
          } else {
            draw(arg_text, arg, depth + 1);
          }
          text += (arg_index > 0 ? ", " : "") + arg_text;
          call.args.push_back(std::move(arg));
        }
        text += ")";
        value = ValueExpr::Call(std::move(call));
        return;
      }
      case 6: {
        std::string lon_text, lat_text;
        ValueExpr lon = ValueExpr::Null{}, lat = ValueExpr::Null{};
        // Coordinates come from the same edge numbers and may lie far outside the range of a
        // longitude or latitude; the parser must keep them as written.
        draw_whole(lon_text, lon);
        draw_whole(lat_text, lat);
        text = "ST_SetSRID(ST_MakePoint(" + lon_text + ", " + lat_text + "), 4326)";
        value = ValueExpr::Geo(GeoArg{PointArg{std::move(lon), std::move(lat)}});
        return;
      }
      default: {
        static const char* const kWords[] = {"NULL", "true", "FALSE"};
        const size_t word = below(3);
        text = kWords[word];
        value = word == 0 ? ValueExpr(ValueExpr::Null{}) : ValueExpr(ValueExpr::Bool{word == 1});
        return;
      }
    }
  }

 private:
  // A nested pgcrypto call in place of the value just drawn, half of the time.
  void call_or_plain(std::string& text, ValueExpr& value, int depth) {
    if (below(2) == 0) return;
    std::string inner_text;
    ValueExpr inner = ValueExpr::Null{};
    draw(inner_text, inner, depth);
    // The text drawn earlier becomes the first argument and the new one the second, in the same
    // order as the model's argument list below.
    text = "digest(" + text + ", " + inner_text + ")";
    value = ValueExpr::Call(CallExpr{"digest", {value, inner}});
  }

  std::mt19937_64 random_;
};

// Builds the text and its model side by side, clause by clause, then parses the text and compares.
// Whatever is appended to one must have its counterpart in the other, or the test fails on a
// correct parser.
TEST(InsertModelTest, ParseGivesBackTheModel) {
  Generator g(0x1a5e27);
  for (uint64_t run = 0, runs = model_runs(kDefaultRuns); run < runs; ++run) {
    InsertStatement model;
    std::string text = g.below(2) == 0 ? "INSERT INTO " : "insert into ";
    const Name table = g.name();
    switch (g.below(3)) {
      case 0:
        model.table = table.name;
        text += table.written;
        break;
      case 1:
        model.table = table.name;
        // The schema `public` is dropped in either spelling, even quoted in capitals, so the model
        // holds the table name alone.
        text += (g.below(2) == 0 ? "public." : "\"PUBLIC\".") + table.written;
        break;
      default: {
        const Name schema = g.name();
        // Other schemas are joined to the table by a NUL, which cannot occur in a name. It is a
        // char on purpose: appending the literal "\0" would add nothing.
        model.table = schema.name == "public" ? table.name : schema.name + '\0' + table.name;
        text += schema.written + "." + table.written;
      }
    }
    // The column list and the rows share one width, because the parser refuses a row whose value
    // count differs from the column count.
    const size_t width = 1 + g.below(4);
    if (g.below(3) != 0) {
      text += " (";
      for (size_t column_index = 0; column_index < width; ++column_index) {
        // Names are drawn independently, so a column may repeat; parsing must keep the duplicates
        // in order.
        const Name column = g.name();
        model.columns.push_back(column.name);
        text += (column_index > 0 ? ", " : "") + column.written;
      }
      text += ")";
    }
    text += " VALUES ";
    const size_t rows = 1 + g.below(3);
    for (size_t row_index = 0; row_index < rows; ++row_index) {
      std::vector<ValueExpr> row;
      text += row_index > 0 ? ", (" : "(";
      for (size_t value_index = 0; value_index < width; ++value_index) {
        std::string value_text;
        ValueExpr value = ValueExpr::Null{};
        g.draw(value_text, value);
        row.push_back(std::move(value));
        text += (value_index > 0 ? ", " : "") + value_text;
      }
      text += ")";
      model.rows.push_back(std::move(row));
    }
    if (g.below(2) == 0) {
      OnConflict conflict;
      text += " ON CONFLICT";
      // The target is drawn independently of the action, so DO UPDATE without a target must parse
      // as well.
      if (g.below(2) == 0) {
        const Name target = g.name();
        conflict.target.push_back(target.name);
        text += " (" + target.written + ")";
      }
      // DO NOTHING sets no action here: a default OnConflict already stands for it.
      if (g.below(2) == 0) {
        text += " DO NOTHING";
      } else {
        OnConflict::DoUpdate update;
        text += " DO UPDATE SET ";
        // The bound is drawn again before each pass. The first column is certain, a second follows
        // with chance 2/3, a third after that with 1/3, and a fourth cannot occur.
        for (size_t set_index = 0; set_index <= g.below(3); ++set_index) {
          const Name column = g.name();
          update.columns.push_back(column.name);
          // Both sides name the same column, since the parser accepts only a column's own proposed
          // value.
          text += (set_index > 0 ? ", " : "") + column.written + " = EXCLUDED." + column.written;
        }
        conflict.action = std::move(update);
      }
      model.on_conflict = std::move(conflict);
    }
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().display();
    // Checked before std::get, which throws when the variant holds another statement.
    ASSERT_EQ(parsed->tag(), Statement::Tag::Insert) << text;
    const InsertStatement& got = std::get<InsertStatement>(parsed->value);
    // Compares the structures, not their printed forms: the debug form shows 9007199254740993 as
    // `Num(9007199254740992.0)`, so it cannot reveal a lost exact value.
    ASSERT_EQ(got, model) << text << "\n got " << debug_text(got) << "\nwant " << debug_text(model);
  }
}

}  // namespace insert_model_test
}  // namespace zorvial::lang
