/*
 * Checks the single-string form of a schema-qualified name: schema, a NUL byte, then name, with
 * the public schema left out. qualify_name writes that form, split_qualified_name reads it back,
 * and the display and flat forms replace the separator for output. Literals holding a NUL need the
 * s suffix, because a plain C string would end at that byte.
 */
#include "lang/src/base/qualified_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvial::lang {
namespace qualified_name_test {

using namespace std::string_literals;

TEST(QualifiedNameTest, PublicInAnyCaseGivesTheBareName) {
  struct Case {
    std::string schema;
    std::string name;
    std::string qualified;
  };
  // "publi" and "publics" show that the whole schema is compared, not a prefix. An empty schema
  // still writes its separator, so it stays distinct from a bare name. The literal is cut before
  // the C because C is a hex digit and would extend the \xb0 escape.
  const std::vector<Case> cases = {
      {"public", "users", "users"},
      {"PUBLIC", "users", "users"},
      {"Public", "Users", "Users"},
      {"crm", "users", "crm\0users"s},
      {"CRM", "users", "CRM\0users"s},
      {"publi", "users", "publi\0users"s},
      {"publics", "users", "publics\0users"s},
      // Only ASCII letters fold: a dotted capital I is not an i.
      {"PUBL\xc4\xb0"
       "C",
       "users",
       "PUBL\xc4\xb0"
       "C\0users"s},
      {"", "users", "\0users"s},
  };
  for (const Case& c : cases)
    EXPECT_EQ(qualify_name(c.schema, c.name), c.qualified) << c.schema << "." << c.name;
}

TEST(QualifiedNameTest, SplitReadsBackWhatQualifyWrote) {
  EXPECT_EQ(split_qualified_name("crm\0users"s),
            std::pair(std::string_view("crm"), std::string_view("users")));
  EXPECT_EQ(split_qualified_name("users"),
            std::pair(std::string_view("public"), std::string_view("users")));
  for (const char* schema : {"crm", "Public", "analytics"}) {
    std::string qualified = qualify_name(schema, "orders");
    auto [split_schema, split_name] = split_qualified_name(qualified);
    EXPECT_EQ(split_name, "orders");
    // "Public" is dropped on writing, so it comes back as lower-case "public"; the other schemas
    // return as spelled.
    EXPECT_EQ(split_schema, qualified == "orders" ? "public" : std::string_view(schema));
  }
}

TEST(QualifiedNameTest, DisplayAndFlatFormsNeverShowTheNul) {
  struct Case {
    std::string qualified;
    std::string display;
    std::string flat;
  };
  // A bare name passes through unchanged. Otherwise the first NUL becomes a dot for display and an
  // underscore in the flat form.
  const std::vector<Case> cases = {
      {"orders", "orders", "orders"},
      {"sales\0orders"s, "sales.orders", "sales_orders"},
      // Only the first NUL separates; the parsers let no second one in.
      {"a\0b\0c"s, "a.b\0c"s, "a_b\0c"s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(display_qualified_name(c.qualified), c.display);
    EXPECT_EQ(flatten_qualified_name(c.qualified), c.flat);
  }
}

}  // namespace qualified_name_test
}  // namespace zorvial::lang
