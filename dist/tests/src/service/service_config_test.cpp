// The configuration object of a single-mode open: accepted values, the refusals, and the byte
// order in which members are checked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/engine/src/json/json_text.h"
#include "dist/api/zorvial.h"
#include "dist/src/service/store_settings.h"
#include "dist/tests/support/service_fixture.h"

namespace zorvial::dist {
namespace service_config_test {

engine::JsonValue json(std::string_view text) {
  auto v = engine::parse_json_text(text);
  EXPECT_TRUE(v) << text;
  return *v;
}

TEST(ServiceConfig, AcceptedObjectsSetTheirFields) {
  auto empty = parse_store_config(json("{}"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->budget_bytes, 67108864u);
  EXPECT_EQ(empty->sync, engine::SyncMode::Normal);
  EXPECT_EQ(empty->io, engine::IoMode::Buffered);

  auto all = parse_store_config(json(R"({"sync":"off","io":"direct","budget_bytes":0})"));
  ASSERT_TRUE(all);
  EXPECT_EQ(all->budget_bytes, 0u);  // refused later by the store, not here
  EXPECT_EQ(all->sync, engine::SyncMode::Off);
  EXPECT_EQ(all->io, engine::IoMode::Direct);
  EXPECT_EQ(parse_store_config(json(R"({"sync":"full"})"))->sync, engine::SyncMode::Full);
  EXPECT_EQ(parse_store_config(json(R"({"budget_bytes":65535})"))->budget_bytes, 65535u);
}

TEST(ServiceConfig, RefusalsInByteOrderOfTheKeys) {
  const char* budget = "`config.budget_bytes` must be a whole number of bytes";
  const char* io = "`config.io` must be \"buffered\" or \"direct\"";
  const char* sync = "`config.sync` must be \"full\", \"normal\" or \"off\"";
  struct Case {
    const char* text;
    std::string refusal;
  } cases[] = {
      {"[]", "`config` must be a JSON object"},
      {"\"x\"", "`config` must be a JSON object"},
      {R"({"budget_bytes":-1})", budget},
      {R"({"budget_bytes":1.5})", budget},
      {R"({"budget_bytes":1.0})", budget},
      {R"({"budget_bytes":"1"})", budget},
      {R"({"io":"Buffered"})", io},
      {R"({"io":1})", io},
      {R"({"sync":"FULL"})", sync},
      {R"({"sync":null})", sync},
      {R"({"cache":1})",
       "`config.cache` is not a store setting; the three are budget_bytes, io and sync"},
      // Several bad members: the key that sorts first is reported.
      {R"({"zz":1,"budget_bytes":-1})", budget},
      {R"({"sync":"x","aa":1})",
       "`config.aa` is not a store setting; the three are budget_bytes, io and sync"},
      {R"({"sync":"x","io":"x"})", io},
      // A good member before a bad one does not save the object.
      {R"({"budget_bytes":65536,"io":"slow"})", io},
  };
  for (const auto& c : cases) {
    auto r = parse_store_config(json(c.text));
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.refusal) << c.text;
  }
}

// A configuration the store refuses leaves nothing behind, not even the missing parents of
// the database directory.
TEST(ServiceConfig, AStoreRefusalThroughTheCInterfaceMakesNoDirectory) {
  testing::TempDir dir;
  std::string path = dir.path() + "/nest/a/b/db";
  for (const char* config : {R"({"budget_bytes":0})", R"({"io":"direct"})"}) {
    SCOPED_TRACE(config);
    EXPECT_EQ(zorvial_open_with_config(path.c_str(), config), nullptr);
    EXPECT_EQ(zorvial_last_error_code(), uint32_t{ZORVIAL_UNSUPPORTED});
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/nest"));
  }
}

}  // namespace service_config_test
}  // namespace zorvial::dist
