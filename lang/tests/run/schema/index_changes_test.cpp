// CREATE INDEX of the nine definitions and DROP INDEX executed: the families registered and
// built, the refusals that register nothing, the refused UNIQUE build that leaves no index, and
// the resumption of a build a crash stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/tests/support/index_fixture.h"
#include "lang/tests/run/schema/schema_exec_fixture.h"

namespace zorvial::lang {
namespace index_changes_test {

using engine::IndexFamily;
using engine::Kind;
using engine::LayoutField;
using Strings = std::vector<std::string>;

// Every test works on one table, docs, whose fields cover the kinds the index families need.
// Statements or hand-built plans are executed, then the registered indexes are read back with
// their states, often after a reopen.
class IndexChanges : public testing::SchemaExecFixture {
 protected:
  void SetUp() override {
    SchemaExecFixture::SetUp();
    docs_ =
        table("docs", {LayoutField{"title", Kind{Kind::Text}}, LayoutField{"n", Kind{Kind::Int}},
                       LayoutField{"meta", Kind{Kind::Json}}, LayoutField{"p", Kind{Kind::Point}},
                       LayoutField{"g", Kind{Kind::Geo}}, LayoutField{"v", Kind::vector(3)}});
    // The rows leave p, g and v unset, so the spatial and vector indexes are built over rows that
    // have no value for them.
    put(docs_, "d1", R"({"title":"Alpha","n":1,"meta":{"tier":"gold"}})");
    put(docs_, "d2", R"({"title":"Beta","n":2,"meta":{"tier":"iron"}})");
  }

  // The plan names docs by its id and leaves the last two members of CreateIndex, the index to
  // resume and the notice, at their defaults. It therefore asks for a new index.
  WritePlan create(std::string name, IndexTarget::Variant target) {
    return WritePlan{
        WritePlan::CreateIndex{std::move(name), IndexTarget{std::move(target)}, docs_}};
  }

  engine::CollectionId docs_;
};

TEST_F(IndexChanges, EachDefinitionRegistersItsFamilyAndIsBuilt) {
  struct Case {
    const char* name;
    IndexTarget::Variant target;
    IndexFamily family;
    // True for lower(col) and the JSON member: both are registered in the Scalar family but index
    // a computed value, so the family alone cannot tell them from a plain column index.
    bool expression;
  };
  const Case cases[] = {
      {"i_scalar", IndexTarget::Scalar{"n", true}, IndexFamily::Scalar, false},
      {"i_lower", IndexTarget::Lower{"title"}, IndexFamily::Scalar, true},
      {"i_member", IndexTarget::JsonMember{"meta", "tier"}, IndexFamily::Scalar, true},
      {"i_text", IndexTarget::Text{"title"}, IndexFamily::Text, false},
      {"i_point", IndexTarget::Point{"p"}, IndexFamily::SpatialPoint, false},
      {"i_geometry", IndexTarget::Geometry{"g"}, IndexFamily::SpatialGeometry, false},
      {"i_exact", IndexTarget::ExactVector{"v"}, IndexFamily::ExactVector, false},
      {"i_quantized", IndexTarget::QuantizedVector{"v"}, IndexFamily::QuantizedVector, false},
      {"i_vamana", IndexTarget::Vamana{"v"}, IndexFamily::VamanaGraph, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome_of(create(c.name, c.target)), "written 0") << c.name;
  reopen();
  auto listed = engine::collection_indexes(db(), docs_);
  ASSERT_TRUE(listed) << listed.error().display();
  // The indexes are compared with the cases by position, which relies on the listing following the
  // order of creation. The count is asserted first because the loop indexes into the list.
  ASSERT_EQ(listed->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const engine::IndexDescriptor& index = (*listed)[i];
    EXPECT_EQ(index.name, cases[i].name);
    EXPECT_EQ(index.family, cases[i].family) << index.name;
    EXPECT_EQ(index.state, engine::IndexState::Ready) << index.name;
    EXPECT_EQ(index.expression.has_value(), cases[i].expression) << index.name;
  }
  // Only the first case passes true as the second member of Scalar, which asks for a unique index.
  EXPECT_TRUE((*listed)[0].unique);
}

TEST_F(IndexChanges, AFieldOfTheWrongKindRegistersNothing) {
  const std::string long_name(129, 'x');
  struct Case {
    std::string name;
    IndexTarget::Variant target;
    std::string message;
  };
  // Each target names a field of a kind its family cannot index, such as a Geo field for a point
  // index, or a field that docs does not have. The last two break the name's length instead, with
  // 129 bytes and with none.
  const Case cases[] = {
      {"i", IndexTarget::Scalar{"meta"}, "scalar index requires bool/int/real/text"},
      {"i", IndexTarget::Text{"n"}, "text index requires a Text field"},
      {"i", IndexTarget::Point{"g"}, "spatial point index requires a Point field"},
      {"i", IndexTarget::Geometry{"p"}, "spatial geometry index requires a Geo field"},
      {"i", IndexTarget::ExactVector{"n"}, "exact vector index requires a vector field"},
      {"i", IndexTarget::QuantizedVector{"title"},
       "quantized vector index requires a vector field"},
      {"i", IndexTarget::Vamana{"meta"}, "vamana graph index requires a vector field"},
      {"i", IndexTarget::Lower{"n"}, "lower(col) is an expression over a TEXT field"},
      {"i", IndexTarget::JsonMember{"title", "tier"},
       "col->>'member' is an expression over a JSONB field"},
      {"i", IndexTarget::Text{"nosuch"}, "index field must be declared"},
      {long_name, IndexTarget::Scalar{"n"}, "index name and field require 1..128 UTF-8 bytes"},
      {"", IndexTarget::Scalar{"n"}, "index name and field require 1..128 UTF-8 bytes"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome_of(create(c.name, c.target)), "engine: InvalidInput(\"" + c.message + "\")")
        << c.message;
    EXPECT_FALSE(db().poisoned()) << c.message;
    // All but the last two cases reuse the name i, which works only because a refusal registers
    // nothing and leaves the writer usable.
    EXPECT_EQ(indexes(docs_), Strings{}) << c.message;
  }
  // 128 bytes is still accepted, so the upper bound is inclusive.
  EXPECT_EQ(outcome_of(create(std::string(128, 'x'), IndexTarget::Scalar{"n"})), "written 0");
}

TEST_F(IndexChanges, AUniqueBuildOverDuplicatesLeavesNoIndex) {
  // d1 already has the title Alpha, so a unique index on title cannot be built.
  put(docs_, "d3", R"({"title":"Alpha","n":3})");
  // A row written before the statement is committed by it.
  put_uncommitted(docs_, "d4", R"({"title":"Gamma","n":4})");
  const std::string answer = outcome_of("CREATE UNIQUE INDEX u ON docs (title)");
  // rfind with position 0 can match only at the start, so this tests for a prefix. The rest of the
  // message is left open apart from its SQLSTATE.
  EXPECT_EQ(answer.rfind("duplicate key value violates", 0), 0u) << answer;
  EXPECT_NE(answer.find("(SQLSTATE 23505)"), std::string::npos) << answer;
  EXPECT_FALSE(db().poisoned());
  EXPECT_EQ(indexes(docs_), Strings{});
  // The index must be gone from storage too, not just from the open database, while the row d4
  // must have been kept.
  reopen();
  EXPECT_EQ(indexes(docs_), Strings{});
  EXPECT_TRUE(has_row(docs_, "d4"));
  // The values of n are 1 to 4 without a repeat, so the same name, free again, can now be built as
  // unique.
  EXPECT_EQ(outcome_of("CREATE UNIQUE INDEX u ON docs (n)"), "written 0");
  EXPECT_EQ(indexes(docs_), Strings{"u"});
}

TEST_F(IndexChanges, DropIndexRemovesAnIndexLargerThanOneStep) {
  // The 700 rows go into a single transaction that is committed once, after the loop. With d1 and
  // d2 the index then has 702 rows to cover.
  for (int row = 0; row < 700; ++row)
    put_uncommitted(docs_, "r" + std::to_string(row), R"({"n":)" + std::to_string(row) + "}");
  commit();
  EXPECT_EQ(outcome_of("CREATE INDEX big ON docs (n)"), "written 0");
  EXPECT_EQ(indexes(docs_), Strings{"big"});
  EXPECT_EQ(outcome_of("DROP INDEX big"), "written 0");
  EXPECT_EQ(indexes(docs_), Strings{});
  reopen();
  EXPECT_EQ(indexes(docs_), Strings{});
  // The name can be used again after the drop, which a leftover registration would prevent.
  EXPECT_EQ(outcome_of("CREATE INDEX big ON docs (n)"), "written 0");
}

// A plan that resumes a stopped build (registered and committed, never built, as a crash
// leaves it) finishes it: a scalar index is built on, answering the resumed notice when the
// statement named another index; a text index whose stopped packed build had published
// documents (a segment and a document length) is dropped and built afresh under its name.
TEST_F(IndexChanges, AResumePlanFinishesAStoppedBuild) {
  engine::IndexRequest scalar = engine::testing::scalar_request(docs_, "i_n", "n", Kind{Kind::Int});
  // create_index only registers the index. Committing without running a build leaves both indexes
  // in the Building state, shown as "?" below.
  const engine::IndexId n = engine::create_index(db(), scalar).value();
  engine::IndexRequest text = engine::testing::family_request(docs_, "i_text", IndexFamily::Text);
  text.field = "title";
  const engine::IndexId title = engine::create_index(db(), text).value();
  ASSERT_TRUE(engine::write_empty_text_corpus(db(), title));
  commit();
  const engine::Key segment =
      engine::text_segment_key(title, kernel::Bytes(reinterpret_cast<const uint8_t*>("a"), 1), 1);
  const engine::Key length = engine::text_doc_length_key(title, 1);
  const std::vector<uint8_t> length_value = engine::encode_text_doc_length(1);
  // The records are put straight into the store, under keys made from the old index id, to stand
  // for what the stopped build had published. The temporary vector lives until the end of the full
  // expression, so its bytes are valid throughout the call.
  ASSERT_TRUE(db().store().main_put(kernel::Bytes(segment.data(), segment.size()),
                                    kernel::Bytes(std::vector<uint8_t>{1, 1, 1, 1, 1})));
  ASSERT_TRUE(db().store().main_put(kernel::Bytes(length.data(), length.size()),
                                    kernel::Bytes(length_value.data(), length_value.size())));
  commit();
  EXPECT_EQ(indexes(docs_), (Strings{"i_n?", "i_text?"}));

  // The id n tells the executor which registration to finish. Because the plan carries a notice,
  // the answer is that message instead of "written 0", which the text plan below gets for having
  // none.
  EXPECT_EQ(outcome_of(WritePlan{
                WritePlan::CreateIndex{"i_n", IndexTarget{IndexTarget::Scalar{"n", false}}, docs_,
                                       n, std::string("resumed i_n")}}),
            "message: resumed i_n");
  EXPECT_EQ(outcome_of(WritePlan{WritePlan::CreateIndex{
                "i_text", IndexTarget{IndexTarget::Text{"title"}}, docs_, title, std::nullopt}}),
            "written 0");
  reopen();
  EXPECT_EQ(indexes(docs_), (Strings{"i_n", "i_text"}));
  auto listed = engine::collection_indexes(db(), docs_);
  ASSERT_TRUE(listed) << listed.error().display();
  // The scalar index keeps its id, so the existing registration was completed rather than
  // replaced.
  EXPECT_EQ((*listed)[0].id, n);
  EXPECT_GT((*listed)[1].id.value, title.value);  // built afresh
  // The segment was stored under the old id, so the new index would never reach it; dropping the
  // old one has to remove it. The first check covers the read itself, the second that no value is
  // left.
  auto stale = db().store().main_get(kernel::Bytes(segment.data(), segment.size()));
  ASSERT_TRUE(stale);
  EXPECT_FALSE(*stale);
}

}  // namespace index_changes_test
}  // namespace zorvial::lang
