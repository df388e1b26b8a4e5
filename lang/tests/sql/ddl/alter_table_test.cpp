// ALTER TABLE over tables made through the engine: each action's plan, notices and refusals,
// the row checks of ADD COLUMN ... NOT NULL and RENAME COLUMN (with the mark that makes
// execution check again), the automatic index a new or renamed column earns, and the names a
// rename may not take.
#include "lang/src/sql/ddl/alter_table.h"

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "lang/tests/sql/ddl/table_ddl_fixture.h"

namespace zorvial::lang {
namespace alter_table_test {

using engine::Kind;
using engine::LayoutField;

// Compiles ALTER TABLE statements against a small catalog and compares the plan, the notices or
// the error, written out as text, with the expected answer. The fixture makes three tables: `e`
// has no rows, `p` has one, and `q` only occupies index names, so the same statement aimed at `e`
// and at `p` shows what the row check changes. Statements are compiled and not executed, so each
// one finds the catalog that SetUp left. Table ids appear in the expected text, which makes the
// order of creation part of the fixture.
class AlterTable : public testing::TableDdlFixture {
 protected:
  void SetUp() override {
    // The base SetUp comes first because the calls below already use db(). gtest builds a new
    // fixture object for each test, so each test starts with `e` as #1, `p` as #2 and `q` as #3.
    TableDdlFixture::SetUp();
    // e: empty, with a's automatic index; b has a hand-made one too; d is a declared date with
    // a rule.
    engine::ColumnRule rule;
    // The rule is tied to its column by name. RENAME COLUMN d TO t therefore has to carry it along
    // (`rules [t DEFAULT now() NOT NULL]`), and DROP COLUMN d has to remove it together with the
    // declared type (`types [] rules []`).
    rule.field = "d";
    rule.generator = engine::DefaultGenerator{};  // now()
    rule.not_null = true;
    // `d` is stored with Kind Int and is a date only through its DeclaredType entry. That split is
    // why `b`, also an Int, can become TIMESTAMPTZ without a row being touched, while Int to Text
    // is refused. create_collection is called directly because this table needs declared types and
    // a rule besides its fields.
    auto e = db().create_collection(
        "public", "e",
        {LayoutField{"a", Kind{Kind::Text}}, LayoutField{"b", Kind{Kind::Int}},
         LayoutField{"d", Kind{Kind::Int}}, LayoutField{"v", Kind::vector(3)}},
        {engine::DeclaredType{"d", "TIMESTAMPTZ"}}, {rule});
    // A failed ASSERT returns from SetUp before the result is dereferenced, and gtest then skips
    // the test body.
    ASSERT_TRUE(e) << e.error().display();
    e_ = *e;
    commit();
    // The name has the generated form <table>_<column>_<family>, so renaming `a` to `n` drops
    // e_a_btree and creates e_n_btree. Columns `d` and `v` get no index here, which is why
    // dropping `d` gives `drop []` and no notice about indexes.
    named_index(e_, "e_a_btree", "a", Kind{Kind::Text});
    named_index(e_, "e_b_btree", "b", Kind{Kind::Int});
    // This name is not one the naming rule would generate. RENAME COLUMN b is refused on account
    // of by_b, while DROP COLUMN b accepts both indexes and lists them in the order they are
    // registered here: `drop [e_b_btree, by_b]`.
    named_index(e_, "by_b", "b", Kind{Kind::Int});
    // p: one row.
    p_ = table("p", {LayoutField{"a", Kind{Kind::Text}}});
    named_index(p_, "p_a_btree", "a", Kind{Kind::Text});
    // One row is enough to reverse the row check: ADD COLUMN n TEXT NOT NULL and RENAME COLUMN a
    // are refused on `p` but accepted on `e`. Without the row, `p` would count as empty and those
    // refusals could not be tested.
    put(p_, "k1", R"({"a": "x"})");
    // q holds the name a renamed column of e would earn.
    const engine::CollectionId q = table("q", {LayoutField{"z", Kind{Kind::Text}}});
    // Index names are shared by the whole database, so an index on `q` can stand in the way of one
    // on `e`. The two actions react differently: ADD COLUMN z still adds the column and reports
    // that it got no index, while RENAME COLUMN a TO z is refused outright.
    named_index(q, "e_z_btree", "z", Kind{Kind::Text});
    named_index(q, "e_n2_btree", "z", Kind{Kind::Text});
  }

  // Filled in by SetUp. The edge table test also uses p_ as the table that both ends of `follows`
  // refer to.
  engine::CollectionId e_, p_;
};

// `expected` is a std::string because answers are joined from the constants below or from an id
// known only at run time. The other DDL tests define a Case with different members, and the inner
// namespace keeps those definitions apart.
struct Case {
  const char* sql;
  std::string expected;
};

const std::string kE = "AlterTable e #1 ";
// The layout as SetUp made it, used by the accepted ALTER COLUMN ... TYPE cases, which leave the
// fields alone. The other actions spell out their list because position counts: an added column
// goes to the end, and a renamed one keeps its place.
const std::string kEFields = "fields [a Text, b Int, d Int, v Vector(3)]";
// Only columns with a declared type entry are listed, so `b` is absent. Changing `b` to
// TIMESTAMPTZ appends an entry, giving `[d TIMESTAMPTZ, b TIMESTAMPTZ]`. Changing `d` to BIGINT
// removes its entry and gives `[]`, while the rule on `d` stays.
const std::string kETypes = "types [d TIMESTAMPTZ]";
const std::string kERules = "rules [d DEFAULT now() NOT NULL]";

// answer() gives one text: the plan or error, then each notice on a line of its own. A plan states
// the complete new fields, types and rules, not the difference, followed by the indexes to drop
// and to create; `requires empty` ends it when execution has to look for rows again. Among the
// errors, `refused:` marks a Tier 3 change, `engine:` a name that is missing or already taken, and
// `unsupported:` a form the compiler does not accept.
TEST_F(AlterTable, EachActionCompilesOrIsRefused) {
  // For ADD COLUMN the notices come in a fixed order: DEFAULT, NOT NULL, rows reading MISSING,
  // automatic index. The column's kind decides the last one: TEXT earns a btree, a point earns a
  // gist, and a vector earns nothing. When adding expected text, note that adjacent literals are
  // joined by the compiler, but each `+` needs a std::string on one side.
  const Case cases[] = {
      // ADD COLUMN.
      {"ALTER TABLE p ADD COLUMN n TEXT NOT NULL",
       "refused: `ADD COLUMN ... NOT NULL` is Tier 3 -- QL_CONTRACT §2: every existing row would "
       "read MISSING for the new column, so the constraint is false the moment it is recorded. "
       "Add the column with a DEFAULT, or add it nullable and fill it."},
      {"ALTER TABLE e ADD COLUMN n TEXT NOT NULL",
       kE + "fields [a Text, b Int, d Int, v Vector(3), n Text] " + kETypes +
           " rules [d DEFAULT now() NOT NULL, n NOT NULL] drop [] create indexes [e_n_btree "
           "btree(n)] requires empty\n"
           "notice: NOT NULL on `n`: checked when the row is assembled; z7 distinguishes MISSING "
           "from NULL and refuses both, naming the column\n"
           "notice: ADD COLUMN n: every row written before this commit reads MISSING for it, "
           "which is distinct from NULL (QL_CONTRACT §2)\n"
           "notice: ADD COLUMN n: one automatic index `e_n_btree` (btree) over `n` TEXT, built "
           "over the rows already there (docs/lang/INDEX_CONTRACT.md)"},
      {"ALTER TABLE p ADD COLUMN n TEXT NOT NULL DEFAULT ulid()",
       "AlterTable p #2 fields [a Text, n Text] types [] rules [n DEFAULT ulid() NOT NULL] drop "
       "[] create indexes [p_n_btree btree(n)]\n"
       "notice: DEFAULT ulid() on `n`: a millisecond timestamp then eighty random bits, "
       "twenty-six Crockford base32 characters. It ASCENDS, so as a key it appends beside the "
       "last row instead of splitting pages across the tree the way a random uuid4() does, and "
       "it is ten bytes shorter\n"
       "notice: NOT NULL on `n`: checked when the row is assembled; z7 distinguishes MISSING "
       "from NULL and refuses both, naming the column\n"
       "notice: ADD COLUMN n: every row written before this commit reads MISSING for it, which "
       "is distinct from NULL (QL_CONTRACT §2)\n"
       "notice: ADD COLUMN n: one automatic index `p_n_btree` (btree) over `n` TEXT, built over "
       "the rows already there (docs/lang/INDEX_CONTRACT.md)"},
      {"ALTER TABLE e ADD COLUMN _x INT",
       "unsupported: column `_x`: names beginning with `_` are reserved (`_id`, `_key`, "
       "`_collection`)"},
      {"ALTER TABLE e ADD COLUMN a INT", "engine: ADD COLUMN a: `e` already has that column"},
      {"ALTER TABLE e ADD COLUMN k TEXT PRIMARY KEY",
       "unsupported: ADD COLUMN ... PRIMARY KEY: the external key is chosen when a row is put "
       "and is not a column the catalog can promote afterwards"},
      {"ALTER TABLE e ADD COLUMN u TEXT UNIQUE",
       "unsupported: ADD COLUMN u ... UNIQUE: the unique index is its own statement, ALTER "
       "TABLE e ADD UNIQUE (u), after the column is added"},
      {"ALTER TABLE e ADD COLUMN r TEXT REFERENCES p",
       "unsupported: ADD COLUMN r ... REFERENCES: an edge table's ends are the REFERENCES "
       "columns of its CREATE TABLE, and a row table has none"},
      {"ALTER TABLE e ADD COLUMN w VECTOR(3)",
       kE + "fields [a Text, b Int, d Int, v Vector(3), w Vector(3)] " + kETypes + " " + kERules +
           " drop [] create indexes []\n"
           "notice: ADD COLUMN w: every row written before this commit reads MISSING for it, "
           "which is distinct from NULL (QL_CONTRACT §2)"},
      {"ALTER TABLE e ADD COLUMN g GEOMETRY(Point)",
       kE + "fields [a Text, b Int, d Int, v Vector(3), g Point] " + kETypes + " " + kERules +
           " drop [] create indexes [e_g_gist gist(g)]\n"
           "notice: ADD COLUMN g: every row written before this commit reads MISSING for it, "
           "which is distinct from NULL (QL_CONTRACT §2)\n"
           "notice: ADD COLUMN g: one automatic index `e_g_gist` (gist) over `g` "
           "GEOMETRY(Point,4326), built over the rows already there "
           "(docs/lang/INDEX_CONTRACT.md)"},
      {"ALTER TABLE e ADD COLUMN z DATE",
       kE + "fields [a Text, b Int, d Int, v Vector(3), z Int] types [d TIMESTAMPTZ, z DATE] " +
           kERules +
           " drop [] create indexes []\n"
           "notice: ADD COLUMN z: every row written before this commit reads MISSING for it, "
           "which is distinct from NULL (QL_CONTRACT §2)\n"
           "notice: ADD COLUMN z: the generated name `e_z_btree` is already an index in this "
           "database, so no automatic index was created and a predicate over `z` is refused "
           "naming the column"},
      {"ALTER TABLE missing ADD COLUMN n INT", "engine: no collection named `missing`"},
      // DROP COLUMN.
      {"ALTER TABLE e DROP COLUMN IF EXISTS nosuch",
       "Notice: ALTER TABLE e DROP COLUMN IF EXISTS nosuch: no such column"},
      {"ALTER TABLE e DROP COLUMN nosuch", "engine: no column `nosuch` in `e`"},
      {"ALTER TABLE e DROP COLUMN b",
       kE + "fields [a Text, d Int, v Vector(3)] " + kETypes + " " + kERules +
           " drop [e_b_btree, by_b] create indexes []\n"
           "notice: DROP COLUMN b: its index(es) e_b_btree, by_b are dropped with it, each by the "
           "ordinary bounded drop, committed before the layout is repointed\n"
           "notice: DROP COLUMN b: no row is rewritten -- a row decodes under the immutable "
           "layout it was written with, and the new layout is what projection and predicates "
           "see"},
      {"ALTER TABLE p DROP COLUMN a",
       "AlterTable p #2 fields [] types [] rules [] drop [p_a_btree] create indexes []\n"
       "notice: DROP COLUMN a: its index(es) p_a_btree are dropped with it, each by the ordinary "
       "bounded drop, committed before the layout is repointed\n"
       "notice: DROP COLUMN a: no row is rewritten -- a row decodes under the immutable layout "
       "it was written with, and the new layout is what projection and predicates see"},
      {"ALTER TABLE e DROP COLUMN d",
       kE + "fields [a Text, b Int, v Vector(3)] types [] rules [] drop [] create indexes []\n"
            "notice: DROP COLUMN d: no row is rewritten -- a row decodes under the immutable "
            "layout it was written with, and the new layout is what projection and predicates "
            "see"},
      // RENAME COLUMN.
      {"ALTER TABLE p RENAME COLUMN a TO b",
       "refused: `RENAME COLUMN` is Tier 3 -- QL_CONTRACT §2: a dense row decodes under the "
       "IMMUTABLE layout it was written with, and that layout carries the old name, so every "
       "existing row would read MISSING under the new one. Renaming a populated column needs "
       "every row rewritten and there is no bounded resumable rewrite atomic. On an empty "
       "collection it is the ordinary descriptor rewrite."},
      {"ALTER TABLE e RENAME COLUMN a TO n",
       kE + "fields [n Text, b Int, d Int, v Vector(3)] " + kETypes + " " + kERules +
           " drop [e_a_btree] create indexes [e_n_btree btree(n)] requires empty\n"
           "notice: RENAME COLUMN a TO n: the automatic index `e_a_btree` is dropped and "
           "re-earned as `e_n_btree` in this same statement -- the collection is empty, which the "
           "rename already required, so the index holds no entry to move "
           "(docs/lang/INDEX_CONTRACT.md)\n"
           "notice: RENAME COLUMN a TO n: the DECLARED type and the COLUMN RULE follow the "
           "column; rows written before this commit still carry the OLD name in their own layout "
           "and read back under the new one"},
      {"ALTER TABLE e RENAME COLUMN a TO z",
       "unsupported: RENAME COLUMN a TO z: the automatic index would be re-earned as "
       "`e_z_btree`, and that name is already an index in this database; drop that index first "
       "or choose another column name"},
      {"ALTER TABLE e RENAME COLUMN b TO n",
       "unsupported: RENAME COLUMN b: the index `by_b` names `b` in its own descriptor, and "
       "there is no atomic that rewrites an index descriptor's field; DROP INDEX by_b first and "
       "create it again on `n`"},
      {"ALTER TABLE e RENAME COLUMN d TO t",
       kE + "fields [a Text, b Int, t Int, v Vector(3)] types [t TIMESTAMPTZ] rules [t DEFAULT "
            "now() NOT NULL] drop [] create indexes [] requires empty\n"
            "notice: RENAME COLUMN d TO t: the DECLARED type and the COLUMN RULE follow the "
            "column; rows written before this commit still carry the OLD name in their own "
            "layout and read back under the new one"},
      {"ALTER TABLE e RENAME COLUMN a TO b",
       "engine: RENAME COLUMN a TO b: `e` already has a column `b`"},
      {"ALTER TABLE e RENAME COLUMN nosuch TO n", "engine: no column `nosuch` in `e`"},
      // RENAME TO.
      {"ALTER TABLE e RENAME TO u", "AlterTable e #1 rename to u"},
      {"ALTER TABLE e RENAME TO p",
       "engine: ALTER TABLE e RENAME TO p: a collection named `p` already exists"},
      {"ALTER TABLE e RENAME TO pg_class",
       "unsupported: ALTER TABLE e RENAME TO pg_class: `pg_class` is the name of a catalog "
       "relation, which a SELECT reads instead of the table; choose another name"},
      {"ALTER TABLE e RENAME TO Db_Tables",
       "unsupported: ALTER TABLE e RENAME TO Db_Tables: `Db_Tables` is the name of a catalog "
       "relation, which a SELECT reads instead of the table; choose another name"},
      // ALTER COLUMN TYPE.
      {"ALTER TABLE e ALTER COLUMN b TYPE BIGINT",
       kE + kEFields + " " + kETypes + " " + kERules +
           " drop [] create indexes []\n"
           "notice: ALTER COLUMN b TYPE BIGINT: `Int` is unchanged, so no row byte and no index "
           "key moves; what changes is the DECLARED spelling in the descriptor"},
      {"ALTER TABLE e ALTER COLUMN b TYPE TEXT",
       "refused: `ALTER COLUMN b TYPE TEXT (Int -> Text)` is Tier 3 -- QL_CONTRACT §2: a Kind "
       "change rewrites every row and re-encodes every scalar index key -- work proportional to "
       "the collection, and no bounded resumable rewrite atomic exists. Within one Kind (INT <-> "
       "BIGINT, REAL <-> DOUBLE PRECISION) it is Tier 1 and changes the declared spelling only."},
      {"ALTER TABLE e ALTER COLUMN v TYPE VECTOR(4)",
       "refused: `ALTER COLUMN v TYPE VECTOR(4) (Vector(3) -> Vector(4))` is Tier 3 -- "
       "QL_CONTRACT §2: a Kind change rewrites every row and re-encodes every scalar index key "
       "-- work proportional to the collection, and no bounded resumable rewrite atomic exists. "
       "Within one Kind (INT <-> BIGINT, REAL <-> DOUBLE PRECISION) it is Tier 1 and changes the "
       "declared spelling only."},
      {"ALTER TABLE e ALTER COLUMN b TYPE TIMESTAMPTZ",
       kE + kEFields + " types [d TIMESTAMPTZ, b TIMESTAMPTZ] " + kERules +
           " drop [] create indexes []\n"
           "notice: ALTER COLUMN b TYPE TIMESTAMPTZ: `Int` is unchanged, so no row byte and no "
           "index key moves; what changes is the DECLARED spelling in the descriptor"},
      {"ALTER TABLE e ALTER COLUMN d TYPE BIGINT",
       kE + kEFields + " types [] " + kERules +
           " drop [] create indexes []\n"
           "notice: ALTER COLUMN d TYPE BIGINT: `Int` is unchanged, so no row byte and no index "
           "key moves; what changes is the DECLARED spelling in the descriptor"},
      {"ALTER TABLE e ALTER COLUMN nosuch TYPE BIGINT", "engine: no column `nosuch` in `e`"},
  };
  // The whole text is compared, so a reworded notice or a changed order of notices fails just as a
  // changed plan does. EXPECT lets the remaining cases run, and the printed statement tells which
  // one failed.
  for (const auto& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// A plan accepted on an empty collection read stored data at prepare: it is marked for
// execution to check the emptiness again, and never served twice from the cache.
TEST_F(AlterTable, TheRowCheckMarksThePlan) {
  // A statement is marked when it was accepted only because no row was found. The same ADD COLUMN
  // ... NOT NULL with a DEFAULT is not marked, since it is valid with or without rows. Each entry
  // has to compile to a Relayout: the loop reads it with std::get, which throws on another
  // alternative.
  const std::pair<const char*, bool> cases[] = {
      {"ALTER TABLE e ADD COLUMN n TEXT NOT NULL", true},
      {"ALTER TABLE e RENAME COLUMN d TO t", true},
      {"ALTER TABLE e ADD COLUMN n TEXT NOT NULL DEFAULT now()", false},
      {"ALTER TABLE e ADD COLUMN n TEXT", false},
      {"ALTER TABLE e DROP COLUMN a", false},
      {"ALTER TABLE e ALTER COLUMN b TYPE BIGINT", false},
  };
  for (const auto& [sql, marked] : cases) {
    // The plan stays in a named variable because `alter` is a reference into it.
    const WritePlan plan = plan_of(sql);
    const auto& alter = std::get<WritePlan::AlterTable>(plan.value);
    EXPECT_EQ(std::get<Relayout>(alter.change).requires_empty_collection.has_value(), marked)
        << sql;
    // This fixture member describes the latest compile, so it has to be read before the next
    // plan_of. It must agree with the mark: a plan that depends on stored rows but did not report
    // reading them could be reused after rows had arrived.
    EXPECT_EQ(folded_at_prepare_, marked) << sql;
  }
}

TEST_F(AlterTable, RenameToStaysInTheTablesSchema) {
  ASSERT_TRUE(engine::write_schema_record(db(), "crm"));
  // The fourth collection after `e`, `p` and `q`, hence `#4` in the answer. Outside `public`, the
  // catalog name is the schema, a NUL and the table. The expected text builds that NUL with
  // std::string(1, '\0'), because a literal holding it would be cut off there when converted to a
  // string.
  auto crm_e = db().create_collection("crm", "x", {LayoutField{"a", Kind{Kind::Text}}}, {}, {});
  ASSERT_TRUE(crm_e) << crm_e.error().display();
  commit();
  // public.e exists, crm.e does not: no conflict.
  EXPECT_EQ(answer("ALTER TABLE crm.x RENAME TO e"),
            "AlterTable crm" + std::string(1, '\0') + "x #4 rename to e");
  // The opposite direction: `x` exists in crm but not in public. The statement before it was only
  // compiled, so crm.x still has its name, and this case would fail if the conflict check ignored
  // the schema.
  EXPECT_EQ(answer("ALTER TABLE e RENAME TO x"), "AlterTable e #1 rename to x");
}

// An edge table's edges are not rows: what the emptiness check cannot see, and the columns
// every edge needs, are refused; a property column earns no automatic index.
TEST_F(AlterTable, AnEdgeTableKeepsItsEndsAndItsEdges) {
  // At this point `follows` is an ordinary collection with three columns. `src` and `dst` become
  // its ends below, and `w` remains a plain property.
  const engine::CollectionId follows =
      table("follows", {LayoutField{"src", Kind{Kind::Text}}, LayoutField{"dst", Kind{Kind::Text}},
                        LayoutField{"w", Kind{Kind::Int}}});
  const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", p_}, {"dst", p_}};
  const std::vector<std::string> key = {"src", "dst"};
  // Despite its name, this call is what makes `follows` an edge table here: table() received
  // nothing but columns, and the cases below expect answers that name an edge table. Both ends
  // refer to `p`, and together they form the key.
  ASSERT_TRUE(engine::validate_edge_table_definition(db(), follows, references, key));
  commit();
  // The id is taken from the collection, so these expectations do not depend on how many tables
  // SetUp makes.
  const std::string id = std::to_string(follows.value);
  // No edge is ever put into `follows`, yet NOT NULL and RENAME COLUMN are refused, so the refusal
  // comes from the kind of table and not from its contents. DROP COLUMN w is accepted where
  // renaming `w` is not: dropping only changes the layout that is read, while a rename would leave
  // the old name inside the edges.
  const Case cases[] = {
      {"ALTER TABLE follows ADD COLUMN n INT NOT NULL",
       "unsupported: ADD COLUMN n ... NOT NULL: `follows` is an edge table, whose existing edges "
       "would lack the column; add it with a DEFAULT, or add it nullable"},
      {"ALTER TABLE follows ADD COLUMN n INT",
       "AlterTable follows #" + id +
           " fields [src Text, dst Text, w Int, n Int] types [] rules [] drop [] create "
           "indexes []\n"
           "notice: ADD COLUMN n: every row written before this commit reads MISSING for it, "
           "which is distinct from NULL (QL_CONTRACT §2)"},
      {"ALTER TABLE follows RENAME COLUMN w TO weight",
       "unsupported: RENAME COLUMN w TO weight: `follows` is an edge table, whose edges hold "
       "their ends and properties by column name and are not rows the emptiness check can see, "
       "so every existing edge would keep the old name"},
      {"ALTER TABLE follows DROP COLUMN dst",
       "unsupported: DROP COLUMN dst: `dst` is an end or a PRIMARY KEY column of edge table "
       "`follows`, which every edge of it needs"},
      {"ALTER TABLE follows DROP COLUMN w",
       "AlterTable follows #" + id +
           " fields [src Text, dst Text] types [] rules [] drop [] create indexes []\n"
           "notice: DROP COLUMN w: no row is rewritten -- a row decodes under the immutable "
           "layout it was written with, and the new layout is what projection and predicates "
           "see"},
      {"ALTER TABLE follows RENAME TO knows", "AlterTable follows #" + id + " rename to knows"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

}  // namespace alter_table_test
}  // namespace zorvial::lang
