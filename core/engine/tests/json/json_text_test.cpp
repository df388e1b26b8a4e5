/*
 * Checks the JSON text reader and the two writers against each other and against fixed tables.
 * Tables fix the exact kinds, spellings and error messages; random and damaged inputs then test
 * the wider property that written text reads back to the same value. Random tests use fixed
 * generator seeds, so a failing round can be repeated. The string writer serves as the reference
 * for JsonTextBuffer, which has to produce the same bytes.
 */
#include "core/engine/src/json/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "core/engine/src/json/json_text_buffer.h"

namespace zorvial::engine {
namespace json_text_test {

// A failed parse is recorded as a test failure and yields a null value, so the caller's loop
// carries on with its remaining cases. The error is read only on failure, because gtest evaluates
// the streamed message just then.
JsonValue parse_ok(std::string_view text) {
  auto v = parse_json_text(text);
  EXPECT_TRUE(v) << text << ": " << v.error().display();
  return v ? std::move(*v) : JsonValue();
}

TEST(JsonText, NumbersKeepTheirKind) {
  struct Case {
    const char* text;
    JsonValue value;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"2", 2},
      {"2.0", 2.0},
      {"-0.0", -0.0},
      {"1e2", 100.0},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", uint64_t{9223372036854775808u}},
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"0.1", 0.1},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"4.9e-324", 4.9e-324},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      // Exact rounding of a long decimal halfway case.
      {"9007199254740993.0", 9007199254740992.0},
  };
  for (const auto& c : cases) {
    JsonValue v = parse_ok(c.text);
    EXPECT_EQ(v, c.value) << c.text;
    // The kind depends on the spelling as well as the size: "2" is an Int, "2.0" and "1e2" are
    // Floats, and 9223372036854775808, one past the i64 maximum, is a UInt.
    EXPECT_EQ(v.kind(), c.value.kind()) << c.text;
  }
  // Floating-point comparison holds -0.0 equal to 0.0, so the sign needs a check of its own. "-0"
  // without a fraction is the integer 0 and has no sign to keep.
  EXPECT_TRUE(std::signbit(parse_ok("-0.0").as_float()));
}

// A digit-only number beyond the 64-bit integer ranges is JSON: it reads as the nearest f64,
// and one whose nearest f64 is infinite is refused as 1e400 is.
TEST(JsonText, IntegersBeyondSixtyFourBitsReadAsFloats) {
  const std::string nines(300, '9');  // 1e300 - 1: the nearest f64 is 1e300
  struct Case {
    std::string text;
    JsonValue value;
  } cases[] = {
      {"18446744073709551615", std::numeric_limits<uint64_t>::max()},
      {"18446744073709551616", 1.8446744073709552e19},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"-9223372036854775809", -9223372036854775808.0},
      {"100000000000000000000", 1e20},
      {"-100000000000000000000", -1e20},
      {nines, 1e300},
      {R"({"a\"1":18446744073709551616})", JsonValue::object({{"a\"1", 1.8446744073709552e19}})},
      {"[1,18446744073709551616,{\"n\":-9223372036854775809,\"s\":\"18446744073709551616\"}]",
       JsonValue::array(
           {1, 1.8446744073709552e19,
            JsonValue::object({{"n", -9223372036854775808.0}, {"s", "18446744073709551616"}})})},
  };
  // The cases sit on both sides of each limit: 18446744073709551615 stays a UInt and one more
  // becomes a Float. The nested cases show that the fallback works inside objects and arrays, and
  // that the same digits inside a string remain a string.
  for (const auto& c : cases) {
    JsonValue v = parse_ok(c.text);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(v.kind(), c.value.kind()) << c.text;
  }
  // A 1 followed by 399 zeros is 1e399, beyond the largest f64 of about 1.8e308.
  const std::string too_big = "1" + std::string(399, '0');
  for (const std::string& text :
       {std::string("1e400"), too_big, "-" + too_big, "[" + too_big + "]"}) {
    auto v = parse_json_text(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().message(), "invalid JSON text: invalid or out-of-range number");
  }
  // A big integer does not mend a number that is malformed for another reason.
  for (const char* text :
       {"018446744073709551616", "[18446744073709551616,01]", "184467440737095516160x"}) {
    EXPECT_FALSE(parse_json_text(text)) << text;
  }
}

TEST(JsonText, RefusesWhatIsNotExactlyOneValue) {
  const char* bad[] = {
      "",          " ",           "1 2",       "[1,]",     "{\"a\":1,}",
      "{\"a\" 1}", "01",          "1.",        ".5",       "+1",
      "NaN",       "Infinity",    "1e400",     "-1e400",   "tru",
      "nul",       "[1",          "{\"a\":1",  "\"abc",    "'a'",
      "\"\\x\"",   "\"\\ud800\"", "\"a\x01\"", "\"\xff\"", "{\"a\":1,\"a\":2}",
      "[1] x",     "/* c */ 1",
  };
  for (const char* text : bad) {
    auto v = parse_json_text(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().kind(), Error::Kind::InvalidInput) << text;
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    EXPECT_EQ(v.error().message().rfind("invalid JSON text: ", 0), 0u) << v.error().message();
  }
  EXPECT_EQ(parse_json_text("{\"a\":1,\"a\":2}").error().message(),
            "invalid JSON text: duplicate object key");
  EXPECT_EQ(parse_json_text("").error().message(), "invalid JSON text: no value");
}

TEST(JsonText, NestingIsBounded) {
  // Exactly kJsonTextMaxDepth open arrays are accepted; the extra pair below takes the text one
  // level past the limit.
  std::string deep = std::string(kJsonTextMaxDepth, '[') + std::string(kJsonTextMaxDepth, ']');
  EXPECT_TRUE(parse_json_text(deep));
  std::string deeper = "[" + deep + "]";
  EXPECT_EQ(parse_json_text(deeper).error().message(), "invalid JSON text: nesting too deep");
}

TEST(JsonText, WriterFormsByTable) {
  struct Case {
    JsonValue value;
    const char* text;
  } cases[] = {
      {nullptr, "null"},
      {true, "true"},
      {-17, "-17"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551615"},
      {2.0, "2.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {100000.0, "100000.0"},
      {1e20, "1e20"},
      {1e16, "1e16"},
      {9999999999999998.0, "9999999999999998.0"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {1.5e-7, "1.5e-7"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {"a\"b\\c\n\t\x01\x1f/\xC3\xA9", "\"a\\\"b\\\\c\\n\\t\\u0001\\u001f/\xC3\xA9\""},
      {JsonValue::array({}), "[]"},
      {JsonObject(), "{}"},
      {JsonValue::object({{"b", JsonValue::array({1, 2.5, "x"})}, {"a", nullptr}}),
       "{\"a\":null,\"b\":[1,2.5,\"x\"]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json_text(c.value), c.text);
}

TEST(JsonText, MembersComeBackOrderedByBytes) {
  // Names are sorted within the nested object too, and the whitespace around the tokens leaves no
  // trace in the output.
  JsonValue v = parse_ok(" { \"b\" : 1 , \"a\" : [ ] , \"\xC3\xA9\" : {\"z\":0,\"y\":1} } ");
  EXPECT_EQ(to_json_text(v), "{\"a\":[],\"b\":1,\"\xC3\xA9\":{\"y\":1,\"z\":0}}");
}

TEST(JsonText, FloatsRoundTripThroughText) {
  std::mt19937_64 rng(42);
  for (int i = 0; i < 20000; ++i) {
    uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    // Random bits can spell infinity or NaN, which JSON cannot express and the JsonValue
    // constructor refuses.
    if (!std::isfinite(d)) continue;
    std::string text = to_json_text(JsonValue(d));
    JsonValue back = parse_ok(text);
    // A whole number written without its fraction would come back as an integer, and as_float
    // below relies on the Float kind.
    ASSERT_TRUE(back.is_float()) << text;
    uint64_t back_bits;
    double back_d = back.as_float();
    // Comparing bits is stricter than comparing doubles: it also catches a lost sign on zero.
    std::memcpy(&back_bits, &back_d, sizeof back_bits);
    ASSERT_EQ(back_bits, bits) << text;
  }
}

// The text buffer beside the string writer on random pieces: strings with every escape, short
// and past the length where the buffer measures a string first, integers at their limits,
// floats of random bits; the same bytes in the same order, across the buffer's growth.
TEST(JsonText, TextBufferWritesWhatTheStringWriterWrites) {
  std::mt19937_64 rng(7);
  JsonTextBuffer buffer;
  for (int round = 0; round < 200; ++round) {
    // One buffer serves all 200 rounds, so bytes left over from an earlier round would show up in
    // the comparison.
    buffer.clear();
    std::string want;
    for (int piece = 0; piece < 50; ++piece) {
      switch (rng() % 5) {
        case 0: {
          std::string s;
          // About one string in four has 4000 to 4299 bytes, the rest 0 to 39.
          size_t n = rng() % 4 == 0 ? 4000 + rng() % 300 : rng() % 40;
          // rng() % 0x24 gives the bytes 0x00 to 0x23, which take in the control characters and
          // the double quote; the other characters are plain lower-case letters.
          for (size_t i = 0; i < n; ++i)
            s.push_back(static_cast<char>(rng() % 4 == 0 ? rng() % 0x24 : 'a' + rng() % 26));
          buffer.put_string(s);
          size_t before = want.size();
          append_json_string(s, want);
          // json_string_size has to equal what the writer really added, quotes and escapes
          // included, not the length of s.
          ASSERT_EQ(json_string_size(s), want.size() - before);
          break;
        }
        case 1: {
          int64_t v =
              rng() % 3 == 0 ? std::numeric_limits<int64_t>::min() : static_cast<int64_t>(rng());
          buffer.put_int(v);
          want += std::to_string(v);
          break;
        }
        case 2: {
          uint64_t v = rng() % 3 == 0 ? std::numeric_limits<uint64_t>::max() : rng();
          buffer.put_uint(v);
          want += std::to_string(v);
          break;
        }
        case 3: {
          uint64_t bits = rng();
          double d;
          std::memcpy(&d, &bits, sizeof d);
          // A non-finite pattern is swapped for the lowest finite double, so this piece still
          // writes a valid float, and a long one.
          if (!std::isfinite(d)) d = -1.7976931348623157e308;
          buffer.put_float(d);
          append_json_float(d, want);
          break;
        }
        default:
          // Covers both forms of put, the single character and the piece of text.
          buffer.put(',');
          buffer.put("null");
          want += ",null";
          break;
      }
    }
    ASSERT_EQ(buffer.view(), want);
    size_t half = want.size() / 2;
    // Truncating has to keep the first half byte for byte. The cut may fall inside a string or an
    // escape, since the buffer deals in bytes, not in JSON tokens.
    buffer.truncate(half);
    ASSERT_EQ(buffer.view(), std::string_view(want).substr(0, half));
  }
}

TEST(JsonText, EscapesAndUnicodeRoundTrip) {
  JsonValue v = parse_ok(R"(["\u0000\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\"])");
  EXPECT_EQ(v.as_array()[0].as_string(),
            std::string("\0\xC3\xA9\xF0\x9F\x98\x80/\b\f\n\r\t\"\\", 15));
  EXPECT_EQ(parse_ok(to_json_text(v)), v);
}

TEST(JsonText, ReaderIsReusableAcrossSizes) {
  JsonTextReader reader;
  // 3 << 20 is 3145728 spaces, so the reader has to go from a five-byte text to one of over 3 MB
  // and, in the second round, back again.
  std::string big = "[" + std::string(3 << 20, ' ') + "1]";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(*reader.parse("[1,2]"), JsonValue::array({1, 2}));
    EXPECT_EQ(*reader.parse(big), JsonValue::array({1}));
    // The failed parse comes last on purpose: the second round then shows that an error does not
    // spoil the reader for later texts.
    EXPECT_FALSE(reader.parse("[1,"));
  }
}

// Damaged texts give an error or a value that prints and reads back to itself.
TEST(JsonText, MutatedTextsGiveErrorsOrValues) {
  const std::string seed =
      R"({"k":"user-1","n":-12,"r":0.5,"b":[true,false,null],"o":{"x":"\u00e9\n","y":1e-3},"u":18446744073709551615})";
  std::mt19937_64 rng(5);
  // These are mostly the bytes that steer a JSON parser, plus 0x80 and 0xFF, which are not valid
  // UTF-8 when they stand alone.
  const char interesting[] = {'"', '\\', '{', '}', '[', ']',    ',',    ':',
                              '0', '-',  'e', '.', 'u', '\x80', '\xff', ' '};
  JsonTextReader reader;
  for (int round = 0; round < 20000; ++round) {
    std::string text = seed;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      size_t at = rng() % text.size();
      switch (rng() % 3) {
        case 0:
          text[at] = interesting[rng() % sizeof interesting];
          break;
        case 1:
          // erase stops at the end of the string, so a count reaching past it is harmless.
          text.erase(at, 1 + rng() % 3);
          break;
        case 2:
          text.insert(at, 1, interesting[rng() % sizeof interesting]);
          break;
      }
      // The next edit computes rng() % text.size(), which an empty text would turn into a division
      // by zero.
      if (text.empty()) text = " ";
    }
    auto v = reader.parse(text);
    // Whatever the damage was, the one error kind accepted is InvalidInput.
    if (!v) {
      ASSERT_EQ(v.error().kind(), Error::Kind::InvalidInput);
      continue;
    }
    // The same reader parses the printed text while *v is still needed for the comparison, so a
    // parsed value has to survive a later parse.
    auto back = reader.parse(to_json_text(*v));
    ASSERT_TRUE(back) << text;
    ASSERT_EQ(*back, *v) << text;
  }
}

}  // namespace json_text_test
}  // namespace zorvial::engine
