/*
 * Checks the table of client settings and the lookup that finds a row from a name as a client
 * writes it. One test pins the size, order, names and values of the table, then sends each listed
 * name back through normalize_setting_name, so table and lookup have to agree. The other feeds the
 * lookup loose spellings, then near misses that must come back empty.
 */
#include "lang/src/base/client_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zorvial::lang {
namespace client_settings_test {

TEST(ClientSettingsTest, TheTableHoldsTheEighteenSettingsInOrder) {
  const std::vector<std::pair<std::string, std::string>> expected = {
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
  // Stops the test on a size mismatch, since the loop below indexes both lists by the same
  // position.
  ASSERT_EQ(CLIENT_SETTINGS.size(), expected.size());
  for (std::size_t at = 0; at < expected.size(); ++at) {
    EXPECT_EQ(CLIENT_SETTINGS[at].name, expected[at].first);
    EXPECT_EQ(CLIENT_SETTINGS[at].value, expected[at].second);
    // Every row is found by its own name.
    std::optional<ClientSetting> found = normalize_setting_name(expected[at].first);
    ASSERT_TRUE(found) << expected[at].first;
    EXPECT_EQ(found->name, expected[at].first);
  }
}

TEST(ClientSettingsTest, MatchingIgnoresCaseSpacesAndUnderscores) {
  const std::vector<std::pair<const char*, const char*>> found = {
      {"TimeZone", "timezone"},
      {"time zone", "timezone"},
      {"TIME_ZONE", "timezone"},
      {"_time__zone_ ", "timezone"},
      {"Client Encoding", "client_encoding"},
      {"clientencoding", "client_encoding"},
      {"DateStyle", "datestyle"},
      {"date_style", "datestyle"},
      {"Default Transaction Isolation", "default_transaction_isolation"},
      {"transaction_isolation", "transaction_isolation"},
  };
  // Compares with the canonical name, not the written one: "_time__zone_ " drops its underscores
  // and space and still answers "timezone".
  for (const auto& [written, canonical] : found) {
    std::optional<ClientSetting> setting = normalize_setting_name(written);
    ASSERT_TRUE(setting) << written;
    EXPECT_STREQ(setting->name, canonical) << written;
  }
  EXPECT_STREQ(normalize_setting_name("search path")->value, "\"$user\", public");
  // Folding removes spaces and underscores only, so the hyphen and the tab keep their names from
  // matching. What remains must equal a whole name: "client_encodin" is one letter short,
  // "timezones" one too long, and "_" folds to nothing.
  for (const char* written : {"", " ", "_", "timezones", "time-zone", "zone", "time\tzone",
                              "ef_search", "client_encodin", "TIMEZONE\xc3\xa9"})
    EXPECT_FALSE(normalize_setting_name(written)) << written;
}

}  // namespace client_settings_test
}  // namespace zorvial::lang
