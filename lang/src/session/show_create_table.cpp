#include "lang/src/session/show_create_table.h"

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"
#include "lang/src/syntax/print/ddl_text.h"
#include "lang/src/syntax/print/sql_identifier.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

namespace {

// The recorded declared type when it reads back as exactly that type of the field's kind, else
// the kind's own type text: a recorded text is printed into SQL only once it is known to be a
// type and nothing more.
std::string show_column_type(const engine::CollectionLayout& layout,
                             const engine::LayoutField& field) {
  const std::string* declared = declared_type_of(layout, field.name);
  if (declared != nullptr) {
    auto parsed = parse(kernel::str_cat("CREATE TABLE t (c ", *declared, ")"));
    const auto* create =
        parsed ? std::get_if<static_cast<size_t>(Statement::Tag::CreateTable)>(&parsed->value)
               : nullptr;
    if (create != nullptr && create->columns.size() == 1 && create->primary_key.empty() &&
        create->unique.empty() && create->family_indexes.empty()) {
      const ColumnDef& column = create->columns[0];
      if (column.column_type.display == *declared && column.column_type.kind == field.kind &&
          !column.references && !column.rule && !column.primary_key && !column.unique)
        return *declared;
    }
  }
  return declared_type_text(field.kind);
}

const engine::ColumnRule* show_column_rule(const engine::CollectionLayout& layout,
                                           std::string_view field) {
  for (const engine::ColumnRule& rule : layout.column_rules)
    if (rule.field == field) return &rule;
  return nullptr;
}

const engine::EdgeTableBinding::Reference* show_reference(const engine::EdgeTableBinding& binding,
                                                          std::string_view field) {
  for (const engine::EdgeTableBinding::Reference& reference : binding.references)
    if (reference.column == field) return &reference;
  return nullptr;
}

// The referenced table as SQL, schema-qualified outside public.
QlResult<std::string> show_referenced_table(CompileContext& context,
                                            engine::CollectionId collection) {
  const engine::CollectionLayout* layout = ZV_TRY(layout_of(context, collection));
  return sql_table_name(qualify_name(layout->schema, layout->name));
}

}  // namespace

QlResult<CreateTableText> show_create_table_text(CompileContext& context,
                                                 std::string_view qualified) {
  const engine::CollectionId collection = ZV_TRY(require_collection(context.db(), qualified));
  auto binding = engine::collection_descriptor(context.db(), collection);
  if (!binding) return std::unexpected(sql_error_from_engine(std::move(binding.error())));
  const engine::CollectionLayout layout = *ZV_TRY(layout_of(context, collection));

  std::vector<std::string> lines;
  // A TEXT PRIMARY KEY column names the key itself, and a table has one.
  if (!*binding && !ZV_TRY(row_key_column(context, collection)))
    lines.push_back("  _key TEXT PRIMARY KEY");
  // The managed timestamp fields close the layout; no statement declares them.
  size_t declared_fields = layout.fields.size();
  if (layout.timestamps && declared_fields >= 2) declared_fields -= 2;
  for (size_t field_index = 0; field_index < declared_fields; ++field_index) {
    const engine::LayoutField& field = layout.fields[field_index];
    std::string line = kernel::str_cat("  ", sql_identifier(field.name), " ");
    const engine::EdgeTableBinding::Reference* reference =
        *binding ? show_reference(**binding, field.name) : nullptr;
    if (reference != nullptr) {
      line += kernel::str_cat("TEXT REFERENCES ",
                              ZV_TRY(show_referenced_table(context, reference->collection)));
    } else {
      line += show_column_type(layout, field);
    }
    if (const engine::ColumnRule* rule = show_column_rule(layout, field.name)) {
      if (rule->generator) line += " DEFAULT " + default_generator_text(*rule->generator);
      if (rule->not_null) line += " NOT NULL";
      if (rule->row_key) line += " PRIMARY KEY";
    }
    lines.push_back(std::move(line));
  }
  const size_t columns = lines.size();
  if (*binding && !(*binding)->key.empty()) {
    std::string key = "  PRIMARY KEY (";
    for (size_t key_index = 0; key_index < (*binding)->key.size(); ++key_index) {
      if (key_index > 0) key += ", ";
      key += sql_identifier((*binding)->key[key_index]);
    }
    lines.push_back(key + ")");
  }

  std::string text = kernel::str_cat("CREATE TABLE ", sql_table_name(qualified), " (\n");
  for (size_t line_index = 0; line_index < lines.size(); ++line_index) {
    if (line_index > 0) text += ",\n";
    text += lines[line_index];
  }
  text += *binding ? "\n);" : "\n) WITH (index: none);";
  const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, collection));
  for (const engine::IndexDescriptor& index : *indexes) {
    // A dropping index is on its way out; recreating it would bring it back.
    if (index.state == engine::IndexState::Dropping) continue;
    text += kernel::str_cat("\n", index_definition_text(qualified, index), ";");
  }
  return CreateTableText{std::move(text), columns};
}

}  // namespace zorvial::lang
