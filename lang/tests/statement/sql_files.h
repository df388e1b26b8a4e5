// The data files of lang/tests/sql: their names and their records, for the drivers that run
// every file (the engine-level one here, the C interface's in dist/tests).
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lang/tests/statement/sql_records.h"

namespace zorvial::lang::testing {

// The file names (`select.sql`), in byte order: the files of lang/tests/sql itself, not those of
// its folders (`fixtures/`, the files the others include).
std::vector<std::string> sql_file_names();

// The records of the file `name`, with those of every file it includes (a name under
// lang/tests/sql), or "{name}: {what is wrong}" when it cannot be read or holds a malformed
// record.
std::expected<std::vector<SqlRecord>, std::string> read_sql_file(std::string_view name);

// A test name for the file `name`: its stem, each character other than a letter or a digit
// written as `_`.
std::string sql_file_test_name(std::string_view name);

}  // namespace zorvial::lang::testing
