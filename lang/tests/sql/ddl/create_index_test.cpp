// CREATE INDEX and ALTER TABLE ... ADD UNIQUE over tables made through the engine: the target
// each family takes and its refusals, the generated names and their notices, and the notice
// that answers an index equivalent to a registered one, and the resumption of one whose build
// stopped.
#include "lang/src/sql/ddl/create_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_drop.h"
#include "core/engine/src/index/graph/schemas.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/tests/support/index_fixture.h"
#include "lang/tests/sql/ddl/ddl_fixture.h"

namespace zorvial::lang {
namespace create_index_test {

using engine::Kind;
using engine::LayoutField;

// Indexed by the position of the alternative held in IndexTarget::value, so the order here has to
// match the variant's: Scalar is 0 and Vamana is 8. The array takes its size from the list and
// nothing compares it with the variant, so a new alternative needs its name added at the same
// position.
constexpr const char* kTargetNames[] = {"Scalar",      "Lower",           "JsonMember",
                                        "Text",        "Point",           "Geometry",
                                        "ExactVector", "QuantizedVector", "Vamana"};

// A target as one word: Text(body), JsonMember(meta, tier), Scalar(n, unique).
std::string target_text(const IndexTarget& target) {
  std::string text = std::string(kTargetNames[target.value.index()]) + "(" + target.column();
  if (const auto* member = std::get_if<IndexTarget::JsonMember>(&target.value))
    text += ", " + member->member;
  if (target.unique()) text += ", unique";
  return text + ")";
}

// Compiles index statements and turns each result into one short line, with the notices kept
// separately. Tests that need an existing index pass a plan to apply(), which registers it and,
// unless told otherwise, builds it; compiling again then shows how the statement answers to what
// is already there. The three states that matter are an index that is ready, one whose build
// stopped, and one being dropped.
class CreateIndex : public testing::DdlFixture {
 protected:
  void SetUp() override {
    DdlFixture::SetUp();
    // One column for each kind the cases need, so that each family can be given a column it takes
    // and one it refuses. No index is registered along with the table, which is why CREATE INDEX
    // ON docs (n) gives a plan and not the notice about an equivalent index.
    docs_ =
        table("docs", {LayoutField{"title", Kind{Kind::Text}},
                       LayoutField{"body", Kind{Kind::Text}}, LayoutField{"meta", Kind{Kind::Json}},
                       LayoutField{"v", Kind::vector(3)}, LayoutField{"p", Kind{Kind::Point}},
                       LayoutField{"g", Kind{Kind::Geo}}, LayoutField{"n", Kind{Kind::Int}},
                       LayoutField{"r", Kind{Kind::Real}}, LayoutField{"flag", Kind{Kind::Bool}}});
    auto schema = engine::create_schema(db(), "app");
    ASSERT_TRUE(schema) << schema.error().display();
    // A second `docs` in another schema shows that the schema enters the generated name:
    // app_docs_lower_title_btree against docs_lower_title_btree. value() throws if the creation
    // failed, so app_docs_ is never left unset without notice.
    app_docs_ =
        db().create_collection("app", "docs", {LayoutField{"title", Kind{Kind::Text}}}, {}, {})
            .value();
    const engine::CollectionId person = table("person", {LayoutField{"name", Kind{Kind::Text}}});
    // Needed only for the refusals: neither CREATE INDEX nor ADD UNIQUE accepts an edge table.
    edge_table("follows", {{"src", person}, {"dst", person}});
  }

  // The plan or error `sql` compiles to, as one line, and its notices.
  std::string answer_of(const std::string& sql, std::vector<std::string>* notices = nullptr) {
    Compiled compiled = compile(sql);
    // Copied before the error is looked at, so a refused statement reports its notices too. The
    // assignment replaces what the caller's vector held.
    if (notices != nullptr) *notices = compiled.notices;
    if (!compiled.statement) return compiled.statement.error().display();
    // A reference into `compiled`, which therefore has to outlive it. std::get throws if the
    // statement is not a write, and again below if the plan is neither a Notice nor a CreateIndex.
    // The line returned says nothing about resuming, so the test of stopped builds reads the plan
    // itself.
    const auto& plan = std::get<CompiledStatement::Write>(compiled.statement->value).plan.value;
    if (const auto* notice = std::get_if<WritePlan::Notice>(&plan))
      return "notice: " + notice->text;
    const auto& create = std::get<WritePlan::CreateIndex>(plan);
    return create.name + " " + target_text(create.target) + " on " + table_name(create.collection);
  }

  // Tables made inside a single test have no name here and appear as `#` and their id, which is
  // why those tests build their expected text from the collection's value.
  std::string table_name(engine::CollectionId collection) {
    if (collection == docs_) return "docs";
    if (collection == app_docs_) return "app.docs";
    return "#" + std::to_string(collection.value);
  }

  // Registers the index a CreateIndex plan describes and, as execution would, builds it
  // (unless `build` is false: a build a crash stopped); answers its id.
  engine::IndexId apply(const WritePlan::CreateIndex& plan, bool build = true) {
    // Starts out as an error only so that either branch can assign the real result; neither leaves
    // it as it is.
    engine::Result<engine::IndexId> id = std::unexpected(engine::Error::failed());
    // A target over an expression, such as lower(title), is registered through its own call. The
    // other targets go through an IndexRequest.
    if (auto expression = plan.target.expression()) {
      id = engine::create_expression_index(db(), plan.collection, plan.name, plan.target.column(),
                                           *expression);
    } else {
      engine::IndexRequest request =
          engine::testing::family_request(plan.collection, plan.name, plan.target.family());
      request.field = plan.target.column();
      request.unique = plan.target.unique();
      // The kind is fixed to Text, so a scalar target passed to apply() must be over a TEXT
      // column. That holds for the callers here, and it is why `n` is Text in table `e` although
      // it is Int in `docs`.
      if (plan.target.family() == engine::IndexFamily::Scalar) request.kind = Kind{Kind::Text};
      id = engine::create_index(db(), request);
    }
    EXPECT_TRUE(id) << id.error().display();
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded by
    // EXPECT and the function leaves here, before `*id` would read a result that is not there.
    if (!id) return engine::IndexId{};
    // A text index also gets an empty corpus, written before the commit so that it is stored
    // together with the registration and is present when the build step runs.
    if (plan.target.family() == engine::IndexFamily::Text) {
      auto corpus = engine::write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    // The registration is committed apart from the build. With `build` false the function ends
    // after this commit, leaving an index that is registered but still building.
    commit();
    if (build) {
      // One step is enough because the tables in these tests hold no rows; the last test relies on
      // it when it treats the index as ready after a single call.
      auto built = engine::build_index_step(db(), *id, 256);
      EXPECT_TRUE(built) << built.error().display();
      commit();
    }
    return *id;
  }

  engine::CollectionId docs_, app_docs_;
};

struct Case {
  std::string sql;
  std::string expected;
  std::vector<std::string> notices;
};

// Table and index name are passed separately because they are spelled differently outside the
// default schema: the notice says `app.docs`, while the index is named app_docs_lower_title_btree.
std::string named(const std::string& table, const std::string& name) {
  return "CREATE INDEX ON " + table + ": no name was given, so the index is named `" + name +
         "` (<table>_<column>_<family>, the rule the automatic indexes follow)";
}

// Expected whether the family is written `vamana` or `diskann`; the second spelling adds a notice
// of its own before this one.
const std::string kNotReady =
    "a vamana index is maintained live on every write and is NOT READY until its build finishes; "
    "while it is building a vector order over this column is refused rather than answered from a "
    "partial graph (INDEX_CONTRACT)";

TEST_F(CreateIndex, TargetsNamesAndNoticesOfEachFamily) {
  const std::string lower_title =
      "an expression index over lower(title) stores the FOLDED value: `title = 'X'` still needs "
      "the plain index over `title`, and `lower(title) = 'x'` needs this one";
  // Nothing is applied between the cases, so names such as `q` and `i` can be used again. Notices
  // about the family or the expression come before the one about a generated name, and giving a
  // name removes the latter. Aliases are resolved before the column is checked: `USING hnsw
  // (flag)` is refused as `quantized(flag)`. For the spatial methods the column decides the
  // target, Point for `p` and Geometry for `g`.
  const Case cases[] = {
      {"CREATE INDEX ON docs USING gin (to_tsvector('simple', body))",
       "docs_body_gin Text(body) on docs",
       {named("docs", "docs_body_gin")}},
      {"CREATE INDEX ON docs USING HNSW (v)",
       "docs_v_quantized QuantizedVector(v) on docs",
       {"USING hnsw is an alias of `quantized` and builds no new family (QL_CONTRACT §5 deviation "
        "6): a symmetric int8 companion index with an f32 rerank, not a graph",
        named("docs", "docs_v_quantized")}},
      {"CREATE INDEX q ON docs USING ivfflat (v vector_cosine_ops)",
       "q QuantizedVector(v) on docs",
       {"USING ivfflat is an alias of `quantized` and builds no new family (QL_CONTRACT §5 "
        "deviation 6): a symmetric int8 companion index with an f32 rerank, not a graph"}},
      {"CREATE INDEX q ON docs USING quantized (v)", "q QuantizedVector(v) on docs", {}},
      {"CREATE INDEX vi ON docs USING diskann (v)",
       "vi Vamana(v) on docs",
       {"USING diskann builds the `vamana` family: the Vamana/DiskANN graph over quantized codes, "
        "with an f32 rerank",
        kNotReady}},
      {"CREATE INDEX ON docs USING vamana (v)",
       "docs_v_vamana Vamana(v) on docs",
       {kNotReady, named("docs", "docs_v_vamana")}},
      {"CREATE INDEX ON docs USING exact (v)",
       "docs_v_exact ExactVector(v) on docs",
       {named("docs", "docs_v_exact")}},
      {"CREATE INDEX ON docs (lower(title))",
       "docs_lower_title_btree Lower(title) on docs",
       {lower_title, named("docs", "docs_lower_title_btree")}},
      {"CREATE INDEX ON app.docs (lower(title))",
       "app_docs_lower_title_btree Lower(title) on app.docs",
       {lower_title, named("app.docs", "app_docs_lower_title_btree")}},
      {"CREATE INDEX ON docs ((meta->>'tier'))",
       "docs_meta_tier_btree JsonMember(meta, tier) on docs",
       {"an expression index over meta->>'tier' stores the TEXT at that member: a member that is "
        "absent, JSON null, an object or an array stores the NULL key and no equality can name it "
        "(docs/lang/INDEX_CONTRACT.md)",
        named("docs", "docs_meta_tier_btree")}},
      {"CREATE INDEX pi ON docs USING gist (p)", "pi Point(p) on docs", {}},
      {"CREATE INDEX gi ON docs USING spgist (g)", "gi Geometry(g) on docs", {}},
      {"CREATE UNIQUE INDEX u ON docs (n)", "u Scalar(n, unique) on docs", {}},
      {"CREATE INDEX ON docs (n)",
       "docs_n_btree Scalar(n) on docs",
       {named("docs", "docs_n_btree")}},
      // A plain btree makes no kind check: the build decides.
      {"CREATE INDEX j ON docs USING btree (meta)", "j Scalar(meta) on docs", {}},
      // Refusals.
      {"CREATE INDEX i ON docs USING gist (v)",
       "unsupported: gist(v): `v` is Vector(3); the spatial families index a Point or a Geo column",
       {}},
      {"CREATE INDEX i ON docs USING gist (r)",
       "unsupported: gist(r): `r` is Real; the spatial families index a Point or a Geo column",
       {}},
      {"CREATE INDEX i ON docs (lower(n))",
       "unsupported: lower(n): the expression QL_CONTRACT §4.1 names folds a TEXT column",
       {}},
      {"CREATE INDEX i ON docs ((title->>'a'))",
       "unsupported: (title->>'a'): `->>` extracts from a JSONB column, and `title` is not one",
       {}},
      {"CREATE INDEX i ON docs USING gin (to_tsvector('simple', meta))",
       "unsupported: gin(to_tsvector('simple', meta)): a text index spans one declared TEXT field "
       "(QL_CONTRACT §5 deviation 1)",
       {}},
      {"CREATE INDEX i ON docs USING exact (title)",
       "unsupported: exact(title): the exact family indexes a VECTOR column",
       {}},
      {"CREATE INDEX i ON docs USING hnsw (flag)",
       "unsupported: quantized(flag): the quantized family indexes a VECTOR column",
       {}},
      {"CREATE INDEX i ON docs USING diskann (p)",
       "unsupported: vamana(p): the vamana family indexes a VECTOR column",
       {}},
      {"CREATE INDEX ON nosuch (a)", "engine: no collection named `nosuch`", {}},
      {"CREATE INDEX ON app.nosuch (a)", "engine: no collection named `app.nosuch`", {}},
      {"CREATE INDEX ON docs (nosuch)", "engine: no column `nosuch` in this collection", {}},
      {"CREATE INDEX ON follows (src)",
       "unsupported: CREATE INDEX on `follows`: `follows` is an edge table, and there is no index "
       "over edge properties yet; its edges are read from an end (docs/core/EDGE_TABLES.md §5.1)",
       {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notices;
    EXPECT_EQ(answer_of(c.sql, &notices), c.expected) << c.sql;
    // The full list is compared, so an extra notice fails the case as well as a missing one.
    EXPECT_EQ(notices, c.notices) << c.sql;
  }
}

TEST_F(CreateIndex, CompiledAgainAfterTheIndexExistsItIsANotice) {
  const std::string sql = "CREATE INDEX ON docs USING gin (to_tsvector('simple', body))";
  Compiled first = compile(sql);
  ASSERT_TRUE(first.statement) << first.statement.error().display();
  // Applies the plan the compiler produced, not one written by hand, so the second compile meets
  // the very index this statement describes.
  apply(std::get<WritePlan::CreateIndex>(
      std::get<CompiledStatement::Write>(first.statement->value).plan.value));

  std::vector<std::string> notices;
  EXPECT_EQ(answer_of(sql, &notices),
            "notice: CREATE INDEX docs_body_gin ON docs: `docs_body_gin` already indexes `body` in "
            "the same family, so nothing was created and `docs_body_gin` is not a name this "
            "database holds. Every eligible column is indexed when the table is created "
            "(docs/lang/INDEX_CONTRACT.md); `SHOW INDEXES ON docs` says what is there");
  // The notice about the generated name is still given although nothing is created, because the
  // statement named no index this time either.
  EXPECT_EQ(notices, std::vector<std::string>{named("docs", "docs_body_gin")});
}

// Equivalence: the family and the column; the expression of the btree forms; the uniqueness of
// a plain btree; never the name; never an index being dropped.
TEST_F(CreateIndex, AnEquivalentRegisteredIndexMakesTheStatementANotice) {
  // Here `title` and `n` are both Text, so the plain and the unique btree can be compared on
  // columns that differ in nothing else.
  const engine::CollectionId e =
      table("e", {LayoutField{"title", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Text}},
                  LayoutField{"meta", Kind{Kind::Json}}, LayoutField{"v", Kind::vector(3)},
                  LayoutField{"body", Kind{Kind::Text}}});
  // Registers a target directly, without SQL, so the indexes the cases meet do not depend on the
  // compiler under test.
  const auto index = [&](const std::string& name, IndexTarget target) {
    apply(WritePlan::CreateIndex{name, std::move(target), e});
  };
  index("e_title", IndexTarget{IndexTarget::Scalar{"title", false}});
  index("e_n", IndexTarget{IndexTarget::Scalar{"n", true}});
  index("e_lower", IndexTarget{IndexTarget::Lower{"title"}});
  index("e_meta_a", IndexTarget{IndexTarget::JsonMember{"meta", "a"}});
  index("e_v_q", IndexTarget{IndexTarget::QuantizedVector{"v"}});
  index("e_body", IndexTarget{IndexTarget::Text{"body"}});
  // Registered last on purpose: registered.back() below picks this index to be dropped. If another
  // is added after it, the drop hits the wrong index and the `USING exact (v)` case changes.
  index("e_v_exact", IndexTarget{IndexTarget::ExactVector{"v"}});
  const std::vector<engine::IndexDescriptor> registered =
      engine::list_collection_indexes(db(), e).value();
  // The drop is begun but not completed. The case for `USING exact (v)` must then give a plan,
  // since an index on its way out cannot serve the new statement.
  auto dropping = engine::begin_drop_index(db(), registered.back().id);
  ASSERT_TRUE(dropping) << dropping.error().display();
  commit();

  const auto notice = [](const std::string& existing, const std::string& field) {
    return "notice: CREATE INDEX x ON e: `" + existing + "` already indexes `" + field +
           "` in the same family, so nothing was created and `x` is not a name this database "
           "holds. Every eligible column is indexed when the table is created "
           "(docs/lang/INDEX_CONTRACT.md); `SHOW INDEXES ON e` says what is there";
  };
  const std::string id = " on #" + std::to_string(e.value);
  // Uniqueness is tested both ways: a plain index on `title` does not satisfy CREATE UNIQUE INDEX,
  // and the unique one on `n` does not satisfy a plain CREATE INDEX. Likewise `meta->>'a'` does
  // not cover member `b`, and the text index on `body` does not stand in for a btree on it.
  const std::pair<std::string, std::string> cases[] = {
      {"CREATE INDEX x ON e (title)", notice("e_title", "title")},
      {"CREATE UNIQUE INDEX x ON e (title)", "x Scalar(title, unique)" + id},
      {"CREATE INDEX x ON e (n)", "x Scalar(n)" + id},
      {"CREATE UNIQUE INDEX x ON e (n)", notice("e_n", "n")},
      {"CREATE INDEX x ON e (lower(title))", notice("e_lower", "title")},
      {"CREATE INDEX x ON e (lower(n))", "x Lower(n)" + id},
      {"CREATE INDEX x ON e ((meta->>'a'))", notice("e_meta_a", "meta")},
      {"CREATE INDEX x ON e ((meta->>'b'))", "x JsonMember(meta, b)" + id},
      {"CREATE INDEX x ON e USING hnsw (v)", notice("e_v_q", "v")},
      {"CREATE INDEX x ON e USING vamana (v)", "x Vamana(v)" + id},
      {"CREATE INDEX x ON e USING exact (v)", "x ExactVector(v)" + id},
      {"CREATE INDEX x ON e USING gin (to_tsvector('simple', body))", notice("e_body", "body")},
      {"CREATE INDEX x ON e (body)", "x Scalar(body)" + id},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(answer_of(sql), expected) << sql;
}

TEST_F(CreateIndex, AddUniqueCoversOneScalarColumn) {
  const engine::CollectionId t =
      table("t", {LayoutField{"a", Kind{Kind::Text}}, LayoutField{"b", Kind{Kind::Int}},
                  LayoutField{"email", Kind{Kind::Text}}, LayoutField{"j", Kind{Kind::Json}},
                  LayoutField{"v", Kind::vector(3)}, LayoutField{"r", Kind{Kind::Real}},
                  LayoutField{"flag", Kind{Kind::Bool}}});
  const std::string id = " on #" + std::to_string(t.value);
  // Without a constraint name the index is called <table>_<column>_key, so `email` on `t` gives
  // t_email_key, and a schema is put in front as in app_docs_title_key. Text, Int, Real and Bool
  // columns are accepted; Json and vector columns are not.
  const std::pair<std::string, std::string> cases[] = {
      {"ALTER TABLE t ADD UNIQUE (a, b)",
       "unsupported: UNIQUE (a, b): a unique constraint here covers one column, the column a "
       "unique index is over"},
      {"ALTER TABLE t ADD UNIQUE (email)", "t_email_key Scalar(email, unique)" + id},
      {"ALTER TABLE t ADD CONSTRAINT one_mail UNIQUE (email)",
       "one_mail Scalar(email, unique)" + id},
      {"ALTER TABLE t ADD UNIQUE (b)", "t_b_key Scalar(b, unique)" + id},
      {"ALTER TABLE t ADD UNIQUE (r)", "t_r_key Scalar(r, unique)" + id},
      {"ALTER TABLE t ADD UNIQUE (flag)", "t_flag_key Scalar(flag, unique)" + id},
      {"ALTER TABLE app.docs ADD UNIQUE (title)",
       "app_docs_title_key Scalar(title, unique) on "
       "app.docs"},
      {"ALTER TABLE t ADD UNIQUE (j)",
       "unsupported: UNIQUE on `j`: a unique index is a scalar btree, and `j` is Json"},
      {"ALTER TABLE t ADD UNIQUE (v)",
       "unsupported: UNIQUE on `v`: a unique index is a scalar btree, and `v` is Vector(3)"},
      {"ALTER TABLE t ADD UNIQUE (nosuch)", "engine: no column `nosuch` in this collection"},
      {"ALTER TABLE nosuch ADD UNIQUE (a)", "engine: no collection named `nosuch`"},
      {"ALTER TABLE follows ADD UNIQUE (src)",
       "unsupported: UNIQUE on edge table `follows`: an edge table's uniqueness is its PRIMARY KEY "
       "(docs/core/EDGE_TABLES.md §3)"},
  };
  for (const auto& [sql, expected] : cases) {
    std::vector<std::string> notices;
    EXPECT_EQ(answer_of(sql, &notices), expected) << sql;
    // Unlike CREATE INDEX, this form does not report a generated name, so no case may produce a
    // notice.
    EXPECT_TRUE(notices.empty()) << sql;
  }
}

// An index whose build stopped (registered, still Building): the same definition resumes it,
// under its name or another (then with the resumed notice); another definition under its name
// is refused, naming the unfinished build and the statement that finishes it.
TEST_F(CreateIndex, AStoppedBuildIsResumedByTheSameDefinition) {
  const engine::CollectionId s =
      table("s", {LayoutField{"title", Kind{Kind::Text}}, LayoutField{"v", Kind::vector(3)}});
  // The final `false` skips the build, which leaves the index in the state of an interrupted one.
  // The id is kept because a resuming plan has to point at this same index.
  const engine::IndexId title =
      apply(WritePlan::CreateIndex{"s_title", IndexTarget{IndexTarget::Scalar{"title", false}}, s,
                                   std::nullopt, std::nullopt},
            false);
  const engine::IndexId v =
      apply(WritePlan::CreateIndex{"s_v_exact", IndexTarget{IndexTarget::ExactVector{"v"}}, s,
                                   std::nullopt, std::nullopt},
            false);
  // Gives nullopt for an error and also for a Notice, so each ASSERT_TRUE below proves that the
  // statement compiled to real work. The plan is returned by value because `compiled` ends with
  // the call.
  const auto resumed = [&](const std::string& sql) -> std::optional<WritePlan::CreateIndex> {
    Compiled compiled = compile(sql);
    if (!compiled.statement) return std::nullopt;
    const auto& plan = std::get<CompiledStatement::Write>(compiled.statement->value).plan.value;
    if (!std::holds_alternative<WritePlan::CreateIndex>(plan)) return std::nullopt;
    return std::get<WritePlan::CreateIndex>(plan);
  };
  // Same name and same definition: the plan carries the id to resume and no notice. Had the build
  // finished, an equivalent statement would have been answered with a Notice instead.
  std::optional<WritePlan::CreateIndex> same = resumed("CREATE INDEX s_title ON s (title)");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->name, "s_title");
  EXPECT_EQ(same->resume, title);
  EXPECT_EQ(same->resumed_notice, std::nullopt);
  // No name is given, but the generated one, s_v_exact, is the name already registered, so this
  // too resumes without being told of another name.
  same = resumed("CREATE INDEX ON s USING exact (v)");
  ASSERT_TRUE(same);
  EXPECT_EQ(same->name, "s_v_exact");
  EXPECT_EQ(same->resume, v);
  // The requested name `x` is given up: the plan takes the registered name s_title, and the notice
  // tells the user that `x` was not created.
  std::optional<WritePlan::CreateIndex> other = resumed("CREATE INDEX x ON s (title)");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->name, "s_title");
  EXPECT_EQ(other->resume, title);
  EXPECT_EQ(other->resumed_notice,
            "CREATE INDEX x ON s: `s_title` already indexes `title` in the same family and its "
            "build had stopped before it finished, so this statement finished that build; nothing "
            "else was created and `x` is not a name this database holds");
  // Only uniqueness differs, and that already makes it another definition. The error quotes the
  // statement that would finish the build, written from the registered index and not from the one
  // just typed.
  EXPECT_EQ(answer_of("CREATE UNIQUE INDEX s_title ON s (title)"),
            "engine: CREATE INDEX s_title ON s: the index `s_title` is still building (after 0), a "
            "build that stopped before it finished, and its definition is another: `CREATE INDEX "
            "s_title ON s USING btree (title)`. Run that statement to finish its build, or DROP "
            "INDEX s_title first");
  EXPECT_EQ(answer_of("CREATE INDEX s_v_exact ON s USING quantized (v)"),
            "engine: CREATE INDEX s_v_exact ON s: the index `s_v_exact` is still building (after "
            "0), a build that stopped before it finished, and its definition is another: `CREATE "
            "INDEX s_v_exact ON s USING exact (v)`. Run that statement to finish its build, or "
            "DROP INDEX s_v_exact first");
  // A ready index of another definition under the name is left to the registration's refusal.
  auto built = engine::build_index_step(db(), title, 256);
  ASSERT_TRUE(built) << built.error().display();
  commit();
  // The same statement as the one refused above. With the build finished there is nothing to
  // resume, so it compiles to an ordinary plan even though the name is taken.
  std::optional<WritePlan::CreateIndex> fresh = resumed("CREATE UNIQUE INDEX s_title ON s (title)");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->resume, std::nullopt);
}

}  // namespace create_index_test
}  // namespace zorvial::lang
