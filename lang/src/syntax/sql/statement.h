// The parsed statement: what `parse` returns and the SQL compiler consumes, a plain
// value tree that owns every text and list it holds (no reference into the statement text or
// the tokens), so it outlives the parser; copying it copies it deeply.
//
// 31 variants in their fixed order (the compiler dispatches on the variant number). The four
// SELECT payloads and the statement inside ExplainWrite are held through owning boxes, so the
// union itself stays small.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/kernel/src/base/debug_fmt.h"
#include "lang/src/syntax/sql/alter_table.h"
#include "lang/src/syntax/sql/box.h"
#include "lang/src/syntax/sql/create_index.h"
#include "lang/src/syntax/sql/create_table.h"
#include "lang/src/syntax/sql/drop.h"
#include "lang/src/syntax/sql/graph_table.h"
#include "lang/src/syntax/sql/insert.h"
#include "lang/src/syntax/sql/property_graph.h"
#include "lang/src/syntax/sql/select.h"
#include "lang/src/syntax/sql/session_statements.h"
#include "lang/src/syntax/sql/system_select.h"
#include "lang/src/syntax/sql/update_delete.h"

namespace zorvial::lang {

struct Statement;

// The variants without payload.
struct NoPayload {
  bool operator==(const NoPayload&) const = default;
};

// BEGIN [TRANSACTION | WORK] [READ ONLY] and START TRANSACTION: `read_only` records READ ONLY,
// which the compiler refuses (nothing would enforce it). Its debug form is the tag alone
// without READ ONLY, and Begin(ReadOnly) with it.
struct BeginStatement {
  bool read_only = false;

  bool operator==(const BeginStatement&) const = default;
};

struct Statement {
  enum class Tag : uint8_t {
    Select,
    ExplainSelect,
    GraphSelect,
    ExplainGraphSelect,
    Insert,
    CreatePropertyGraph,
    DropPropertyGraph,
    AddUnique,
    UpdateAtKey,
    UpdateWhere,
    DeleteAtKey,
    DeleteWhere,
    ExplainWrite,
    BeginBulk,
    EndBulk,
    CreateTable,
    CreateIndex,
    DropTable,
    ExplainDropTable,
    DropIndex,
    CreateSchema,
    DropSchema,
    AlterTable,
    ExplainAlterTable,
    Begin,
    Commit,
    Rollback,
    SetKnob,
    SetVariable,
    SystemSelect,
    Show,
  };
  static constexpr size_t kVariants = 31;

  // One alternative per tag, in tag order (index() == tag); the EXPLAIN twins carry the payload
  // of the statement they explain.
  using Value = std::variant<Box<SelectStatement>,          // Select
                             Box<SelectStatement>,          // ExplainSelect
                             Box<GraphTableSelect>,         // GraphSelect
                             Box<GraphTableSelect>,         // ExplainGraphSelect
                             InsertStatement,               // Insert
                             CreatePropertyGraphStatement,  // CreatePropertyGraph
                             DropPropertyGraphStatement,    // DropPropertyGraph
                             AddUniqueStatement,            // AddUnique
                             UpdateAtKeyStatement,          // UpdateAtKey
                             UpdateWhereStatement,          // UpdateWhere
                             DeleteAtKeyStatement,          // DeleteAtKey
                             DeleteWhereStatement,          // DeleteWhere
                             Box<Statement>,                // ExplainWrite
                             NoPayload,                     // BeginBulk
                             NoPayload,                     // EndBulk
                             CreateTableStatement,          // CreateTable
                             CreateIndexStatement,          // CreateIndex
                             DropTableStatement,            // DropTable
                             DropTableStatement,            // ExplainDropTable
                             DropIndexStatement,            // DropIndex
                             CreateSchemaStatement,         // CreateSchema
                             DropSchemaStatement,           // DropSchema
                             AlterTableStatement,           // AlterTable
                             AlterTableStatement,           // ExplainAlterTable
                             BeginStatement,                // Begin
                             NoPayload,                     // Commit
                             NoPayload,                     // Rollback
                             SetKnobStatement,              // SetKnob
                             SetVariableStatement,          // SetVariable
                             SystemSelectStatement,         // SystemSelect
                             ShowStatement>;                // Show
  static_assert(std::variant_size_v<Value> == kVariants);

  Value value;

  Tag tag() const { return static_cast<Tag>(value.index()); }
  // The variant's name ("Select", "ExplainWrite", ...).
  static const char* tag_name(Tag tag);

  static Statement select(SelectStatement s);
  // The statement of variant `tag` holding `payload`.
  template <Tag tag, class Payload>
  static Statement of(Payload&& payload) {
    return Statement{
        Value(std::in_place_index<static_cast<size_t>(tag)>, std::forward<Payload>(payload))};
  }

  // Valid for Select and ExplainSelect only.
  const SelectStatement& as_select() const;

  // The debug form: Name, or Name(payload).
  void debug(kernel::DebugFmt& f) const;
  bool operator==(const Statement& other) const = default;
};

}  // namespace zorvial::lang
