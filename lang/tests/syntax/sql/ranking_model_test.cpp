// ORDER BY against an independent model: a generator builds random ranking trees (numbers,
// columns quoted or not, BM25 scores, vector distances, + - * /, unary minus), writes each with
// random spacing, letter case and redundant parentheses, and holds the order key the grammar
// gives (left association, * and / over + and -, a distance tighter still, parentheses adding
// no node) together with the nesting depth its deepest leaf is read at. `parse` must give that
// key, compared by debug form, or the nesting error when the depth passes 32.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {
namespace ranking_model_test {

// A generated expression: its written text, the debug form of the order expression it means,
// and what the ORDER BY key makes of it at the top.
struct Expr {
  enum class Kind { Num, Column, Bm25, Distance, Binary, Neg };
  Kind kind;
  int precedence;  // 0 + -, 1 * /, 2 a distance, 3 a primary
  std::string text;
  std::string debug;   // as an order expression
  std::string column;  // Column, Bm25, Distance: the column's debug text
  std::string detail;  // Bm25: the query's debug form; Distance: "op" and the vector's debug
  std::string op;      // Distance: Cosine, L2 or NegativeDot
};

class Generator {
 public:
  explicit Generator(uint64_t seed) : random_(seed) {}

  // A random expression of at most `height` operators whose leaves are read at nesting depth
  // `depth` or deeper; `min_precedence` is what its position needs (else it is parenthesised).
  Expr expr(int height, int min_precedence, uint32_t depth) {
    int choice = height == 0 ? int(random_() % 4) : int(random_() % 10);
    Expr e = choice < 4 ? leaf(choice) : Expr{};
    bool wrap = false;
    uint32_t inner = depth;
    if (choice >= 4) {
      // The operator's own precedence decides whether its position needs parentheses, which
      // decide the depth its operands are read at.
      int precedence = choice < 6 ? 0 : choice < 8 ? 1 : 3;
      wrap = precedence < min_precedence || random_() % 4 == 0;
      if (wrap) inner = depth + 4;
      if (choice < 8) {
        static const char* kOps[] = {"+", "-", "*", "/"};
        static const char* kNames[] = {"Add", "Sub", "Mul", "Div"};
        int which = choice - 4;
        Expr left = expr(height - 1, precedence, inner);
        Expr right = expr(height - 1, precedence + 1, inner);
        e.kind = Expr::Kind::Binary;
        e.precedence = precedence;
        e.text = left.text + space() + kOps[which] + space() + right.text;
        e.debug = std::string(kNames[which]) + "(" + left.debug + ", " + right.debug + ")";
      } else {
        // Unary minus reads a distance-level operand, two levels deeper.
        Expr operand = expr(height - 1, 2, inner + 2);
        e.kind = Expr::Kind::Neg;
        e.precedence = 3;
        e.text = "-" + space() + operand.text;
        e.debug = "Neg(" + operand.debug + ")";
      }
    } else {
      wrap = e.precedence < min_precedence || random_() % 4 == 0;
      if (wrap) inner = depth + 4;
      // A BM25 score reads its query with a value operand, one level deeper.
      note_depth(e.kind == Expr::Kind::Bm25 ? inner + 1 : inner);
    }
    if (wrap) {
      e.text = "(" + space() + e.text + space() + ")";
      e.precedence = 3;
    }
    return e;
  }

  std::string space() {
    static const char* kSpaces[] = {" ", "  ", "\n", "\t", " /* c */ "};
    return kSpaces[random_() % 5];
  }

  std::string direction(bool& descending) {
    switch (random_() % 4) {
      case 0:
        descending = true;
        return " DESC";
      case 1:
        descending = true;
        return " desc";
      case 2:
        descending = false;
        return " Asc";
      default:
        descending = false;
        return "";
    }
  }

  uint32_t deepest() const { return deepest_; }
  void reset_depth() { deepest_ = 0; }

 private:
  void note_depth(uint32_t depth) { deepest_ = std::max(deepest_, depth); }

  std::string cased(std::string_view upper) {
    std::string out(upper);
    for (char& c : out)
      if (random_() % 2 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  }

  // A column name as written and as its debug text.
  std::pair<std::string, std::string> column_name() {
    switch (random_() % 6) {
      case 0:
        return {"price", "\"price\""};
      case 1:
        return {"Price", "\"Price\""};
      case 2:
        return {"\"Mixed Case\"", "\"Mixed Case\""};
      case 3:
        return {"\"we\"\"ird\"", "\"we\\\"ird\""};
      case 4:
        return {"t.col_2", "\"col_2\""};
      default:
        return {"_x", "\"_x\""};
    }
  }

  Expr leaf(int choice) {
    Expr e;
    e.precedence = 3;
    switch (choice) {
      case 0: {
        static const std::pair<const char*, const char*> kNumbers[] = {
            {"2", "2.0"},     {"0.5", "0.5"},
            {".25", "0.25"},  {"1e3", "1000.0"},
            {"007", "7.0"},   {"TRUE", "1.0"},
            {"false", "0.0"}, {"9007199254740993", "9007199254740992.0"}};
        auto [text, debug] = kNumbers[random_() % 8];
        e.kind = Expr::Kind::Num;
        e.text = text[0] >= 'A' ? cased(text) : text;
        e.debug = std::string("Num(") + debug + ")";
        return e;
      }
      case 1: {
        auto [text, debug] = column_name();
        e.kind = Expr::Kind::Column;
        e.text = text;
        e.column = debug;
        e.debug = "Column(" + debug + ")";
        return e;
      }
      case 2: {
        auto [text, debug] = column_name();
        bool param = random_() % 2;
        std::string query_text = param ? "$4" : "'fast ''car'''";
        std::string query = std::string("TsQuery { source: ") +
                            (param ? "Param(4)" : "Str(\"fast 'car'\")") +
                            ", fuzzy: false, tsquery_syntax: false }";
        e.kind = Expr::Kind::Bm25;
        e.text = cased("BM25") + space() + "(" + space() + text + space() + "," + space() +
                 query_text + space() + ")";
        e.column = debug;
        e.detail = query;
        e.debug = "Bm25 { column: " + debug + ", query: " + query + " }";
        return e;
      }
      default: {
        static const std::pair<const char*, const char*> kOps[] = {
            {"<=>", "Cosine"}, {"<->", "L2"}, {"<#>", "NegativeDot"}};
        auto [op_text, op] = kOps[random_() % 3];
        auto [text, debug] = column_name();
        bool param = random_() % 2;
        std::string vector = param ? "Param(2)" : "Literal(\"[1,2.5]\")";
        e.kind = Expr::Kind::Distance;
        e.precedence = 2;
        e.text = text + space() + op_text + space() + (param ? "$2" : "'[1,2.5]'");
        e.column = debug;
        e.op = op;
        e.detail = vector;
        e.debug = std::string("Distance { column: ") + debug + ", right: " + vector +
                  ", op: " + op + " }";
        return e;
      }
    }
  }

  std::mt19937_64 random_;
  uint32_t deepest_ = 0;
};

// The debug form of the ORDER BY key `e` makes, descending or not.
std::string expected_key(const Expr& e, bool descending) {
  const std::string d = descending ? "true" : "false";
  switch (e.kind) {
    case Expr::Kind::Column:
      return "Column { descending: " + d + ", column: " + e.column + " }";
    case Expr::Kind::Bm25:
      return "Bm25 { descending: " + d + ", column: " + e.column + ", query: " + e.detail + " }";
    case Expr::Kind::Distance:
      return "Vector { op: " + e.op + ", descending: " + d + ", column: " + e.column +
             ", vector: " + e.detail + " }";
    default:
      return "Expression { descending: " + d + ", expression: " + e.debug + " }";
  }
}

TEST(RankingModelTest, OrderByGivesTheModelsKey) {
  Generator gen(0x0bde7);
  int nested_out = 0;
  for (int case_index = 0; case_index < 3000; ++case_index) {
    gen.reset_depth();
    // Leaves outside any parenthesis are read four levels deep.
    Expr e = gen.expr(int(case_index % 8), 0, 4);
    bool descending = false;
    std::string text =
        "SELECT a FROM t ORDER BY" + gen.space() + e.text + gen.direction(descending);
    auto answer = parse(text);
    if (gen.deepest() > 32) {
      ++nested_out;
      ASSERT_FALSE(answer) << text;
      EXPECT_NE(answer.error().display().find("statement nests deeper than 32"), std::string::npos)
          << text << "\n"
          << answer.error().display();
      continue;
    }
    ASSERT_TRUE(answer) << text << "\n" << answer.error().display();
    const SelectStatement& s = answer->as_select();
    ASSERT_TRUE(s.order_by) << text;
    ASSERT_EQ(debug_text(*s.order_by), expected_key(e, descending)) << text;
  }
  // The generator reaches the nesting limit now and then, and mostly stays within it.
  EXPECT_GT(nested_out, 0);
  EXPECT_LT(nested_out, 1500);
}

}  // namespace ranking_model_test
}  // namespace zorvial::lang
