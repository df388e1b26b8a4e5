// statement_of<Tag>(payload): the Statement of the variant `Tag` holding `payload`, for the
// variants whose payload type another variant shares (DropTable and ExplainDropTable, AlterTable
// and ExplainAlterTable), where the payload alone does not say which one is meant.
#pragma once

#include <cstddef>
#include <utility>
#include <variant>

#include "lang/src/parser/statement.h"

namespace zorvial::lang {

template <Statement::Tag tag, class T>
Statement statement_of(T payload) {
  return Statement{
      Statement::Value(std::in_place_index<static_cast<size_t>(tag)>, std::move(payload))};
}

}  // namespace zorvial::lang
