// Compiles table DDL over a database made in the test and answers one comparable text: the
// error's display form, or the plan rendered compactly followed by one "notice: " line per
// notice. The tables of (SQL, expected) cases compare against it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/statement/compile_dispatch.h"
#include "lang/src/syntax/print/names.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

// The catalog relations the fake catalog_view knows, matched ASCII case-insensitively; a bare
// name matches the relation name alone.
inline std::optional<CatalogRelation> ddl_catalog_view(std::string_view name) {
  // An empty schema marks a relation that can be found by its bare name alone.
  static const std::pair<const char*, const char*> kRelations[] = {
      {"", "db_tables"},
      {"", "db_indexes"},
      {"pg_catalog", "pg_class"},
      {"public", "geometry_columns"},
      {"information_schema", "tables"},
  };
  // Folds just A to Z and leaves other bytes as they are, whatever the locale. Only the looked-up
  // name is folded, so the entries above must be written in lower case.
  auto lower = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
  };
  const std::string wanted = lower(name);
  for (const auto& [schema, relation] : kRelations) {
    const std::string qualified = std::string(schema) + "." + relation;
    // `tables` is kept from matching bare, so that a user table of that name is not taken for the
    // catalog relation; "information_schema.tables" still matches. The `*schema` test keeps an
    // entry without a schema from matching a name such as ".db_tables".
    const bool bare_match = wanted == relation && std::string_view(relation) != "tables";
    if (bare_match || (*schema && wanted == qualified))
      return CatalogRelation{schema, relation, {}};
  }
  return std::nullopt;
}

// The separator depends on the output so far being empty, not on the position: {"a", "b"} gives
// "a, b", but {"", "b"} gives "b". No texts give an empty string, hence "types []".
inline std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

inline std::string fields_text(const std::vector<DeclaredField>& fields) {
  std::vector<std::string> texts;
  for (const auto& f : fields) texts.push_back(f.name + " " + kind_name(f.kind));
  return "fields [" + joined(texts) + "]";
}

inline std::string types_text(const std::vector<engine::DeclaredType>& types) {
  std::vector<std::string> texts;
  for (const auto& t : types) texts.push_back(t.field + " " + t.type);
  return "types [" + joined(texts) + "]";
}

// The parts come in a fixed order whatever the SQL order was: DEFAULT, NOT NULL, PRIMARY KEY. A
// key column `id` without a generator can read "id NOT NULL PRIMARY KEY".
inline std::string rules_text(const std::vector<engine::ColumnRule>& rules) {
  std::vector<std::string> texts;
  for (const auto& r : rules) {
    std::string text = r.field;
    if (r.generator) {
      using Kind = engine::DefaultGenerator::Kind;
      // Indexed by the numeric value of the generator kind, so the words must stay in the order of
      // the enumerators, and a new kind needs a word here or the lookup runs past the array.
      static constexpr const char* kWords[] = {"", "now()", "uuid4()", "uuid5", "ulid()"};
      text += std::string(" DEFAULT ") + kWords[static_cast<int>(r.generator->kind)];
      if (r.generator->kind == Kind::Uuid5)
        text += "(" + engine::format_uuid(r.generator->namespace_bytes) + ", " + r.generator->name +
                ")";
    }
    if (r.not_null) text += " NOT NULL";
    if (r.row_key) text += " PRIMARY KEY";
    texts.push_back(text);
  }
  return "rules [" + joined(texts) + "]";
}

// A unique index `i` on column `a` reads "i", its family word, then "(a unique)"; without
// uniqueness the parentheses hold the column alone.
inline std::string indexes_text(const std::vector<IndexPlan>& indexes) {
  std::vector<std::string> texts;
  for (const auto& i : indexes)
    texts.push_back(kernel::str_cat(i.name, " ", i.target.family_word(), "(", i.target.column(),
                                    i.target.unique() ? " unique" : "", ")"));
  return "indexes [" + joined(texts) + "]";
}

// Plans not handled below share one fallback text, so a test that must tell them apart needs a
// branch of its own here.
inline std::string plan_text(const WritePlan& plan) {
  if (const auto* notice = std::get_if<WritePlan::Notice>(&plan.value))
    return "Notice: " + notice->text;
  if (const auto* create = std::get_if<WritePlan::CreateTable>(&plan.value))
    return kernel::str_cat("CreateTable ", create->name, " ", fields_text(create->fields), " ",
                           types_text(create->declared_types), " ",
                           rules_text(create->column_rules), " ", indexes_text(create->indexes));
  if (const auto* edge = std::get_if<WritePlan::CreateEdgeTable>(&plan.value)) {
    std::vector<std::string> ends;
    for (const auto& end : edge->ends) ends.push_back(end.column + " -> " + end.table);
    return kernel::str_cat("CreateEdgeTable ", edge->name, " ", fields_text(edge->fields), " ",
                           types_text(edge->declared_types), " ", rules_text(edge->column_rules),
                           " ends [", joined(ends), "] key [", joined(edge->primary_key), "]");
  }
  if (const auto* alter = std::get_if<WritePlan::AlterTable>(&plan.value)) {
    if (const auto* rename = std::get_if<TableRename>(&alter->change))
      return kernel::str_cat("AlterTable ", alter->table, " #", alter->collection.value,
                             " rename to ", rename->name);
    // Reached when the change is not a rename; std::get throws if it is not a Relayout either.
    const auto& relayout = std::get<Relayout>(alter->change);
    std::vector<std::string> dropped;
    for (const auto& index : relayout.drop_indexes) dropped.push_back(index.name);
    return kernel::str_cat("AlterTable ", alter->table, " #", alter->collection.value, " ",
                           fields_text(relayout.fields), " ", types_text(relayout.declared_types),
                           " ", rules_text(relayout.column_rules), " drop [", joined(dropped),
                           "] create ", indexes_text(relayout.create_indexes),
                           relayout.requires_empty_collection ? " requires empty" : "");
  }
  return "another write plan";
}

// answer() and plan_of() both go through compile(), which leaves the notices and the folding flag
// in members, since the context that collected them is local to the call. They describe the latest
// compilation, so a test reads them before compiling again.
class TableDdlFixture : public CompileFixture {
 protected:
  // The statement compiled with the fake catalog relations; the notices land in `notices_`.
  QlResult<CompiledStatement> compile(const std::string& sql) {
    // Cleared before parsing because a syntax error returns early and would otherwise leave the
    // previous statement's notices for answer() to print.
    notices_.clear();
    auto statement = parse(sql);
    // A syntax error is returned without failing the test, so a case can expect its text.
    if (!statement) return std::unexpected(statement.error());
    CompileContext c = context();
    // Must be set before compile_dispatch, which receives this context.
    c.bind.seams.catalog_view = ddl_catalog_view;
    auto compiled = compile_dispatch(c, std::move(*statement));
    // Taken whether or not the compilation succeeded, so answer() can print notices after an error
    // too.
    notices_ = std::move(c.notices);
    folded_at_prepare_ = c.bind.folded_at_prepare;
    return compiled;
  }

  // The answer as one text: the error, or the plan (or text) and its notices.
  std::string answer(const std::string& sql) {
    auto compiled = compile(sql);
    std::string out;
    if (!compiled) {
      out = compiled.error().display();
    } else if (const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value)) {
      out = plan_text(write->plan);
    } else if (const auto* text = std::get_if<CompiledStatement::Text>(&compiled->value)) {
      out = text->text;
    } else {
      out = "compiled kind " + std::to_string(compiled->kind());
    }
    for (const auto& notice : notices_) out += "\nnotice: " + notice;
    return out;
  }

  // The write plan of a statement that must compile.
  WritePlan plan_of(const std::string& sql) {
    auto compiled = compile(sql);
    EXPECT_TRUE(compiled) << sql << ": " << compiled.error().display();
    // The failure is already recorded; returning a Notice lets the caller go on without
    // dereferencing an error.
    if (!compiled) return WritePlan{WritePlan::Notice{"did not compile"}};
    const auto* write = std::get_if<CompiledStatement::Write>(&compiled->value);
    EXPECT_NE(write, nullptr) << sql;
    return write ? write->plan : WritePlan{WritePlan::Notice{"not a write"}};
  }

  std::vector<std::string> notices_;
  bool folded_at_prepare_ = false;
};

}  // namespace zorvial::lang::testing
