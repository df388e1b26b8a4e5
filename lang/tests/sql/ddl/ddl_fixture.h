// The DDL compilers' tests: statements parsed and compiled through the dispatcher against a
// database whose tables, indexes, edge tables and property graphs are made through the engine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/graph/edge_table_definition.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

class DdlFixture : public CompileFixture {
 protected:
  // The compiled statement (or its error), with the notices of the compilation.
  struct Compiled {
    QlResult<CompiledStatement> statement;
    std::vector<std::string> notices;
  };

  Compiled compile(const std::string& sql) {
    auto statement = parse(sql);
    EXPECT_TRUE(statement) << sql << ": " << statement.error().display();
    if (!statement) return Compiled{std::unexpected(statement.error()), {}};
    CompileContext c = context();
    QlResult<CompiledStatement> compiled = compile_dispatch(c, std::move(*statement));
    return Compiled{std::move(compiled), std::move(c.notices)};
  }

  // The error's display text, or a line naming the plan that compiled instead.
  std::string error_of(const std::string& sql) {
    Compiled compiled = compile(sql);
    if (!compiled.statement) return compiled.statement.error().display();
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled.statement->value);
    return write ? "compiled write plan " + std::to_string(write->plan.tag())
                 : "compiled kind " + std::to_string(compiled.statement->kind());
  }

  // The write plan `sql` compiles to; a failed compilation fails the test.
  WritePlan::Variant plan_of(const std::string& sql, std::vector<std::string>* notices = nullptr) {
    Compiled compiled = compile(sql);
    EXPECT_TRUE(compiled.statement) << sql << ": " << compiled.statement.error().display();
    if (notices != nullptr) *notices = compiled.notices;
    if (!compiled.statement) return WritePlan::Begin{};
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled.statement->value);
    EXPECT_NE(write, nullptr) << sql;
    return write ? write->plan.value : WritePlan::Variant{WritePlan::Begin{}};
  }

  // What `sql` answers, as one line: "error: " and the error's display text, "notice: " and the
  // text of a Notice plan, or the plan of the DDL variants tested here ("CreateSchema app",
  // "DropSchema app", "DropIndex name #id").
  std::string answer(const std::string& sql) {
    Compiled compiled = compile(sql);
    if (!compiled.statement) return "error: " + compiled.statement.error().display();
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled.statement->value);
    if (write == nullptr) return "compiled kind " + std::to_string(compiled.statement->kind());
    const WritePlan::Variant& plan = write->plan.value;
    if (const auto* notice = std::get_if<WritePlan::Notice>(&plan))
      return "notice: " + notice->text;
    if (const auto* create = std::get_if<WritePlan::CreateSchema>(&plan))
      return "CreateSchema " + create->name;
    if (const auto* drop = std::get_if<WritePlan::DropSchema>(&plan))
      return "DropSchema " + drop->name;
    if (const auto* drop = std::get_if<WritePlan::DropIndex>(&plan))
      return "DropIndex " + drop->name + " #" + std::to_string(drop->index.value);
    return "write plan " + std::to_string(write->plan.tag());
  }

  // An edge table of TEXT end columns (and `extra` property columns) referencing `ends`, one
  // (column, table) pair each, in `schema`; no property graph has declared it.
  engine::CollectionId edge_table(const std::string& name,
                                  std::vector<std::pair<std::string, engine::CollectionId>> ends,
                                  std::vector<engine::LayoutField> extra = {},
                                  const std::string& schema = "public") {
    std::vector<engine::LayoutField> fields;
    std::vector<engine::EdgeTableBinding::Reference> references;
    for (const auto& [column, target] : ends) {
      fields.push_back(engine::LayoutField{column, engine::Kind{engine::Kind::Text}});
      references.push_back(engine::EdgeTableBinding::Reference{column, target});
    }
    for (engine::LayoutField& field : extra) fields.push_back(std::move(field));
    auto created = db().create_collection(schema, name, std::move(fields), {}, {});
    EXPECT_TRUE(created) << created.error().display();
    const engine::CollectionId id = created ? *created : engine::CollectionId{};
    auto made = engine::validate_edge_table_definition(db(), id, references, {});
    EXPECT_TRUE(made) << made.error().display();
    commit();
    return id;
  }

  // Declares the edge table as property graph `graph` would, with the edge type `label`.
  void declare(engine::CollectionId edge_table, const std::string& label, const std::string& source,
               const std::string& destination, const std::string& graph) {
    auto declared = engine::intern_graph_name(
        db(), edge_table, label, engine::EdgeTableDeclarationInput{source, destination, graph});
    EXPECT_TRUE(declared) << declared.error().display();
    commit();
  }
};

}  // namespace zorvial::lang::testing
