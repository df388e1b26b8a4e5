// The canonical text of a parsed expression as the resolver's messages quote it: every
// operator application parenthesized, keywords and function names upper case, names as
// stored.
#pragma once

#include <string>

#include "lang/src/parser/gql_ast.h"

namespace zorvial::lang {

std::string written_text(const AstExpr& expr);

}  // namespace zorvial::lang
