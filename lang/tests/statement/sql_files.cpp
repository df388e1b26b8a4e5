#include "lang/tests/statement/sql_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorvial::lang::testing {

namespace {

// The build names the folder: `__FILE__` is relative to the build folder when ccache rewrites
// paths, and the tests run in folders of their own.
std::filesystem::path sql_folder() { return ZORVIAL_LANG_SQL_DIR; }

// The text of the file `name` under the folder of the data files.
std::expected<std::string, std::string> read_sql_text(std::string_view name) {
  const std::filesystem::path path = sql_folder() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot read " + path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::vector<std::string> sql_file_names() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(sql_folder(), error)) {
    if (entry.path().extension() == ".sql") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::expected<std::vector<SqlRecord>, std::string> read_sql_file(std::string_view name) {
  auto text = read_sql_text(name);
  if (!text) return std::unexpected(std::string(name) + ": " + text.error());
  auto records = read_sql_records(*text, read_sql_text);
  if (!records) return std::unexpected(std::string(name) + ": " + records.error());
  return records;
}

std::string sql_file_test_name(std::string_view name) {
  std::string test_name = std::filesystem::path(name).stem().string();
  for (char& c : test_name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return test_name;
}

}  // namespace zorvial::lang::testing
