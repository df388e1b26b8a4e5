// SHOW TABLES | EDGES | INDEXES [ON t] | CREATE TABLE t | a setting name of up to four words |
// one collection name. The compiler answers each from the catalog views or a constant.
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/client_settings.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/src/syntax/sql/session_statements.h"
#include "lang/src/syntax/sql/statement.h"

namespace zorvial::lang {

using kernel::str_cat;

namespace {

// The word loop in parse_show stops at this count, so a fifth word stays unread under the cursor.
constexpr size_t kShowMaxWords = 4;

// The first `count` words joined by `separator`.
std::string show_joined(const std::vector<std::string>& words, size_t count,
                        std::string_view separator) {
  std::string out;
  for (size_t word_index = 0; word_index < count; ++word_index) {
    if (word_index > 0) out += separator;
    out += words[word_index];
  }
  return out;
}

}  // namespace

void ShowTarget::debug(DebugFmt& f) const {
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        if constexpr (std::is_same_v<T, Tables>) {
          f.text("Tables");
        } else if constexpr (std::is_same_v<T, Edges>) {
          f.text("Edges");
        } else if constexpr (std::is_same_v<T, Indexes>) {
          f.begin_struct("Indexes");
          f.field("table", [&](DebugFmt& g) {
            debug_optional(g, alt.table, [](DebugFmt& h, const std::string& t) { h.quoted(t); });
          });
          f.end_struct();
        } else {
          // Named and CreateTableOf share this branch because both hold a name. An alternative
          // added to the variant with a name member would also land here and print as
          // CreateTableOf, so it needs a branch of its own.
          f.begin_struct(std::is_same_v<T, Named> ? "Named" : "CreateTableOf");
          f.field("name", [&](DebugFmt& g) { g.quoted(alt.name); });
          f.end_struct();
        }
      },
      value);
}

void ShowStatement::debug(DebugFmt& f) const {
  f.begin_struct("ShowStatement");
  f.field("target", [&](DebugFmt& g) { target.debug(g); });
  f.end_struct();
}

// Tries the fixed forms first and reads free words last, so TABLES, EDGES, INDEXES, INDEX and
// CREATE are taken as keywords before they can count as a setting or collection name.
QlResult<Statement> Parser::parse_show() {
  ZV_TRY(expect_keyword("SHOW"));
  auto shown = [](auto target) {
    return Statement::of<Statement::Tag::Show>(ShowStatement{ShowTarget{std::move(target)}});
  };
  if (eat_keyword("TABLES")) return shown(ShowTarget::Tables{});
  if (eat_keyword("EDGES")) {
    // Caught here so that the reader gets the equivalent SELECT, where returning Edges would leave
    // the TO or FROM unread behind a finished statement.
    if (at_keyword("TO") || at_keyword("FROM")) {
      return std::unexpected(QlError::unsupported(
          "SHOW EDGES takes no FROM/TO here: it is sugar for `SELECT * FROM db_edges`, so the "
          "filter is written as one -- `SELECT * FROM db_edges WHERE from_table = 'x'`"));
    }
    return shown(ShowTarget::Edges{});
  }
  if (eat_keyword("INDEXES") || eat_keyword("INDEX")) {
    ShowTarget::Indexes indexes;
    if (eat_keyword("ON")) indexes.table = ZV_TRY(table_name());
    return shown(std::move(indexes));
  }
  if (eat_keyword("CREATE")) {
    ZV_TRY(expect_keyword("TABLE"));
    return shown(ShowTarget::CreateTableOf{ZV_TRY(table_name())});
  }
  // Must stand before the word loop, which could otherwise take ALL as an ordinary name.
  if (at_keyword("ALL")) {
    return std::unexpected(QlError::unsupported(
        "SHOW ALL lists a settings table; z7 has none. The client GUCs a driver sets are accepted "
        "as notices and each answers `SHOW <name>` from a constant"));
  }
  std::vector<std::string> words;
  while (peek().is_name() && words.size() < kShowMaxWords) {
    // Checked before the token is consumed, so the error is raised with the offending name still
    // under the cursor.
    if (peek().text.find('\0') != std::string::npos)
      return std::unexpected(syntax_here("a name cannot contain NUL"));
    words.push_back(next_token().text.str());
  }
  if (words.empty()) {
    return std::unexpected(syntax_here(
        str_cat("SHOW takes TABLES, EDGES, INDEXES [ON t], CREATE TABLE t, a collection or a "
                "setting name, found `",
                peek().to_text(), "`")));
  }
  // The longest run of words is tried first and the first known setting wins. SHOW a b c looks up
  // a_b_c, then a_b, then a; if a_b is the match, c is dropped. The words are not empty here, so
  // count starts at 1 or more and the loop ends at 0 without wrapping.
  for (size_t count = words.size(); count >= 1; --count) {
    if (auto setting = normalize_setting_name(show_joined(words, count, "_")))
      return shown(ShowTarget::Named{setting->name});
  }
  // Reached only when the word is no setting, so a setting hides a collection of the same name.
  // The word is passed on as written, whereas a setting takes the name that normalize_setting_name
  // returned.
  if (words.size() == 1) return shown(ShowTarget::Named{std::move(words[0])});
  return std::unexpected(syntax_here(str_cat(
      "SHOW ", show_joined(words, words.size(), " "), ": `", show_joined(words, words.size(), "_"),
      "` is not a setting this engine has, and a collection is named by ONE word")));
}

}  // namespace zorvial::lang
