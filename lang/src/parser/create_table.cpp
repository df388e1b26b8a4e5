// CREATE TABLE and CREATE SCHEMA, the WITH clause of index keys, and the word after CREATE.
#include "lang/src/parser/parser.h"

namespace zorvial::lang {

QlResult<std::vector<std::string>> Parser::paren_name_list() {
  ZV_TRY(expect(TokenKind::LParen));
  std::vector<std::string> names;
  do {
    names.push_back(ZV_TRY(name()));
  } while (eat(TokenKind::Comma));
  ZV_TRY(expect(TokenKind::RParen));
  return names;
}

}  // namespace zorvial::lang
