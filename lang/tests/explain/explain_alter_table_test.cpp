// EXPLAIN ALTER TABLE: the rename and relayout texts line by line, the notices that become
// lines, an ALTER that changes nothing, and an ALTER that is refused.
#include "lang/src/explain/explain_alter_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "lang/tests/sql/ddl/table_ddl_fixture.h"

namespace zorvial::lang {
namespace explain_alter_table_test {

using engine::Kind;
using engine::LayoutField;

// It ends in its own line feed, so each expected text that uses it can splice it in straight after
// the statement line. One changed word here fails every expected text below that contains it.
const std::string kNote =
    "note:  this EXPLAIN does not run its statement. A catalog rewrite performed in order to "
    "describe itself is the rewrite.\n";

// The starting point is small on purpose: `a` is Text with a btree index and no declared type,
// while `d` is Int with a declared type and a column rule. No rows are inserted, and the RENAME
// COLUMN case depends on that because its expected notice says the collection is empty.
class ExplainAlterTable : public testing::TableDdlFixture {
 protected:
  // The table and index are built through engine calls rather than SQL. A failed ASSERT here is
  // fatal, so googletest skips the test body instead of running it on a half-built table.
  void SetUp() override {
    TableDdlFixture::SetUp();
    // This single rule is what the relayout texts print as `d DEFAULT now() NOT NULL`. The field
    // name has to match a field of the layout created below.
    engine::ColumnRule rule;
    rule.field = "d";
    rule.generator = engine::DefaultGenerator{};  // now()
    rule.not_null = true;
    // Two fields but only one declared type, which is why the carries line counts `1 declared
    // type(s)`: `a` appears under fields as Text and never in that list.
    auto t = db().create_collection(
        "public", "t", {LayoutField{"a", Kind{Kind::Text}}, LayoutField{"d", Kind{Kind::Int}}},
        {engine::DeclaredType{"d", "TIMESTAMPTZ"}}, {rule});
    ASSERT_TRUE(t) << t.error().display();
    // Kept for the rename test, which prints the id's value in its carries line.
    t_ = *t;
    commit();
    // The index name is spelled out here and must stay `t_a_btree`, since the DROP COLUMN and
    // RENAME COLUMN cases expect that name among the dropped indexes.
    engine::IndexRequest request;
    request.collection = t_;
    request.name = "t_a_btree";
    request.field = "a";
    request.kind = Kind{Kind::Text};
    request.per_index_tree = true;
    ASSERT_TRUE(engine::create_index(db(), request));
    commit();
  }

  // The layout id the next layout gets, read from the header here.
  std::string next_layout() {
    // A failed read is reported with EXPECT because ASSERT can only return from a void function.
    // The `?` then stands in for the id, so the result is never dereferenced when it holds an
    // error.
    auto header = engine::read_collection_header(db());
    EXPECT_TRUE(header);
    return header ? std::to_string(header->second) : "?";
  }

  // Set once in SetUp, before the first commit.
  engine::CollectionId t_;
};

// The five lines are statement, note, rewrite, carries and layout, with kNote supplying the
// second. The whole text is compared, so an extra line fails as surely as a missing one.
TEST_F(ExplainAlterTable, ARenameIsFiveLines) {
  auto compiled = compile("EXPLAIN ALTER TABLE t RENAME TO u");
  ASSERT_TRUE(compiled) << compiled.error().display();
  // get_if gives null when the statement compiled to another alternative of the variant, and the
  // ASSERT after it stops the test before that pointer is read.
  const auto* text = std::get_if<CompiledStatement::Text>(&compiled->value);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text,
            "statement: ALTER TABLE t RENAME TO u\n" + kNote +
                "rewrite: rename_collection -- one name record and the name inside the catalog "
                "descriptor, in one commit\n"
                "carries: collection id " +
                std::to_string(t_.value) +
                " is unchanged, so every edge, index, layout, sequence and external-key mapping "
                "is untouched; the new name is `u`\n"
                "layout: unchanged -- a rename writes no layout\n");
  // Whatever there is to tell must be in the text itself; nothing may also arrive through the
  // separate notice list.
  EXPECT_TRUE(notices_.empty());
}

TEST_F(ExplainAlterTable, ARelayoutPrintsItsPlanAndItsNoticesBecomeLines) {
  // The id is read once, before any case is compiled, and all five cases expect the same one. If
  // an EXPLAIN took a layout id for itself, a later case would print a higher number and fail.
  const std::string rewrite =
      "rewrite: alter_collection -- one new immutable Layout and a repointed catalog in one "
      "commit, O(fields); no row is rewritten\nlayout: new layout id " +
      next_layout() + "\n";
  // Both ADD COLUMN cases expect this line, but at different places: before the index notice for
  // TEXT, and as the last line for JSONB.
  const std::string missing_n =
      "notice: ADD COLUMN n: every row written before this commit reads MISSING for it, which is "
      "distinct from NULL (QL_CONTRACT §2)\n";
  // Each case moves a different part of the plan. TEXT earns an automatic index and JSONB does
  // not; DROP takes the index along and leaves `d` with its type and rule; TYPE DATE changes only
  // the declared spelling while the field stays Int; RENAME trades `t_a_btree` for `t_b_btree`. In
  // the first case the statement line omits NOT NULL and DEFAULT, which show up in the carries
  // line and the notices instead.
  const std::pair<const char*, std::string> cases[] = {
      {"EXPLAIN ALTER TABLE t ADD COLUMN n TEXT NOT NULL DEFAULT ulid()",
       "statement: ALTER TABLE t ADD COLUMN n TEXT\n" + kNote + rewrite +
           "fields: a Text, d Int, n Text\n"
           "carries: 1 declared type(s) [d TIMESTAMPTZ]; 2 column rule(s) [d DEFAULT now() NOT "
           "NULL, n DEFAULT ulid() NOT NULL]\n"
           "indexes: none dropped\n"
           "automatic: created after the layout is repointed: t_n_btree\n"
           "notice: DEFAULT ulid() on `n`: a millisecond timestamp then eighty random bits, "
           "twenty-six Crockford base32 characters. It ASCENDS, so as a key it appends beside "
           "the last row instead of splitting pages across the tree the way a random uuid4() "
           "does, and it is ten bytes shorter\n"
           "notice: NOT NULL on `n`: checked when the row is assembled; z7 distinguishes MISSING "
           "from NULL and refuses both, naming the column\n" +
           missing_n +
           "notice: ADD COLUMN n: one automatic index `t_n_btree` (btree) over `n` TEXT, built "
           "over the rows already there (docs/lang/INDEX_CONTRACT.md)\n"},
      {"EXPLAIN ALTER TABLE t ADD COLUMN n JSONB",
       "statement: ALTER TABLE t ADD COLUMN n JSONB\n" + kNote + rewrite +
           "fields: a Text, d Int, n Json\n"
           "carries: 1 declared type(s) [d TIMESTAMPTZ]; 1 column rule(s) [d DEFAULT now() NOT "
           "NULL]\n"
           "indexes: none dropped\n"
           "automatic: none created -- no column of this rewrite has a family it is given "
           "unasked\n" +
           missing_n},
      {"EXPLAIN ALTER TABLE t DROP COLUMN a",
       "statement: ALTER TABLE t DROP COLUMN a\n" + kNote + rewrite +
           "fields: d Int\n"
           "carries: 1 declared type(s) [d TIMESTAMPTZ]; 1 column rule(s) [d DEFAULT now() NOT "
           "NULL]\n"
           "indexes: dropped with the column: t_a_btree\n"
           "automatic: none created -- no column of this rewrite has a family it is given "
           "unasked\n"
           "notice: DROP COLUMN a: its index(es) t_a_btree are dropped with it, each by the "
           "ordinary bounded drop, committed before the layout is repointed\n"
           "notice: DROP COLUMN a: no row is rewritten -- a row decodes under the immutable "
           "layout it was written with, and the new layout is what projection and predicates "
           "see\n"},
      {"EXPLAIN ALTER TABLE t ALTER COLUMN d TYPE DATE",
       "statement: ALTER TABLE t ALTER COLUMN d TYPE DATE\n" + kNote + rewrite +
           "fields: a Text, d Int\n"
           "carries: 1 declared type(s) [d DATE]; 1 column rule(s) [d DEFAULT now() NOT NULL]\n"
           "indexes: none dropped\n"
           "automatic: none created -- no column of this rewrite has a family it is given "
           "unasked\n"
           "notice: ALTER COLUMN d TYPE DATE: `Int` is unchanged, so no row byte and no index "
           "key moves; what changes is the DECLARED spelling in the descriptor\n"},
      {"EXPLAIN ALTER TABLE t RENAME COLUMN a TO b",
       "statement: ALTER TABLE t RENAME COLUMN a TO b\n" + kNote + rewrite +
           "fields: b Text, d Int\n"
           "carries: 1 declared type(s) [d TIMESTAMPTZ]; 1 column rule(s) [d DEFAULT now() NOT "
           "NULL]\n"
           "indexes: dropped with the column: t_a_btree\n"
           "automatic: created after the layout is repointed: t_b_btree\n"
           "notice: RENAME COLUMN a TO b: the automatic index `t_a_btree` is dropped and "
           "re-earned as `t_b_btree` in this same statement -- the collection is empty, which "
           "the rename already required, so the index holds no entry to move "
           "(docs/lang/INDEX_CONTRACT.md)\n"
           "notice: RENAME COLUMN a TO b: the DECLARED type and the COLUMN RULE follow the "
           "column; rows written before this commit still carry the OLD name in their own "
           "layout and read back under the new one\n"},
  };
  // All cases share one database, so each relies on the earlier ones having changed nothing. If
  // the first had really added `n`, the second would be adding a duplicate, and if DROP COLUMN had
  // run, the rename would no longer find `a`.
  for (const auto& [sql, expected] : cases) {
    auto compiled = compile(sql);
    ASSERT_TRUE(compiled) << sql << ": " << compiled.error().display();
    // The SQL is streamed into each check because the failing line alone would not tell which case
    // broke.
    const auto* text = std::get_if<CompiledStatement::Text>(&compiled->value);
    ASSERT_NE(text, nullptr) << sql;
    EXPECT_EQ(text->text, expected) << sql;
    // Checked inside the loop so that a notice left over from one case is not blamed on another.
    EXPECT_TRUE(notices_.empty()) << sql;
  }
}

// Two outcomes without a plan: a statement that has nothing to do still compiles to a text, while
// one that cannot be done gives an error and no text.
TEST_F(ExplainAlterTable, NothingToDoKeepsItsNoticeAndARefusalIsTheSame) {
  auto compiled = compile("EXPLAIN ALTER TABLE t DROP COLUMN IF EXISTS missing");
  ASSERT_TRUE(compiled) << compiled.error().display();
  // Here the text is the statement, the note and one `nothing:` line; the rewrite, fields and
  // carries lines are absent because there is no new layout to describe.
  EXPECT_EQ(std::get<CompiledStatement::Text>(compiled->value).text,
            "statement: ALTER TABLE t DROP COLUMN IF EXISTS missing\n" + kNote +
                "nothing: ALTER TABLE t DROP COLUMN IF EXISTS missing: no such column\n");
  EXPECT_TRUE(notices_.empty());

  // The refusals have different causes: `a` changes to another type, `a` already exists, the new
  // name is db_tables, and `nosuch` is missing without the IF EXISTS that excused the same
  // situation above.
  for (const char* action : {"ALTER COLUMN a TYPE INT", "ADD COLUMN a INT", "RENAME TO db_tables",
                             "DROP COLUMN nosuch"}) {
    // The plain statement supplies the expected answer, so the wording of each refusal is not
    // repeated here. It runs first against the same table, which works because a refused ALTER
    // leaves `t` as it was for the EXPLAIN.
    const std::string plain = answer(std::string("ALTER TABLE t ") + action);
    EXPECT_EQ(answer(std::string("EXPLAIN ALTER TABLE t ") + action), plain) << action;
    // Equality alone would also hold for two identical answers of an accepted ALTER, so this makes
    // sure the plain answer does not begin like one.
    EXPECT_FALSE(plain.starts_with("AlterTable")) << plain;
  }
  // The one refusal pinned word for word: the table itself is not found, so no action is ever
  // examined.
  EXPECT_EQ(answer("EXPLAIN ALTER TABLE missing RENAME TO u"),
            "engine: no collection named `missing`");
}

}  // namespace explain_alter_table_test
}  // namespace zorvial::lang
