// The path-pattern reader: one pattern of a MATCH, or of the pattern form of an EXISTS body, into
// a `PathPattern`, on the SQL parser's cursor.
//
// The shape it guarantees (what the pattern compiler relies on):
//   (1) the first element is a node or a group; every edge is followed by a node or a group;
//   (2) two nodes are never adjacent;
//   (3) a group is a node and then edge-node pairs, none quantified, no group inside;
//   (4) only edges and groups carry quantifiers.
// It refuses the pattern constructs outside the profile (nested quantifiers, a selector with a
// path mode, label conjunction, negation and wildcard); whether a quantifier fits the path mode
// and the COST rules are checked when the pattern compiles.
#include "core/kernel/src/base/str.h"
#include "lang/src/refuse/refuse.h"
#include "lang/src/syntax/sql/gql_ast.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

// The largest uint32_t, so the narrowing cast in parse_quantifier_bound keeps the value:
// 4294967296 is refused instead of turning into 0.
constexpr uint64_t kQuantifierBoundMax = 4294967295u;

// An abbreviated edge: every optional field absent.
EdgePattern pattern_bare_edge(EdgeDirection direction) {
  EdgePattern edge;
  edge.direction = direction;
  return edge;
}

// These are the three tokens parse_edge_pattern can begin with. A new edge form must be added in
// both places, or the pattern loops will stop in front of it.
bool pattern_at_edge_start(const Parser& p) {
  return p.at(TokenKind::Minus) || p.at(TokenKind::Arrow) || p.at(TokenKind::LtMinus);
}

bool pattern_name_then_eq(const Parser& p) {
  return p.peek().is_name() && p.peek_nth(1).kind == TokenKind::Eq;
}

}  // namespace

// Keeps the name as written, so `Person` stays `Person` even when unquoted. That is the difference
// from variable_name, which folds case.
QlResult<std::string> Parser::label_name(std::string_view what) {
  if (!peek().is_name()) return std::unexpected(fail_expected(what));
  if (peek().text.find('\0') != std::string::npos)
    return std::unexpected(syntax_here("a name cannot contain NUL"));
  return next_token().text.str();
}

// Unquoted names are folded to lower case and quoted ones are kept: `Foo` gives `foo`, `"Foo"`
// gives `Foo`. Only the ASCII letters A to Z change. Both checks run before the token is consumed,
// so their errors point at the name.
QlResult<std::string> Parser::variable_name(std::string_view what) {
  if (!peek().is_name()) return std::unexpected(fail_expected(what));
  if (peek().text.find('\0') != std::string::npos)
    return std::unexpected(syntax_here("a name cannot contain NUL"));
  const Token& t = next_token();
  std::string name(t.text.view());
  if (t.kind == TokenKind::Ident)
    for (char& c : name)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// Returns nothing, with the cursor unmoved, when no such word is present. ANY is complete on its
// own, and SHORTEST or CHEAPEST is looked for only after it.
std::optional<SelectorOrMode> Parser::parse_selector_or_mode() {
  if (eat_keyword("WALK")) return SelectorOrMode::Walk;
  if (eat_keyword("TRAIL")) return SelectorOrMode::Trail;
  if (eat_keyword("ACYCLIC")) return SelectorOrMode::Acyclic;
  if (!eat_keyword("ANY")) return std::nullopt;
  if (eat_keyword("SHORTEST")) return SelectorOrMode::AnyShortest;
  if (eat_keyword("CHEAPEST")) return SelectorOrMode::AnyCheapest;
  return SelectorOrMode::Any;
}

QlResult<PathPattern> Parser::parse_path_pattern() {
  PathPattern pattern;
  // Tested before the selector words, so `any = (a)` names a path variable `any` and is not read
  // as a selector.
  if (pattern_name_then_eq(*this)) {
    pattern.variable = ZV_TRY(variable_name("a path variable"));
    ZV_TRY(expect(TokenKind::Eq));
  }
  if (std::optional<SelectorOrMode> first = parse_selector_or_mode()) {
    // Catches `ANY p = (a)`, where the variable comes too late, and shows the right order using
    // the word just read.
    if (pattern_name_then_eq(*this))
      return std::unexpected(syntax_here(
          kernel::str_cat("the path variable goes before the selector or path mode: write `p = ",
                          selector_or_mode_text(*first), " (...)`")));
    // Saved before the second word is consumed, so that the syntax error below can point at it.
    const uint64_t second_at = offset();
    if (std::optional<SelectorOrMode> second = parse_selector_or_mode()) {
      // One of each sort, as in `ANY TRAIL`, is a refused construct; two of the same sort, as in
      // `WALK TRAIL`, is a syntax error.
      if (is_selector(*first) != is_selector(*second))
        return std::unexpected(refuse::gql("selector with a path mode"));
      return std::unexpected(
          QlError::syntax(kernel::str_cat("`", selector_or_mode_text(*second), "` after `",
                                          selector_or_mode_text(*first),
                                          "`: a path pattern takes one path mode or one selector"),
                          second_at));
    }
    pattern.selector_or_mode = *first;
  }
  // Requiring `(` here makes the first pass of the loop add a node or a group, so a returned
  // pattern is never empty.
  if (!at(TokenKind::LParen)) return std::unexpected(fail_expected("`(` to begin a path pattern"));
  for (;;) {
    // Two opening parentheses in a row mark a group, because a group must begin with a node:
    // `((a)->(b)){2}` against `(a)->(b)`.
    if (at(TokenKind::LParen) && peek_nth(1).kind == TokenKind::LParen) {
      pattern.elements.push_back(ZV_TRY(parse_pattern_group()));
    } else if (at(TokenKind::LParen)) {
      // Only a node directly after a node is refused. A group may stand beside a node or another
      // group, as in `(a)((b)->(c)){2}(d)`.
      if (!pattern.elements.empty() &&
          std::holds_alternative<NodePattern>(pattern.elements.back().value))
        return std::unexpected(fail_expected("an edge pattern between two node patterns"));
      pattern.elements.push_back(PatternElement{ZV_TRY(parse_node_pattern())});
    } else if (pattern_at_edge_start(*this)) {
      EdgePattern edge = ZV_TRY(parse_edge_pattern());
      // The quantifier is read here and not in parse_edge_pattern, because parse_pattern_group
      // shares that method and must refuse one on its edges.
      edge.quantifier = ZV_TRY(parse_quantifier());
      pattern.elements.push_back(PatternElement{std::move(edge)});
      if (!at(TokenKind::LParen))
        return std::unexpected(fail_expected("a node pattern `(...)` after an edge pattern"));
    } else {
      // Any other token ends the pattern and is left for the caller; match_clause, for one, looks
      // for a comma or WHERE there. An edge cannot be the last element, since the branch above
      // insists on `(` after it.
      return pattern;
    }
  }
}

// Expects the cursor on the first of two opening parentheses. A third one, as in `(((a)`, would
// open a group inside the group and is refused.
QlResult<PatternElement> Parser::parse_pattern_group() {
  advance();  // the group's `(`
  if (peek_nth(1).kind == TokenKind::LParen)
    return std::unexpected(refuse::gql("nested quantifier"));
  std::vector<PatternElement> elements;
  elements.push_back(PatternElement{ZV_TRY(parse_node_pattern())});
  while (pattern_at_edge_start(*this)) {
    EdgePattern edge = ZV_TRY(parse_edge_pattern());
    // The quantifier is parsed just to learn whether one is there; its value is dropped and its
    // presence is the error.
    if (ZV_TRY(parse_quantifier())) return std::unexpected(refuse::gql("nested quantifier"));
    elements.push_back(PatternElement{std::move(edge)});
    if (!at(TokenKind::LParen))
      return std::unexpected(fail_expected("a node pattern `(...)` after an edge pattern"));
    if (peek_nth(1).kind == TokenKind::LParen)
      return std::unexpected(refuse::gql("nested quantifier"));
    elements.push_back(PatternElement{ZV_TRY(parse_node_pattern())});
  }
  ZV_TRY(expect(TokenKind::RParen));
  // The quantifier is mandatory, so plain grouping such as `((a)->(b))` is an error. A lone node
  // may be repeated: `((a)){2}` passes.
  std::optional<Quantifier> quantifier = ZV_TRY(parse_quantifier());
  if (!quantifier)
    return std::unexpected(fail_expected(
        "a quantifier (`{m,n}`, `{n}`, `{m,}`, `?`, `*`, `+`) after a parenthesized path pattern"));
  return PatternElement{PatternElement::Group{std::move(elements), *quantifier}};
}

// The variable, labels and WHERE are each optional, so `()` is a valid node, but their order is
// fixed.
QlResult<NodePattern> Parser::parse_node_pattern() {
  ZV_TRY(expect(TokenKind::LParen));
  NodePattern node;
  node.variable = ZV_TRY(parse_element_variable());
  node.labels = ZV_TRY(parse_label_expr());
  if (eat_keyword("WHERE")) node.where_ = ZV_TRY(or_expr());
  ZV_TRY(expect(TokenKind::RParen));
  // Without this test the pattern loop would stop at the quantifier and leave it to confuse the
  // caller; here the message can say where a quantifier belongs.
  if (at(TokenKind::Star) || at(TokenKind::LBrace) || at(TokenKind::Plus) ||
      at(TokenKind::Question))
    return std::unexpected(syntax_here(
        "a quantifier follows an edge pattern or a parenthesized path pattern, not a node "
        "pattern"));
  return node;
}

// Reads the bare forms `->`, `<-` and `-`, and the bracketed `<-[...]-`, `-[...]-` and `-[...]->`.
// The quantifier is left to the caller.
QlResult<EdgePattern> Parser::parse_edge_pattern() {
  if (eat(TokenKind::Arrow)) return pattern_bare_edge(EdgeDirection::Right);
  if (eat(TokenKind::LtMinus)) {
    if (!eat(TokenKind::LBracket)) return pattern_bare_edge(EdgeDirection::Left);
    EdgePattern edge = ZV_TRY(parse_edge_filler(EdgeDirection::Left));
    ZV_TRY(expect(TokenKind::Minus));
    return edge;
  }
  ZV_TRY(expect(TokenKind::Minus));
  if (!eat(TokenKind::LBracket)) return pattern_bare_edge(EdgeDirection::Any);
  // The direction is not known until the `]` has been passed, so the edge starts as Any and
  // becomes Right if `->` follows.
  EdgePattern edge = ZV_TRY(parse_edge_filler(EdgeDirection::Any));
  if (eat(TokenKind::Arrow)) {
    edge.direction = EdgeDirection::Right;
    return edge;
  }
  ZV_TRY(expect(TokenKind::Minus));
  return edge;
}

// Starts after the `[` and consumes the `]`. All parts are optional, but WHERE has to come before
// COST.
QlResult<EdgePattern> Parser::parse_edge_filler(EdgeDirection direction) {
  EdgePattern edge;
  edge.direction = direction;
  edge.variable = ZV_TRY(parse_element_variable());
  edge.labels = ZV_TRY(parse_label_expr());
  if (eat_keyword("WHERE")) edge.where_ = ZV_TRY(or_expr());
  if (eat_keyword("COST")) edge.cost = ZV_TRY(or_expr());
  ZV_TRY(expect(TokenKind::RBracket));
  return edge;
}

// Unquoted WHERE, COST, IS and AS are not taken as variables, so in `[COST 2]` the word is left
// for the clause that reads it. The list is shared, so a node variable cannot be an unquoted
// `cost` either; quoted, it can.
QlResult<std::optional<std::string>> Parser::parse_element_variable() {
  const Token& t = peek();
  if (t.kind == TokenKind::Ident &&
      (t.is_keyword("WHERE") || t.is_keyword("COST") || t.is_keyword("IS") || t.is_keyword("AS")))
    return std::nullopt;
  if (!t.is_name()) return std::nullopt;
  return ZV_TRY(variable_name("a variable"));
}

// `:A` and `IS A` give a single Label, `:A|B` an Alternation, which therefore holds at least two
// terms. With neither `:` nor IS the result is empty and nothing is consumed.
QlResult<std::optional<LabelExpr>> Parser::parse_label_expr() {
  if (!eat(TokenKind::Colon) && !eat_keyword("IS")) return std::nullopt;
  std::vector<LabelTerm> terms;
  terms.push_back(ZV_TRY(parse_label_term()));
  while (eat(TokenKind::Pipe)) terms.push_back(ZV_TRY(parse_label_term()));
  // Checked after the last term, so `:A&B` and `:A|B&C` are both refused by name.
  if (at(TokenKind::Amp) || at(TokenKind::AmpAmp))
    return std::unexpected(refuse::gql("label conjunction"));
  if (terms.size() == 1) return LabelExpr{LabelExpr::Label{std::move(terms.front().name)}};
  return LabelExpr{LabelExpr::Alternation{std::move(terms)}};
}

QlResult<LabelTerm> Parser::parse_label_term() {
  if (at(TokenKind::Percent)) return std::unexpected(refuse::gql("label wildcard"));
  if (at(TokenKind::Bang)) return std::unexpected(refuse::gql("label negation"));
  return LabelTerm{ZV_TRY(label_name("a label"))};
}

// An absent upper bound means unlimited: `*` is 0 and up, `{2,}` is 2 and up. `{2}` sets both
// bounds to 2, and `{,5}` fails because the lower bound is required. An empty result means there
// was no quantifier, which is not an error here.
QlResult<std::optional<Quantifier>> Parser::parse_quantifier() {
  if (eat(TokenKind::Star)) return Quantifier{0, std::nullopt};
  if (eat(TokenKind::Plus)) return Quantifier{1, std::nullopt};
  if (eat(TokenKind::Question)) return Quantifier{0, 1};
  if (!eat(TokenKind::LBrace)) return std::nullopt;
  const uint32_t lower = ZV_TRY(parse_quantifier_bound());
  Quantifier quantifier{lower, lower};
  if (eat(TokenKind::Comma)) {
    if (at(TokenKind::RBrace)) {
      quantifier.upper = std::nullopt;
    } else {
      const uint32_t upper = ZV_TRY(parse_quantifier_bound());
      // Equal bounds pass, so `{3,3}` means the same as `{3}`.
      if (upper < lower)
        return std::unexpected(syntax_here(kernel::str_cat("the quantifier's upper bound ", upper,
                                                           " is below its lower bound ", lower)));
      quantifier.upper = upper;
    }
  }
  ZV_TRY(expect(TokenKind::RBrace));
  return quantifier;
}

QlResult<uint32_t> Parser::parse_quantifier_bound() {
  const Token& t = peek();
  // The order of the tests matters: `exact` is an optional and is read only once it is known to
  // hold a value.
  if (t.is_whole_number() && t.number.exact && *t.number.exact <= kQuantifierBoundMax) {
    const auto bound = static_cast<uint32_t>(*t.number.exact);
    advance();
    return bound;
  }
  if (t.kind == TokenKind::Param)
    return std::unexpected(syntax_here(kernel::str_cat(
        "a quantifier bound is an integer literal, and `$", t.index,
        "` is a parameter: the path automaton is fixed when the statement compiles (GQL "
        "profile §7)")));
  return std::unexpected(
      syntax_here(kernel::str_cat("a quantifier bound is an integer literal from 0 to ",
                                  kQuantifierBoundMax, ", found `", t.to_text(), "`")));
}

}  // namespace zorvial::lang
