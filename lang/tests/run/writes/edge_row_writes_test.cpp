// Rows of edge tables written from SQL: INSERT with its conflict actions against the PRIMARY
// KEY, UPDATE of properties, DELETE; the refusals compared whole and the edges read back.
#include <gtest/gtest.h>

#include <string>

#include "lang/tests/run/writes/row_writes_fixture.h"

namespace zorvial::lang {
namespace edge_row_writes_test {

using engine::Kind;

// Holds two edge tables that differ in one point, the PRIMARY KEY on (src, dst), so the same
// INSERT can conflict in `knows` and add a parallel edge in `likes`.
class EdgeRowWrites : public testing::RowWritesFixture {
 protected:
  void SetUp() override {
    RowWritesFixture::SetUp();
    // The people are stored before the edge tables, so the ends 'a', 'b' and 'c' used by the
    // inserts name existing rows.
    for (const char* key : {"a", "b", "c"}) person(key);
    const std::vector<engine::LayoutField> columns = {
        {"src", Kind{Kind::Text}}, {"dst", Kind{Kind::Text}}, {"w", Kind{Kind::Int}}};
    knows_ = edge_table("knows", columns, {}, {"src", "dst"});
    likes_ = edge_table("likes", columns);
  }
  // Reads back only the edges that leave 'a'. An edge from 'b' does not appear here, and a table
  // with no edge from 'a' shows just the header line.
  std::string edges(const std::string& table) {
    return shown(read("SELECT src, dst, w FROM " + table + " WHERE src = 'a'"));
  }
  engine::CollectionId knows_;
  engine::CollectionId likes_;
};

TEST_F(EdgeRowWrites, InsertMeetsThePrimaryKey) {
  EXPECT_EQ(run("INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 1), ('a', 'c', 2)"),
            "written 2");
  EXPECT_EQ(run("INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 3)"),
            "duplicate key value violates the primary key of `knows`: Key (src, dst)=(\"a\", "
            "\"b\") already exists (SQLSTATE 23505)");
  // The conflicting row is skipped and not counted, hence 0.
  EXPECT_EQ(run("INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 3) ON CONFLICT (src, dst) DO "
                "NOTHING"),
            "written 0");
  // The edge a-b still has w = 1, so neither the refused INSERT nor DO NOTHING wrote the 3.
  EXPECT_EQ(edges("knows"),
            "src, dst, w\nText(\"a\"), Text(\"b\"), Int(1)\n"
            "Text(\"a\"), Text(\"c\"), Int(2)");
  // One row meets the key and is updated, the other is new and is inserted; both count, giving 2.
  // The new edge starts at 'b', so the read below does not list it.
  EXPECT_EQ(run("INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 5), ('b', 'c', 6) ON CONFLICT "
                "(src, dst) DO UPDATE SET w = EXCLUDED.w"),
            "written 2");
  EXPECT_EQ(edges("knows"),
            "src, dst, w\nText(\"a\"), Text(\"b\"), Int(5)\n"
            "Text(\"a\"), Text(\"c\"), Int(2)");
  // Without a key, every row is an edge of its own.
  EXPECT_EQ(run("INSERT INTO likes (src, dst, w) VALUES ('a', 'b', 1), ('a', 'b', 1)"),
            "written 2");
  EXPECT_EQ(edges("likes"),
            "src, dst, w\nText(\"a\"), Text(\"b\"), Int(1)\n"
            "Text(\"a\"), Text(\"b\"), Int(1)");
}

TEST_F(EdgeRowWrites, UpdateRewritesPropertiesAndNeverAnEnd) {
  ASSERT_EQ(run("INSERT INTO knows (src, dst, w) VALUES ('a', 'b', 1), ('a', 'c', 2)"),
            "written 2");
  EXPECT_EQ(run("UPDATE knows SET dst = 'x' WHERE src = 'a'"),
            "engine: InvalidInput(\"UPDATE knows SET dst: `dst` is the edge's identity; a new "
            "identity is a DELETE and an INSERT\")");
  // The pair (a, b) is already stored, so this row would reach the DO UPDATE branch; the refusal
  // concerns the assigned column.
  EXPECT_EQ(run("INSERT INTO knows (src, dst) VALUES ('a', 'b') ON CONFLICT (src, dst) DO UPDATE "
                "SET src = EXCLUDED.src"),
            "engine: InvalidInput(\"ON CONFLICT DO UPDATE SET src: `src` is part of the edge's "
            "identity\")");
  // A PRIMARY KEY column beside the end names the edge too: rewriting it could give two edges
  // one key.
  edge_table("ranked",
             {{"src", Kind{Kind::Text}}, {"dst", Kind{Kind::Text}}, {"w", Kind{Kind::Int}}}, {},
             {"src", "w"});
  ASSERT_EQ(run("INSERT INTO ranked (src, dst, w) VALUES ('a', 'b', 1), ('a', 'c', 2)"),
            "written 2");
  // The key of `ranked` is (src, w), so setting w = 2 on both edges from 'a' would give (a, 2)
  // twice. The read after it shows that both rows kept their values.
  EXPECT_EQ(run("UPDATE ranked SET w = 2 WHERE src = 'a'"),
            "engine: InvalidInput(\"UPDATE ranked SET w: `w` is the edge's identity; a new "
            "identity is a DELETE and an INSERT\")");
  EXPECT_EQ(edges("ranked"),
            "src, dst, w\nText(\"a\"), Text(\"b\"), Int(1)\n"
            "Text(\"a\"), Text(\"c\"), Int(2)");
  // The condition on dst narrows the two edges from 'a' to one. The next statement matches
  // nothing, since 'c' is only ever a destination here, and counts 0 without an error.
  EXPECT_EQ(run("UPDATE knows SET w = 9 WHERE src = 'a' AND dst = 'c'"), "written 1");
  EXPECT_EQ(run("UPDATE knows SET w = 9 WHERE src = 'c'"), "written 0");
  EXPECT_EQ(edges("knows"),
            "src, dst, w\nText(\"a\"), Text(\"b\"), Int(1)\n"
            "Text(\"a\"), Text(\"c\"), Int(9)");
  // The refusals above must leave the database usable, not just return the right text.
  EXPECT_FALSE(db().poisoned());
}

TEST_F(EdgeRowWrites, DeleteRemovesTheSelectedEdges) {
  ASSERT_EQ(run("INSERT INTO likes (src, dst, w) VALUES ('a', 'b', 1), ('a', 'c', 2), ('b', 'c', "
                "3)"),
            "written 3");
  // 'c' is the destination of two edges but the source of none, so a delete by src must leave them
  // alone.
  EXPECT_EQ(run("DELETE FROM likes WHERE src = 'c'"), "written 0");
  EXPECT_EQ(run("DELETE FROM likes WHERE src = 'nobody'"), "written 0");
  EXPECT_EQ(run("DELETE FROM likes WHERE src = 'a'"), "written 2");
  // Only the header remains for 'a'; the read after it shows that the edge from 'b' survived.
  EXPECT_EQ(edges("likes"), "src, dst, w");
  EXPECT_EQ(shown(read("SELECT src, dst, w FROM likes WHERE src = 'b'")),
            "src, dst, w\nText(\"b\"), Text(\"c\"), Int(3)");
}

}  // namespace edge_row_writes_test
}  // namespace zorvial::lang
