// Ranking expressions and the ORDER BY key.
//
// Grammar, four precedence levels, each call counting one nesting level (so a column alone
// takes four):
//   level 0: level1 { (+ | -) level1 }
//   level 1: level2 { (* | /) level2 }
//   level 2: level3 { (<=> | <-> | <#>) (point constructor | level3) }   column on the left
//   level 3: - level2 | + level2 | ( level0 ) casts | literal | $n | word
// All two-operand operators associate to the left.
#include "lang/src/syntax/sql/ranking.h"

#include <algorithm>
#include <initializer_list>

#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/syntax/sql/expr_level.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/text_init.h"
#include "lang/src/syntax/sql/word_set.h"

namespace zorvial::lang {

namespace {

// Reads a ranking expression from the parser's tokens into a RankingExpr tree and sorts the
// finished tree into the kind of ORDER BY key it forms. order_by_key drives it: ranking_expr_into
// descends through the precedence levels to ranking_primary_into and the word readers, then the
// direction is read, and order_key_of picks a column, vector, nearest, BM25 or general expression
// key. Only the last of these goes through to_order_expr, which refuses nodes that cannot stand
// inside arithmetic. Besides the token cursor the readers share `cast_mark`, which has to be saved
// for the left operand before the right one is read. Two limits bound the tree: nesting per call
// and height per operator node.
constexpr uint8_t kRankingGeography = 0;

constexpr const char* kPointNeedsGeography =
    "`<->` to a point needs geography here. On geometry PostGIS orders by DEGREES, which "
    "stretches east-west distances away from the equator. zorvial orders by metres only, so "
    "write `geom <-> ST_MakePoint(lon, lat)::geography`, which PostGIS also orders by metres.";

constexpr const char* kStDistanceNeedsGeography =
    "ST_Distance needs geography here. On geometry PostGIS returns DEGREES for SRID 4326 (0.02, "
    "not 2,200 m). zorvial returns metres only, so write `ST_Distance(geom, ST_MakePoint(lon, "
    "lat)::geography)`, which PostGIS also returns in metres: ORDER BY ranks rows by it, and a "
    "GRAPH_TABLE RETURN answers it as a value (`SELECT * FROM GRAPH_TABLE (base MATCH (n:t) "
    "RETURN ST_Distance(n.geom, ST_MakePoint(lon, lat)::geography) AS metres)`).";

// Serves both as the test for a distance operator and as its translation; nullopt means the token
// is some other one.
std::optional<DistanceOp> ranking_distance_op(TokenKind kind) {
  switch (kind) {
    case TokenKind::LtEqGt:
      return DistanceOp::Cosine;
    case TokenKind::LtMinusGt:
      return DistanceOp::L2;
    case TokenKind::LtHashGt:
      return DistanceOp::NegativeDot;
    default:
      return std::nullopt;
  }
}

// An empty box counts as height 0, so a node's height can be computed even while a child is not
// set.
uint32_t ranking_height(const Box<RankingExpr>& e) { return e ? e->height : 0; }

// The chain error at `at` when the expression's height passes the limit (invariant (1)).
QlResult<void> ranking_height_checked(const RankingExpr& e, uint64_t at) {
  // The limit itself is allowed: a height equal to kMaxOperatorChain passes and one more fails.
  // `at` is the operator's offset, so the error points at the operator that went over.
  if (e.height > kMaxOperatorChain)
    return std::unexpected(QlError::syntax(
        kernel::str_cat("an expression chains more than ", kMaxOperatorChain, " operators"), at));
  return {};
}

template <class T>
void ranking_debug_pair(DebugFmt& f, const char* name, const T& node) {
  f.tuple(name, [&](DebugFmt& g) {
    node.left->debug(g);
    g.text(", ");
    node.right->debug(g);
  });
}

// The refusal of a function call outside the dialect: the refusal table's row of its word, or
// the plain "not in" error.
QlError foreign_function(const Parser& p, const Token& t) {
  std::string upper = t.keyword().value_or("");
  if (t.kind == TokenKind::Ident) {
    if (auto refusal = p.refuse_word(upper)) return std::move(*refusal);
  }
  return QlError::unsupported(kernel::str_cat("function `", upper, "` is not in QL_CONTRACT §4"));
}

}  // namespace

void debug_distance_op(DebugFmt& f, DistanceOp op) {
  // Indexed by the enum's numeric value, so the names must stay in the order in which DistanceOp
  // declares its members.
  static constexpr const char* kNames[] = {"Cosine", "L2", "NegativeDot"};
  f.text(kNames[static_cast<size_t>(op)]);
}

// Reads only the stored heights of the direct children, so the cost does not grow with the tree,
// but those heights must already be right. In `a + b * 2` the Mul has height 1 and the Add 1 +
// max(0, 1) = 2; `a + b + c + d` leans left and reaches 3, one per operator.
uint32_t RankingExpr::computed_height() const {
  return std::visit(
      [](const auto& node) -> uint32_t {
        using T = std::decay_t<decltype(node)>;
        // The left side of a distance is a column name and not a child node, so only `right`
        // counts: `a <-> $1` has height 1.
        if constexpr (std::is_same_v<T, Distance>) {
          return 1 + ranking_height(node.right);
        } else if constexpr (std::is_same_v<T, Neg>) {
          return 1 + ranking_height(node.operand);
        } else if constexpr (requires { node.left; }) {
          // Matches by the presence of a `left` member, which covers Add, Sub, Mul and Div. A new
          // node type whose children have other names would fall to the last branch and count as a
          // leaf of height 0.
          return 1 + std::max(ranking_height(node.left), ranking_height(node.right));
        } else {
          return 0;
        }
      },
      value);
}

void RankingExpr::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Num>) {
          f.tuple("Num", [&](DebugFmt& g) { debug_float(g, node.value); });
        } else if constexpr (std::is_same_v<T, Str>) {
          f.tuple("Str", [&](DebugFmt& g) { g.quoted(node.text); });
        } else if constexpr (std::is_same_v<T, Param>) {
          f.tuple("Param", [&](DebugFmt& g) { g.number(node.index); });
        } else if constexpr (std::is_same_v<T, Column>) {
          f.tuple("Column", [&](DebugFmt& g) { g.quoted(node.name); });
        } else if constexpr (std::is_same_v<T, Geo>) {
          f.tuple("Geo", [&](DebugFmt& g) { node.arg.debug(g); });
        } else if constexpr (std::is_same_v<T, Bm25>) {
          f.begin_struct("Bm25");
          f.field("column", [&](DebugFmt& g) { g.quoted(node.column); });
          f.field("query", [&](DebugFmt& g) { node.query.debug(g); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, SearchScore>) {
          f.text("SearchScore");
        } else if constexpr (std::is_same_v<T, StDistance>) {
          f.begin_struct("StDistance");
          f.field("column", [&](DebugFmt& g) { g.quoted(node.column); });
          f.field("point", [&](DebugFmt& g) { node.point.debug(g); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Distance>) {
          f.begin_struct("Distance");
          f.field("column", [&](DebugFmt& g) { g.quoted(node.column); });
          f.field("right", [&](DebugFmt& g) { node.right->debug(g); });
          f.field("op", [&](DebugFmt& g) { debug_distance_op(g, node.op); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Add>) {
          ranking_debug_pair(f, "Add", node);
        } else if constexpr (std::is_same_v<T, Sub>) {
          ranking_debug_pair(f, "Sub", node);
        } else if constexpr (std::is_same_v<T, Mul>) {
          ranking_debug_pair(f, "Mul", node);
        } else if constexpr (std::is_same_v<T, Div>) {
          ranking_debug_pair(f, "Div", node);
        } else {
          // The last branch stands for Neg alone. A new alternative needs its own branch above,
          // since here it would be printed as "Neg".
          f.tuple("Neg", [&](DebugFmt& g) { node.operand->debug(g); });
        }
      },
      value);
}

void VectorOperand::debug(DebugFmt& f) const {
  if (const Literal* literal = std::get_if<Literal>(&value)) {
    f.tuple("Literal", [&](DebugFmt& g) { g.quoted(literal->text); });
  } else {
    f.tuple("Param", [&](DebugFmt& g) { g.number(std::get<Param>(value).index); });
  }
}

void OrderExpr::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& node) {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, Distance>) {
          f.begin_struct("Distance");
          f.field("column", [&](DebugFmt& g) { g.quoted(node.column); });
          // The right side here is a VectorOperand held by value, a literal or a parameter,
          // whereas RankingExpr keeps a boxed expression in the same place.
          f.field("right", [&](DebugFmt& g) { node.right.debug(g); });
          f.field("op", [&](DebugFmt& g) { debug_distance_op(g, node.op); });
          f.end_struct();
        } else if constexpr (std::is_same_v<T, Add>) {
          ranking_debug_pair(f, "Add", node);
        } else if constexpr (std::is_same_v<T, Sub>) {
          ranking_debug_pair(f, "Sub", node);
        } else if constexpr (std::is_same_v<T, Mul>) {
          ranking_debug_pair(f, "Mul", node);
        } else if constexpr (std::is_same_v<T, Div>) {
          ranking_debug_pair(f, "Div", node);
        } else if constexpr (std::is_same_v<T, Neg>) {
          f.tuple("Neg", [&](DebugFmt& g) { node.operand->debug(g); });
        } else {
          // Num, Column, Bm25, SearchScore, StDistance print as their ranking forms.
          RankingExpr(node).debug(f);
        }
      },
      value);
}

void OrderKey::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& key) {
        using T = std::decay_t<decltype(key)>;
        if constexpr (std::is_same_v<T, Column>) {
          f.begin_struct("Column");
          f.field("descending", [&](DebugFmt& g) { debug_bool(g, key.descending); });
          f.field("column", [&](DebugFmt& g) { g.quoted(key.column); });
        } else if constexpr (std::is_same_v<T, Nearest>) {
          f.begin_struct("Nearest");
          f.field("op", [&](DebugFmt& g) { debug_distance_op(g, key.op); });
          f.field("descending", [&](DebugFmt& g) { debug_bool(g, key.descending); });
          f.field("point", [&](DebugFmt& g) { key.point.debug(g); });
          f.field("column", [&](DebugFmt& g) { g.quoted(key.column); });
        } else if constexpr (std::is_same_v<T, Vector>) {
          f.begin_struct("Vector");
          f.field("op", [&](DebugFmt& g) { debug_distance_op(g, key.op); });
          f.field("descending", [&](DebugFmt& g) { debug_bool(g, key.descending); });
          f.field("column", [&](DebugFmt& g) { g.quoted(key.column); });
          f.field("vector", [&](DebugFmt& g) { key.vector.debug(g); });
        } else if constexpr (std::is_same_v<T, Bm25>) {
          f.begin_struct("Bm25");
          f.field("descending", [&](DebugFmt& g) { debug_bool(g, key.descending); });
          f.field("column", [&](DebugFmt& g) { g.quoted(key.column); });
          f.field("query", [&](DebugFmt& g) { key.query.debug(g); });
        } else {
          f.begin_struct("Expression");
          f.field("descending", [&](DebugFmt& g) { debug_bool(g, key.descending); });
          f.field("expression", [&](DebugFmt& g) { key.expression.debug(g); });
        }
        // Closes the struct that each branch above has opened, so a new branch must call
        // begin_struct but not end_struct.
        f.end_struct();
      },
      value);
}

// Consumes the tree: nodes are moved out and rebuilt as OrderExpr from the bottom up, and the
// first refused node ends the whole conversion. Its recursion follows the height of the tree,
// which the parser has already limited.
QlResult<OrderExpr> RankingExpr::to_order_expr(RankingExpr expr) {
  using R = RankingExpr;
  return std::visit(
      [](auto&& node) -> QlResult<OrderExpr> {
        using T = std::decay_t<decltype(node)>;
        if constexpr (std::is_same_v<T, R::Num> || std::is_same_v<T, R::Column> ||
                      std::is_same_v<T, R::Bm25> || std::is_same_v<T, R::SearchScore> ||
                      std::is_same_v<T, R::StDistance>) {
          // These leaf types can be handed to OrderExpr as they are, so the node is moved over
          // without a rebuild.
          return OrderExpr(std::move(node));
        } else if constexpr (std::is_same_v<T, R::Str> || std::is_same_v<T, R::Param>) {
          return std::unexpected(QlError::unsupported(
              "a ranking expression is arithmetic over index leaves and numbers: a string or a "
              "bare parameter is not a leaf"));
        } else if constexpr (std::is_same_v<T, R::Geo>) {
          return std::unexpected(
              QlError::unsupported("a geometry is not a ranking leaf: ST_Distance(col, point) is"));
        } else if constexpr (std::is_same_v<T, R::Distance>) {
          // Only a string or a parameter can become the vector operand. In `0.7 * (embedding <=>
          // $1)` the Distance node turns into an OrderExpr::Distance that carries the parameter's
          // index.
          if (const R::Str* text = node.right->template get_if<R::Str>())
            return OrderExpr(
                OrderExpr::Distance{node.op, std::move(node.column),
                                    VectorOperand{VectorOperand::Literal{text->text}}});
          if (const R::Param* param = node.right->template get_if<R::Param>())
            return OrderExpr(
                OrderExpr::Distance{node.op, std::move(node.column),
                                    VectorOperand{VectorOperand::Param{param->index}}});
          // A point on the right ends here too. `geom <-> ST_MakePoint(1, 2)::geography` is
          // accepted as the whole key, where order_key_of handles it, but not as a term of a sum
          // or product.
          return std::unexpected(QlError::unsupported(
              "inside an arithmetic ranking a distance operator takes a vector literal or a "
              "parameter"));
        } else if constexpr (std::is_same_v<T, R::Neg>) {
          OrderExpr operand = ZV_TRY(RankingExpr::to_order_expr(std::move(*node.operand)));
          return OrderExpr(OrderExpr::Neg{Box<OrderExpr>(std::move(operand))});
        } else {
          // Left is converted before right, so when both sides hold a refused node the error is
          // about the left one.
          OrderExpr left = ZV_TRY(RankingExpr::to_order_expr(std::move(*node.left)));
          OrderExpr right = ZV_TRY(RankingExpr::to_order_expr(std::move(*node.right)));
          using Out = std::conditional_t<
              std::is_same_v<T, R::Add>, OrderExpr::Add,
              std::conditional_t<
                  std::is_same_v<T, R::Sub>, OrderExpr::Sub,
                  std::conditional_t<std::is_same_v<T, R::Mul>, OrderExpr::Mul, OrderExpr::Div>>>;
          return OrderExpr(Out{Box<OrderExpr>(std::move(left)), Box<OrderExpr>(std::move(right))});
        }
      },
      std::move(expr.value));
}

QlResult<RankingExpr> Parser::ranking_expr(int level) {
  // Built in the result, which is returned as it stands.
  QlResult<RankingExpr> result(std::in_place, RankingExpr::Num{0});
  QlResult<void> read = ranking_expr_into(level, *result);
  if (!read) return std::unexpected(std::move(read.error()));
  return result;
}

// The first operand is read into `out`, which each operator of the level then replaces by its
// node over the old `out` and the operand after it, read straight into its box.
QlResult<void> Parser::ranking_expr_into(int level, RankingExpr& out) {
  // Counted on each call, so parentheses cost a full round of levels: `a` takes four and `(a)`
  // eight. This bounds the recursion of the parser itself, which the height check cannot do, as it
  // runs only once a node is built.
  ExprLevel nesting(*this);
  if (!nesting.ok()) return std::unexpected(nesting.error());
  if (level >= 3) return ranking_primary_into(out);
  // The first operand is read at the next, tighter level, which gives the precedence: in `1 + 2 *
  // 3` the product is complete before level 0 builds its Add.
  ZV_TRY(ranking_expr_into(level + 1, out));
  // The common case, no operator of this level after the operand.
  const TokenKind after = peek().kind;
  // Outside gql_mode an operator that the dialect refuses also enters the loop, at whatever level
  // it is met, just so that refuse_operator can report it.
  const bool operator_follows =
      (level == 0 && (after == TokenKind::Plus || after == TokenKind::Minus)) ||
      (level == 1 && (after == TokenKind::Star || after == TokenKind::Slash)) ||
      (level == 2 && ranking_distance_op(after).has_value()) ||
      (!gql_mode && is_refused_sql_operator(after));
  if (!operator_follows) return {};
  // Each round wraps what has been read so far, so `a - b - c` becomes Sub(Sub(a, b), c).
  while (true) {
    // Kind and offset are taken before advance() moves the cursor: the kind picks the node after
    // the operand is read, and the offset places the height error.
    const TokenKind kind = peek().kind;
    const uint64_t at = offset();
    if (auto refusal = refuse_operator()) return std::unexpected(std::move(*refusal));
    if (level == 0 && (kind == TokenKind::Plus || kind == TokenKind::Minus)) {
      advance();
      // The old expression moves into the left box first, so `out` holds a moved-from value until
      // the new node is assigned. If the right operand fails, the method returns in that state,
      // and callers must not use `out` after an error.
      Box<RankingExpr> l(std::move(out));
      Box<RankingExpr> r(RankingExpr(RankingExpr::Num{0}));
      // Read at level 1, not 0, so that a following `+` or `-` stays for this loop; reading at
      // level 0 would make the chain lean right.
      ZV_TRY(ranking_expr_into(1, *r));
      out = kind == TokenKind::Plus ? RankingExpr(RankingExpr::Add{std::move(l), std::move(r)})
                                    : RankingExpr(RankingExpr::Sub{std::move(l), std::move(r)});
      // Checked in every round because a flat chain such as `a + b + c` grows the tree by one per
      // operator without nesting any calls deeper, so the ExprLevel count would not notice it.
      ZV_TRY(ranking_height_checked(out, at));
    } else if (level == 1 && (kind == TokenKind::Star || kind == TokenKind::Slash)) {
      advance();
      Box<RankingExpr> l(std::move(out));
      Box<RankingExpr> r(RankingExpr(RankingExpr::Num{0}));
      ZV_TRY(ranking_expr_into(2, *r));
      out = kind == TokenKind::Star ? RankingExpr(RankingExpr::Mul{std::move(l), std::move(r)})
                                    : RankingExpr(RankingExpr::Div{std::move(l), std::move(r)});
      ZV_TRY(ranking_height_checked(out, at));
    } else if (std::optional<DistanceOp> op =
                   level == 2 ? ranking_distance_op(kind) : std::nullopt) {
      // After one distance `out` is no longer a Column, so `a <-> $1 <-> $2` is refused at the
      // second operator. `(a) <-> $1` passes, since parentheses leave no node.
      RankingExpr::Column* column = std::get_if<RankingExpr::Column>(&out.value);
      if (!column)
        return std::unexpected(QlError::unsupported(
            "a distance operator takes an indexed column on its left: the index is what the "
            "walk reads"));
      // Saved before the right operand is read, because the same field is looked at again after
      // geometry_arg for the point's own cast.
      const uint8_t column_cast = cast_mark;
      advance();
      Box<RankingExpr> right(RankingExpr(RankingExpr::Num{0}));
      if (at_keyword("ST_POINT") || at_keyword("ST_SETSRID") || at_keyword("ST_MAKEPOINT")) {
        GeoArg point = ZV_TRY(geometry_arg());
        // One geography cast is enough, on the column or on the point; the refusal needs both
        // marks to differ from geography.
        if (column_cast != kRankingGeography && cast_mark != kRankingGeography)
          return std::unexpected(QlError::unsupported(kPointNeedsGeography));
        *right = RankingExpr(RankingExpr::Geo{std::move(point)});
      } else {
        // Level 3 takes a single operand, so arithmetic after it applies to the distance: `a <->
        // $1 * 2` is Mul(Distance(a, $1), 2).
        ZV_TRY(ranking_expr_into(3, *right));
      }
      out = RankingExpr(RankingExpr::Distance{*op, std::move(column->name), std::move(right)});
      ZV_TRY(ranking_height_checked(out, at));
    } else {
      // The operator belongs to a looser level, or the expression has ended; the token stays
      // unread for the caller.
      return {};
    }
  }
}

QlResult<void> Parser::ranking_primary_into(RankingExpr& out) {
  // The string and parameter cases still read `t` after advance(), so they depend on the token
  // staying in place when the cursor moves on.
  const Token& t = peek();
  const uint64_t at = t.offset;
  if (auto refusal = refuse_operator()) return std::unexpected(std::move(*refusal));
  switch (t.kind) {
    // The operand is read at level 2, so a minus covers a distance but not a product: `-a <-> $1`
    // is Neg(Distance(a, $1)), and `-a * 2` is Mul(Neg(a), 2). A negative number has no form of
    // its own: `-3` is Neg(Num(3)).
    case TokenKind::Minus: {
      advance();
      Box<RankingExpr> operand(RankingExpr(RankingExpr::Num{0}));
      ZV_TRY(ranking_expr_into(2, *operand));
      out = RankingExpr(RankingExpr::Neg{std::move(operand)});
      return ranking_height_checked(out, at);
    }
    // A unary plus leaves no node, so `+a` gives the same tree as `a`.
    case TokenKind::Plus:
      advance();
      return ranking_expr_into(2, out);
    case TokenKind::LParen: {
      advance();
      // Starts again at level 0 and writes into the same `out`. Parentheses only steer the
      // grouping and do not show in the tree, which is why order_key_of still sees `(a)` as a
      // plain column.
      ZV_TRY(ranking_expr_into(0, out));
      ZV_TRY(expect(TokenKind::RParen));
      return cast_suffix();
    }
    case TokenKind::StringLit: {
      out = RankingExpr(RankingExpr::Str{t.text.str()});
      advance();
      if (!this->at(TokenKind::DoubleColon)) return cast_suffix();
      // The cast is handed a value of its own to work on, while `out` keeps the text as it was
      // written.
      ValueExpr cast_value(ValueExpr::Str{t.text.str()});
      return cast_suffix(&cast_value);
    }
    case TokenKind::Number: {
      out = RankingExpr(RankingExpr::Num{t.number.value});
      advance();
      return {};
    }
    case TokenKind::Param: {
      out = RankingExpr(RankingExpr::Param{t.index});
      advance();
      if (!this->at(TokenKind::DoubleColon)) return cast_suffix();
      ValueExpr cast_value(ValueExpr::Param{t.index});
      return cast_suffix(&cast_value);
    }
    case TokenKind::Ident:
    case TokenKind::QuotedIdent:
      return ranking_word_into(out);
    default:
      return std::unexpected(
          syntax_here(kernel::str_cat("expected a value, found `", t.to_text(), "`")));
  }
}

QlResult<void> Parser::ranking_word_into(RankingExpr& out) {
  // The words read below; every other word is a column or a call outside the dialect.
  static const WordSet kRankingWords(std::initializer_list<std::string_view>{
      "TRUE", "FALSE", "BM25", "TS_RANK", "TS_RANK_CD", "ST_DISTANCE", "SEARCH_SCORE", "ST_POINT",
      "ST_MAKEPOINT", "ST_SETSRID", "ST_MAKEENVELOPE", "ST_GEOMFROMGEOJSON"});
  if (auto refusal = refuse_at_cursor()) return std::unexpected(std::move(*refusal));
  const Token& t = peek();
  // A quick filter ahead of the slower word tests. A word let through without being special does
  // no harm, because ranking_word ends with the same call and column handling. The list must hold
  // every word ranking_word tests for: one left out would be read as a column or refused as a
  // foreign function.
  if (t.kind == TokenKind::Ident && kRankingWords.may_contain(t.text)) {
    QlResult<RankingExpr> word = ranking_word();
    if (!word) return std::unexpected(std::move(word.error()));
    out = std::move(*word);
    return {};
  }
  // A name directly before `(` is a call. It is caught before the column is read, or `foo(x)`
  // would become column `foo` followed by a stray parenthesis.
  if (peek_nth(1).kind == TokenKind::LParen) return std::unexpected(foreign_function(*this, t));
  std::string_view column = ZV_TRY(column_name_view(true));
  // The column is written straight into the existing node, so the height left by its earlier
  // content has to be set back to 0 by hand on the next line.
  out.value.emplace<RankingExpr::Column>(TextInit{column});
  out.height = 0;
  return cast_suffix();
}

// The special words of ranking_word_into, the refusal tables already asked; any other word
// reads as ranking_word_into reads it.
QlResult<RankingExpr> Parser::ranking_word() {
  const Token& t = peek();
  if (t.kind == TokenKind::Ident) {
    // Booleans become the numbers 1 and 0 and can take part in arithmetic like any other constant.
    if (eat_keyword("TRUE")) return RankingExpr(RankingExpr::Num{1.0});
    if (eat_keyword("FALSE")) return RankingExpr(RankingExpr::Num{0.0});
    if (eat_keyword("BM25")) {
      ZV_TRY(expect(TokenKind::LParen));
      std::string column = ZV_TRY(name());
      ZV_TRY(expect(TokenKind::Comma));
      ValueExpr source = ZV_TRY(value_operand());
      ZV_TRY(expect(TokenKind::RParen));
      return RankingExpr(RankingExpr::Bm25{std::move(column), TsQuery{std::move(source)}});
    }
    if (eat_keyword("TS_RANK") || eat_keyword("TS_RANK_CD")) {
      ZV_TRY(expect(TokenKind::LParen));
      std::string column = ZV_TRY(tsvector_column());
      ZV_TRY(expect(TokenKind::Comma));
      TsQuery query = ZV_TRY(tsquery_arg());
      // Caught before the closing parenthesis is expected, so a third argument gets its own
      // explanation and not a syntax error.
      if (at(TokenKind::Comma))
        return std::unexpected(QlError::unsupported(
            "ts_rank_cd's normalisation argument: the ranking here is BM25 (QL_CONTRACT §5 "
            "deviation 5) and has no ts_rank normalisation knob"));
      ZV_TRY(expect(TokenKind::RParen));
      return RankingExpr(RankingExpr::Bm25{std::move(column), std::move(query)});
    }
    if (eat_keyword("ST_DISTANCE")) {
      ZV_TRY(expect(TokenKind::LParen));
      std::string column = ZV_TRY(name());
      // Must stand between the column and st_distance_point, which begins by taking `cast_mark` as
      // the column's cast.
      ZV_TRY(cast_suffix());
      GeoArg argument = ZV_TRY(st_distance_point());
      // geometry_arg can also return shapes other than a point, which have no single centre to
      // measure from.
      PointArg* point = std::get_if<PointArg>(&argument.value);
      if (!point)
        return std::unexpected(QlError::unsupported(
            "ST_Distance in a ranking takes a point: write ST_Distance(col, "
            "ST_MakePoint(lon, lat)::geography), geodesic metres from one centre"));
      ZV_TRY(expect(TokenKind::RParen));
      return RankingExpr(RankingExpr::StDistance{std::move(column), std::move(*point)});
    }
    if (eat_keyword("SEARCH_SCORE")) {
      ZV_TRY(expect(TokenKind::LParen));
      ZV_TRY(expect(TokenKind::RParen));
      return RankingExpr(RankingExpr::SearchScore{});
    }
    // The constructor's name is only tested and not eaten, since geometry_arg reads it together
    // with its arguments.
    for (std::string_view constructor :
         {"ST_POINT", "ST_MAKEPOINT", "ST_SETSRID", "ST_MAKEENVELOPE", "ST_GEOMFROMGEOJSON"}) {
      if (t.is_keyword(constructor)) return RankingExpr(RankingExpr::Geo{ZV_TRY(geometry_arg())});
    }
  }
  if (peek_nth(1).kind == TokenKind::LParen) return std::unexpected(foreign_function(*this, t));
  std::string column = ZV_TRY(name());
  ZV_TRY(cast_suffix());
  return RankingExpr(RankingExpr::Column{std::move(column)});
}

// Expects the cursor at the comma after the column and `cast_mark` still set from that column. As
// with `<->`, a geography cast on either side is enough.
QlResult<GeoArg> Parser::st_distance_point() {
  const uint8_t column_cast = cast_mark;
  ZV_TRY(expect(TokenKind::Comma));
  GeoArg argument = ZV_TRY(geometry_arg());
  if (column_cast != kRankingGeography && cast_mark != kRankingGeography)
    return std::unexpected(QlError::unsupported(kStDistanceNeedsGeography));
  return argument;
}

QlResult<OrderKey> Parser::order_by_key() {
  RankingExpr expr(RankingExpr::Num{0});
  ZV_TRY(ranking_expr_into(0, expr));
  const bool descending = order_descending();
  // Looked for after the direction, where SQL places it, so `a DESC NULLS LAST` and `a NULLS LAST`
  // are both refused here.
  if (at_keyword("NULLS"))
    return std::unexpected(QlError::unsupported(
        "NULLS FIRST / NULLS LAST: the rank order fixes where a nullish key sorts, and it is not "
        "a per-query choice"));
  return order_key_of(std::move(expr), descending);
}

bool Parser::order_descending() {
  if (eat_keyword("DESC")) return true;
  // ASC is the default, so it is consumed and its result ignored; with neither word present the
  // answer is also false.
  eat_keyword("ASC");
  return false;
}

// Only the outermost node decides. `embedding <=> $1` alone becomes a Vector key with Cosine,
// while `1 - (embedding <=> $1)` has a Sub on top and becomes an Expression key around the same
// distance.
QlResult<OrderKey> order_key_of(RankingExpr expr, bool descending) {
  if (RankingExpr::Column* column = std::get_if<RankingExpr::Column>(&expr.value))
    return OrderKey{OrderKey::Column{descending, std::move(column->name)}};
  if (RankingExpr::Bm25* bm25 = std::get_if<RankingExpr::Bm25>(&expr.value))
    return OrderKey{OrderKey::Bm25{descending, std::move(bm25->column), std::move(bm25->query)}};
  if (RankingExpr::Distance* distance = std::get_if<RankingExpr::Distance>(&expr.value)) {
    RankingExpr& right = *distance->right;
    if (const RankingExpr::Str* text = right.get_if<RankingExpr::Str>())
      return OrderKey{OrderKey::Vector{distance->op, descending, std::move(distance->column),
                                       VectorOperand{VectorOperand::Literal{text->text}}}};
    if (const RankingExpr::Param* param = right.get_if<RankingExpr::Param>())
      return OrderKey{OrderKey::Vector{distance->op, descending, std::move(distance->column),
                                       VectorOperand{VectorOperand::Param{param->index}}}};
    // The shape is checked before the operator, so an envelope after `<=>` is reported as not
    // being a point, and a point after `<=>` as the wrong operator.
    if (RankingExpr::Geo* geo = std::get_if<RankingExpr::Geo>(&right.value)) {
      PointArg* point = std::get_if<PointArg>(&geo->arg.value);
      if (!point)
        return std::unexpected(QlError::unsupported(
            "ORDER BY <-> takes a point: the nearest walk starts at one centre"));
      if (distance->op != DistanceOp::L2)
        return std::unexpected(QlError::unsupported(
            "the PostGIS KNN operator is `<->`; `<=>` and `<#>` are pgvector's and take a "
            "vector"));
      return OrderKey{OrderKey::Nearest{DistanceOp::L2, descending, std::move(*point),
                                        std::move(distance->column)}};
    }
    // Reached when the right side is none of the accepted forms, such as the number in `a <-> 3`;
    // the message shows that node in its debug form.
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "the right side of a distance operator is a vector literal, a parameter or a point; "
        "found ",
        debug_text(right))));
  }
  // Everything else is converted as a whole, a lone leaf included: `ORDER BY 1` gives an
  // Expression key holding the number 1, and a lone ST_Distance call also becomes an Expression
  // key. A lone string or parameter is refused by the conversion.
  OrderExpr order = ZV_TRY(RankingExpr::to_order_expr(std::move(expr)));
  return OrderKey{OrderKey::Expression{descending, std::move(order)}};
}

}  // namespace zorvial::lang
