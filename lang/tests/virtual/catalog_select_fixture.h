// A compile context over a fake catalog with a few rows in db_tables, db_columns and
// db_indexes, and the verbs the catalog SELECT tests use: compile a statement, take its listing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/virtual/fake_catalog.h"

namespace zorvial::lang::testing {

// Tests call compile(), listing() or error() with SQL text. Each call parses and compiles against
// a fresh CompileContext whose catalog seams point at catalog_, so rows set on catalog_ before a
// call are the ones that call sees.
class CatalogSelectFixture : public CompileFixture {
 protected:
  using V = RowValue;

  void SetUp() override {
    CompileFixture::SetUp();
    // Values follow the relation's column order: name, id, rows, fields. The row counts differ on
    // purpose: 3, null and 0 let a test tell an unknown count from an empty table.
    catalog_.set_rows("db_tables",
                      {{V::text("users"), V::integer(1), V::integer(3), V::integer(3)},
                       {V::text("orders"), V::integer(2), V::null(), V::integer(3)},
                       {V::text("sales.t"), V::integer(3), V::integer(0), V::integer(1)}});
    // The three users and three orders rows agree with the field counts given above; sales.t has a
    // field count of 1 but no column row here.
    catalog_.set_rows("db_columns",
                      {
                          column("users", "_key", "Text", "TEXT", 1, true, false),
                          column("users", "name", "Text", "TEXT", 2, false, false),
                          column("users", "age", "Int", "BIGINT", 3, false, true),
                          column("orders", "_key", "Text", "TEXT", 1, true, false),
                          column("orders", "total", "Real", "DOUBLE PRECISION", 2, false, false),
                          column("orders", "note", "Text", nullptr, 3, false, false),
                      });
  }

  // Builds one db_columns row in the relation's order. A null `declared` becomes a SQL null, as
  // for orders.note, while the other pointers must not be null.
  static std::vector<RowValue> column(const char* table, const char* name, const char* kind,
                                      const char* declared, int64_t position, bool not_null,
                                      bool has_default) {
    return {V::text(table),         V::text(name),
            V::text(kind),          declared ? V::text(declared) : V::null(),
            V::integer(position),   V::boolean(not_null),
            V::boolean(has_default)};
  }

  // Parses and compiles `sql` over the fake catalog; the notices and rebind reasons are kept.
  QlResult<CompiledStatement> compile(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto statement = parse(sql);
    if (!statement) return std::unexpected(statement.error());
    CompileContext c = context(std::move(params));
    // Must come before compile_dispatch, which finds the fake catalog only through the seams of
    // this context.
    catalog_.install(c.bind.seams);
    auto compiled = compile_dispatch(c, std::move(*statement));
    // Copied out because the context dies with this call. A parse error returns earlier, so both
    // members then still hold what the previous compile left.
    notices_ = c.notices;
    rebind_reasons_ = c.rebind_reasons;
    return compiled;
  }

  // The listing of `sql`, or an empty one after a test failure.
  CatalogListing listing(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto compiled = compile(sql, std::move(params));
    EXPECT_TRUE(compiled) << sql << ": " << compiled.error().display();
    if (!compiled) return {};
    // A catalog listing carries rows read while compiling, so reusing the compiled statement would
    // repeat old rows.
    EXPECT_FALSE(compiled->reusable) << sql;
    const auto* catalog = std::get_if<CompiledStatement::Catalog>(&compiled->value);
    EXPECT_NE(catalog, nullptr) << sql << " compiled to kind " << compiled->kind();
    return catalog ? catalog->listing : CatalogListing{};
  }

  // Answers the error text, or the word "compiled" on success, so a test expecting an error fails
  // with a readable difference instead of reading an error that is not there.
  std::string error(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto compiled = compile(sql, std::move(params));
    return compiled ? "compiled" : compiled.error().display();
  }

  FakeCatalog catalog_;
  std::vector<std::string> notices_;
  std::vector<std::string> rebind_reasons_;
};

}  // namespace zorvial::lang::testing
