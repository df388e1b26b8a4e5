#include "lang/tests/statement/sql_records.h"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace zorvial::lang::testing {

namespace {

struct NumberedLine {
  size_t number = 0;
  std::string_view text;
};

std::string_view trim_blanks(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool starts_with_word(std::string_view line, std::string_view word, std::string_view& rest) {
  if (!line.starts_with(word)) return false;
  std::string_view after = line.substr(word.size());
  if (!after.empty() && after.front() != ' ' && after.front() != '\t') return false;
  rest = trim_blanks(after);
  return true;
}

std::vector<std::string> split_words(std::string_view s) {
  std::vector<std::string> words;
  std::istringstream in{std::string(s)};
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

std::string line_error(size_t number, std::string_view what) {
  return "line " + std::to_string(number) + ": " + std::string(what);
}

// The header of a record: its kind and what the first line carries.
std::expected<SqlRecord, std::string> read_header(const NumberedLine& first) {
  SqlRecord record;
  record.line = first.number;
  const std::string_view head = trim_blanks(first.text);
  std::string_view rest;
  if (head == "restart") {
    record.kind = SqlRecord::Kind::Restart;
  } else if (head == "explain") {
    record.kind = SqlRecord::Kind::Explain;
  } else if (head == "statement ok") {
    record.kind = SqlRecord::Kind::StatementOk;
  } else if (starts_with_word(head, "statement error", rest)) {
    if (rest.empty()) return std::unexpected(line_error(first.number, "expected an error text"));
    record.kind = SqlRecord::Kind::StatementError;
    record.error = std::string(rest);
  } else if (starts_with_word(head, "query error", rest)) {
    if (rest.empty()) return std::unexpected(line_error(first.number, "expected an error text"));
    record.kind = SqlRecord::Kind::QueryError;
    record.error = std::string(rest);
  } else if (starts_with_word(head, "query", rest)) {
    record.kind = SqlRecord::Kind::Query;
    record.columns = split_words(rest);
    if (!record.columns.empty() && record.columns.back() == "rowsort") {
      record.rowsort = true;
      record.columns.pop_back();
    }
    if (record.columns.empty()) {
      return std::unexpected(line_error(first.number, "a query names its columns"));
    }
  } else {
    return std::unexpected(line_error(first.number, "unknown record `" + std::string(head) + "`"));
  }
  return record;
}

std::expected<SqlRecord, std::string> read_record(const std::vector<NumberedLine>& lines) {
  auto header = read_header(lines.front());
  if (!header) return std::unexpected(header.error());
  SqlRecord record = std::move(*header);
  size_t next = 1;
  std::string_view params;
  if (next < lines.size() && starts_with_word(trim_blanks(lines[next].text), "params:", params)) {
    record.params = std::string(params);
    ++next;
  }
  while (next < lines.size() &&
         starts_with_word(trim_blanks(lines[next].text), "params:", params)) {
    if (record.kind != SqlRecord::Kind::StatementOk &&
        record.kind != SqlRecord::Kind::StatementError) {
      return std::unexpected(
          line_error(lines[next].number, "only a statement runs with several `params:` lists"));
    }
    record.reruns.emplace_back(params);
    ++next;
  }
  bool rows = false;
  for (; next < lines.size(); ++next) {
    const std::string_view text = lines[next].text;
    if (rows && record.kind == SqlRecord::Kind::Explain) {
      record.lines.emplace_back(text);
    } else if (rows) {
      record.rows.emplace_back(trim_blanks(text));
    } else if (trim_blanks(text) == "----") {
      if (record.kind != SqlRecord::Kind::Query && record.kind != SqlRecord::Kind::Explain) {
        return std::unexpected(
            line_error(lines[next].number, "only a query or an explain has `----`"));
      }
      rows = true;
    } else {
      if (!record.sql.empty()) record.sql += '\n';
      record.sql += text;
    }
  }
  if (record.kind == SqlRecord::Kind::Restart) {
    if (!record.sql.empty() || record.params) {
      return std::unexpected(line_error(record.line, "restart takes no SQL"));
    }
    return record;
  }
  if (trim_blanks(record.sql).empty()) {
    return std::unexpected(line_error(record.line, "the record has no SQL"));
  }
  if (record.kind == SqlRecord::Kind::Query && !rows) {
    return std::unexpected(line_error(record.line, "a query's rows follow `----`"));
  }
  if (record.kind == SqlRecord::Kind::Explain && record.lines.empty()) {
    return std::unexpected(line_error(record.line, "an explain's lines follow `----`"));
  }
  return record;
}

// The records of the file an `include` record names, each marked with the file it came from.
std::expected<std::vector<SqlRecord>, std::string> read_records(std::string_view text,
                                                                const SqlIncludeReader& reader,
                                                                size_t depth);

std::expected<std::vector<SqlRecord>, std::string> read_include(
    const std::vector<NumberedLine>& lines, std::string_view file, const SqlIncludeReader& reader,
    size_t depth) {
  const size_t number = lines.front().number;
  if (file.empty()) return std::unexpected(line_error(number, "an include names a file"));
  if (lines.size() > 1) return std::unexpected(line_error(number, "include takes no SQL"));
  if (!reader) return std::unexpected(line_error(number, "no file can be included here"));
  if (depth >= kMaxSqlIncludeDepth) {
    return std::unexpected(line_error(
        number, "includes nest deeper than " + std::to_string(kMaxSqlIncludeDepth) + " files"));
  }
  auto text = reader(file);
  if (!text) return std::unexpected(line_error(number, text.error()));
  auto records = read_records(*text, reader, depth + 1);
  if (!records) {
    return std::unexpected(line_error(number, std::string(file) + ": " + records.error()));
  }
  for (SqlRecord& record : *records) {
    if (record.file.empty()) record.file = std::string(file);
  }
  return records;
}

std::expected<std::vector<SqlRecord>, std::string> read_records(std::string_view text,
                                                                const SqlIncludeReader& reader,
                                                                size_t depth) {
  std::vector<SqlRecord> records;
  std::vector<NumberedLine> pending;
  size_t number = 0;
  auto close_record = [&]() -> std::optional<std::string> {
    if (pending.empty()) return std::nullopt;
    std::string_view file;
    if (starts_with_word(trim_blanks(pending.front().text), "include", file)) {
      auto included = read_include(pending, file, reader, depth);
      pending.clear();
      if (!included) return included.error();
      std::move(included->begin(), included->end(), std::back_inserter(records));
      return std::nullopt;
    }
    auto record = read_record(pending);
    pending.clear();
    if (!record) return record.error();
    records.push_back(std::move(*record));
    return std::nullopt;
  };
  while (!text.empty() || number == 0) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    ++number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = trim_blanks(line);
    if (trimmed.starts_with('#')) continue;
    if (trimmed.empty()) {
      if (auto wrong = close_record()) return std::unexpected(*wrong);
      continue;
    }
    pending.push_back({number, line});
  }
  if (auto wrong = close_record()) return std::unexpected(*wrong);
  return records;
}

}  // namespace

std::expected<std::vector<SqlRecord>, std::string> read_sql_records(
    std::string_view text, const SqlIncludeReader& include_reader) {
  return read_records(text, include_reader, 0);
}

bool expected_text_matches(std::string_view expected, std::string_view actual) {
  if (expected.ends_with('*')) {
    expected.remove_suffix(1);
    return actual.starts_with(expected);
  }
  return expected == actual;
}

bool explain_text_matches(std::span<const std::string> expected, std::string_view actual) {
  size_t at = 0;
  for (size_t n = 0; n < expected.size(); ++n) {
    if (expected[n] == "*" && n + 1 == expected.size()) return true;
    const size_t end = actual.find('\n', at);
    // No line is left, or only one without its line feed.
    if (end == std::string_view::npos) return false;
    if (!expected_text_matches(expected[n], actual.substr(at, end - at))) return false;
    at = end + 1;
  }
  return at == actual.size();
}

}  // namespace zorvial::lang::testing
