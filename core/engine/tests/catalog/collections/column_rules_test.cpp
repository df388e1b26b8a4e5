/*
 * Checks the rules applied to a row's document before it is stored: generated defaults, NOT NULL,
 * and the field that carries the row's external key. The fixture opens a database with a counting
 * clock, parses a document, applies the rules to it in place and returns the changed document or
 * the error. Because the clock moves at every reading, the tests can tell both the value used and
 * how often time was read. The generators and their SQL text are then checked directly, without a
 * database.
 */
#include "core/engine/src/catalog/collections/column_rules.h"

#include <gtest/gtest.h>

#include <set>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine {
namespace column_rules_test {

using testing::json;

// A clock that moves on by one millisecond at every reading and counts the readings.
class SteppingClock final : public Clock {
 public:
  // Derived from the microsecond reading, so asking for seconds also moves the clock and counts.
  int64_t now_unix_seconds() const override { return now_unix_micros() / 1'000'000; }
  // The count is used before it is raised: the first reading ends in 385'000 microseconds, the
  // second in 386'000.
  int64_t now_unix_micros() const override { return 1469918176385'000 + 1000 * readings_++; }
  // Mutable because the Clock methods that advance it are const.
  mutable int readings_ = 0;
};

constexpr std::array<uint8_t, 16> kDnsNamespace = {0x6b, 0xa7, 0xb8, 0x10, 0x9d, 0xad, 0x11, 0xd1,
                                                   0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};

// Without a kind the rule has no default. With one, the namespace and name are filled in for every
// kind, so that any two Uuid5 rules made here generate the same value. The external-key flag keeps
// its default.
ColumnRule rule(std::string field, std::optional<DefaultGenerator::Kind> kind,
                bool not_null = false) {
  ColumnRule r{std::move(field), std::nullopt, not_null};
  if (kind) r.generator = DefaultGenerator{*kind, kDnsNamespace, "www.example.com"};
  return r;
}

using Kind = DefaultGenerator::Kind;

class ColumnRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.emplace(testing::open_ok(dir_.sub("db")));
    db_->set_clock(clock_);
  }
  // The rules change `doc` in place, so it is returned only once they have all passed; on an error
  // the partly filled document is dropped.
  Result<JsonValue> apply(const std::vector<ColumnRule>& rules, std::string_view document,
                          std::string_view key = "k") {
    JsonValue doc = json(document);
    ZV_TRY(apply_column_rules(*db_, rules, key, doc));
    return doc;
  }

  testing::TempDir dir_;
  std::optional<Database> db_;
  // Shared with the database, so that a test can look at the count of readings after the rules
  // have run.
  std::shared_ptr<SteppingClock> clock_ = std::make_shared<SteppingClock>();
};

TEST_F(ColumnRulesTest, DefaultsFillOnlyAbsentMembersFromOneClockReading) {
  std::vector<ColumnRule> rules = {rule("a", Kind::Now),   rule("b", Kind::Uuid5),
                                   rule("c", Kind::Ulid),  rule("d", Kind::Uuid4),
                                   rule("e", Kind::Uuid5), rule("f", Kind::Now)};
  // Every ruled field is present here, two of them as null. An explicit null counts as present, so
  // no default replaces it.
  auto kept = apply(rules, R"({"a": null, "b": "mine", "c": 1, "d": null, "e": "x", "f": false})");
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(*kept, json(R"({"a": null, "b": "mine", "c": 1, "d": null, "e": "x", "f": false})"));
  // The clock is read only when a default needs it, so a row with nothing to fill costs no
  // reading.
  EXPECT_EQ(clock_->readings_, 0);

  auto filled = apply(rules, R"({"z": 1})");
  ASSERT_TRUE(filled) << filled.error().display();
  EXPECT_EQ(clock_->readings_, 1);  // now() and ulid() of one row share the reading
  EXPECT_EQ(*filled->find("a"), JsonValue(int64_t{1469918176385'000}));
  EXPECT_EQ(*filled->find("f"), *filled->find("a"));
  // The first ten characters of a ULID encode its milliseconds, here 1469918176385, the same
  // instant as now() in `a`. The remaining characters are random and are not compared.
  EXPECT_EQ(filled->find("c")->as_string().substr(0, 10), "01ARYZ6S41");
  // Uuid5 depends only on namespace and name, so the text can be fixed here and `e` must equal
  // `b`.
  EXPECT_EQ(filled->find("b")->as_string(), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
  EXPECT_EQ(*filled->find("e"), *filled->find("b"));
  EXPECT_EQ(*filled->find("z"), JsonValue(1));
}

TEST_F(ColumnRulesTest, NotNullRefusesMissingAndNullInRuleOrder) {
  const std::string tail = "; a NOT NULL column refuses a MISSING field and a NULL one alike";
  // With y listed before x and both missing, the error names y: rule order decides, not field
  // name. A default satisfies NOT NULL only for a missing field; an explicit null is refused even
  // when the rule has a generator. The value 0 is not null and passes.
  struct Case {
    std::vector<ColumnRule> rules;
    const char* document;
    std::string error;  // empty: accepted
  } cases[] = {
      {{rule("y", std::nullopt, true), rule("x", std::nullopt, true)},
       "{}",
       "`y` is NOT NULL and this row does not carry it" + tail},
      {{rule("x", std::nullopt, true)},
       R"({"x": null})",
       "`x` is NOT NULL and this row writes NULL" + tail},
      {{rule("x", Kind::Now, true)},
       R"({"x": null})",
       "`x` is NOT NULL and this row writes NULL" + tail},
      {{rule("x", Kind::Now, true), rule("y", Kind::Ulid, true)}, "{}", ""},
      {{rule("x", std::nullopt, true)}, R"({"x": 0})", ""},
  };
  for (const Case& c : cases) {
    auto r = apply(c.rules, c.document);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.document << ": " << r.error().display();
      continue;
    }
    ASSERT_FALSE(r) << c.document;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(r.error().message(), c.error);
    // The conversion changes the kind and adds the SQLSTATE for a NOT NULL violation, while the
    // message stays the same.
    Error sql = not_null_sqlstate(r.error());
    EXPECT_EQ(sql.kind(), Error::Kind::Constraint);
    EXPECT_STREQ(sql.sqlstate(), "23502");
    EXPECT_EQ(sql.message(), c.error);
  }
  // Kind and text must both match: the lower-case wording is left alone, and so is a Corrupt error
  // that contains NOT NULL.
  EXPECT_EQ(not_null_sqlstate(Error::invalid_input("not null")).kind(), Error::Kind::InvalidInput);
  EXPECT_EQ(not_null_sqlstate(Error::corrupt("NOT NULL")).kind(), Error::Kind::Corrupt);
}

TEST_F(ColumnRulesTest, TheRowsKeyFillsItsFieldAndRefusesAnyOtherValue) {
  // The last flag marks `id` as the field holding the row's external key, which these cases pass
  // as `k1`.
  ColumnRule key{"id", std::nullopt, false, true};
  ColumnRule generated_key{"id", DefaultGenerator{Kind::Uuid4, {}, ""}, true, true};
  const std::string tail = " refused: the address says `k1`, and a row has one external key";
  // A missing key field is filled and an equal one accepted. Null counts as a different value, not
  // as missing, so it is refused. The message shows the refused value in its JSON form: "other"
  // with quotes, null and 5 without.
  struct Case {
    std::vector<ColumnRule> rules;
    const char* document;
    const char* stored;  // empty: refused with `error`
    std::string error;
  } cases[] = {
      {{key}, R"({"v": 1})", R"({"id": "k1", "v": 1})", ""},
      {{key}, R"({"id": "k1"})", R"({"id": "k1"})", ""},
      // The key wins over a DEFAULT of its own field, and NOT NULL is then met.
      {{generated_key}, "{}", R"({"id": "k1"})", ""},
      {{key}, R"({"id": "other"})", "", "a document whose `id` is \"other\"" + tail},
      {{key}, R"({"id": null})", "", "a document whose `id` is null" + tail},
      {{key}, R"({"id": 5})", "", "a document whose `id` is 5" + tail},
  };
  for (const Case& c : cases) {
    auto r = apply(c.rules, c.document, "k1");
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.document << ": " << r.error().display();
      EXPECT_EQ(*r, json(c.stored)) << c.document;
      continue;
    }
    ASSERT_FALSE(r) << c.document;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(ColumnRulesGenerators, Uuid4CarriesItsVersionAndVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    std::string text = *new_uuid4();
    ASSERT_EQ(text.size(), 36u);
    // Character 14 opens the third group and holds the version. Character 19 opens the fourth and
    // holds the variant, whose top bits 10 leave only 8, 9, a or b.
    EXPECT_EQ(text[14], '4') << text;
    EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
    seen.insert(text);
  }
  // The set drops repeats, so 64 entries mean that no two of the generated values were equal.
  EXPECT_EQ(seen.size(), 64u);
}

TEST(ColumnRulesGenerators, UlidTextAndOrder) {
  std::array<uint8_t, 10> zero{}, ones;
  ones.fill(0xFF);
  EXPECT_EQ(format_ulid(0, zero), "00000000000000000000000000");
  // A time before the epoch is clamped to zero rather than wrapping into a large timestamp.
  EXPECT_EQ(format_ulid(-5, zero), "00000000000000000000000000");
  // The largest 48-bit millisecond count, given in microseconds. 26 characters of 5 bits hold 130
  // bits for a 128-bit value, so the first character has only 3 bits to carry and stops at 7.
  EXPECT_EQ(format_ulid(int64_t{0xFFFF'FFFF'FFFF} * 1000, ones), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  // The 999 extra microseconds are cut off, not rounded up, so the time part equals that of
  // 385'000.
  EXPECT_EQ(format_ulid(1469918176385'999, zero), "01ARYZ6S410000000000000000");
  // Milliseconds 1 and 2: the time part stands first, so the later one wins even against the
  // highest random part.
  EXPECT_LT(format_ulid(1000, ones), format_ulid(2000, zero));  // later milliseconds sort later

  // The letters I, L, O and U are left out of the alphabet.
  constexpr std::string_view kAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string made = *new_ulid(1469918176385'000);
  ASSERT_EQ(made.size(), 26u);
  EXPECT_EQ(made.substr(0, 10), "01ARYZ6S41");
  EXPECT_LE(made[0], '7');
  for (char c : made) EXPECT_NE(kAlphabet.find(c), std::string_view::npos) << made;
}

TEST(ColumnRulesGenerators, UuidNamespaceForms) {
  // Hyphens are ignored wherever they stand, even at the end, and digits may be of either case.
  // The urn:uuid: prefix is accepted in lower case.
  for (std::string_view form :
       {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b8109dad11d180b400c04fd430c8",
        "6BA7B810-9DAD-11D1-80B4-00C04FD430C8", "6b-a7b8109dad11d180b400c04fd430c8-",
        "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8"}) {
    auto parsed = parse_uuid_namespace(form);
    ASSERT_TRUE(parsed) << form;
    EXPECT_EQ(*parsed, kDnsNamespace) << form;
  }
  // Refused are an upper-case prefix, 31 digits, 33 digits and a digit outside the hexadecimal
  // range; the error quotes the input as it was given.
  for (std::string_view bad :
       {"URN:UUID:6ba7b810-9dad-11d1-80b4-00c04fd430c8", "6ba7b810-9dad-11d1-80b4-00c04fd430c",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8a", "6ba7b810-9dad-11d1-80b4-00c04fd430cg", ""}) {
    auto r = parse_uuid_namespace(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind(), Error::Kind::InvalidInput);
    EXPECT_EQ(
        r.error().message(),
        "`" + std::string(bad) +
            "` is not a UUID: a namespace is 32 hexadecimal digits, hyphenated as 8-4-4-4-12");
  }
  EXPECT_EQ(uuid5(kDnsNamespace, "www.example.com"), "2ed6657d-e927-568b-95e1-2665a8aea6a2");
}

// The SQL of a generator reads back as the same generator: the namespace is a quoted literal,
// and a quote inside the name is doubled rather than ending the literal.
TEST(ColumnRulesGenerators, GeneratorTextsAreSqlThatReadsBack) {
  // In the name it's ''x each of the three quotes is doubled, which gives it''s ''''x between the
  // enclosing quotes.
  const std::pair<DefaultGenerator, std::string> cases[] = {
      {DefaultGenerator{Kind::Now, {}, ""}, "now()"},
      {DefaultGenerator{Kind::Uuid4, {}, ""}, "uuid4()"},
      {DefaultGenerator{Kind::Ulid, {}, ""}, "ulid()"},
      {DefaultGenerator{Kind::Uuid5, kDnsNamespace, "www.example.com"},
       "uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'www.example.com')"},
      {DefaultGenerator{Kind::Uuid5, kDnsNamespace, "it's ''x"},
       "uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', 'it''s ''''x')"},
      {DefaultGenerator{Kind::Uuid5, kDnsNamespace, ""},
       "uuid5('6ba7b810-9dad-11d1-80b4-00c04fd430c8', '')"},
  };
  for (const auto& [generator, sql] : cases) {
    EXPECT_EQ(default_generator_sql(generator), sql);
    // The generator's own text is the same SQL behind the DEFAULT keyword, so the two forms must
    // change together.
    EXPECT_EQ(generator.text(), "DEFAULT " + sql);
  }
}

}  // namespace column_rules_test
}  // namespace zorvial::engine
