// The lexer: one pass over the bytes of a statement's text into the token vector,
// the first step of `parse`. It works on bytes: every byte of 0x80 or above belongs to an
// identifier, so non-ASCII letters may stand in unquoted names. The content of quoted
// identifiers and string literals is checked to be UTF-8.
//
// Every failure is a syntax error at the offset of the token being scanned (the opening quote,
// the `$`, the `/` of `/*`, the number's first byte, the unexpected character); the first one
// ends the scan and the tokens scanned so far are dropped.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "lang/src/base/ql_error.h"
#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {

// The tokens of `text`, ending with one `End` token whose offset is the text's length.
QlResult<std::vector<Token>> tokenize(std::string_view text);
// As `tokenize`, into `tokens` (cleared first, its storage kept), so a caller may reuse one
// vector from statement to statement. On failure `tokens` holds what was scanned before it.
QlResult<void> tokenize_into(std::string_view text, std::vector<Token>& tokens);

// What the scan notes beside the tokens, so the parser need not search them again.
struct LexFacts {
  bool graph_table_word = false;  // an Ident upper-cased to GRAPH_TABLE was scanned
  uint64_t highest_param = 0;     // the largest n of a `$n` scanned; 0: none
};
QlResult<void> tokenize_into(std::string_view text, std::vector<Token>& tokens, LexFacts& facts);

struct LexedNumber {
  Token token;
  size_t end;  // the position after the literal
};

// The Number token that starts at `start` (a digit, or a `.` followed by a digit): digits, an
// optional `.` and digits, an optional exponent (taken only when a digit follows `e`, `e+` or
// `e-`). Digits alone set the integer flag and keep the exact value when it fits 64 bits.
QlResult<LexedNumber> lex_number(std::string_view text, size_t start);

}  // namespace zorvial::lang
