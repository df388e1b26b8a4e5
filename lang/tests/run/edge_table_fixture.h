// Edge tables made in the test for the edge-read tests: a `people` table whose rows are the
// ends, edge tables over it declared by a property graph, edges written through the engine's
// edge-table write (or as raw records, to point at a row that does not exist), and the verbs
// that compile a SELECT and run its read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/catalog/graph/edge_codec.h"
#include "core/engine/src/index/graph/bound_edge_table.h"
#include "core/engine/src/index/graph/edge_table_definition.h"
#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "lang/src/run/read_edge_rows.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

class EdgeTableFixture : public CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    people_ = table("people", {engine::LayoutField{"name", engine::Kind{engine::Kind::Text}}});
    ASSERT_TRUE(engine::admit_feature(db(), engine::feature::kGraph));
    ASSERT_TRUE(engine::write_graph_header(db(), engine::GraphHeader{}));
    commit();
  }

  // A row of `people` keyed `key`.
  engine::EntityId person(const std::string& key) {
    return engine::EntityId{people_, put(people_, key, R"({"name":"x"})")};
  }

  // An edge table whose ends `src` and `dst` reference `people`, declared by the graph `g`
  // with the edge type of its own name.
  engine::CollectionId edge_table(const std::string& name, std::vector<engine::LayoutField> fields,
                                  std::vector<engine::DeclaredType> declared = {},
                                  std::vector<std::string> key = {}) {
    const engine::CollectionId made = table(name, std::move(fields), std::move(declared));
    const std::vector<engine::EdgeTableBinding::Reference> references = {{"src", people_},
                                                                         {"dst", people_}};
    auto defined = engine::validate_edge_table_definition(db(), made, references, key);
    EXPECT_TRUE(defined) << defined.error().display();
    auto declared_type = engine::intern_graph_name(db(), made, name, {"src", "dst", "g"});
    EXPECT_TRUE(declared_type) << declared_type.error().display();
    commit();
    return made;
  }

  engine::BoundEdgeTable bound(engine::CollectionId table) {
    auto bound = engine::bind_edge_table_columns(db(), table);
    EXPECT_TRUE(bound) << bound.error().display();
    return bound ? *bound : engine::BoundEdgeTable{};
  }

  // Writes the edge from `source` to `destination` with `properties` (a JSON object, written
  // as it is: a member named like an end is kept in the edge's properties); answers its id.
  uint64_t edge(engine::CollectionId table, engine::EntityId source, engine::EntityId destination,
                const std::string& properties = "{}") {
    const engine::BoundEdgeTable edges = bound(table);
    const engine::EdgeKey key{source, engine::GraphContextId{0}, edges.edge_type(), destination};
    auto written = engine::write_edge(db(), edges.binding, key, engine::testing::json(properties));
    EXPECT_TRUE(written) << written.error().display();
    commit();
    return written ? written->edge_id : 0;
  }

  // The primary and reverse records of an edge with `edge_id`, written without any check (its
  // ends need not be rows).
  void raw_edge(engine::CollectionId table, engine::EntityId source, engine::EntityId destination,
                uint64_t edge_id) {
    const engine::EdgeKey key{source, engine::GraphContextId{0}, bound(table).edge_type(),
                              destination};
    std::vector<uint8_t> value = *engine::encode_edge_properties(engine::testing::json("{}"));
    engine::PageWalStore* store = *engine::require_writer(db());
    const engine::Key primary = engine::edge_record_key(engine::kPrimaryEdgeTag, key, edge_id);
    const engine::Key reverse = engine::edge_record_key(engine::kReverseEdgeTag, key, edge_id);
    ASSERT_TRUE(engine::writer_put(*store, kernel::Bytes(primary.data(), primary.size()),
                                   kernel::Bytes(value.data(), value.size())));
    ASSERT_TRUE(engine::writer_put(*store, kernel::Bytes(reverse.data(), reverse.size()), {}));
    commit();
  }

  QlResult<CompiledStatement> compile(const std::string& sql) {
    auto statement = parse(sql);
    EXPECT_TRUE(statement) << sql << ": " << statement.error().display();
    if (!statement) return std::unexpected(statement.error());
    CompileContext c = context();
    return compile_dispatch(c, std::move(*statement));
  }

  // The plan a SELECT over an edge table compiles to.
  QlResult<EdgeRowsPlan> plan(const std::string& sql) {
    CompiledStatement compiled = ZV_TRY(compile(sql));
    const auto* rows = std::get_if<CompiledStatement::EdgeRows>(&compiled.value);
    EXPECT_NE(rows, nullptr) << sql << " compiled to kind " << compiled.kind();
    if (rows == nullptr) return std::unexpected(QlError::engine("not an edge read"));
    return rows->read;
  }

  // The answer of a SELECT over an edge table, compiled and read.
  QlResult<RowAnswer> read(const std::string& sql) {
    EdgeRowsPlan compiled = ZV_TRY(plan(sql));
    return read_edge_rows(compiled, db());
  }

  // The answer as one text: the column names, then one line per row of the cells' descriptions.
  static std::string shown(const QlResult<RowAnswer>& answer) {
    if (!answer) return answer.error().display();
    std::string text;
    for (const std::string& column : answer->columns) text += (text.empty() ? "" : ", ") + column;
    for (const AnswerRow& row : answer->rows) {
      text += "\n";
      for (size_t cell = 0; cell < row.values.size(); ++cell)
        text += (cell == 0 ? "" : ", ") + row.values[cell].describe();
    }
    return text;
  }

  engine::CollectionId people_;
};

}  // namespace zorvial::lang::testing
