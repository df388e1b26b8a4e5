// SELECT routing: an edge table first, a catalog relation second, then the aggregate compiler
// before the row compiler; GRAPH_TABLE through the GQL planner, whose error comes back unchanged
// and whose plan keeps a copy of the parameters.
#include "lang/src/statement/select_routing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "lang/src/gql/plan_gql_query.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang {
namespace select_routing_test {

using engine::Kind;
using engine::LayoutField;
using Tag = Statement::Tag;

// The base fixture supplies the database and a compile context; this one adds t with an INT column
// c and an index on it. compile() is the road the tests share, from SQL text through the parser to
// the dispatcher.
class SelectRouting : public testing::CompileFixture {
 protected:
  void SetUp() override {
    // The base has to be set up first, since table() and scalar_index() work on its database.
    CompileFixture::SetUp();
    t_ = table("t", {LayoutField{"c", Kind{Kind::Int}}});
    scalar_index(t_, "c", Kind{Kind::Int});
  }

  // `follows` (src, dst) over `people`, an edge table without declaration.
  engine::CollectionId edge_table() {
    const engine::CollectionId people = table("people", {LayoutField{"name", Kind{Kind::Text}}});
    const engine::CollectionId follows = table(
        "follows", {LayoutField{"src", Kind{Kind::Text}}, LayoutField{"dst", Kind{Kind::Text}}});
    // Both columns refer to people. The binding is written after the two tables exist, because it
    // names them by collection id, and no key is given.
    const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", people},
                                                                         {"dst", people}};
    auto made = engine::validate_edge_table_definition(db(), follows, references, {});
    EXPECT_TRUE(made) << made.error().display();
    commit();
    return follows;
  }

  QlResult<CompiledStatement> compile(const std::string& sql, CompileSeams seams = {},
                                      std::vector<ParamValue> params = {}) {
    // A text that does not parse fails the test and also comes back as the error, so a caller that
    // compares error texts shows the parser's words.
    auto statement = parse(sql);
    EXPECT_TRUE(statement) << sql << ": " << statement.error().display();
    if (!statement) return std::unexpected(statement.error());
    CompileContext c = context(std::move(params));
    // The seams have to be in the context before the dispatch, which asks the catalog view while
    // it routes.
    c.bind.seams = std::move(seams);
    return compile_dispatch(c, std::move(*statement));
  }

  // A successful compile gives its kind number as text, so one comparison serves a refusal and a
  // success alike, and an unexpected success names what was built.
  static std::string error_of(const QlResult<CompiledStatement>& compiled) {
    return compiled ? "compiled kind " + std::to_string(compiled->kind())
                    : compiled.error().display();
  }

  engine::CollectionId t_;
};

// A catalog view that knows one relation, and counts the names it is asked for.
CompileSeams catalog_of(std::vector<std::string>& asked, std::string known) {
  CompileSeams seams;
  // The view holds asked by reference, so that vector must outlive the compile, and known by copy.
  // It records a name before answering, so names it does not know are counted too.
  seams.catalog_view = [&asked, known](std::string_view name) -> std::optional<CatalogRelation> {
    asked.emplace_back(name);
    if (name != known) return std::nullopt;
    return CatalogRelation{"", known, {}};
  };
  return seams;
}

TEST_F(SelectRouting, FoldedSelectsBecomeAggregatePlans) {
  auto folded = compile("SELECT c, count(*) FROM t GROUP BY c");
  ASSERT_TRUE(folded) << folded.error().display();
  ASSERT_EQ(folded->kind(), 2u);
  EXPECT_EQ(std::get<CompiledStatement::Aggregate>(folded->value).plan.collection, t_);
  auto explained = compile("EXPLAIN SELECT count(*) FROM t");
  ASSERT_TRUE(explained) << explained.error().display();
  EXPECT_EQ(explained->kind(), 3u);
}

TEST_F(SelectRouting, SelectsThatDoNotFoldBecomeRowPlans) {
  // Kinds 0 and 1 are a row plan and its EXPLAIN, 2 and 3 an aggregate plan and its EXPLAIN.
  // DISTINCT has no aggregate function, yet it folds equal rows and so takes the aggregate road.
  const std::pair<const char*, size_t> cases[] = {
      {"SELECT c FROM t", 0},
      {"EXPLAIN SELECT c FROM t", 1},
      {"SELECT c FROM t WHERE 1 = 0", 0},
      {"SELECT c, count(*) FROM t GROUP BY c", 2},
      {"EXPLAIN SELECT DISTINCT c FROM t", 3},
  };
  for (const auto& [sql, kind] : cases) {
    auto compiled = compile(sql);
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    EXPECT_EQ(compiled->kind(), kind) << sql;
  }
  // WHERE FALSE answers no row in a row SELECT, whereas the aggregate refuses it (above).
  auto empty = compile("SELECT c FROM t WHERE 1 = 0 LIMIT 50");
  ASSERT_TRUE(empty) << empty.error().display();
  // The false predicate becomes a limit of 0, which replaces the LIMIT 50 of the text.
  EXPECT_EQ(std::get<CompiledStatement::Select>(empty->value).plan.limit,
            std::optional<uint64_t>(0));
}

// Routing tries the compilers in order, but an error from the one that takes the statement ends
// the compile; it is not a reason to try the next. A count over a missing table is therefore
// refused once, with the aggregate compiler's words.
TEST_F(SelectRouting, RefusalsOfTheFirstCompilerAreFinal) {
  const std::pair<const char*, const char*> cases[] = {
      // The aggregate compiler sees the missing table first.
      {"SELECT count(*) FROM nope", "engine: no collection named `nope`"},
      {"EXPLAIN SELECT count(*) FROM nope", "engine: no collection named `nope`"},
      {"SELECT count(*) FROM t WHERE 1 = 0",
       "unsupported: `false` as a whole predicate over a stored collection: a constant admits or "
       "rejects every row and there is no driver that answers that without walking the "
       "collection. The shape is accepted over the catalog views (`pg_catalog.*`, "
       "`information_schema.*`, `db_*`), whose rows are a bounded list built at prepare -- "
       "which is where a driver's `WHERE 1<>1` column probe is aimed"},
      {"SELECT count(*) FROM ALL",
       "unsupported: an aggregate over FROM ALL: the aggregate atomic folds the candidates of "
       "ONE collection's plan"},
      // The row compiler would answer `SELECT c FROM t`; HAVING makes the statement fold.
      {"SELECT c FROM t HAVING count(*) > 1",
       "unsupported: `c` is neither an aggregate nor a GROUP BY key: a statement that folds "
       "rows can only report what is the same for every row of a group"},
      {"SELECT c FROM nope", "engine: no collection named `nope`"},
      {"EXPLAIN SELECT c FROM nope", "engine: no collection named `nope`"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(error_of(compile(sql)), expected) << sql;
}

TEST_F(SelectRouting, EdgeTablesAreFoundBeforeAnythingElse) {
  const engine::CollectionId follows = edge_table();
  CompileContext c = context();
  // The answer has two layers: an error, or an optional that is empty when the name is no edge
  // table. A missing collection is the empty case here, so the later routes get to report it.
  auto target = edge_table_target(c, testing::parsed_select("SELECT count(*) FROM follows"));
  ASSERT_TRUE(target) << target.error().display();
  ASSERT_TRUE(target->has_value());
  EXPECT_EQ((*target)->name, "follows");
  EXPECT_EQ((*target)->collection, follows);
  EXPECT_EQ((*target)->descriptor.references.size(), 2u);
  // A row table, a missing name and FROM ALL are no edge table.
  for (const char* sql :
       {"SELECT c FROM t", "SELECT c FROM nope", "SELECT c FROM ALL", "SELECT c FROM s.follows"}) {
    // s.follows is not the follows made above, because the schema is part of the name.
    auto none = edge_table_target(c, testing::parsed_select(sql));
    ASSERT_TRUE(none) << sql << ": " << none.error().display();
    EXPECT_FALSE(none->has_value()) << sql;
  }
  // Even a folded SELECT over an edge table is an edge-table read, which refuses it.
  EXPECT_EQ(error_of(compile("SELECT count(*) FROM follows")),
            "unsupported: the select list of edge table `follows` is `*` or its columns; "
            "Aggregate { function: Count, argument: Star } is neither");
  // An edge-table read has its own kinds, 9 for the SELECT and 6 for its EXPLAIN.
  EXPECT_EQ(error_of(compile("SELECT src FROM follows WHERE src = 'a'")), "compiled kind 9");
  EXPECT_EQ(error_of(compile("EXPLAIN SELECT src FROM follows")), "compiled kind 6");
}

TEST_F(SelectRouting, CatalogRelationsComeBeforeCollections) {
  // `t` is a user table and, here, a catalog relation too: the catalog relation wins.
  std::vector<std::string> asked;
  EXPECT_EQ(error_of(compile("SELECT count(*) FROM t", catalog_of(asked, "t"))),
            "unsupported: an aggregate over `t`: the catalog views are a bounded in-memory row "
            "list with no aggregate driver. Read the rows and fold them in the caller");
  // A relation written with its schema is looked up as schema.relation.
  asked.clear();
  EXPECT_EQ(error_of(compile("SELECT relname FROM pg_catalog.pg_class",
                             catalog_of(asked, "pg_catalog.pg_class"))),
            "unsupported: catalog_view_rows is not built yet");
  // Only the first name asked is checked, so the view may be asked again later in the compile.
  EXPECT_EQ(asked.front(), "pg_catalog.pg_class");
  asked.clear();
  // The view knows x and not sales.orders, so the statement goes on to the collections, which
  // report the missing name.
  auto aggregate = compile("SELECT count(*) FROM sales.orders", catalog_of(asked, "x"));
  EXPECT_EQ(error_of(aggregate), "engine: no collection named `sales.orders`");
  EXPECT_EQ(asked.front(), "sales.orders");
  // FROM ALL asks nothing.
  asked.clear();
  // The first 37 characters end at the A of ALL, enough to tell this refusal from the others.
  EXPECT_EQ(error_of(compile("SELECT count(*) FROM ALL", catalog_of(asked, "x"))).substr(0, 37),
            "unsupported: an aggregate over FROM A");
  EXPECT_TRUE(asked.empty());
}

// The GRAPH_TABLE query of a parsed GraphSelect or ExplainGraphSelect.
const GraphTableSelect& graph_query(const Statement& statement) {
  // The variant lists its alternatives in tag order, so the tag's number is the index for
  // std::get. A statement of any other kind makes the last line throw.
  if (statement.tag() == Tag::GraphSelect)
    return *std::get<static_cast<size_t>(Tag::GraphSelect)>(statement.value);
  return *std::get<static_cast<size_t>(Tag::ExplainGraphSelect)>(statement.value);
}

TEST_F(SelectRouting, GraphTableReachesThePlannerWhoseErrorComesBackUnchanged) {
  for (const std::string sql :
       {"SELECT * FROM GRAPH_TABLE (base MATCH (n:missing) RETURN n._key AS k)",
        "EXPLAIN SELECT * FROM GRAPH_TABLE (base MATCH (n:missing) RETURN n._key AS k)"}) {
    SCOPED_TRACE(sql);
    auto statement = parse(sql);
    ASSERT_TRUE(statement) << statement.error().display();
    std::vector<std::string> planned_notices;
    // Planned directly first, because compile_dispatch takes the statement by move. Both roads get
    // the same parsed query, so their errors and notices can be compared whole.
    auto planned = plan_gql_query(db(), graph_query(*statement), planned_notices, std::nullopt);
    ASSERT_FALSE(planned);
    CompileContext c = context();
    auto compiled = compile_dispatch(c, std::move(*statement));
    ASSERT_FALSE(compiled);
    EXPECT_EQ(compiled.error(), planned.error());
    EXPECT_EQ(c.notices, planned_notices);
  }
}

TEST_F(SelectRouting, GraphTablePlansKeepACopyOfTheParameters) {
  const std::string query =
      "SELECT * FROM GRAPH_TABLE (base MATCH (n:t WHERE n.c = 1) RETURN "
      "n._key AS k)";
  // Seven values of different kinds, none of them used by the query, whose filter compares with
  // the literal 1. Equality after the compile therefore shows that the whole list was copied, not
  // just values the query reads.
  const std::vector<ParamValue> params = {
      ParamValue{ParamValue::Json{engine::testing::json(R"({"a":[1,2]})")}},
      ParamValue{ParamValue::Null{}},
      ParamValue{ParamValue::Bool{true}},
      ParamValue{ParamValue::Int{-9}},
      ParamValue{ParamValue::Float{2.5}},
      ParamValue{ParamValue::Text{"k"}},
      ParamValue{ParamValue::Vector{{1.0f, 2.0f}}},
  };
  auto statement = parse(query);
  ASSERT_TRUE(statement) << statement.error().display();
  CompileContext c = context(params);
  c.ef_search = 40;
  auto compiled = compile_dispatch(c, std::move(*statement));
  ASSERT_TRUE(compiled) << compiled.error().display();
  // Kind 7 is a graph plan and 8 its EXPLAIN.
  ASSERT_EQ(compiled->kind(), 7u);
  EXPECT_EQ(std::get<CompiledStatement::Gql>(compiled->value).params, params);
  EXPECT_NE(std::get<CompiledStatement::Gql>(compiled->value).plan.plan, nullptr);

  auto explain = parse("EXPLAIN " + query);
  ASSERT_TRUE(explain) << explain.error().display();
  CompileContext none = context();
  auto explained = compile_dispatch(none, std::move(*explain));
  ASSERT_TRUE(explained) << explained.error().display();
  ASSERT_EQ(explained->kind(), 8u);
  EXPECT_TRUE(std::get<CompiledStatement::ExplainGql>(explained->value).params.empty());
}

}  // namespace select_routing_test
}  // namespace zorvial::lang
