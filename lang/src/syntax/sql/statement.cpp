/*
 * Builds, reads and prints the parsed statement, working from the variant index, which doubles as
 * the tag. Several payload types occur more than once in the variant, so the code picks
 * alternatives by index and takes the printed name from the tag, not from the type. Printing
 * visits the payload and hands over to its own debug method, following a box to the value it owns.
 */
#include "lang/src/syntax/sql/statement.h"

#include "core/kernel/src/base/panic.h"

namespace zorvial::lang {

// The names stand in the order of Tag. Too many entries fail to compile, but a missing one would
// only leave a null pointer at the end, so a new variant must be added here in the same place as
// in Tag and Value.
const char* Statement::tag_name(Tag tag) {
  static constexpr const char* kNames[kVariants] = {"Select",
                                                    "ExplainSelect",
                                                    "GraphSelect",
                                                    "ExplainGraphSelect",
                                                    "Insert",
                                                    "CreatePropertyGraph",
                                                    "DropPropertyGraph",
                                                    "AddUnique",
                                                    "UpdateAtKey",
                                                    "UpdateWhere",
                                                    "DeleteAtKey",
                                                    "DeleteWhere",
                                                    "ExplainWrite",
                                                    "BeginBulk",
                                                    "EndBulk",
                                                    "CreateTable",
                                                    "CreateIndex",
                                                    "DropTable",
                                                    "ExplainDropTable",
                                                    "DropIndex",
                                                    "CreateSchema",
                                                    "DropSchema",
                                                    "AlterTable",
                                                    "ExplainAlterTable",
                                                    "Begin",
                                                    "Commit",
                                                    "Rollback",
                                                    "SetKnob",
                                                    "SetVariable",
                                                    "SystemSelect",
                                                    "Show"};
  return kNames[static_cast<size_t>(tag)];
}

Statement Statement::select(SelectStatement s) {
  // Built by index because Box<SelectStatement> is both alternative 0 and alternative 1, which
  // makes construction by type ambiguous.
  return Statement{Value(std::in_place_index<0>, Box<SelectStatement>(std::move(s)))};
}

// Indexes 0 and 1 are Select and ExplainSelect; any other tag panics, the graph SELECTs included.
// The reference points into the box this statement owns, so it must not outlive the statement.
const SelectStatement& Statement::as_select() const {
  if (value.index() == 0) return *std::get<0>(value);
  if (value.index() == 1) return *std::get<1>(value);
  kernel::panic("Statement::as_select of a statement that is no SELECT");
}

namespace {

// A payload with a get() member is treated as a box and printed through its pointer, others
// directly. For ExplainWrite this leads back into Statement::debug, giving a nested form such as
// ExplainWrite(Insert(...)).
template <class T>
void statement_payload_debug(kernel::DebugFmt& f, const T& payload) {
  if constexpr (std::is_same_v<T, NoPayload>) {
    (void)f;
    (void)payload;
  } else if constexpr (requires { payload.get(); }) {
    payload->debug(f);
  } else {
    payload.debug(f);
  }
}

}  // namespace

void Statement::debug(kernel::DebugFmt& f) const {
  const char* name = tag_name(tag());
  std::visit(
      [&](const auto& payload) {
        using T = std::decay_t<decltype(payload)>;
        // BeginStatement has no debug method, so it must be caught before the general branch,
        // which would not compile for it.
        if constexpr (std::is_same_v<T, BeginStatement>) {
          f.text(name);
          if (payload.read_only) f.text("(ReadOnly)");
        } else if constexpr (std::is_same_v<T, NoPayload>) {
          f.text(name);
        } else {
          f.tuple(name, [&](kernel::DebugFmt& g) { statement_payload_debug(g, payload); });
        }
      },
      value);
}

}  // namespace zorvial::lang
