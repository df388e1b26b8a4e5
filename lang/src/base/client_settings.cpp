/*
 * Looks a driver's setting name up in a constant table, comparing row by row in place instead of
 * building a normalized copy.
 */
#include "lang/src/base/client_settings.h"

namespace zorvial::lang {
namespace {

// The row count must match kClientSettingCount: with a larger count the rows left over would have
// a null name, which cannot become a string_view.
constexpr ClientSetting client_settings_rows[kClientSettingCount] = {
    {"client_encoding", "UTF8"},
    {"server_encoding", "UTF8"},
    {"server_version", "16.0"},
    {"datestyle", "ISO, MDY"},
    {"intervalstyle", "postgres"},
    {"timezone", "UTC"},
    {"application_name", ""},
    {"search_path", "\"$user\", public"},
    {"extra_float_digits", "1"},
    {"standard_conforming_strings", "on"},
    {"integer_datetimes", "on"},
    {"transaction_isolation", "read committed"},
    {"default_transaction_isolation", "read committed"},
    {"transaction_read_only", "off"},
    {"is_superuser", "on"},
    {"max_identifier_length", "63"},
    {"bytea_output", "hex"},
    {"session_authorization", "postgres"},
};

// Whether `written`, lower-cased and without spaces and underscores, equals `canonical` without
// its underscores.
bool client_settings_match(std::string_view canonical, std::string_view written) {
  // `at` walks the canonical name. "Time Zone" against "timezone" folds the capitals, skips the
  // space and ends at 8, a match.
  std::size_t at = 0;
  for (char c : written) {
    if (c == ' ' || c == '_') continue;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    while (at < canonical.size() && canonical[at] == '_') ++at;
    if (at == canonical.size() || canonical[at] != c) return false;
    ++at;
  }
  while (at < canonical.size() && canonical[at] == '_') ++at;
  // Letters left over refuse a mere prefix: "time" stops at 4 of 8. An empty name matches no row
  // for the same reason.
  return at == canonical.size();
}

}  // namespace

// constinit fixes the span at compile time, so code run during static initialization can already
// use it.
constinit const std::span<const ClientSetting, kClientSettingCount> CLIENT_SETTINGS{
    client_settings_rows, kClientSettingCount};

std::optional<ClientSetting> normalize_setting_name(std::string_view name) {
  for (const ClientSetting& row : CLIENT_SETTINGS)
    if (client_settings_match(row.name, name)) return row;
  return std::nullopt;
}

}  // namespace zorvial::lang
