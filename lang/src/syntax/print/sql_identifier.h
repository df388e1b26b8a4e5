// Names and texts as generated SQL writes them, so that pasting the SQL back reads the same
// names and texts. A name is written bare only when the lexer reads it back as the same plain
// identifier that no production takes for a keyword or refuses: an ASCII letter or `_`, then
// ASCII letters, digits and `_`, and not one of the words the parser recognises or refuses in
// any letter case. Every other name is double-quoted with each inner `"` doubled (a quoted
// identifier is never a keyword, and its letter case is kept, as a bare one's is).
#pragma once

#include <string>
#include <string_view>

namespace zorvial::lang {

// `name` bare when it reads back bare as itself, else "\"...\"" with inner quotes doubled.
std::string sql_identifier(std::string_view name);

// 'text' with each inner `'` doubled.
std::string sql_string_literal(std::string_view text);

// A table name in the internal qualified form as SQL: the name alone in schema public, else
// schema.name, each part written by sql_identifier. A form that spells the schema out ("public",
// NUL, name) prints public.name, for texts that always name the schema (the catalog's).
std::string sql_table_name(std::string_view qualified);

}  // namespace zorvial::lang
