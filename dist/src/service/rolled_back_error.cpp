#include "dist/src/service/rolled_back_error.h"

#include <string>
#include <utility>
#include <variant>

#include "core/engine/src/query/dml/written_rows_note.h"

namespace zorvial::dist {

namespace {

// An engine failure carried as language text holds the pass's note; no other kind does.
lang::QlError rolled_back_ql(lang::QlError error) {
  if (error.kind() != lang::QlError::Kind::Engine) return error;
  std::string message = engine::rolled_back_note(error.message());
  if (message == error.message()) return error;
  return lang::QlError::engine(std::move(message));
}

}  // namespace

DbError rolled_back_error(DbError error) {
  if (const auto* ql = std::get_if<lang::QlError>(&error.payload()))
    return DbError(rolled_back_ql(*ql));
  if (const auto* statement = std::get_if<StatementError>(&error.payload())) {
    if (const auto* ql = std::get_if<lang::QlError>(&statement->value))
      return DbError(StatementError{rolled_back_ql(*ql)});
  }
  return error;
}

}  // namespace zorvial::dist
