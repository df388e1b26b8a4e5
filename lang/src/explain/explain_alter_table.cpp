/*
 * Compiles the ALTER into a WritePlan and prints that plan without handing it to anything that
 * executes it. The plan takes one of three ways: a notice that nothing changes, a rename, or a
 * relayout whose lines relayout_lines gathers with one read of the collection header. The notice
 * list in the context is shared with the caller, so its length is recorded before compiling and
 * restored once the new entries have become text.
 */
#include "lang/src/explain/explain_alter_table.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/catalog.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/ddl/alter_table.h"
#include "lang/src/syntax/print/names.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// Tests the alternatives one after another and takes AlterColumnType as the one left over. An
// action added to the variant without its own branch here would reach std::get, which throws
// std::bad_variant_access on a mismatch.
std::string alter_action_text(const AlterAction& action) {
  const auto& value = action.value;
  if (const auto* add = std::get_if<AlterAction::AddColumn>(&value))
    return str_cat("ADD COLUMN ", add->column.name, " ", add->column.column_type.display);
  if (const auto* drop = std::get_if<AlterAction::DropColumn>(&value))
    return str_cat("DROP COLUMN ", drop->if_exists ? "IF EXISTS " : "", drop->name);
  if (const auto* rename = std::get_if<AlterAction::RenameColumn>(&value))
    return str_cat("RENAME COLUMN ", rename->from, " TO ", rename->to);
  if (const auto* rename = std::get_if<AlterAction::RenameTo>(&value))
    return str_cat("RENAME TO ", rename->name);
  const auto& retype = std::get<AlterAction::AlterColumnType>(value);
  return str_cat("ALTER COLUMN ", retype.column, " TYPE ", retype.column_type.display);
}

// `texts` joined by ", ".
std::string explain_list(const std::vector<std::string>& texts) {
  std::string out;
  // The separator depends on the output so far, so "a" and "b" give "a, b" and an empty list gives
  // an empty string.
  for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
  return out;
}

// Appends only the parts the rule has, in a fixed order: a rule on field id that is both not null
// and row key, with no generator, prints "id NOT NULL PRIMARY KEY".
std::string explain_rule_text(const engine::ColumnRule& rule) {
  std::string out = rule.field;
  if (rule.generator) out += " " + rule.generator->text();
  if (rule.not_null) out += " NOT NULL";
  if (rule.row_key) out += " PRIMARY KEY";
  return out;
}

QlResult<std::string> relayout_lines(CompileContext& context, const Relayout& relayout) {
  // The layout id printed below comes from this header. Nothing is written back, so the number
  // describes the catalog as it stands at this moment.
  auto header = engine::read_collection_header(context.db());
  if (!header) return std::unexpected(sql_error_from_engine(std::move(header.error())));
  // The texts are collected first so that each count in the "carries" line is the size of the very
  // list printed beside it.
  std::vector<std::string> fields, types, rules, dropped, created;
  for (const auto& field : relayout.fields)
    fields.push_back(str_cat(field.name, " ", kind_name(field.kind)));
  for (const auto& declared : relayout.declared_types)
    types.push_back(str_cat(declared.field, " ", declared.type));
  for (const auto& rule : relayout.column_rules) rules.push_back(explain_rule_text(rule));
  for (const auto& index : relayout.drop_indexes) dropped.push_back(index.name);
  for (const auto& index : relayout.create_indexes) created.push_back(index.name);
  return str_cat(
      "rewrite: alter_collection -- one new immutable Layout and a repointed catalog in one "
      "commit, O(fields); no row is rewritten\n",
      "layout: new layout id ", header->second, "\n", "fields: ", explain_list(fields), "\n",
      "carries: ", types.size(), " declared type(s) [", explain_list(types), "]; ", rules.size(),
      " column rule(s) [", explain_list(rules), "]\n", "indexes: ",
      dropped.empty() ? std::string("none dropped")
                      : str_cat("dropped with the column: ", explain_list(dropped)),
      "\n", "automatic: ",
      created.empty() ? std::string("none created -- no column of this rewrite has a family it "
                                    "is given unasked")
                      : str_cat("created after the layout is repointed: ", explain_list(created)),
      "\n");
}

}  // namespace

QlResult<CompiledStatement> compile_explain_alter_table(CompileContext& context,
                                                        AlterTableStatement statement) {
  // Must be built before the statement is moved into alter_table below, since it reads the table
  // name and the action from it.
  const std::string head =
      str_cat("statement: ALTER TABLE ", display_qualified_name(statement.table), " ",
              alter_action_text(statement.action), "\n",
              "note:  this EXPLAIN does not run its statement. A catalog "
              "rewrite performed in order to describe itself is the "
              "rewrite.\n");
  // The context may already hold notices from earlier work; this index marks where the ones of
  // this ALTER begin.
  const size_t notices_before = context.notices.size();
  WritePlan plan = ZV_TRY(alter_table(context, std::move(statement)));
  // Returning here skips the loop and the resize at the end, which is why the notices of an ALTER
  // that changes nothing stay in the context.
  if (const auto* notice = std::get_if<WritePlan::Notice>(&plan.value))
    return CompiledStatement{
        CompiledStatement::Text{str_cat(head, "nothing: ", notice->text, "\n")}};

  // A reference into plan, which therefore has to stay alive and unmoved until the text is
  // complete.
  const auto& alter = std::get<WritePlan::AlterTable>(plan.value);
  std::string text = head;
  if (const auto* rename = std::get_if<TableRename>(&alter.change)) {
    text += str_cat(
        "rewrite: rename_collection -- one name record and the name inside the catalog "
        "descriptor, in one commit\n",
        "carries: collection id ", alter.collection.value,
        " is unchanged, so every edge, index, layout, sequence and external-key mapping is "
        "untouched; the new name is `",
        rename->name, "`\n", "layout: unchanged -- a rename writes no layout\n");
  } else {
    // A failed header read ends the function here with its error, and the text gathered so far is
    // dropped.
    text += ZV_TRY(relayout_lines(context, std::get<Relayout>(alter.change)));
  }
  for (size_t i = notices_before; i < context.notices.size(); ++i)
    text += str_cat("notice: ", context.notices[i], "\n");
  // Drops just the notices that were turned into lines: with 2 held before and 3 added, entries 2
  // to 4 are printed and the first 2 remain.
  context.notices.resize(notices_before);
  return CompiledStatement{CompiledStatement::Text{std::move(text)}};
}

}  // namespace zorvial::lang
