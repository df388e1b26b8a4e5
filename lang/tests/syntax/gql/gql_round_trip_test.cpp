// The round trip of whole GQL bodies: random trees printed in canonical GQL read back as the
// same trees, bare inside GRAPH_TABLE and inside an outer SELECT; and random non-canonical
// spellings of them read back as the same trees, whose print is a fixed point.
//
// ZORVIAL_GQL_ROUNDTRIP_ITERATIONS sets the number of trees (a longer run); the seed is fixed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/print/gql_print.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"
#include "lang/tests/syntax/gql/gql_body_gen.h"

namespace zorvial::lang {
namespace gql_round_trip_test {

using gql_body_gen::GqlBodyGen;

// Each test seeds its own generator from this value: the first with 4848, the second with 4849,
// the third with 4850. A generator lives through its whole loop, so the tree of iteration 40
// depends on the draws of the 40 before it, and a failure is reproduced by running from the start.
constexpr uint64_t kSeed = 4848;

// Unset, zero, negative and non-numeric values all give 250, since atoi returns 0 for text such as
// "abc". A number with a tail is taken up to the tail: "12x" gives 12.
int round_trip_iterations() {
  if (const char* text = std::getenv("ZORVIAL_GQL_ROUNDTRIP_ITERATIONS")) {
    const int n = std::atoi(text);
    if (n > 0) return n;
  }
  return 250;
}

std::string body_text(const GqlQuery& body) {
  std::string out;
  print_gql_union(body, out);
  return out;
}

// The SELECT around a body in canonical spelling.
std::string select_text(const GraphTableSelect& s) {
  std::string out = "SELECT ";
  // A tree with no outer part prints as a plain `SELECT *` around the body; the two outer blocks
  // here must test the same field, or clauses would be printed without their select list.
  if (s.outer) {
    write_distinct_list(s.outer->distinct, s.outer->star, s.outer->items, out);
  } else {
    out += '*';
  }
  out += " FROM GRAPH_TABLE (";
  out += s.graph;
  out += ' ';
  print_gql_union(s.body, out);
  out += ')';
  // The alias belongs to the GRAPH_TABLE item, not to the outer part, so it is printed in both
  // forms and has to come before WHERE.
  if (s.alias) {
    out += " AS ";
    out += *s.alias;
  }
  if (s.outer) {
    if (s.outer->filter) {
      out += " WHERE ";
      write_expr(*s.outer->filter, out);
    }
    write_group_order(s.outer->group_by, s.outer->having, s.outer->order_by, s.outer->offset,
                      s.outer->limit, out);
  }
  return out;
}

QlResult<GraphTableSelect> parse_select(const std::string& text) {
  auto statement = parse(text);
  if (!statement) return std::unexpected(statement.error());
  // The tag is tested first because std::get with the wrong index throws bad_variant_access, which
  // would hide the text that failed. With the test, another kind of statement comes back as an
  // ordinary error that the caller prints.
  if (statement->tag() != Statement::Tag::GraphSelect)
    return std::unexpected(QlError::unsupported("not a GRAPH_TABLE select"));
  // The tag's number doubles as the variant index, so the enumerators of Tag and the alternatives
  // of `value` must stay in the same order. The alternative is dereferenced and the result holds a
  // copy of the tree, which outlives `statement`.
  return *std::get<static_cast<size_t>(Statement::Tag::GraphSelect)>(statement->value);
}

// ---- Non-canonical spellings of a canonical text, token by token.

bool respell_keyword(std::string_view upper) {
  // The list has two uses in respell: these words may change letter case, and they are not wrapped
  // in parentheses as if they were operands. FROM shows the second: in `SELECT * FROM` it follows
  // a star, which also counts as an operator there, and without its entry it could become
  // `(FROM)`. Entries are upper case because the lookup is an exact comparison.
  static constexpr std::string_view kWords[] = {"MATCH",
                                                "OPTIONAL",
                                                "RETURN",
                                                "WHERE",
                                                "LET",
                                                "FILTER",
                                                "FOR",
                                                "IN",
                                                "CALL",
                                                "UNION",
                                                "ALL",
                                                "NEXT",
                                                "DISTINCT",
                                                "ORDER",
                                                "BY",
                                                "GROUP",
                                                "DESC",
                                                "OFFSET",
                                                "LIMIT",
                                                "AND",
                                                "OR",
                                                "NOT",
                                                "IS",
                                                "NULL",
                                                "TRUE",
                                                "FALSE",
                                                "CASE",
                                                "WHEN",
                                                "THEN",
                                                "ELSE",
                                                "END",
                                                "CAST",
                                                "AS",
                                                "EXISTS",
                                                "COST",
                                                "ANY",
                                                "SHORTEST",
                                                "CHEAPEST",
                                                "WALK",
                                                "TRAIL",
                                                "ACYCLIC",
                                                "COALESCE",
                                                "NULLIF",
                                                "COUNT",
                                                "SUM",
                                                "TEXT",
                                                "BIGINT",
                                                "SELECT",
                                                "FROM",
                                                "GRAPH_TABLE",
                                                "ST_MAKEENVELOPE",
                                                "ST_GEOMFROMGEOJSON",
                                                "HAVING"};
  for (std::string_view w : kWords)
    if (w == upper) return true;
  return false;
}

// A spelling of `canonical` that reads as the same tree: keywords in other letter cases,
// abbreviated edges, `IS` for `:`, `+`, `*`, `?` and `{n}` quantifiers, UNION DISTINCT, and
// redundant parentheses around an expression.
std::string respell(const std::string& canonical, GqlBodyGen& gen) {
  // Works on the token stream of the canonical text. Each token owns a piece, its own text plus
  // the spaces up to the next token; the loop rewrites or empties pieces and notes parentheses in
  // `before` and `after`, and the end joins them all. Decisions look at the tokens, not at the
  // pieces, so an earlier rewrite does not disturb a later match. The draws come from the
  // generator that also makes the trees, so adding or moving a pick changes every tree after it.
  auto tokens = tokenize(canonical);
  // Text that does not tokenize is handed back as it is, and the parse in the calling test then
  // reports it.
  if (!tokens) return canonical;
  const std::vector<Token>& t = *tokens;
  std::vector<std::string> pieces(t.size());
  std::vector<std::string> before(t.size());
  std::vector<std::string> after(t.size());
  // The loops stop one short of the end: the last token gives only the offset where the piece
  // before it ends, and its own piece stays empty.
  for (size_t i = 0; i + 1 < t.size(); ++i)
    pieces[i] = canonical.substr(t[i].offset, t[i + 1].offset - t[i].offset);
  // Looking ahead past the last token yields End, so the patterns below can test up to four tokens
  // on without a bounds check of their own.
  auto kind = [&](size_t i) { return i < t.size() ? t[i].kind : TokenKind::End; };
  int wraps = 0;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    const Token& tok = t[i];
    // The trailing spaces are kept apart so that a rewritten word still stands clear of the next
    // one. On a piece with no other characters find_last_not_of gives npos, npos + 1 wraps to 0,
    // and the whole piece is taken.
    const std::string ws = pieces[i].substr(pieces[i].find_last_not_of(' ') + 1);
    if (tok.kind == TokenKind::Ident && gen.pick(3) == 0) {
      const std::string upper = *tok.keyword();
      // Only a word already in upper case is respelled, so a name such as `count` in lower case
      // keeps its letters even though its upper-case form is in the list.
      if (upper == tok.text && respell_keyword(upper)) {
        std::string spelled(tok.text.view());
        // Letters after the first always go to lower case and the first one by a draw, so MATCH
        // becomes `match` or `Match`. Underscores stay: GRAPH_TABLE may become `Graph_table`.
        for (size_t c = 0; c < spelled.size(); ++c)
          if (spelled[c] >= 'A' && spelled[c] <= 'Z' && (c > 0 || gen.pick(2)))
            spelled[c] = static_cast<char>(spelled[c] - 'A' + 'a');
        pieces[i] = spelled + ws;
      }
      // This replaces whatever case change was just made to the word. UNION ALL is left alone,
      // since DISTINCT would give it another meaning.
      if (upper == "UNION" && !t[i + 1].is_keyword("ALL")) pieces[i] = "UNION DISTINCT" + ws;
    }
    // `-[]->`, `<-[]-` and `-[]-` right after a node.
    if (i > 0 && kind(i - 1) == TokenKind::RParen && kind(i + 1) == TokenKind::LBracket &&
        kind(i + 2) == TokenKind::RBracket && gen.pick(2)) {
      const TokenKind open = tok.kind;
      const TokenKind close = kind(i + 3);
      std::string abbreviated;
      // For `(a)-[]->(b)` the minus takes `->`, the brackets are emptied and the closing arrow
      // keeps only its spaces, giving `(a)->(b)`. A pair not listed here, such as `<-` with `->`,
      // leaves the string empty and the edge as printed.
      if (open == TokenKind::Minus && close == TokenKind::Arrow) abbreviated = "->";
      if (open == TokenKind::LtMinus && close == TokenKind::Minus) abbreviated = "<-";
      if (open == TokenKind::Minus && close == TokenKind::Minus) abbreviated = "-";
      if (!abbreviated.empty()) {
        pieces[i] = abbreviated;
        pieces[i + 1].clear();
        pieces[i + 2].clear();
        pieces[i + 3] = pieces[i + 3].substr(pieces[i + 3].find_last_not_of(' ') + 1);
        // Together with the loop's own increment this steps past all four tokens of the edge, so
        // none of the rules below sees its emptied parts.
        i += 3;
        continue;
      }
    }
    // The new piece brings its own spaces, because the colon may touch both neighbours:
    // `(n:Person)` must become `(n IS Person)` and not `(nISPerson)`.
    if (tok.kind == TokenKind::Colon && gen.pick(2)) pieces[i] = " IS ";
    // {0,} {1,} {0,1} {n,n}.
    if (tok.kind == TokenKind::LBrace && kind(i + 1) == TokenKind::Number &&
        kind(i + 2) == TokenKind::Comma && gen.pick(2)) {
      const uint64_t lower = *t[i + 1].number.exact;
      std::string shorter;
      size_t last = 0;
      if (kind(i + 3) == TokenKind::RBrace) {
        last = i + 3;
        // With an open upper bound only 0 and 1 have a sign of their own; `{2,}` leaves `shorter`
        // empty and stays as it is.
        if (lower == 0) shorter = "*";
        if (lower == 1) shorter = "+";
      } else if (kind(i + 3) == TokenKind::Number && kind(i + 4) == TokenKind::RBrace) {
        last = i + 4;
        const uint64_t upper = *t[i + 3].number.exact;
        // The two tests cannot both hold, as 0 and 1 differ. So {0,1} gives `?`, {3,3} gives
        // `{3}`, {1,1} gives `{1}`, and {2,5} is left unchanged.
        if (lower == 0 && upper == 1) shorter = "?";
        if (lower == upper) shorter = "{" + std::to_string(lower) + "}";
      }
      if (!shorter.empty()) {
        pieces[i] = shorter;
        // The opening brace now carries the whole quantifier; the tokens between are emptied and
        // the closing brace keeps just its trailing spaces.
        for (size_t k = i + 1; k < last; ++k) pieces[k].clear();
        pieces[last] = pieces[last].substr(pieces[last].find_last_not_of(' ') + 1);
        i = last;
        continue;
      }
    }
    // Redundant parentheses around an expression that starts after an operator word.
    if (i > 0 && wraps < 2 && gen.pick(4) == 0) {
      const Token& prev = t[i - 1];
      const bool expression_start = prev.is_keyword("WHERE") || prev.is_keyword("FILTER") ||
                                    prev.is_keyword("AND") || prev.is_keyword("OR") ||
                                    prev.is_keyword("THEN") || prev.is_keyword("ELSE") ||
                                    prev.is_keyword("WHEN") || prev.is_keyword("COST") ||
                                    prev.is_keyword("RETURN") || prev.kind == TokenKind::Plus ||
                                    prev.kind == TokenKind::Star || prev.kind == TokenKind::Concat;
      if (expression_start && tok.kind == TokenKind::LParen) {
        // Finds the parenthesis that closes this group and doubles the pair: `WHERE (a OR b) AND
        // c` becomes `WHERE ((a OR b)) AND c`. Wrapping only a closed group or a single operand
        // keeps the tree, because no operator moves across the new parentheses.
        int depth = 0;
        for (size_t k = i; k + 1 < t.size(); ++k) {
          if (t[k].kind == TokenKind::LParen) ++depth;
          if (t[k].kind == TokenKind::RParen && --depth == 0) {
            before[i] += '(';
            after[k] += ')';
            ++wraps;
            break;
          }
        }
      } else if (expression_start &&
                 (tok.kind == TokenKind::Param || tok.kind == TokenKind::StringLit ||
                  (tok.kind == TokenKind::Number && tok.number.integer) ||
                  (tok.kind == TokenKind::Ident && kind(i + 1) != TokenKind::LParen &&
                   kind(i + 1) != TokenKind::Dot && !respell_keyword(*tok.keyword())))) {
        before[i] += '(';
        after[i] += ')';
        ++wraps;
      }
    }
  }
  std::string out;
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    const std::string& piece = pieces[i];
    // The closing parenthesis goes between a token's text and its spaces, so `x AND` becomes `(x)
    // AND`. A piece that is empty or all spaces counts as text with no trailing part, so its
    // spaces are written once.
    const size_t end = piece.find_last_not_of(' ');
    const std::string core = end == std::string::npos ? piece : piece.substr(0, end + 1);
    const std::string ws = end == std::string::npos ? "" : piece.substr(end + 1);
    out += before[i];
    out += core;
    out += after[i];
    out += ws;
  }
  return out;
}

// ---- The tests.

TEST(GqlRoundTrip, PrintedBodiesReadBackAsTheirTrees) {
  GqlBodyGen gen(kSeed);
  const int iterations = round_trip_iterations();
  for (int iteration = 0; iteration < iterations; ++iteration) {
    // Odd iterations ask for an outer SELECT and even ones do not, so both forms get half of the
    // run.
    const bool with_outer = iteration % 2 == 1;
    GraphTableSelect tree = gen.select(with_outer);
    const std::string text = select_text(tree);
    auto back = parse_select(text);
    ASSERT_TRUE(back.has_value()) << "seed " << kSeed << " iteration " << iteration << "\n"
                                  << text << "\n"
                                  << back.error().display();
    // Compares the trees before the texts: two different trees could print alike, and a comparison
    // of the prints alone would miss that. Both prints and both debug forms are shown to tell a
    // printer fault from a parser fault.
    ASSERT_TRUE(*back == tree) << "seed " << kSeed << " iteration " << iteration << "\n"
                               << text << "\n"
                               << select_text(*back) << "\n"
                               << debug_text(tree) << "\n"
                               << debug_text(*back);
    // Guards against a difference that shows in print but not in the tree's equality.
    ASSERT_EQ(select_text(*back), text) << "seed " << kSeed << " iteration " << iteration;
  }
}

TEST(GqlRoundTrip, NonCanonicalSpellingsSettleAfterOnePrint) {
  GqlBodyGen gen(kSeed + 1);
  const int iterations = round_trip_iterations();
  for (int iteration = 0; iteration < iterations; ++iteration) {
    // Every third tree, from iteration 2 on, has an outer SELECT.
    GraphTableSelect tree = gen.select(iteration % 3 == 2);
    const std::string canonical = select_text(tree);
    const std::string spelled = respell(canonical, gen);
    auto first = parse_select(spelled);
    ASSERT_TRUE(first.has_value()) << "seed " << kSeed + 1 << " iteration " << iteration << "\n"
                                   << spelled << "\n"
                                   << canonical << "\n"
                                   << first.error().display();
    // EXPECT rather than ASSERT, so that after a tree mismatch the fixed-point check below still
    // runs on the tree that was read.
    EXPECT_TRUE(*first == tree) << "seed " << kSeed + 1 << " iteration " << iteration << "\n"
                                << spelled << "\n"
                                << select_text(*first) << "\n"
                                << canonical;
    const std::string once = select_text(*first);
    auto second = parse_select(once);
    ASSERT_TRUE(second.has_value()) << "seed " << kSeed + 1 << " iteration " << iteration << "\n"
                                    << spelled << "\n"
                                    << once << "\n"
                                    << second.error().display();
    // The print of the first read must come back unchanged from a second read and print. This
    // holds a print to its own text, whether or not the tree matched the generated one.
    ASSERT_EQ(select_text(*second), once)
        << "seed " << kSeed + 1 << " iteration " << iteration << "\n"
        << spelled;
  }
}

// ST_DWithin, ST_Intersects and ST_Distance read only with a `::geography` cast, which is a mark
// of the parse and not part of the tree; with the cast added, their print reads back.
TEST(GqlRoundTrip, GeographyCallsReadBackWithTheirCast) {
  GqlBodyGen gen(kSeed + 2);
  for (int iteration = 0; iteration < 300; ++iteration) {
    const SearchCall call = gen.geography_call();
    std::string printed;
    write_index_call(call, printed);
    // The cast goes after the geometry argument: before its `, distance` or the final `)`.
    std::string geometry;
    // The call must be one of two alternatives, Spatial or StDistance; std::get throws on any
    // other, so a new kind of call from the generator needs its own branch here.
    if (const auto* s = std::get_if<SearchCall::Spatial>(&call.value))
      geo_arg_text(s->args.argument, geometry);
    else
      geo_arg_text(std::get<SearchCall::StDistance>(call.value).point, geometry);
    // The geometry is printed by itself first, so its exact text can be looked up in the whole
    // call; the cast is inserted right behind the first match.
    const size_t at = printed.find(geometry);
    ASSERT_NE(at, std::string::npos) << printed;
    std::string text = printed;
    text.insert(at + geometry.size(), "::geography");
    auto tokens = tokenize(text);
    ASSERT_TRUE(tokens.has_value()) << text;
    Parser p(std::move(*tokens));
    // The parser is driven directly, because the text is a lone expression and not a statement for
    // parse(). The mode therefore has to be set by hand, and before or_expr reads any token.
    p.gql_mode = true;
    auto back = p.or_expr();
    ASSERT_TRUE(back.has_value()) << "iteration " << iteration << "\n"
                                  << text << "\n"
                                  << back.error().display();
    const auto* index = back->get_if<AstExpr::IndexCall>();
    ASSERT_NE(index, nullptr) << text;
    // Compares the call inside the expression with the generated one, which has no cast; they can
    // be equal only because the cast leaves no trace in the tree.
    EXPECT_TRUE(*index->call == call) << "iteration " << iteration << "\n"
                                      << text << "\n"
                                      << debug_text(*back);
  }
}

}  // namespace gql_round_trip_test
}  // namespace zorvial::lang
