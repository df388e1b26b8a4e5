/*
 * Turns one parsed statement into one compiled result through a single switch on its tag. Each
 * case takes its alternative out of the statement's variant, calls the handler for that kind and
 * wraps the answer, while ZV_TRY passes a handler's error straight back. The compile context is
 * the state the handlers share; the statement itself is owned here and consumed along the way.
 * Transaction, bulk and DROP PROPERTY GRAPH statements need no handler and become plans on the
 * spot.
 */
#include "lang/src/statement/compile_dispatch.h"

#include <string_view>
#include <utility>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/explain/explain_alter_table.h"
#include "lang/src/explain/explain_write.h"
#include "lang/src/session/compile_session_select.h"
#include "lang/src/session/set_statements.h"
#include "lang/src/session/show_statement.h"
#include "lang/src/sql/bind/compile_seams.h"
#include "lang/src/sql/ddl/create_index.h"
#include "lang/src/sql/ddl/drop_index.h"
#include "lang/src/sql/ddl/drop_table.h"
#include "lang/src/sql/ddl/property_graph.h"
#include "lang/src/sql/ddl/schema_ddl.h"
#include "lang/src/sql/ddl/table_ddl_routing.h"
#include "lang/src/statement/select_routing.h"
#include "lang/src/statement/write_routing.h"

namespace zorvial::lang {

namespace {

using Tag = Statement::Tag;

constexpr std::string_view kBeginReadOnly =
    "BEGIN READ ONLY: a transaction here takes the single writer and read-only is not enforced "
    "on it; write BEGIN, or read without a transaction";

// The payload of a SELECT-family statement; the parser never builds one with an empty box.
template <class T>
T& payload(Box<T>& box) {
  if (!box) kernel::panic("a SELECT-family statement holds its payload");
  return *box;
}

// Wraps plans that are built in place and cannot fail; plans that come from a handler are wrapped
// in their own case, after ZV_TRY has unpacked them.
CompiledStatement write(WritePlan::Variant plan) {
  return CompiledStatement{CompiledStatement::Write{WritePlan{std::move(plan)}}};
}

}  // namespace

// The statement is taken by value and destroyed on return, so a compiled result must own what it
// keeps: a view into the statement's strings would dangle.
QlResult<CompiledStatement> compile_dispatch(CompileContext& context, Statement statement) {
  // The tag's numeric value doubles as the index of the variant alternative in every std::get
  // below. The enumerators and the alternatives must therefore keep the same order; when adding a
  // kind, put it at the same position in both.
  const Tag tag = statement.tag();
  switch (tag) {
    // SELECT and EXPLAIN SELECT share one compiler, and the last argument alone tells them apart:
    // false here, true for EXPLAIN. The payload is moved out, so the box still exists afterwards
    // but its content must not be read again.
    case Tag::Select:
      return compile_select_statement(
          context, std::move(payload(std::get<static_cast<size_t>(Tag::Select)>(statement.value))),
          false);
    case Tag::ExplainSelect:
      return compile_select_statement(
          context,
          std::move(payload(std::get<static_cast<size_t>(Tag::ExplainSelect)>(statement.value))),
          true);
    case Tag::GraphSelect: {
      auto& query = std::get<static_cast<size_t>(Tag::GraphSelect)>(statement.value);
      return CompiledStatement{ZV_TRY(compile_graph_table(context, payload(query)))};
    }
    case Tag::ExplainGraphSelect: {
      auto& query = std::get<static_cast<size_t>(Tag::ExplainGraphSelect)>(statement.value);
      // Planned by the same call as a plain graph query, then repacked under another result kind,
      // so the plan explained is built the same way as the plan that would run. The parameters
      // move along with the plan because running it needs both.
      CompiledStatement::Gql planned = ZV_TRY(compile_graph_table(context, payload(query)));
      return CompiledStatement{
          CompiledStatement::ExplainGql{std::move(planned.plan), std::move(planned.params)}};
    }
    case Tag::BeginBulk:
      return write(WritePlan::BeginBulk{});
    case Tag::EndBulk:
      return write(WritePlan::EndBulk{});
    case Tag::Begin:
      // Refused before any plan exists, so a read-only BEGIN never reaches execution as an
      // ordinary one.
      if (std::get<static_cast<size_t>(Tag::Begin)>(statement.value).read_only)
        return std::unexpected(QlError::unsupported(std::string(kBeginReadOnly)));
      return write(WritePlan::Begin{});
    case Tag::Commit:
      return write(WritePlan::Commit{});
    case Tag::Rollback:
      return write(WritePlan::Rollback{});
    case Tag::DropPropertyGraph: {
      auto& drop = std::get<static_cast<size_t>(Tag::DropPropertyGraph)>(statement.value);
      // Only the name is moved from; if_exists is a separate member and is still valid when read
      // after it.
      return write(WritePlan::DropPropertyGraph{std::move(drop.name), drop.if_exists});
    }
    case Tag::CreateTable: {
      auto& create = std::get<static_cast<size_t>(Tag::CreateTable)>(statement.value);
      return CompiledStatement{
          CompiledStatement::Write{ZV_TRY(route_create_table(context, std::move(create)))}};
    }
    case Tag::AlterTable: {
      auto& alter = std::get<static_cast<size_t>(Tag::AlterTable)>(statement.value);
      WritePlan plan = ZV_TRY(route_alter_table(context, std::move(alter)));
      // ALTER TABLE may answer with a Notice in place of a change, and both travel as a Write. Any
      // other plan kind here means the routing broke its contract, so it panics before such a plan
      // can be executed.
      if (!std::holds_alternative<WritePlan::AlterTable>(plan.value) &&
          !std::holds_alternative<WritePlan::Notice>(plan.value))
        kernel::panic("alter_table builds an AlterTable plan or a Notice");
      return CompiledStatement{CompiledStatement::Write{std::move(plan)}};
    }
    case Tag::ExplainAlterTable: {
      auto& alter = std::get<static_cast<size_t>(Tag::ExplainAlterTable)>(statement.value);
      return compile_explain_alter_table(context, std::move(alter));
    }
    // The UPDATE and DELETE routes return a complete CompiledStatement, so their result is passed
    // on without wrapping or ZV_TRY. INSERT below works the same way, but gives its statement away
    // by move.
    case Tag::UpdateAtKey:
      return route_update_key(context,
                              std::get<static_cast<size_t>(Tag::UpdateAtKey)>(statement.value));
    case Tag::UpdateWhere:
      return route_update_where(context,
                                std::get<static_cast<size_t>(Tag::UpdateWhere)>(statement.value));
    case Tag::DeleteAtKey:
      return route_delete_key(context,
                              std::get<static_cast<size_t>(Tag::DeleteAtKey)>(statement.value));
    case Tag::DeleteWhere:
      return route_delete_where(context,
                                std::get<static_cast<size_t>(Tag::DeleteWhere)>(statement.value));
    case Tag::ExplainWrite: {
      const auto& inner = std::get<static_cast<size_t>(Tag::ExplainWrite)>(statement.value);
      // The explained statement sits behind a pointer-like holder that is dereferenced on the next
      // line, so an empty one has to stop here.
      if (!inner) kernel::panic("an EXPLAIN of a write holds the statement it explains");
      return CompiledStatement{
          CompiledStatement::Text{ZV_TRY(explain_write_text(context, *inner))}};
    }
    case Tag::DropTable: {
      const auto& drop = std::get<static_cast<size_t>(Tag::DropTable)>(statement.value);
      return CompiledStatement{CompiledStatement::Write{
          ZV_TRY(compile_drop_table(context, drop.name, drop.if_exists, drop.cascade))}};
    }
    case Tag::ExplainDropTable: {
      const auto& drop = std::get<static_cast<size_t>(Tag::ExplainDropTable)>(statement.value);
      return CompiledStatement{CompiledStatement::Text{
          ZV_TRY(explain_drop_table_text(context, drop.name, drop.if_exists, drop.cascade))}};
    }
    case Tag::CreatePropertyGraph:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_property_graph(
          context,
          std::move(std::get<static_cast<size_t>(Tag::CreatePropertyGraph)>(statement.value))))}};
    case Tag::CreateIndex:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_create_index(
          context, std::move(std::get<static_cast<size_t>(Tag::CreateIndex)>(statement.value))))}};
    case Tag::AddUnique:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_add_unique(
          context, std::move(std::get<static_cast<size_t>(Tag::AddUnique)>(statement.value))))}};
    case Tag::DropIndex:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_drop_index(
          context, std::move(std::get<static_cast<size_t>(Tag::DropIndex)>(statement.value))))}};
    case Tag::CreateSchema:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_create_schema(
          context, std::move(std::get<static_cast<size_t>(Tag::CreateSchema)>(statement.value))))}};
    case Tag::DropSchema:
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_drop_schema(
          context, std::move(std::get<static_cast<size_t>(Tag::DropSchema)>(statement.value))))}};
    case Tag::Insert:
      return route_insert(context,
                          std::move(std::get<static_cast<size_t>(Tag::Insert)>(statement.value)));
    case Tag::SetKnob: {
      auto& set = std::get<static_cast<size_t>(Tag::SetKnob)>(statement.value);
      return CompiledStatement{CompiledStatement::Write{ZV_TRY(compile_set_local(context, set))}};
    }
    case Tag::SetVariable:
      // Takes no context and its result is used without ZV_TRY, so unlike the SetKnob case this
      // one has no error path.
      return CompiledStatement{CompiledStatement::Write{
          compile_set(std::get<static_cast<size_t>(Tag::SetVariable)>(statement.value))}};
    case Tag::Show:
      return compile_show(context, std::get<static_cast<size_t>(Tag::Show)>(statement.value));
    case Tag::SystemSelect: {
      auto& select = std::get<static_cast<size_t>(Tag::SystemSelect)>(statement.value);
      CompiledStatement answered{
          CompiledStatement::Catalog{ZV_TRY(compile_session_select(context, select.items))}};
      // The answer is computed now, during compilation, so running it again later would repeat old
      // values. compile_statement sets this flag anew for every result and reaches the same false
      // through its check for Catalog.
      answered.reusable = false;
      return answered;
    }
  }
  // Every case returns, so this is reached only with a tag that no case lists. The switch has no
  // default, which lets compilers warn when a new enumerator is not handled; the count in the
  // message goes up with each added kind.
  kernel::panic("compile_dispatch: a statement kind outside the 31");
}

}  // namespace zorvial::lang
