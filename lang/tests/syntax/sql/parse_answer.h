// What `parse` answers for a text, as one comparable text: the statement's debug form, or the
// display text of its error. The parser tables compare against it.
#pragma once

#include <string>

#include "lang/src/syntax/sql/debug_form.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

inline std::string parse_answer(const std::string& text) {
  auto statement = parse(text);
  return statement ? debug_text(*statement) : statement.error().display();
}

}  // namespace zorvial::lang
