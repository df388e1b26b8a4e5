#include "lang/src/session/show_statement.h"

#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/base/str.h"
#include "lang/src/base/client_settings.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/session/show_create_table.h"
#include "lang/src/virtual/compile_catalog_listing.h"

namespace zorvial::lang {

namespace {

// A listing of one row with one text column, built here rather than read from a relation.
CatalogListing show_constant_listing(std::string column, std::string value, std::string note,
                                     std::string label) {
  CatalogListing listing;
  listing.columns.push_back(std::move(column));
  listing.rows.push_back({RowValue::text(std::move(value))});
  listing.driver_note = std::move(note);
  listing.statement = std::move(label);
  return listing;
}

CompiledStatement show_answer(CatalogListing listing) {
  CompiledStatement compiled{CompiledStatement::Catalog{std::move(listing)}};
  compiled.reusable = false;
  return compiled;
}

std::string show_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

QlResult<CatalogListing> show_named(CompileContext& context, const std::string& name) {
  std::optional<engine::CollectionId> collection =
      ZV_TRY(resolve_qualified_collection(context.db(), name));
  if (collection) {
    return compile_catalog_listing(
        context, "db_columns", kernel::str_cat("SHOW ", name),
        CatalogTextFilter{"table", display_qualified_name(name)},
        {"name", "kind", "declared_type", "position", "not_null", "has_default"});
  }
  if (std::optional<std::string_view> value = client_setting_value(name)) {
    return show_constant_listing(show_ascii_lower(name), std::string(*value),
                                 "rows(session): one client setting, answered from a constant",
                                 kernel::str_cat("SHOW ", name));
  }
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      "SHOW ", name,
      ": there is no collection of that name and no client setting of that name. `SHOW TABLES` "
      "lists the collections")));
}

}  // namespace

std::optional<std::string_view> client_setting_value(std::string_view name) {
  std::optional<ClientSetting> setting = normalize_setting_name(name);
  if (!setting) return std::nullopt;
  return std::string_view(setting->value);
}

QlResult<CompiledStatement> compile_show(CompileContext& context, const ShowStatement& show) {
  const auto& target = show.target.value;
  if (std::holds_alternative<ShowTarget::Tables>(target))
    return show_answer(
        ZV_TRY(compile_catalog_listing(context, "db_tables", "SHOW TABLES", std::nullopt, {})));
  if (std::holds_alternative<ShowTarget::Edges>(target))
    return show_answer(
        ZV_TRY(compile_catalog_listing(context, "db_edges", "SHOW EDGES", std::nullopt, {})));
  if (const auto* indexes = std::get_if<ShowTarget::Indexes>(&target)) {
    const std::vector<std::string> columns = {"name", "family", "field", "expression", "state"};
    if (!indexes->table)
      return show_answer(ZV_TRY(
          compile_catalog_listing(context, "db_indexes", "SHOW INDEXES", std::nullopt, columns)));
    // The relation holds each table by its display name; the table itself is not resolved.
    const std::string table = display_qualified_name(*indexes->table);
    return show_answer(ZV_TRY(compile_catalog_listing(context, "db_indexes",
                                                      kernel::str_cat("SHOW INDEXES ON ", table),
                                                      CatalogTextFilter{"table", table}, columns)));
  }
  if (const auto* create = std::get_if<ShowTarget::CreateTableOf>(&target)) {
    CreateTableText ddl = ZV_TRY(show_create_table_text(context, create->name));
    return show_answer(show_constant_listing(
        "create_table", std::move(ddl.text),
        kernel::str_cat("rows(db_columns + db_indexes): one collection's descriptor, ", ddl.columns,
                        " column(s)"),
        kernel::str_cat("SHOW CREATE TABLE ", display_qualified_name(create->name))));
  }
  return show_answer(ZV_TRY(show_named(context, std::get<ShowTarget::Named>(target).name)));
}

}  // namespace zorvial::lang
