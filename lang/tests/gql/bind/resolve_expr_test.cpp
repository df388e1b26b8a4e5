// Scopes, resolution, typing and parameter types against a catalog of two tables: person
// (name TEXT, age BIGINT, score DOUBLE PRECISION, born declared TIMESTAMP, bio TEXT with a READY
// text index) and city (age DOUBLE PRECISION).
#include "lang/src/gql/bind/resolve_expr.h"

#include <string>
#include <vector>

#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/gql/bind/expr_walks.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/syntax/lexer/lexer.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/support/small_stack.h"

namespace zorvial::lang {
namespace gql_resolve_test {

using engine::GqlType;
using K = GqlType::Kind;

// Parses one expression the way a GQL body does, starting at the OR level, and expects every token
// to be used. A failure is recorded without stopping the test, and the name parse_failed stands in
// for the tree so that the caller still has something to resolve.
AstExpr parse_gql(const std::string& text) {
  auto tokens = tokenize(text);
  EXPECT_TRUE(tokens) << text;
  if (!tokens) return AstExpr(AstExpr::Name{"parse_failed"});
  Parser parser(std::move(*tokens));
  // The mode has to be set before parsing starts, because the parser reads its tokens under it.
  parser.gql_mode = true;
  auto expr = parser.or_expr();
  // The streamed message is evaluated only when the check fails, so error() is not called on a
  // result that holds a value.
  EXPECT_TRUE(expr) << text << ": " << expr.error().display();
  EXPECT_TRUE(parser.at_end()) << text;
  return expr ? std::move(*expr) : AstExpr(AstExpr::Name{"parse_failed"});
}

// Supplies a scope with one variable of each shape the rules tell apart: nodes with one label, two
// labels or none, an edge, a path, lists of edges and a list bound by a LET. Both scope_ and
// params_ live for a whole test, so parameter numbers and types noted by one call are still there
// for the next.
class GqlResolveTest : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    // The born column is stored as an integer and declared TIMESTAMP; the declaration decides its
    // type, so n.born answers TIMESTAMPTZ and not BIGINT. The name column is TEXT like bio but
    // gets no text index, which the refusal cases rely on.
    person_ = table("person",
                    {{"name", Kind{Kind::Text}},
                     {"age", Kind{Kind::Int}},
                     {"score", Kind{Kind::Real}},
                     {"born", Kind{Kind::Int}},
                     {"bio", Kind{Kind::Text}}},
                    {{"born", "TIMESTAMP"}});
    city_ = table("city", {{"age", Kind{Kind::Real}}});
    bio_index_ = text_index(person_, "bio");
    // The scope needs the database, so it is held in an optional and built here, once the base
    // fixture is set up.
    scope_.emplace(&db());
    // Slots are numbered from 0 in the order of these calls: n is 0, m is 1, e is 2 and so on. The
    // nullability test reaches m by its number, so a new variable belongs at the end.
    bind("n", GqlType::node({person_}));
    bind("m", GqlType::node({person_}));
    bind("e", GqlType::edge({}));
    bind("p", K::Path);
    // A list with a pattern origin is a group variable, whose misuse is reported with its
    // quantifier's position. The variable lst below is a list too, but its LET origin gives it a
    // different message.
    bind("g", GqlType::list(GqlType::edge({})));
    bind("h", GqlType::list(GqlType::edge({})));
    // The age property is BIGINT in person and DOUBLE PRECISION in city, so pc.age has no single
    // declared type and answers TEXT.
    bind("pc", GqlType::node({person_, city_}));
    bind("c", GqlType::node({city_}));
    bind("any", GqlType::node({}));
    bind("x", K::Int, SlotOrigin::of_stage(SlotOrigin::Kind::Let, 1));
    bind("lst", GqlType::list(GqlType::node({})), SlotOrigin::of_stage(SlotOrigin::Kind::Let, 1));
  }

  // Creates a text index and takes it to the state text forms need: the index entry and its empty
  // corpus are committed first, then a build step runs and is committed in turn. Resolution
  // refuses a field whose index is not READY, so the order of these steps matters.
  engine::IndexId text_index(engine::CollectionId collection, const std::string& field) {
    engine::IndexRequest r;
    r.collection = collection;
    r.name = "text_" + field;
    r.field = field;
    r.kind = engine::Kind{engine::Kind::Text};
    r.family = engine::IndexFamily::Text;
    r.per_index_tree = false;
    auto id = engine::create_index(db(), r);
    EXPECT_TRUE(id) << id.error().display();
    auto corpus = engine::write_empty_text_corpus(db(), *id);
    EXPECT_TRUE(corpus) << corpus.error().display();
    commit();
    auto built = engine::build_index_step(db(), *id, 256);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    return *id;
  }

  // Binds a named slot that is not nullable. The function returns void because ASSERT_TRUE can
  // only be used in a void function. The default origin, pattern(0, 0), is printed as pattern 1
  // position 0: patterns are counted from 1 in messages and positions from 0.
  void bind(const std::string& name, GqlType type, SlotOrigin origin = SlotOrigin::pattern(0, 0)) {
    auto slot = scope_->bind(Slot{std::move(type), name, origin, false});
    ASSERT_TRUE(slot) << slot.error().display();
  }

  // The resolved expression's type by its SQL name, or the error's display text.
  std::string answer(const std::string& text, ResolveCtx::Mode mode = ResolveCtx::Mode::Horizontal,
                     ExprPlace place = ExprPlace::Plain) {
    AstExpr parsed = parse_gql(text);
    // The stage refers to the fixture's own scope and parameter table, so a type deduced here can
    // conflict with one from an earlier call in the same test.
    StageTypes stage{*scope_, params_};
    auto resolved = resolve_expr(stage, parsed, mode, std::nullopt, place, text);
    // An error may come from resolving or from typing; both are returned as text, so a table of
    // cases need not say which step refuses.
    if (!resolved) return resolved.error().display();
    auto ty = type_of(*scope_, *resolved);
    if (!ty) return ty.error().display();
    return ty->sql_name();
  }

  // Renders the resolved expression and not the source text, which shows the rewrites: x IS NOT
  // NULL comes back as (NOT (x IS NULL)).
  std::string text_of(const std::string& text) {
    AstExpr parsed = parse_gql(text);
    StageTypes stage{*scope_, params_};
    auto resolved = resolve_expr(stage, parsed, ResolveCtx::Mode::Horizontal, std::nullopt,
                                 ExprPlace::Plain, text);
    if (!resolved) return resolved.error().display();
    return debug_literal(*resolved) + gql_expr_text(*resolved, scope_->slots());
  }

  // Puts the value kind before a bare literal, as in "an integer 5" or "a float 1.0". Only a
  // literal at the root gets the prefix; one inside a larger expression does not.
  static std::string debug_literal(const GqlExpr& expr) {
    if (const auto* lit = expr.as<GqlExpr::Literal>()) {
      return std::string(lit->value.kind_name()) + " ";
    }
    return "";
  }

  engine::CollectionId person_;
  engine::CollectionId city_;
  // The READY index on person.bio, kept so that tests can check which index a text form chose.
  engine::IndexId bio_index_;
  std::optional<Scope> scope_;
  // One entry per parameter number, with $1 at index 0. Numbers that are skipped still take an
  // entry, in state Empty.
  ParamTable params_;
};

TEST_F(GqlResolveTest, ChecksAndTypesAgainstTheCatalog) {
  struct Case {
    const char* text;
    // Either a SQL type name or a complete error message, compared as a whole string.
    const char* expected;
  };
  // The typing cases follow a few rules. An integer among floats widens, so [1, $1, 2.5] is DOUBLE
  // PRECISION[], and a NULL takes the type of its neighbours. Where nothing gives a type the
  // answer is TEXT, as for n.nope, any.age or [$1]. A CASE with branches 1 and 'a' is also TEXT,
  // while NULLIF(1, 'a') keeps the type of its first argument.
  const Case cases[] = {
      {"n < m",
       "`n` < `m`: elements are compared by identity, with `=` or `<>`; order them by a "
       "property (SQLSTATE 42804)"},
      {"n = m", "BOOLEAN"},
      {"n <> m", "BOOLEAN"},
      {"n = 1",
       "`n` is a node and is compared by identity with another node only; compare one of its "
       "properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"n = e",
       "`n` and `e` are a node and an edge: identity compares two elements of one kind "
       "(SQLSTATE 42804)"},
      {"n.age = 1", "BOOLEAN"},
      {"n.age IN (1, n)",
       "`n` is a node and is compared by identity with another node only; compare one of its "
       "properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"NOT n",
       "`n` is a node, not a condition; compare it by identity (`=`, `<>`) or use one of its "
       "properties (SQLSTATE 42804)"},
      {"PATH_FIRST(p) = n", "BOOLEAN"},
      {"PATH_FIRST(p) = 1",
       "PATH_FIRST(p) is a node and is compared by identity with another node only; compare "
       "one of its properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"[1, 'a']",
       "list literal [1, 'a'] mixes BIGINT and TEXT: a list holds values of one kind "
       "(integers among floats are floats); cast one side (SQLSTATE 42804)"},
      {"[1, 2.5]", "DOUBLE PRECISION[]"},
      {"[NULL, 1]", "BIGINT[]"},
      {"[1, $1, 2.5]", "DOUBLE PRECISION[]"},
      {"[$1]", "TEXT[]"},
      {"n.born", "TIMESTAMPTZ"},
      {"n._key", "TEXT"},
      {"e._key", "TEXT"},
      {"n.nope", "TEXT"},
      {"n.age", "BIGINT"},
      {"c.age", "DOUBLE PRECISION"},
      {"pc.age", "TEXT"},
      {"any.age", "TEXT"},
      {"-n.score", "DOUBLE PRECISION"},
      {"-n.age", "BIGINT"},
      {"2 ^ 3", "DOUBLE PRECISION"},
      {"2 + 3", "BIGINT"},
      {"CASE WHEN n.age > 1 THEN 1 ELSE 'a' END", "TEXT"},
      {"COALESCE(n.age, n.score)", "DOUBLE PRECISION"},
      {"NULLIF(1, 2.5)", "DOUBLE PRECISION"},
      {"NULLIF(1, 'a')", "BIGINT"},
      {"ELEMENT_ID(p)", "ELEMENT_ID takes a node or an edge, not a path (SQLSTATE 42804)"},
      {"SOURCE_NODE_ID(n)", "SOURCE_NODE_ID takes an edge, not a node (SQLSTATE 42804)"},
      {"LABELS(x)", "LABELS takes a node or an edge, not a value of type BIGINT (SQLSTATE 42804)"},
      {"ARRAY_LENGTH(NODES(p))", "BIGINT"},
      {"n.age IN n.age",
       "(n.age IN n.age): `n.age` is a value of type BIGINT, not a list; a list of values is "
       "written `IN (a, b)` (SQLSTATE 42804)"},
      {"p.x",
       "`p` is a path, which has no properties; read them from `NODES(p)` or `EDGES(p)` "
       "(SQLSTATE 42804)"},
      {"zz",
       "variable `zz` is not bound in this stage: a GQL expression names a variable a MATCH, "
       "LET or FOR before it binds (SQLSTATE 42703)"},
      {"SUM(g.w)", "DOUBLE PRECISION"},
      {"COUNT(g)", "BIGINT"},
      {"SUM(g)",
       "SUM(g): `g` is an edge, not a value; aggregate one of its properties (SQLSTATE 42804)"},
      {"SUM(g.w + h.w)",
       "unsupported: SUM((g.w + h.w)): a horizontal aggregate folds one list, and `(g.w + h.w)` "
       "names the lists `g` and `h`; fold each in its own aggregate"},
      {"COUNT(*)",
       "unsupported: COUNT(*) counts rows, a vertical aggregate that stands in a RETURN; a "
       "horizontal COUNT names the list it counts, `COUNT(e)`"},
      {"SUM(n.age)",
       "unsupported: SUM(n.age) stands in a LET, a FILTER or a MATCH's WHERE, where an "
       "aggregate is horizontal: it folds the list one list variable of its argument holds, and "
       "`n.age` names no list variable. A vertical aggregate over the working table's rows "
       "stands in a RETURN"},
      {"lst.w",
       "`lst` is a list: `lst.w` reads each element's property only inside a horizontal "
       "aggregate over `lst` in a LET, a FILTER or a MATCH's WHERE, such as `ARRAY_AGG(lst.w)` "
       "(SQLSTATE 42804)"},
      {"ARRAY_AGG(lst.w)", "TEXT[]"},
      {"to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'a')", "BOOLEAN"},
      {"to_tsvector('simple', n.name) @@ to_tsquery('simple', 'a')",
       "unsupported: a text match of `n.name` needs a READY text index on person.name: CREATE "
       "INDEX ON person USING gin (to_tsvector('simple', name)). There is no analyzer outside a "
       "text index, so the row is never re-tokenized to answer it (GQL profile Q27)"},
      {"to_tsvector('simple', any.bio) @@ to_tsquery('simple', 'a')",
       "unsupported: `any` has no label: a text index belongs to one collection, so a text form "
       "reads a labelled node, `(any IS <label>)`"},
      {"to_tsvector('simple', x.bio) @@ to_tsquery('simple', 'a')",
       "`x` is not a node: a text form reads a node's field through its text index (SQLSTATE "
       "42804)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.text), c.expected) << c.text;
  }
  // $0 (which the lexer refuses in text) is refused by resolution too.
  {
    ResolveCtx ctx(*scope_);
    // The tree is built by hand because the text $0 would not get past the lexer.
    auto zero = resolve(ctx, AstExpr(AstExpr::Param{0}));
    ASSERT_FALSE(zero);
    EXPECT_EQ(zero.error().display(), "parameter: parameters are numbered from $1");
  }
  // A plan keeps one entry per parameter number, so numbers stop at $65535, in a value and
  // inside an index form's written arguments alike.
  const std::string past = " is past $65535, the highest parameter number a GQL statement reads";
  // The highest accepted number, 65535; the next line goes one past it.
  EXPECT_EQ(answer("n.age = $65535"), "BOOLEAN");
  EXPECT_EQ(answer("n.age = $65536"), "parameter: $65536" + past);
  // The number is far beyond 32 bits and still appears in full in the message, so it must not be
  // narrowed before the limit is checked.
  EXPECT_EQ(answer("$99999999999999 + 1"), "parameter: $99999999999999" + past);
  EXPECT_EQ(answer("to_tsvector('simple', n.bio) @@ to_tsquery('simple', $65536)"),
            "parameter: $65536" + past);
  // A group variable named outside a horizontal aggregate.
  EXPECT_EQ(answer("g"),
            "variable `g` is a group variable: bound inside the quantifier at pattern 1 position "
            "0, it is one element only in the inline predicates and the COST written inside that "
            "quantifier, and the list of every iteration's element everywhere else, never its "
            "last element. Fold the list per path with a horizontal aggregate in a LET, a FILTER "
            "or the MATCH's WHERE (`LET total = SUM(g.cost)`); a RETURN aggregate folds rows, so "
            "compute the per-path value in a LET first (SQLSTATE 42804)");
  // Outside a LET, FILTER or WHERE an aggregate is misplaced.
  EXPECT_EQ(answer("SUM(g.w)", ResolveCtx::Mode::NoAggregate),
            "unsupported: SUM(g.w): an aggregate folds the rows of the working table in a RETURN "
            "item or the RETURN's ORDER BY (vertical), or, in a LET, a FILTER or a MATCH's WHERE, "
            "the list one list variable holds, per row (horizontal: `LET total = SUM(e.cost)`); "
            "it stands nowhere else -- not in an inline element predicate, a COST, a FOR list, a "
            "GROUP BY key or inside another aggregate");
  // A result column has to be something SQL can represent, so a bare node is refused here although
  // the same name is valid as an operand of `=`. Its _key, on the next line, is plain TEXT.
  EXPECT_EQ(answer("n", ResolveCtx::Mode::NoAggregate, ExprPlace::ResultColumn),
            "`n` is a node, which SQL cannot represent; return `n._key` or `ELEMENT_ID(n)` "
            "(SQLSTATE 42804)");
  EXPECT_EQ(answer("n._key", ResolveCtx::Mode::NoAggregate, ExprPlace::ResultColumn), "TEXT");
  // The Condition place does not demand a BOOLEAN at this step: a BIGINT property passes, while an
  // element, as in NOT n above, is refused.
  EXPECT_EQ(answer("n.age", ResolveCtx::Mode::NoAggregate, ExprPlace::Condition), "BIGINT");
}

TEST_F(GqlResolveTest, ResolvedFormsAndIntegerLiterals) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // Integers stay exact while they fit 64 signed bits: 9007199254740993 is 2^53 + 1, which a
  // double would round to 9007199254740992. The lowest value, -9223372036854775808, works only if
  // the minus sign is taken together with the digits, because the positive number does not fit.
  // 2^64 does not fit either and becomes a float.
  const Case cases[] = {
      {"9007199254740993", "an integer 9007199254740993"},
      {"9223372036854775807", "an integer 9223372036854775807"},
      {"-9223372036854775808", "an integer -9223372036854775808"},
      {"18446744073709551616", "a float 1.8446744073709552e19"},
      {"1.0", "a float 1.0"},
      {"x IS NOT NULL", "(NOT (x IS NULL))"},
      {"x NOT IN (1, 2)", "(NOT (x IN (1, 2)))"},
      {"e.w > n.w", "(e.w > n.w)"},
      {"$3 + $1", "($3 + $1)"},
      {"COUNT(DISTINCT g.w)", "COUNT(DISTINCT g.w)"},
      {"to_tsvector('simple', n.bio) @@ to_tsquery('simple', $2)",
       "to_tsvector('simple', n.bio) @@ to_tsquery('simple', $2)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(c.text), c.expected) << c.text;
  }
  // The scope keeps the highest number seen, not the latest or a count: $3 + $1 sets 3, and the
  // later $2 leaves it there.
  EXPECT_EQ(scope_->highest_parameter(), 3u);

  AstExpr parsed = parse_gql("e.w > n.w");
  ResolveCtx ctx(*scope_);
  auto resolved = resolve(ctx, parsed);
  ASSERT_TRUE(resolved);
  const auto* cmp = resolved->as<GqlExpr::Compare>();
  ASSERT_TRUE(cmp);
  // Both operands print alike, as e.w and n.w, so the node types are checked here: a property of
  // an edge and a property of a node resolve to different forms.
  EXPECT_TRUE(cmp->left->is<GqlExpr::EdgeProperty>());
  EXPECT_TRUE(cmp->right->is<GqlExpr::Property>());

  auto form = resolve(ctx, parse_gql("to_tsvector('simple', n.bio) @@ to_tsquery('simple', 'a')"));
  ASSERT_TRUE(form);
  // get_if returns null when the index form holds another alternative, which the next check
  // catches before text is read.
  const auto* text = std::get_if<TextForm>(form->as<GqlExpr::Index>()->form.get());
  ASSERT_TRUE(text);
  // One pair of collection and index per label of the node; n has the single label person.
  ASSERT_EQ(text->indexes.size(), 1u);
  EXPECT_EQ(text->indexes[0].first, person_);
  EXPECT_EQ(text->indexes[0].second, bio_index_);
}

TEST_F(GqlResolveTest, ParameterTypesAreStatementWide) {
  // This first use fixes $1 as TEXT. The next call has a different expression but shares params_,
  // so it stands for another place in the same statement.
  EXPECT_EQ(answer("n.name = $1"), "BOOLEAN");
  EXPECT_EQ(answer("n.age = $1"),
            "inconsistent types deduced for parameter $1: TEXT in `(n.name = $1)` versus BIGINT "
            "in `(n.age = $1)`; one parameter has one type in the whole statement, the outer "
            "SELECT and every stage alike (SQLSTATE 42P08)");

  // Starts a new statement as far as parameter types are concerned; without it $1 would still be
  // TEXT.
  params_.clear();
  EXPECT_EQ(answer("n.age = $1"), "BOOLEAN");
  // Two numeric types do not conflict: BIGINT from n.age widens to DOUBLE PRECISION from n.score.
  // The recorded place stays the first one, (n.age = $1).
  EXPECT_EQ(answer("$1 = n.score"), "BOOLEAN");
  ASSERT_EQ(params_.size(), 1u);
  EXPECT_EQ(params_[0].type.sql_name(), "DOUBLE PRECISION");
  EXPECT_EQ(params_[0].place, "(n.age = $1)");

  params_.clear();
  // A parameter used as the whole list of an IN takes the list type of the left side, here
  // BIGINT[].
  EXPECT_EQ(answer("n.age IN $2"), "BOOLEAN");
  EXPECT_EQ(answer("$3 = $4"), "BOOLEAN");
  EXPECT_EQ(answer("LOWER($5)"), "TEXT");
  EXPECT_EQ(answer("x = $6"), "BOOLEAN");              // a BIGINT slot types it
  EXPECT_EQ(answer("n.name || 'a' = $7"), "BOOLEAN");  // a computed TEXT does not
  // Seven entries, because $7 is the highest number used. $1 was not mentioned since the table was
  // cleared, so it is Empty, which differs from Untyped: a parameter that was used where nothing
  // gave it a type.
  ASSERT_EQ(params_.size(), 7u);
  EXPECT_EQ(params_[0].state, ParamConstraint::State::Empty);
  EXPECT_EQ(params_[1].type.sql_name(), "BIGINT[]");
  // These are indexes, one below the parameter number: $3 and $4 compared with each other, $5
  // inside LOWER, and $7 against a computed TEXT.
  for (size_t untyped : {2u, 3u, 4u, 6u}) {
    EXPECT_EQ(params_[untyped].state, ParamConstraint::State::Untyped) << untyped;
  }
  EXPECT_EQ(params_[5].type.sql_name(), "BIGINT");
}

TEST_F(GqlResolveTest, ScopesBindNamesOnce) {
  // A scope of its own, so that slot numbers and names do not mix with the variables of the
  // fixture.
  Scope scope(&db());
  auto a = bind_element(scope, "a", GqlType::node({}), SlotOrigin::pattern(0, 0), true);
  auto e = bind_element(scope, "e", GqlType::edge({}), SlotOrigin::pattern(0, 1), false);
  // Naming a node again is a second mention of the same element, so the existing slot is returned
  // and the count stays at 2. The label person given here does not narrow the slot's type.
  auto again = bind_element(scope, "a", GqlType::node({person_}), SlotOrigin::pattern(0, 2), true);
  ASSERT_TRUE(a && e && again);
  EXPECT_EQ(*again, *a);
  EXPECT_EQ(scope.slot_count(), 2u);
  EXPECT_TRUE(scope.slot(*a).ty.labels().empty());  // the first type stays

  // The name is shared, but a node and an edge cannot be one element. The message gives both
  // positions, the first taken from the origin stored in the slot.
  auto clash = bind_element(scope, "a", GqlType::edge({}), SlotOrigin::pattern(0, 1), false);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().display(),
            "variable `a` is a node at pattern 1 position 0 and an edge at pattern 1 position 1: "
            "one variable is one element (SQLSTATE 42804)");
  auto group =
      bind_element(scope, "e", GqlType::list(GqlType::edge({})), SlotOrigin::pattern(1, 3), false);
  ASSERT_FALSE(group);
  EXPECT_EQ(group.error().display(),
            "variable `e` is bound at pattern 1 position 1 and again at pattern 2 position 3, and "
            "one of them is inside a quantifier: a group variable is bound at exactly one position "
            "(it is the list of that position's elements) (SQLSTATE 42712)");
  ASSERT_TRUE(scope.bind(Slot{K::Int, "t", SlotOrigin::of_stage(SlotOrigin::Kind::Let, 2), false}));
  auto value = bind_element(scope, "t", GqlType::node({}), SlotOrigin::pattern(0, 4), true);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().display(),
            "variable `t` is a value bound by a LET of stage 2, not an element: a pattern at "
            "pattern 1 position 4 binds a node or an edge (SQLSTATE 42804)");
  // Binding directly is stricter than bind_element: a name already visible is refused even when
  // the type is the same.
  auto twice = scope.bind(Slot{K::Int, "t", SlotOrigin::of_stage(SlotOrigin::Kind::For, 2), false});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().display(),
            "variable `t` is already bound in this stage (SQLSTATE 42712)");
  // Names are compared with case, so T is free although t is taken.
  EXPECT_TRUE(scope.bind(Slot{K::Int, "T", SlotOrigin::of_stage(SlotOrigin::Kind::For, 2), false}));

  // Out of scope after NEXT: the first stage recorded stays; a grouped RETURN says 42803.
  scope.note_out_of_scope("old", 1);
  // Noted a second time with a later stage, yet the message below still says stage 1.
  scope.note_out_of_scope("old", 2);
  scope.note_out_of_scope("a", 1);  // visible: dropped
  ResolveCtx ctx(scope);
  EXPECT_EQ(resolve_variable(ctx, "old").error().display(),
            "variable `old` is out of scope: the RETURN of stage 1 did not carry it through NEXT; "
            "return it there to use it here (SQLSTATE 42703)");
  EXPECT_EQ(*resolve_variable(ctx, "a"), *a);
  // The list of keys is empty, but setting it at all marks the RETURN as grouped. That changes the
  // error for an unknown name from 42703 to 42803.
  std::vector<GroupingKey> keys;
  ctx.grouping_keys = std::span<const GroupingKey>(keys);
  EXPECT_EQ(resolve_variable(ctx, "zz").error().display(),
            "variable `zz` must appear in GROUP BY or be used inside an aggregate: a grouped "
            "RETURN reads only its keys and its aggregates (SQLSTATE 42803)");

  // A hidden slot is not found; a grouping key on a visible name is unnamed.
  scope.hide(*a);
  EXPECT_FALSE(scope.find_visible("a"));
  // Makes a visible again, which the next check needs: a grouping key whose name is already
  // visible gets a slot without a name, while the unused name k is kept.
  scope.unhide_to(0);
  EXPECT_FALSE(declare_grouping_key(scope, "a", K::Int, 1).name);
  EXPECT_EQ(declare_grouping_key(scope, "k", K::Int, 1).name, "k");
}

TEST_F(GqlResolveTest, PlannedExistsAndGroupingKeysResolveToTheirSlots) {
  // An EXISTS has to be planned into a slot before it can be resolved. With no entry in
  // exists_slots the resolver reports where an EXISTS may be written.
  const AstExpr exists(AstExpr::Exists{{}});
  ResolveCtx ctx(*scope_);
  auto unplanned = resolve(ctx, exists);
  ASSERT_FALSE(unplanned);
  EXPECT_EQ(unplanned.error().display(),
            "unsupported: EXISTS { ... } runs per row of a stage's working table: write it in a "
            "MATCH's WHERE, an element's WHERE, a FILTER, a LET, a FOR or a stage's RETURN; the "
            "outer SELECT reads the relation's columns only, so compute it in the body and return "
            "it");
  // The entries point at the expression and do not own it, so exists has to outlive its use in the
  // scope. The slot numbers 3 and 4 serve only to tell the two entries apart.
  scope_->exists_slots().push_back({&exists, 3});
  scope_->exists_slots().push_back({&exists, 4});
  // A separate but equal tree is passed, so the match is by structure and not by address.
  auto planned = resolve(ctx, AstExpr(AstExpr::Exists{{}}));
  ASSERT_TRUE(planned);
  EXPECT_EQ(planned->as<GqlExpr::Slot>()->slot, 4);  // the last planned entry that equals it

  const AstExpr key = parse_gql("n.age + 1");
  // Each key points at its expression, and the context sees this array through a span, so both
  // must stay alive while ctx is used.
  const GroupingKey keys[] = {{&key, 9}};
  ctx.grouping_keys = std::span<const GroupingKey>(keys);
  // The whole expression equals a key and is replaced by slot 9 before its operands are looked at
  // one by one; read alone, n.age would not be a key of the grouped RETURN.
  auto grouped = resolve(ctx, parse_gql("n.age + 1"));
  ASSERT_TRUE(grouped);
  EXPECT_EQ(grouped->as<GqlExpr::Slot>()->slot, 9);
  EXPECT_EQ(resolve(ctx, parse_gql("zz")).error().code(), std::string("42803"));
}

TEST_F(GqlResolveTest, Nullability) {
  // This has to happen before the lambda is called, since nullability is read from the slot.
  scope_->slot_mut(1).nullable = true;  // m
  auto type_and_nullable = [&](const std::string& text) {
    ResolveCtx ctx(*scope_);
    ctx.mode = ResolveCtx::Mode::Horizontal;
    auto resolved = resolve(ctx, parse_gql(text));
    EXPECT_TRUE(resolved) << text;
    auto ty = type_of(*scope_, *resolved);
    EXPECT_TRUE(ty) << text;
    // The type is passed along with the expression because nullability is asked for the typed
    // result.
    return is_nullable(*scope_, *resolved, *ty);
  };
  EXPECT_FALSE(type_and_nullable("n"));
  EXPECT_TRUE(type_and_nullable("m"));
  // A path has at least one node, so its first node is not null. COUNT gives a number for an empty
  // list too, whereas SUM may have nothing to add, and a property may be absent.
  EXPECT_FALSE(type_and_nullable("PATH_FIRST(p)"));
  EXPECT_FALSE(type_and_nullable("COUNT(g)"));
  EXPECT_TRUE(type_and_nullable("SUM(g.w)"));
  EXPECT_TRUE(type_and_nullable("n.age"));
}

TEST_F(GqlResolveTest, StageSlotLimit) {
  Scope scope(&db());
  // Binds one slot fewer than the limit, 65534 of them with numbers 0 to 65533. They have no
  // names, so they cannot collide with each other.
  for (uint32_t number = 0; number + 1 < kMaxStageSlots; ++number) {
    ASSERT_TRUE(scope.bind(Slot{K::Int, std::nullopt, SlotOrigin::pattern(0, 0), false}));
  }
  auto last = scope.bind(Slot{K::Int, "last", SlotOrigin::pattern(0, 0), false});
  ASSERT_TRUE(last);
  // The last slot that fits is the 65535th, with number 65534, within the 16 bits a slot number
  // has.
  EXPECT_EQ(*last, 65534);
  auto over = scope.bind(Slot{K::Int, std::nullopt, SlotOrigin::pattern(0, 0), false});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "unsupported: a GQL stage binds at most 65535 slots");
}

TEST_F(GqlResolveTest, DeepTreesResolveAndTypeOnASmallStack) {
  std::string text = "n.age = 1";
  // The first comparison and 254 ORs make 255 operators on the longest path; the sum below reaches
  // the same depth with 255 additions.
  for (int term = 0; term < 254; ++term) text += " OR n.age = 1";  // 255 operators deep
  std::string sum = "n.age";
  for (int term = 0; term < 255; ++term) sum += " + 1";
  // Parsing is done on the normal stack, before the switch. What has to manage on the small one is
  // resolving, typing, printing, copying, collecting and destroying the trees.
  const AstExpr condition = parse_gql(text);
  const AstExpr arithmetic = parse_gql(sum);
  testing::run_on_small_stack([&] {
    for (const AstExpr* parsed : {&condition, &arithmetic}) {
      StageTypes stage{*scope_, params_};
      auto resolved = resolve_expr(stage, *parsed, ResolveCtx::Mode::Horizontal, std::nullopt,
                                   ExprPlace::Plain, "deep");
      ASSERT_TRUE(resolved) << resolved.error().display();
      auto ty = type_of(*scope_, *resolved);
      ASSERT_TRUE(ty);
      EXPECT_EQ(ty->sql_name(), parsed == &condition ? "BOOLEAN" : "BIGINT");
      EXPECT_FALSE(gql_expr_text(*resolved, scope_->slots()).empty());
      // The copy goes through the whole tree, and so does its destruction at the end of the loop
      // body.
      GqlExpr copy = *resolved;
      std::vector<uint16_t> read;
      expr_collect(copy, read);
      // The variable n occurs up to 255 times, but it is one slot and is listed once.
      EXPECT_EQ(read.size(), 1u);
    }
  });
}

TEST_F(GqlResolveTest, ElementChecksInListsAndCases) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The element checks reach inside larger forms. An IN list and a CASE with an operand compare as
  // `=` does, so a node may meet only another node there. MIN keeps its argument's type and
  // answers TEXT for the untyped g.w, while SUM of it is DOUBLE PRECISION. With two labels every
  // collection needs an index: pc.bio is refused because of city, although person.bio has one.
  const Case cases[] = {
      {"x IN (1, n)",
       "`n` is a node and is compared by identity with another node only; compare one of its "
       "properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"x NOT IN (1, 2)", "BOOLEAN"},
      {"CASE n WHEN 1 THEN 'a' END",
       "`n` is a node and is compared by identity with another node only; compare one of its "
       "properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"CASE n WHEN m THEN 'a' END", "TEXT"},
      {"CASE WHEN n THEN 1 END",
       "`n` is a node, not a condition; compare it by identity (`=`, `<>`) or use one of its "
       "properties (SQLSTATE 42804)"},
      {"CASE WHEN x > 1 THEN n END",
       "`n` is a node, not a value; compare it by identity (`=`, `<>`) or use one of its "
       "properties (SQLSTATE 42804)"},
      {"n.age + e",
       "`e` is an edge, not a value; compare it by identity (`=`, `<>`) or use one of its "
       "properties (SQLSTATE 42804)"},
      {"LOWER(n)",
       "`n` is a node, not a value; compare it by identity (`=`, `<>`) or use one of its "
       "properties (SQLSTATE 42804)"},
      {"e = 'k'",
       "`e` is an edge and is compared by identity with another edge only; compare one of its "
       "properties, such as its `_key`, with a value (SQLSTATE 42804)"},
      {"PATH_LAST(p) < n",
       "PATH_LAST(p) < `n`: elements are compared by identity, with `=` or `<>`; order them by "
       "a property (SQLSTATE 42804)"},
      {"n IS NULL", "BOOLEAN"},
      {"SUM(g) > 1",
       "SUM(g): `g` is an edge, not a value; aggregate one of its properties (SQLSTATE 42804)"},
      {"SUM(SUM(g.w))",
       "unsupported: SUM(g.w): an aggregate folds the rows of the working table in a RETURN "
       "item or the RETURN's ORDER BY (vertical), or, in a LET, a FILTER or a MATCH's WHERE, "
       "the list one list variable holds, per row (horizontal: `LET total = SUM(e.cost)`); it "
       "stands nowhere else -- not in an inline element predicate, a COST, a FOR list, a GROUP "
       "BY key or inside another aggregate"},
      {"MIN(g.w)", "TEXT"},
      {"ARRAY_AGG(g)", "JSONB[]"},
      {"bm25(n.bio, 'a')", "DOUBLE PRECISION"},
      {"bm25(n.name, 'a')",
       "unsupported: bm25 of `n.name` needs a READY text index on person.name: CREATE INDEX ON "
       "person USING gin (to_tsvector('simple', name)). There is no analyzer outside a text "
       "index, so the row is never re-tokenized to answer it (GQL profile Q27)"},
      {"to_tsvector('simple', pc.bio) @@ to_tsquery('simple', 'a')",
       "unsupported: a text match of `pc.bio` needs a READY text index on city.bio: CREATE "
       "INDEX ON city USING gin (to_tsvector('simple', bio)). There is no analyzer outside a "
       "text index, so the row is never re-tokenized to answer it (GQL profile Q27)"},
      {"to_tsvector('simple', e.bio) @@ to_tsquery('simple', 'a')",
       "`e` is not a node: a text form reads a node's field through its text index (SQLSTATE "
       "42804)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.text), c.expected) << c.text;
  }
}

TEST_F(GqlResolveTest, HorizontalAggregatesFoldTheirList) {
  ResolveCtx ctx(*scope_);
  // Aggregates over a list need this mode; under NoAggregate the same text is refused.
  ctx.mode = ResolveCtx::Mode::Horizontal;
  auto sum = resolve(ctx, parse_gql("SUM(g.w)"));
  ASSERT_TRUE(sum) << sum.error().display();
  const auto* aggregate = sum->as<GqlExpr::HorizontalAggregate>();
  ASSERT_TRUE(aggregate);
  // The aggregate keeps the slot of the list it folds, found from the one list variable its
  // argument names.
  EXPECT_EQ(aggregate->folded_slot, *scope_->find_visible("g"));
  EXPECT_EQ(aggregate->function, 1);
  // Inside the argument the list variable is one edge: its property is an edge property.
  EXPECT_TRUE(aggregate->arg->is<GqlExpr::EdgeProperty>());
  // While the argument is resolved the context marks g as folded and changes its mode, which is
  // also how a nested SUM(SUM(g.w)) gets refused. Both must be put back, or the next expression
  // resolved with this context would be judged by the wrong rules.
  EXPECT_TRUE(ctx.folded.empty());
  EXPECT_EQ(ctx.mode, ResolveCtx::Mode::Horizontal);

  auto count = resolve(ctx, parse_gql("COUNT(g)"));
  ASSERT_TRUE(count);
  const auto* counted = count->as<GqlExpr::HorizontalAggregate>();
  ASSERT_TRUE(counted);
  // Without a property the argument stands for the element itself, so it becomes a FoldedElement
  // that carries the list's slot and not a plain slot read.
  const auto* element = counted->arg->as<GqlExpr::FoldedElement>();
  ASSERT_TRUE(element);
  EXPECT_EQ(element->slot, *scope_->find_visible("g"));

  // A failing argument restores the mode and the folded list too.
  EXPECT_FALSE(resolve(ctx, parse_gql("SUM(g.w + zz)")));
  EXPECT_TRUE(ctx.folded.empty());
  EXPECT_EQ(ctx.mode, ResolveCtx::Mode::Horizontal);
}

TEST_F(GqlResolveTest, TextFormsChooseAnIndexPerLabelInOrder) {
  using engine::Kind;
  const engine::CollectionId town =
      table("town", {{"bio", Kind{Kind::Text}}, {"age", Kind{Kind::Int}}});
  const engine::IndexId town_bio = text_index(town, "bio");
  // The label town comes first here although its table was created after person, so the checks
  // below can tell label order from creation order.
  bind("pt", GqlType::node({town, person_}));
  ResolveCtx ctx(*scope_);
  auto form = resolve(ctx, parse_gql("to_tsvector('simple', pt.bio) @@ to_tsquery('simple', 'a')"));
  ASSERT_TRUE(form) << form.error().display();
  const auto* text = std::get_if<TextForm>(form->as<GqlExpr::Index>()->form.get());
  ASSERT_TRUE(text);
  EXPECT_FALSE(text->bm25);
  EXPECT_EQ(text->field, "bio");
  ASSERT_EQ(text->indexes.size(), 2u);
  EXPECT_EQ(text->indexes[0].first, town);
  EXPECT_EQ(text->indexes[0].second, town_bio);
  EXPECT_EQ(text->indexes[1].first, person_);
  EXPECT_EQ(text->indexes[1].second, bio_index_);

  // A property BIGINT in both labels' collections keeps its type.
  bind("ptn", GqlType::node({person_, town}));
  // The types are compared across the labels: BIGINT in both stays BIGINT, in contrast to pc.age,
  // where they differ.
  EXPECT_EQ(answer("ptn.age"), "BIGINT");

  // The walks: a text form reads its node slot; expr_any offers every form.
  std::vector<uint16_t> read;
  expr_collect(*form, read);
  EXPECT_EQ(read, (std::vector<uint16_t>{*scope_->find_visible("pt")}));
  // The distance test sits under a comparison and an AND, so the walk has to descend to find its
  // vector form.
  auto vector = resolve(ctx, parse_gql("x > 1 AND n.v <=> $1 < 0.5"));
  ASSERT_TRUE(vector) << vector.error().display();
  const GqlExpr* exprs[] = {&*form, &*vector};
  int offered = 0;
  // The callback is offered the text form first and answers false, then the vector form and
  // answers true, which makes the count 2.
  EXPECT_TRUE(expr_any(exprs, [&](const IndexForm& f) {
    ++offered;
    return std::holds_alternative<VectorForm>(f);
  }));
  EXPECT_EQ(offered, 2);
  EXPECT_FALSE(
      expr_any(exprs, [](const IndexForm& f) { return std::holds_alternative<SpatialForm>(f); }));

  // The names come back in the order of the ids given, not sorted.
  const engine::CollectionId labels[] = {town, person_};
  auto names = label_names(labels, db());
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"town", "person"}));
}

TEST_F(GqlResolveTest, ParametersWrittenInsideIndexFormsAreTypedAndCounted) {
  struct Case {
    const char* text;
    const char* result;
    uint64_t param;  // zero-based: the highest the form writes
    const char* type;
  };
  // The rows are ordered by the highest parameter each one writes, because the scope keeps a
  // running maximum. The ST_DWithin row writes $5, $7 and $6, so its highest is $7, index 6;
  // placed earlier, it would break the later checks for smaller numbers.
  const Case cases[] = {
      {"to_tsvector('simple', n.bio) @@ to_tsquery('simple', $2)", "BOOLEAN", 1, "TEXT"},
      {"bm25(n.bio, $3)", "DOUBLE PRECISION", 2, "TEXT"},
      {"n.v <=> $4", "DOUBLE PRECISION", 3, "VECTOR"},
      {"ST_DWithin(n.loc, ST_MakePoint($5, $7)::geography, $6)", "BOOLEAN", 6, "DOUBLE PRECISION"},
      {"ST_Intersects(n.loc, ST_MakeEnvelope($8, 0, 1, 1, 4326)::geography)", "BOOLEAN", 7,
       "DOUBLE PRECISION"},
      {"ST_Intersects(n.loc, ST_GeomFromText($9, 4326)::geography)", "BOOLEAN", 8, "TEXT"},
      {"ST_Intersects(n.loc, ST_GeomFromGeoJSON($10)::geography)", "BOOLEAN", 9, "TEXT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(answer(c.text), c.result) << c.text;
    // Guards the indexing below: the table must have grown to hold this parameter even though it
    // is written only inside an index form.
    ASSERT_GT(params_.size(), c.param) << c.text;
    EXPECT_EQ(params_[c.param].state, ParamConstraint::State::Typed) << c.text;
    EXPECT_EQ(params_[c.param].type.sql_name(), c.type) << c.text;
    // A parameter written only inside a form still counts among the statement's.
    EXPECT_EQ(scope_->highest_parameter(), c.param + 1) << c.text;
  }
  EXPECT_EQ(params_[4].type.sql_name(), "DOUBLE PRECISION");     // the point's longitude
  EXPECT_EQ(params_[5].state, ParamConstraint::State::Untyped);  // the radius
  // The place recorded for such a parameter is the text of the whole index form, which the
  // conflict message below quotes.
  EXPECT_EQ(params_[2].place, "bm25(n.bio, $3)");
  // A text query parameter compared with a number elsewhere meets TEXT.
  EXPECT_EQ(answer("n.age = $3"),
            "inconsistent types deduced for parameter $3: TEXT in `bm25(n.bio, $3)` versus BIGINT "
            "in `(n.age = $3)`; one parameter has one type in the whole statement, the outer "
            "SELECT and every stage alike (SQLSTATE 42P08)");
}

TEST_F(GqlResolveTest, DeepTreesOfEveryShapeResolveOnASmallStack) {
  // 255 operators deep through products, repeated IS NULL, casts, concatenation and AND.
  std::string neg = "n.age";
  // Each chain leans to the left, so every repetition adds one level. The forms differ because
  // each is handled by its own branch of the resolver and the typing.
  for (int level = 0; level < 255; ++level) neg += " * 2";
  std::string nots = "n.age";
  for (int level = 0; level < 255; ++level) nots += " IS NULL";
  std::string casts = "n.age";
  for (int level = 0; level < 255; ++level) casts += "::TEXT";
  std::string concat = "n.name";
  for (int level = 0; level < 255; ++level) concat += " || 'a'";
  std::string ands = "n.age = $1";
  // Every term mentions $1 again, so one parameter is typed 255 times and has to agree with itself
  // each time.
  for (int level = 0; level < 254; ++level) ands += " AND n.age = $1";
  std::vector<AstExpr> parsed;
  for (const std::string* text : {&neg, &nots, &casts, &concat, &ands}) {
    parsed.push_back(parse_gql(*text));
  }
  // In the same order as the texts pushed into parsed above, since both are read with one index.
  const char* const types[] = {"BIGINT", "BOOLEAN", "TEXT", "TEXT", "BOOLEAN"};
  testing::run_on_small_stack([&] {
    for (size_t index = 0; index < parsed.size(); ++index) {
      StageTypes stage{*scope_, params_};
      auto resolved = resolve_expr(stage, parsed[index], ResolveCtx::Mode::Horizontal, std::nullopt,
                                   ExprPlace::Plain, "deep");
      ASSERT_TRUE(resolved) << resolved.error().display();
      auto ty = type_of(*scope_, *resolved);
      ASSERT_TRUE(ty);
      EXPECT_EQ(ty->sql_name(), types[index]) << index;
      // True for the IS NULL chain as well, so a true answer means that null has not been ruled
      // out, not that it will occur.
      EXPECT_TRUE(is_nullable(*scope_, *resolved, *ty));
      EXPECT_FALSE(gql_expr_text(*resolved, scope_->slots()).empty());
      std::vector<GqlExpr> conjuncts;
      // The AND chain splits into 255 conjuncts and the other four trees into one each. Joining
      // nests to the left, as the parser does, so the text must come back identical.
      split_conjuncts(*resolved, conjuncts);
      auto joined = conjoin(std::move(conjuncts));
      ASSERT_TRUE(joined);
      EXPECT_EQ(gql_expr_text(*joined, scope_->slots()), gql_expr_text(*resolved, scope_->slots()));
    }
  });
  EXPECT_EQ(params_[0].type.sql_name(), "BIGINT");
}

}  // namespace gql_resolve_test
}  // namespace zorvial::lang
