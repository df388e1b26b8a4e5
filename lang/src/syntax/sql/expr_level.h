// ExprLevel: the nesting guard of the expression grammars' hot productions. It counts one level
// on the parser's one counter exactly as Parser::Level does, without building the result that
// Parser::enter returns on every call; only a level past the limit asks `enter` for its error.
#pragma once

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/sql/parser.h"

namespace zorvial::lang {

class ExprLevel {
 public:
  explicit ExprLevel(Parser& p) : p_(p) { ++p.depth; }
  ExprLevel(const ExprLevel&) = delete;
  ExprLevel& operator=(const ExprLevel&) = delete;
  ~ExprLevel() { p_.leave(); }

  bool ok() const { return p_.depth <= kMaxDepth; }
  // The error Parser::enter gives at this depth and cursor: the level is taken back and counted
  // again through `enter`, which leaves the depth as it found it.
  QlError error() const {
    --p_.depth;
    return p_.enter().error();
  }

 private:
  Parser& p_;
};

}  // namespace zorvial::lang
