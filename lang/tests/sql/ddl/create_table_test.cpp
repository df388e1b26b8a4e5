// CREATE TABLE of a row table: the key sugar and the reserved names, the primary key, the
// declared types and column rules with their notices, the WITH clause's index sugar, the
// automatic indexes and their limit, UNIQUE, IF NOT EXISTS, and generated names that another
// table's index already holds.
#include "lang/src/sql/ddl/create_table.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "lang/tests/sql/ddl/table_ddl_fixture.h"

namespace zorvial::lang {
namespace create_table_test {

using engine::Kind;
using engine::LayoutField;

// The summary notice of the automatic indexes of `table`.
std::string summary(const std::string& table, int count, const std::string& descriptions) {
  return "notice: CREATE TABLE " + table + ": " + std::to_string(count) +
         " automatic index(es) -- " + descriptions +
         " -- created with the collection and maintained on every write "
         "(docs/lang/INDEX_CONTRACT.md). `WITH (index: none)` creates none; `WITH (index: "
         "[column, ...])` creates only those";
}

const std::string kNotNullA =
    "notice: NOT NULL on `a`: checked when the row is assembled; z7 distinguishes MISSING from "
    "NULL and refuses both, naming the column";

class CreateTable : public testing::TableDdlFixture {
 protected:
  void SetUp() override {
    TableDdlFixture::SetUp();
    // `other` holds an index named as CREATE TABLE held (a TEXT) would name its own.
    other_ = table("other", {LayoutField{"a", Kind{Kind::Text}}});
    engine::IndexRequest request;
    request.collection = other_;
    request.name = "held_a_btree";
    request.field = "a";
    request.kind = Kind{Kind::Text};
    request.per_index_tree = true;
    auto id = engine::create_index(db(), request);
    ASSERT_TRUE(id) << id.error().display();
    commit();
  }
  engine::CollectionId other_;
};

struct Case {
  const char* sql;
  std::string expected;
};

TEST_F(CreateTable, CompilesIntoLayoutRulesIndexesAndNotices) {
  const Case cases[] = {
      {"CREATE TABLE t (_key TEXT PRIMARY KEY, a TEXT)",
       "CreateTable t fields [a Text] types [] rules [] indexes [t_a_btree btree(a)]\n" +
           summary("t", 1, "`t_a_btree` (btree) over `a` TEXT")},
      {"CREATE TABLE t (id INT PRIMARY KEY)",
       "unsupported: PRIMARY KEY on `id`: an external key is a string, so the primary-key column "
       "is TEXT"},
      {"CREATE TABLE t (id TEXT PRIMARY KEY)",
       "CreateTable t fields [id Text] types [] rules [id PRIMARY KEY] indexes [t_id_btree "
       "btree(id)]\n"
       "notice: PRIMARY KEY on `t`: the column is stored as a declared field AND supplies the "
       "external key of the row, so the key is held twice (QL_CONTRACT §5 deviation 13)\n" +
           summary("t", 1, "`t_id_btree` (btree) over `id` TEXT")},
      {"CREATE TABLE t (_key TEXT PRIMARY KEY, id TEXT PRIMARY KEY)",
       "unsupported: two PRIMARY KEY columns: a row has one external key"},
      {"CREATE TABLE t (_key TEXT PRIMARY KEY NOT NULL)",
       "unsupported: column `_key`: names beginning with `_` are reserved (`_id`, `_key`, "
       "`_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY "
       "KEY` may name it, and nothing else may use the name."},
      {"CREATE TABLE t (_key INT PRIMARY KEY)",
       "unsupported: column `_key`: names beginning with `_` are reserved (`_id`, `_key`, "
       "`_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY "
       "KEY` may name it, and nothing else may use the name."},
      {"CREATE TABLE t (a TEXT, _id TEXT)",
       "unsupported: column `_id`: names beginning with `_` are reserved (`_id`, `_key`, "
       "`_collection`). Every table already has `_key` as its primary key; `_key TEXT PRIMARY "
       "KEY` may name it, and nothing else may use the name."},
      {"CREATE TABLE t (j JSONB, v VECTOR(3))",
       "CreateTable t fields [j Json, v Vector(3)] types [] rules [] indexes []"},
      {"CREATE TABLE t (g GEOMETRY(Polygon), p GEOMETRY(Point, 4326), b BOOLEAN, r REAL)",
       "CreateTable t fields [g Geo, p Point, b Bool, r Real] types [] rules [] indexes "
       "[t_g_gist gist(g), t_p_gist gist(p), t_b_btree btree(b), t_r_btree btree(r)]\n" +
           summary("t", 4,
                   "`t_g_gist` (gist) over `g` GEOMETRY(POLYGON,4326), `t_p_gist` (gist) over `p` "
                   "GEOMETRY(Point,4326), `t_b_btree` (btree) over `b` BOOLEAN, `t_r_btree` "
                   "(btree) over `r` REAL")},
      {"CREATE TABLE t (d DATE, ts TIMESTAMPTZ, n BIGINT) WITH (index: none)",
       "CreateTable t fields [d Int, ts Int, n Int] types [d DATE, ts TIMESTAMPTZ] rules [] "
       "indexes []\n"
       "notice: `d` is declared DATE and stored as an int: UTC microseconds, no time-zone "
       "storage (QL_CONTRACT §5 deviation 8)\n"
       "notice: `ts` is declared TIMESTAMPTZ and stored as an int: UTC microseconds, no "
       "time-zone storage (QL_CONTRACT §5 deviation 8)"},
      {"CREATE TABLE t (a INT DEFAULT now() NOT NULL, ts TIMESTAMPTZ DEFAULT now()) WITH (index: "
       "none)",
       "CreateTable t fields [a Int, ts Int] types [ts TIMESTAMPTZ] rules [a DEFAULT now() NOT "
       "NULL, ts DEFAULT now()] indexes []\n"
       "notice: DEFAULT now() on `a`, declared INT: the stored value is UTC microseconds and "
       "prints back as the integer it is, because only a declared TIMESTAMPTZ/DATE prints as "
       "ISO-8601 (QL_CONTRACT §4.2)\n"
       "notice: DEFAULT now() on `a`: ONE clock read per row, taken when the row is assembled -- "
       "not at prepare time, so two rows of one INSERT can differ\n" +
           kNotNullA +
           "\n"
           "notice: `ts` is declared TIMESTAMPTZ and stored as an int: UTC microseconds, no "
           "time-zone storage (QL_CONTRACT §5 deviation 8)\n"
           "notice: DEFAULT now() on `ts`: ONE clock read per row, taken when the row is "
           "assembled -- not at prepare time, so two rows of one INSERT can differ"},
      {"CREATE TABLE t (u TEXT DEFAULT uuid4(), w TEXT DEFAULT uuid5("
       "'6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'x'), k TEXT DEFAULT ulid()) WITH (index: none)",
       "CreateTable t fields [u Text, w Text, k Text] types [] rules [u DEFAULT uuid4(), w "
       "DEFAULT uuid5(6ba7b810-9dad-11d1-80b4-00c04fd430c8, x), k DEFAULT ulid()] indexes []\n"
       "notice: DEFAULT uuid4() on `u`: sixteen bytes from the operating system per row, RFC "
       "4122 version 4 -- a value the database chose, so an INSERT that wants its own writes it\n"
       "notice: DEFAULT uuid5(...) on `w`: RFC 4122 version 5 over a FIXED namespace and name, "
       "so every row that takes the default takes the SAME uuid -- it is deterministic, not "
       "unique\n"
       "notice: DEFAULT ulid() on `k`: a millisecond timestamp then eighty random bits, "
       "twenty-six Crockford base32 characters. It ASCENDS, so as a key it appends beside the "
       "last row instead of splitting pages across the tree the way a random uuid4() does, and "
       "it is ten bytes shorter"},
      // The index sugar.
      {"CREATE TABLE t (a TEXT) WITH (hash: [a], range: [a])",
       "unsupported: WITH (range: [a]): the generated index name `t_a_btree` is already "
       "generated by an earlier pair of this same WITH clause -- `btree` over `a` is one index, "
       "and `hash` and `range` are both `btree`\n"
       "notice: WITH (hash: [a]) on `t`: `hash` became a `btree` over `a` -- there is no "
       "separate hash family here, and a `btree` answers equality, created as `t_a_btree`"},
      {"CREATE TABLE t (a TEXT, b INT) WITH (hash: [a])",
       "CreateTable t fields [a Text, b Int] types [] rules [] indexes [t_a_btree btree(a), "
       "t_b_btree btree(b)]\n"
       "notice: WITH (hash: [a]) on `t`: `hash` became a `btree` over `a` -- there is no "
       "separate hash family here, and a `btree` answers equality, created as `t_a_btree`\n" +
           summary("t", 1, "`t_b_btree` (btree) over `b` INT")},
      {"CREATE TABLE t (v VECTOR(3), q VECTOR(2), body TEXT, g GEOMETRY) WITH (vector: [v], "
       "quantized: [q], bm25: [body], spatial: [g], index: none)",
       "CreateTable t fields [v Vector(3), q Vector(2), body Text, g Geo] types [] rules [] "
       "indexes [t_v_exact exact(v), t_q_quantized quantized(q), t_body_gin gin(body), t_g_gist "
       "gist(g)]\n"
       "notice: WITH (vector: [v]) on `t`: `vector` became an `exact` vector index over `v` -- "
       "every vector is scored, so the answer is the true nearest set, created as `t_v_exact`\n"
       "notice: WITH (quantized: [q]) on `t`: `quantized` became a `quantized` vector index over "
       "`q` -- a symmetric int8 companion with an f32 rerank, so the answer is APPROXIMATE and "
       "says so, created as `t_q_quantized`\n"
       "notice: WITH (bm25: [body]) on `t`: `bm25` became a `gin` over `to_tsvector('simple', "
       "body)` -- BM25 is how that one text index SCORES, not a family of its own, created as "
       "`t_body_gin`\n"
       "notice: WITH (spatial: [g]) on `t`: `spatial` became a `gist` over `g` -- the GEOMETRY "
       "family, cell covers at three levels, created as `t_g_gist`"},
      {"CREATE TABLE t (n INT) WITH (fulltext: [n])",
       "unsupported: WITH (fulltext: [n]): `fulltext` is a `gin` index and a `gin` indexes a "
       "declared TEXT column; `n` is declared Int. The keys are index, hash, range, fulltext, "
       "bm25, spatial, vector, quantized (QL_CONTRACT §2)"},
      {"CREATE TABLE t (v VECTOR(384)) WITH (spatial: [v])",
       "unsupported: WITH (spatial: [v]): `spatial` is a `gist` index and a `gist` indexes a "
       "GEOMETRY(Point) or GEOMETRY(Polygon) column; `v` is declared Vector(384). The keys are "
       "index, hash, range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT §2)"},
      {"CREATE TABLE t (j JSONB) WITH (range: [j])",
       "unsupported: WITH (range: [j]): `range` is a `btree` index and a `btree` indexes a "
       "BOOLEAN, INT, REAL or TEXT column; `j` is declared Json. The keys are index, hash, "
       "range, fulltext, bm25, spatial, vector, quantized (QL_CONTRACT §2)"},
      {"CREATE TABLE t (a TEXT) WITH (vector: [nosuch])",
       "unsupported: WITH (vector: [nosuch]): `nosuch` is not a column of `t`; the sugar indexes "
       "the columns the same statement declares, and nothing else"},
      {"CREATE TABLE t (_key TEXT PRIMARY KEY, a TEXT) WITH (hash: [_key])",
       "unsupported: WITH (hash: [_key]): `_key` is not a column of `t`; the sugar indexes the "
       "columns the same statement declares, and nothing else"},
      // The columns that get automatic indexes.
      {"CREATE TABLE t (a TEXT, v VECTOR(3)) WITH (index: [v])",
       "unsupported: WITH (index: [v]): `v` is declared VECTOR(3) and there is no family this "
       "engine gives it without being asked -- a VECTOR column is the one genuine trade (`exact` "
       "against `quantized`) and a JSONB column has no family at all. Declare the vector index "
       "you want; see docs/lang/INDEX_CONTRACT.md"},
      {"CREATE TABLE t (a TEXT) WITH (index: [b])",
       "unsupported: WITH (index: [b]): `b` is not a column of `t`; the key names the columns of "
       "this same statement, and nothing else (docs/lang/INDEX_CONTRACT.md)"},
      {"CREATE TABLE t (a TEXT, b INT, c REAL) WITH (index: [c, a, c])",
       "CreateTable t fields [a Text, b Int, c Real] types [] rules [] indexes [t_c_btree "
       "btree(c), t_a_btree btree(a)]\n" +
           summary("t", 2, "`t_c_btree` (btree) over `c` REAL, `t_a_btree` (btree) over `a` TEXT")},
      {"CREATE TABLE t (v VECTOR(3)) WITH (vector: [v], index: [])",
       "CreateTable t fields [v Vector(3)] types [] rules [] indexes [t_v_exact exact(v)]\n"
       "notice: WITH (vector: [v]) on `t`: `vector` became an `exact` vector index over `v` -- "
       "every vector is scored, so the answer is the true nearest set, created as `t_v_exact`"},
      // UNIQUE.
      {"CREATE TABLE t (a TEXT, b TEXT, UNIQUE (a, b))",
       "unsupported: UNIQUE (a, b): a unique constraint here covers one column, the column a "
       "unique index is over\n" +
           summary("t", 2, "`t_a_btree` (btree) over `a` TEXT, `t_b_btree` (btree) over `b` TEXT")},
      {"CREATE TABLE t (a TEXT, UNIQUE (a))",
       "CreateTable t fields [a Text] types [] rules [] indexes [t_a_btree btree(a unique)]\n" +
           summary("t", 1, "`t_a_btree` (btree) over `a` TEXT")},
      {"CREATE TABLE t (a TEXT UNIQUE, UNIQUE (a)) WITH (index: none)",
       "CreateTable t fields [a Text] types [] rules [] indexes [t_a_key btree(a unique)]"},
      {"CREATE TABLE t (a TEXT, UNIQUE (nosuch)) WITH (index: none)",
       "UNIQUE (nosuch): `nosuch` is not a column of `t` (SQLSTATE 42703)"},
      {"CREATE TABLE t (_key TEXT PRIMARY KEY UNIQUE, a TEXT) WITH (index: none)",
       "CreateTable t fields [a Text] types [] rules [] indexes []"},
      {"CREATE TABLE t (v VECTOR(3), UNIQUE (v))",
       "unsupported: UNIQUE on `v`: a unique index is a scalar btree, and `v` is Vector(3)"},
      // Names held elsewhere in the database.
      {"CREATE TABLE held (a TEXT, b TEXT)",
       "CreateTable held fields [a Text, b Text] types [] rules [] indexes [held_b_btree "
       "btree(b)]\n"
       "notice: automatic index on `a`: the generated name `held_a_btree` is already an index in "
       "this database, so it was NOT created and a predicate over `a` is refused naming the "
       "column; write the index by hand with a name of your own\n" +
           summary("held", 1, "`held_b_btree` (btree) over `b` TEXT")},
      {"CREATE TABLE held (a TEXT) WITH (range: [a])",
       "unsupported: WITH (range: [a]): the generated index name `held_a_btree` is already an "
       "index in this database. The sugar generates `<table>_<column>_<family>` and will not "
       "take a name that is held; drop it, or write this index by hand with a name of your own"},
      {"CREATE TABLE app.users (email TEXT)",
       "CreateTable app\\0users fields [email Text] types [] rules [] indexes "
       "[app_users_email_btree btree(email)]\n" +
           summary("app.users", 1, "`app_users_email_btree` (btree) over `email` TEXT")},
      // IF NOT EXISTS answers before anything else is checked.
      {"CREATE TABLE IF NOT EXISTS other (_x INT, UNIQUE (a, b))",
       "Notice: CREATE TABLE IF NOT EXISTS other: the collection is already in the catalog, so "
       "nothing was created -- and no AUTOMATIC index either, because a create that did not "
       "happen indexes nothing (docs/lang/INDEX_CONTRACT.md)"},
      {"CREATE TABLE IF NOT EXISTS other (a TEXT) WITH (hash: [a])",
       "Notice: CREATE TABLE IF NOT EXISTS other: the collection is already in the catalog, so "
       "nothing was created -- and no AUTOMATIC index either, because a create that did not "
       "happen indexes nothing (docs/lang/INDEX_CONTRACT.md), nor any index of the WITH clause; "
       "`SHOW INDEXES ON other` says what the collection already has"},
      {"CREATE TABLE IF NOT EXISTS fresh (a JSONB)",
       "CreateTable fresh fields [a Json] types [] rules [] indexes []"},
  };
  for (const auto& c : cases) {
    std::string answer = this->answer(c.sql);
    for (size_t at = answer.find('\0'); at != std::string::npos; at = answer.find('\0'))
      answer.replace(at, 1, "\\0");
    EXPECT_EQ(answer, c.expected) << c.sql;
  }
}

// `count` INT columns c1, c2, ...
std::string int_columns(int count) {
  std::string out;
  for (int i = 1; i <= count; ++i) out += (i > 1 ? ", c" : "c") + std::to_string(i) + " INT";
  return out;
}

TEST_F(CreateTable, SixtyFourPlannedIndexesPassAndSixtyFiveAreRefused) {
  const WritePlan plan = plan_of("CREATE TABLE t (" + int_columns(64) + ")");
  const auto* create = std::get_if<WritePlan::CreateTable>(&plan.value);
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create->indexes.size(), 64u);
  EXPECT_EQ(create->indexes.back().name, "t_c64_btree");

  EXPECT_EQ(answer("CREATE TABLE t (" + int_columns(65) + ")"),
            "unsupported: CREATE TABLE t: the automatic indexes of docs/lang/INDEX_CONTRACT.md "
            "would be 65 and a collection holds at most 64 indexes. Name the columns you filter "
            "on -- `WITH (index: [a, b, ...])` -- or turn them off with `WITH (index: none)`");
  // A WITH pair counts too; the unique index of UNIQUE does not.
  EXPECT_TRUE(answer("CREATE TABLE t (" + int_columns(63) + ", v VECTOR(2)) WITH (vector: [v])")
                  .starts_with("CreateTable"));
  EXPECT_TRUE(answer("CREATE TABLE t (" + int_columns(64) + ", v VECTOR(2)) WITH (vector: [v])")
                  .starts_with("unsupported: CREATE TABLE t: the automatic indexes of "
                               "docs/lang/INDEX_CONTRACT.md would be 65"));
}

TEST_F(CreateTable, AVectorDimensionTravelsUncut) {
  const WritePlan plan = plan_of("CREATE TABLE t (v VECTOR(18446744073709551615))");
  const auto* create = std::get_if<WritePlan::CreateTable>(&plan.value);
  ASSERT_NE(create, nullptr);
  ASSERT_EQ(create->fields.size(), 1u);
  EXPECT_EQ(create->fields[0].kind, Kind::vector(18446744073709551615ull));
}

// The plan applied through the engine makes the collection and indexes it names.
TEST_F(CreateTable, ThePlanAppliesThroughTheEngine) {
  const WritePlan plan = plan_of(
      "CREATE TABLE t (a TEXT NOT NULL, d DATE, v VECTOR(2), UNIQUE (a)) WITH (vector: [v])");
  const auto& create = std::get<WritePlan::CreateTable>(plan.value);
  auto id = db().create_collection("public", "t", create.fields, create.declared_types,
                                   create.column_rules);
  ASSERT_TRUE(id) << id.error().display();
  for (const IndexPlan& index : create.indexes) {
    engine::IndexRequest request;
    request.collection = *id;
    request.name = index.name;
    request.field = index.target.column();
    request.family = index.target.family();
    request.unique = index.target.unique();
    request.kind = index.target.family() == engine::IndexFamily::ExactVector
                       ? Kind::vector(2)
                       : (index.target.column() == "a" ? Kind{Kind::Text} : Kind{Kind::Int});
    request.admission_bits = index.target.family() == engine::IndexFamily::ExactVector ? 0x4 : 0;
    request.per_index_tree = index.target.family() == engine::IndexFamily::Scalar;
    auto made = engine::create_index(db(), request);
    ASSERT_TRUE(made) << index.name << ": " << made.error().display();
  }
  commit();
  auto indexes = engine::list_collection_indexes(db(), *id);
  ASSERT_TRUE(indexes);
  std::vector<std::string> names;
  for (const auto& index : *indexes) names.push_back(index.name + (index.unique ? "!" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"t_v_exact", "t_a_btree!", "t_d_btree"}));
  // Compiled again, the names the new table holds are taken.
  EXPECT_EQ(answer("CREATE TABLE t (a TEXT)"),
            "CreateTable t fields [a Text] types [] rules [] indexes []\n"
            "notice: automatic index on `a`: the generated name `t_a_btree` is already an index "
            "in this database, so it was NOT created and a predicate over `a` is refused naming "
            "the column; write the index by hand with a name of your own");
}

}  // namespace create_table_test
}  // namespace zorvial::lang
