// Text-key predicates: equalities on the lower(col) and col->>'m' expression indexes and prefix
// ranges, their refusals, values compared as written (lower(name) = 'ABC' matches nothing), and
// the answers of the engine over rows of mixed case.
#include "lang/src/sql/plan/where/text_key_ranges.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace text_key_ranges_test {

using engine::IndexExpression;
using engine::Kind;
using engine::LayoutField;

// shape() results are compared with this text character for character, so a change to the wording
// of the compiler's refusal has to be made here as well.
const std::string kLikeReason =
    "QL_CONTRACT §3: `LIKE 'abc%'` is a text-key PREFIX range and is accepted; any other pattern "
    "(`'%abc%'`, `'a_c'`, an interior `%`) needs the trigram index family (pg_trgm-compatible) "
    "under a new feature bit, which is not built. Without that index the only way to answer it "
    "is a scan, and §6 does not allow one to be taken silently.";
// Starts with a space because it is appended to a phrase that ends in a backticked column, such as
// "a scalar index on `plain`".
const std::string kDoesNotExist =
    " does not exist. QL_CONTRACT §6: every Tier-1 predicate on an indexed field is answered "
    "index-side, so the predicate compiles to a filter that NAMES an index; without one there is "
    "nothing to name";

ParamValue text_param(std::string v) { return ParamValue{ParamValue::Text{std::move(v)}}; }

class TextKeyRanges : public testing::CompileFixture {
 protected:
  // `plain` is a text column left without an index, so a well-formed predicate on it reaches the
  // "does not exist" refusal. `name` gets two indexes: `name LIKE` is answered from the raw keys
  // and `lower(name) LIKE` from the lowercased ones, which is why the two give different rows over
  // the same data in the engine test.
  void SetUp() override {
    CompileFixture::SetUp();
    t_ = table("t", {LayoutField{"name", Kind{Kind::Text}}, LayoutField{"doc", Kind{Kind::Json}},
                     LayoutField{"plain", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Int}}});
    scalar_index(t_, "name", Kind{Kind::Text});
    expression_index("name", IndexExpression{IndexExpression::Kind::Lower, {}});
    expression_index("doc", IndexExpression{IndexExpression::Kind::JsonMember, "m"});
    scalar_index(t_, "n", Kind{Kind::Int});
  }

  // Returns void because the ASSERT macros need it; a failure leaves this helper but does not stop
  // SetUp. The index name is derived from the field alone, so a second expression index on the
  // same field would ask for the same name. Creation is committed before the build step runs. The
  // table has no rows at that point, so a single step is run, and rows a test puts later have to
  // reach the index through their own writes.
  void expression_index(const std::string& field, const IndexExpression& expression) {
    auto id = engine::create_expression_index(db(), t_, "by_expr_" + field, field, expression);
    ASSERT_TRUE(id) << id.error().display();
    commit();
    auto built = engine::build_index_step(db(), *id, 256);
    ASSERT_TRUE(built) << built.error().display();
    commit();
  }

  // Notes and rebind reasons are collected in `c`, so a test that inspects them passes its own
  // context here instead of calling shape().
  QlResult<BoundPredicate> bound(CompileContext& c, std::string_view where) {
    return bind_predicate(c, t_, testing::parsed_where(where));
  }
  // Returns a string on success and on failure alike, which lets one table hold accepted and
  // refused clauses. The debug text shows the range but not which index it runs on, so a wrong
  // choice between the indexes on `name` shows up only in the engine test.
  std::string shape(std::string_view where, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    auto predicate = bound(c, where);
    return predicate ? kernel::debug_string(*predicate) : predicate.error().display();
  }

  engine::CollectionId t_;
};

// A prefix becomes a half-open range from the prefix itself to its successor, made by raising the
// last byte: 'ab' gives "ab" up to but not including "ac". For 'é', bytes C3 A9, the successor is
// C3 AA, which is 'ê', so the upper bound is still text. The literal keeps its case even under
// lower(): 'Ab%' gives "Ab" to "Ac".
TEST_F(TextKeyRanges, EachFormIsOneAtomicOnItsIndex) {
  const std::pair<const char*, std::string> cases[] = {
      {"name LIKE 'ab%'", "Scalar(Range(Included(Text(\"ab\")), Excluded(Text(\"ac\"))))"},
      {"starts_with(name, 'ab')", "Scalar(Range(Included(Text(\"ab\")), Excluded(Text(\"ac\"))))"},
      {"name LIKE 'a%%'", "refused: `LIKE` is Tier 2 -- " + kLikeReason},
      {"lower(name) = 'ABC'", "Scalar(Eq(Text(\"ABC\")))"},
      {"lower(name) = 'abc'", "Scalar(Eq(Text(\"abc\")))"},
      {"lower(name) LIKE 'Ab%'", "Scalar(Range(Included(Text(\"Ab\")), Excluded(Text(\"Ac\"))))"},
      {"starts_with(lower(name), 'é')",
       "Scalar(Range(Included(Text(\"é\")), Excluded(Text(\"ê\"))))"},
      {"doc->>'m' = 'x'", "Scalar(Eq(Text(\"x\")))"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;
}

// '¿' is the bytes C2 BF; raising the last one gives C2 C0, which is not valid UTF-8, so the
// prefix is refused although 'é' is accepted. An empty prefix is worded differently in the two
// forms: LIKE '%' gets the general pattern refusal, while starts_with with '' is told that it
// would admit every row.
TEST_F(TextKeyRanges, RefusalsNameThePatternColumnOrIndex) {
  const std::pair<const char*, std::string> cases[] = {
      {"name LIKE '%'", "refused: `LIKE` is Tier 2 -- " + kLikeReason},
      {"name LIKE 'a_%'", "refused: `LIKE` is Tier 2 -- " + kLikeReason},
      {"name LIKE 'abc'", "refused: `LIKE` is Tier 2 -- " + kLikeReason},
      {"name LIKE '%abc%'", "refused: `LIKE` is Tier 2 -- " + kLikeReason},
      {"starts_with(name, '')",
       "unsupported: starts_with over name, prefix '': an empty prefix admits every row, which is "
       "a scan, and QL_CONTRACT §6 does not allow one to be taken silently"},
      {"starts_with(name, '¿')",
       "unsupported: starts_with over name, prefix '¿': this prefix's upper bound is a byte "
       "string that is not valid UTF-8 (incrementing the last byte of `¿` leaves one), and a "
       "text range bound is text. QL_CONTRACT §3: there is no byte-valued text bound in this "
       "slice, so the prefix is refused rather than answered from a wider range than the one "
       "asked for"},
      {"name->>'m' = 'x'",
       "unsupported: name->>'m' = 'x': `->>` extracts from a JSONB column, and `name` is not one"},
      {"n LIKE 'a%'",
       "unsupported: LIKE over n, prefix 'a%': `n` is not a TEXT column, and a text-key range is "
       "over text keys"},
      {"lower(doc) = 'a'",
       "unsupported: lower(doc) = 'a': `doc` is not a TEXT column, and a text-key range is over "
       "text keys"},
      {"lower(zz) = 'a'", "engine: no column `zz` in this collection"},
      {"plain LIKE 'a%'", "unsupported: a scalar index on `plain`" + kDoesNotExist},
      {"lower(plain) = 'a'",
       "unsupported: an expression index `CREATE INDEX ... ON t (lower(col))` on `plain`" +
           kDoesNotExist},
      {"doc->>'other' = 'a'",
       "unsupported: an expression index `CREATE INDEX ... ON t ((doc->>'other'))` on `doc`" +
           kDoesNotExist},
      {"lower(name) = 5", "expected text and the literal is 5 (SQLSTATE 42804)"},
  };
  for (const auto& [where, expected] : cases) EXPECT_EQ(shape(where), expected) << where;

  // A NUL has no successor in the key encoding; only a parameter can carry one.
  EXPECT_EQ(shape("starts_with(name, $1)", {text_param(std::string("a\0b", 3))}),
            "unsupported: starts_with over name, prefix $1: a NUL inside a prefix has no "
            "successor in the escaped text key encoding");
}

TEST_F(TextKeyRanges, NotesAndReasonsOfTheFoldedValue) {
  // Both parameters end up as plain values in the tree, while the notes keep the spelling `$1` and
  // `$2`. The literal 'q' between them is there to show that it leaves no rebind reason.
  CompileContext c = context({text_param("ab"), text_param("x")});
  auto predicate = bound(c, "starts_with(name, $1) AND lower(name) = 'q' AND doc->>'m' = $2");
  // Has to stop the test on failure, because the loop below dereferences the bound tree and its
  // And node.
  ASSERT_TRUE(predicate) << predicate.error().display();
  EXPECT_EQ(c.explain_notes,
            (std::vector<std::string>{
                "starts_with over name, prefix $1 -> text-key prefix range on `name` (index-side)",
                "lower(name) = 'q' -> scalar equality on `name` through the expression index over "
                "lower(col) (index-side)",
                "doc->>'m' = $2 -> scalar equality on the expression index over `doc->>'m'` "
                "(index-side)"}));
  EXPECT_EQ(c.rebind_reasons,
            (std::vector<std::string>{"$1 is folded at prepare by text read into the plan",
                                      "$2 is folded at prepare by text read into the plan"}));
  // Folding a parameter leaves this flag false. In the date/time tests, folding now() sets it.
  EXPECT_FALSE(c.bind.folded_at_prepare);
  // An empty slot list means the atom holds no place where a rebind could put a new parameter
  // value. That is why the rebind reasons above have to be recorded.
  for (const BoundPredicate& child : predicate->get_if<BoundPredicate::And>()->children)
    EXPECT_TRUE(child.get_if<BoundPredicate::Scalar>()->slots.empty());

  // The `->>` note is pushed before its value is bound and stays when binding fails; any other
  // atom notes only its success.
  CompileContext failing = context();
  EXPECT_FALSE(bound(failing, "doc->>'m' = 5"));
  EXPECT_EQ(failing.explain_notes.size(), 1u);
  EXPECT_FALSE(bound(failing, "lower(name) = 5"));
  EXPECT_FALSE(bound(failing, "name LIKE 'a_%'"));
  // The context is shared by all three failing clauses, so a count still at one proves that
  // neither the lower() atom nor the LIKE atom added a note.
  EXPECT_EQ(failing.explain_notes.size(), 1u);
}

// A pattern counts as a prefix only when it is literal text followed by one closing `%`. "a%b%"
// has a wildcard inside, "a\\%" is the three characters a, backslash and percent, and "%" leaves
// no text in front of the wildcard; each of these gives nullopt.
TEST(TextKeyPrefix, PatternsAndSuccessors) {
  const std::pair<std::string_view, std::optional<std::string_view>> patterns[] = {
      {"ab%", "ab"},         {"a%", "a"},
      {"%", std::nullopt},   {"", std::nullopt},
      {"ab", std::nullopt},  {"a%b%", std::nullopt},
      {"a_%", std::nullopt}, {"a\\%", std::nullopt},
      {"%%", std::nullopt},
  };
  for (const auto& [pattern, prefix] : patterns) EXPECT_EQ(like_prefix(pattern), prefix) << pattern;

  // Trailing FF bytes cannot be raised, so they are dropped and the byte before them is raised:
  // "a\xFF\xFF" becomes "a" and then "b". With nothing but FF bytes there is no successor. The
  // function works on bytes and does not check the text, so C2 BF gives C2 C0 here, while the
  // predicate built on that prefix is refused.
  const std::pair<std::string, std::optional<std::string>> successors[] = {
      {"ab", "ac"},
      {"a\xFF", "b"},
      {"a\xFF\xFF", "b"},
      {"\xFF\xFF", std::nullopt},
      {"\xC2\xBF", "\xC2\xC0"},
      {"az", "a{"},
  };
  for (const auto& [prefix, next] : successors) EXPECT_EQ(prefix_successor(prefix), next) << prefix;
}

// The engine's answers over rows of mixed case: a value is compared as written, against the
// index's lowercased keys.
TEST_F(TextKeyRanges, TheEngineAnswersWhatSqlMeans) {
  // Maps the sequence returned by put() to the row's key, since the engine answers with sequences.
  std::map<uint64_t, std::string> keys;
  // r4 has no doc, and r5 has a null name and a doc without the member m. They show that a missing
  // value stays out of the answers, under NOT as well: NOT starts_with(name, 'A') gives r2 and r4
  // but not r5.
  const std::pair<const char*, const char*> rows[] = {
      {"r1", R"({"name": "ABC", "doc": {"m": "x"}})"},
      {"r2", R"({"name": "abc", "doc": {"m": "y"}})"},
      {"r3", R"({"name": "Abd", "doc": {"m": "x"}})"},
      {"r4", R"({"name": "b"})"},
      {"r5", R"({"name": null, "doc": {"n": "x"}})"},
  };
  for (const auto& [key, doc] : rows) keys[put(t_, key, doc)] = key;

  const std::pair<const char*, std::set<std::string>> cases[] = {
      {"lower(name) = 'ABC'", {}},
      {"lower(name) = 'abc'", {"r1", "r2"}},
      {"lower(name) LIKE 'ab%'", {"r1", "r2", "r3"}},
      {"lower(name) LIKE 'AB%'", {}},
      {"name LIKE 'ab%'", {"r2"}},
      {"starts_with(name, 'A')", {"r1", "r3"}},
      {"NOT starts_with(name, 'A')", {"r2", "r4"}},
      {"doc->>'m' = 'x'", {"r1", "r3"}},
  };
  for (const auto& [where, expected] : cases) {
    CompileContext c = context();
    auto predicate = bound(c, where);
    ASSERT_TRUE(predicate) << where << ": " << predicate.error().display();
    std::set<std::string> found;
    // A sequence that put() never returned would make keys[] insert an empty string, so a stray
    // row shows up as an extra "" in `found` and fails the comparison.
    for (uint64_t sequence : testing::engine_rows(db(), t_, *predicate))
      found.insert(keys[sequence]);
    EXPECT_EQ(found, expected) << where;
  }
}

}  // namespace text_key_ranges_test
}  // namespace zorvial::lang
