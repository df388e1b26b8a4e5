/*
 * Exercises the layer between the C calls and the engine: errors become the last error's message
 * and code, C strings and JSON are checked on the way in, parameters become bindable values,
 * answers become C strings, and exceptions stop at the boundary. The tests meet in the last-error
 * slot, which a later failure overwrites, so a test clears it before expecting code 0 and reads a
 * failure's text before making the next failing call.
 */
#include "dist/ffi/frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "core/engine/src/json/json_text.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::dist {
namespace frame_test {

using engine::Error;
using engine::JsonValue;
using engine::QueryError;
using kernel::KernelError;

// One table row: an error and what it must leave behind as the last error. As `error` is a
// DbError, a row can start from an engine, query or I/O error as well as from a DbError factory.
struct Rendering {
  DbError error;
  const char* message;
  Code code;
};

TEST(FrameTest, ErrorsRenderByTheDebugRulesWithTheirCodes) {
  // Wrapping shows in the text but does not change the code: ReadOnly is kRefused bare, inside
  // Kernel(...) and inside Database(...). The DbError kinds and the I/O error at the end read as
  // plain sentences instead of the debug form.
  const Rendering cases[] = {
      {Error::invalid_input("bad"), R"(InvalidInput("bad"))", Code::kInvalid},
      {Error::not_found("graph endpoint"), R"(NotFound("graph endpoint"))", Code::kInvalid},
      {Error::already_exists(), "AlreadyExists", Code::kInvalid},
      {Error::read_only(), "ReadOnly", Code::kRefused},
      {Error::failed(), "Failed", Code::kInternal},
      {Error::corrupt("collection-name mapping"), R"(Corrupt("collection-name mapping"))",
       Code::kDamaged},
      {Error::unsupported("page-WAL collections support buffered I/O only"),
       R"(Unsupported("page-WAL collections support buffered I/O only"))", Code::kUnsupported},
      {Error::cancelled(), "Cancelled", Code::kBusy},
      {Error::budget_exceeded(engine::BudgetResource::Candidates, 10, 11),
       "BudgetExceeded { resource: Candidates, limit: 10, attempted: 11 }", Code::kBusy},
      {Error::constraint("23505", "duplicate key"),
       R"(Constraint { sqlstate: "23505", message: "duplicate key" })", Code::kInvalid},
      {Error(KernelError::writer_locked()), "Kernel(WriterLocked)", Code::kBusy},
      {Error(KernelError::corrupt(7, "bad page")),
       R"(Kernel(Corrupt { page_no: 7, why: "bad page" }))", Code::kDamaged},
      {Error(KernelError::corrupt_wal(9, "torn")),
       R"(Kernel(CorruptWal { offset: 9, why: "torn" }))", Code::kDamaged},
      {Error(KernelError::store_poisoned()), "Kernel(StorePoisoned)", Code::kDamaged},
      {Error(KernelError::too_large()), "Kernel(TooLarge)", Code::kInvalid},
      {Error(KernelError::read_only()), "Kernel(ReadOnly)", Code::kRefused},
      {Error(KernelError::out_of_budget()), "Kernel(OutOfBudget)", Code::kBusy},
      {Error(KernelError::resource_limit("pins")), R"(Kernel(ResourceLimit("pins")))", Code::kBusy},
      {Error(KernelError::duplicate_key()), "Kernel(DuplicateKey)", Code::kInvalid},
      {Error(KernelError::range_not_empty()), "Kernel(RangeNotEmpty)", Code::kInvalid},
      {QueryError(Error::read_only()), "Database(ReadOnly)", Code::kRefused},
      {QueryError(Error::corrupt("x")), R"(Database(Corrupt("x")))", Code::kDamaged},
      {QueryError::cancelled(), "Cancelled", Code::kBusy},
      {QueryError::budget_exceeded(engine::BudgetResource::ListBytes, 1, 2),
       "BudgetExceeded { resource: ListBytes, limit: 1, attempted: 2 }", Code::kBusy},
      {DbError::unknown_collection("people.v2"), "collection `people.v2` is not in the catalog",
       Code::kInvalid},
      {DbError::no_row("people", "ada"), "no row `ada` in collection `people`", Code::kNoRow},
      {DbError::refused("zorvial_put", "the document must be an object"),
       "zorvial_put refused: the document must be an object", Code::kRefused},
      {kernel::IoError::custom(kernel::IoKind::NotFound, "no such file"), "no such file",
       Code::kIo},
  };
  for (const Rendering& c : cases) {
    SCOPED_TRACE(c.message);
    set_last_error_from(c.error);
    ASSERT_NE(last_error(), nullptr);
    EXPECT_EQ(last_error()->message, c.message);
    EXPECT_EQ(last_error()->code, static_cast<uint32_t>(c.code));
  }
  // The kernel's own table gives UnsupportedFormat 8; inside an engine error it is Unsupported
  // with the kernel's display text, code 3.
  EXPECT_EQ(kernel_error_code(KernelError::unsupported_format(9)), Code::kInternal);
  // The change happens on construction, so the code depends on whether it is asked of the kernel
  // error or of the engine error made from it.
  Error wrapped(KernelError::unsupported_format(9));
  EXPECT_EQ(wrapped.kind(), Error::Kind::Unsupported);
  EXPECT_EQ(engine_error_code(wrapped), Code::kUnsupported);
  EXPECT_EQ(kernel::debug_string(KernelError::unsupported_format(9)),
            "UnsupportedFormat { found: 9 }");
}

TEST(FrameTest, TextsEscapeQuotesBackslashesAndControls) {
  // NUL is pushed on its own because a std::string built from a literal ends at the first one.
  std::string text = "q\" b\\ \t\n\r";
  text.push_back('\0');
  text += "\x01\x1f\x7f \xc2\x85 \xc3\xa9";
  EXPECT_EQ(db_error_message(Error::invalid_input(text)),
            R"(InvalidInput("q\" b\\ \t\n\r\0\u{1}\u{1f}\u{7f} \u{85} é"))");
}

TEST(FrameTest, LastErrorClearsAndCopiesItsMessage) {
  std::string message = "first";
  set_last_error(message, Code::kBusy);
  // Changing the source string afterwards shows that the slot owns its copy, which must outlive
  // the caller's text.
  message = "changed";
  EXPECT_EQ(last_error()->message, "first");
  last_error_clear();
  // Clearing leaves a slot that can still be read: the message is absent, not empty, and the code
  // is 0.
  EXPECT_FALSE(last_error()->message.has_value());
  EXPECT_EQ(last_error()->code, 0u);
}

TEST(FrameTest, ArgumentsAreCheckedForNullAndUtf8) {
  last_error_clear();
  EXPECT_EQ(c_str_arg("caf\xc3\xa9", "path"), "caf\xc3\xa9");
  EXPECT_EQ(last_error()->code, 0u);
  EXPECT_FALSE(c_str_arg(nullptr, "path"));
  EXPECT_EQ(last_error()->message, "`path` is NULL; it is required");
  EXPECT_EQ(last_error()->code, 5u);
  // 0xC3 opens a two-byte sequence, and the string ends before its second byte.
  EXPECT_FALSE(c_str_arg("\xc3", "key"));
  EXPECT_EQ(last_error()->message, "`key` is not valid UTF-8");
  EXPECT_FALSE(parse_json_arg("{\"a\":tru}", "config"));
  // Columns count from 1 and point at the start of the bad literal: in {"a":tru} the t is the
  // sixth character.
  EXPECT_EQ(last_error()->message, "`config` is not JSON: invalid literal at line 1 column 6");
  // NULL is an error here, whereas parse_params takes it as no parameters.
  EXPECT_FALSE(parse_json_arg(nullptr, "config"));
  EXPECT_EQ(last_error()->message, "`config` is NULL; it is required");
  auto value = parse_json_arg(" {\"b\":1,\"a\":[true,null]} ", "config");
  ASSERT_TRUE(value);
  // Object keys come out sorted, whatever their order in the input, and the surrounding blanks are
  // accepted.
  EXPECT_EQ(answer_json(*value), R"({"a":[true,null],"b":1})");
  // Values the grammar allows but the reader refuses keep the reader's text.
  EXPECT_FALSE(parse_json_arg("1e400", "config"));
  // 1e400 is well-formed but beyond the largest double, about 1.8e308. Unlike a grammar fault, it
  // is reported without a line and column.
  EXPECT_EQ(last_error()->message, "`config` is not JSON: invalid or out-of-range number");
}

TEST(FrameTest, ReaderFaultsCarryTheirPosition) {
  // The position is that of the character at fault, after any blanks: in {"a":1 "b":2} the missing
  // comma is noticed at the quote in column 8, not at the space in column 7. For a bad escape it
  // is the backslash, and a newline starts the column again at 1.
  const std::pair<const char*, const char*> cases[] = {
      {"", "expected a JSON value, found the end of the text at line 1 column 1"},
      {"01", "invalid number: leading zero at line 1 column 2"},
      {"[1.]", "invalid number: expected a digit after the point at line 1 column 4"},
      {"\"a\\x\"", "invalid escape in a string at line 1 column 3"},
      {"\"\\ud800\"", "invalid \\u escape: lone surrogate at line 1 column 2"},
      {"\"a\tb\"", "control character in a string at line 1 column 3"},
      {"{\"a\":1 \"b\":2}", "expected ',' or '}' at line 1 column 8"},
      {"{1:2}", "expected a member name in double quotes at line 1 column 2"},
      {"[\n\n  \xc3\xa9]", "expected a JSON value at line 3 column 3"},
  };
  for (const auto& [text, reason] : cases) {
    auto r = read_json_arg_text(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), reason) << text;
  }
  // A surrogate pair joins into one code point: 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600, four
  // bytes in UTF-8.
  EXPECT_EQ(read_json_arg_text("\"\\ud83d\\ude00\"")->as_string(), "\xf0\x9f\x98\x80");
}

TEST(FrameTest, ParamsGiveTheirValuesInOrder) {
  // The last text holds U+2003 and U+3000, which JSON does not count as whitespace, so blankness
  // has to be decided apart from the JSON grammar. The cast gives the list a single element type.
  for (const char* blank :
       {static_cast<const char*>(nullptr), "", " \t\n", "\xe2\x80\x83\xe3\x80\x80"}) {
    auto p = parse_params(blank);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->empty());
  }
  // The text null is one parameter whose value is null, unlike a NULL pointer, which gives none.
  auto one = parse_params("null");
  ASSERT_TRUE(one);
  ASSERT_EQ(one->size(), 1u);
  EXPECT_TRUE((*one)[0].is_null());
  // A value that is not an array stands for a single parameter; only an outer array is spread into
  // several.
  auto obj = parse_params("{\"a\":1}");
  ASSERT_TRUE(obj && obj->size() == 1);
  EXPECT_TRUE((*obj)[0].is_object());
  EXPECT_TRUE(parse_params("[]")->empty());
  EXPECT_FALSE(parse_params("[1] x"));
  EXPECT_EQ(last_error()->message,
            "`params` is not JSON: trailing characters after the JSON value at line 1 column 5");
  EXPECT_FALSE(parse_params("\xff"));
  EXPECT_EQ(last_error()->message, "`params` is not valid UTF-8");
  EXPECT_EQ(last_error()->code, 5u);
}

TEST(FrameTest, ParamsConvertForBinding) {
  using P = ParamValue;
  // A non-empty array of numbers becomes a vector of single-precision floats; an empty or mixed
  // one stays JSON, as does an object. A number is an Int only when written as an integer that
  // fits int64_t: 1e3 is a Float though whole, and 18446744073709551615 is a Float because it
  // exceeds the int64_t maximum.
  auto values = params_to_values(*parse_params(
      R"([null, true, 1, 2.5, "t", [1, 2, 3], [], [1, "x"], {"a": 1}, 18446744073709551615,
          -9223372036854775808, 1e3, 100000000000000000000000, [0.1]])"));
  auto json = [](std::string_view text) { return P{P::Json{*engine::parse_json_text(text)}}; };
  const std::vector<P> expected = {
      P{P::Null{}},
      P{P::Bool{true}},
      P{P::Int{1}},
      P{P::Float{2.5}},
      P{P::Text{"t"}},
      P{P::Vector{{1, 2, 3}}},
      json("[]"),
      json(R"([1,"x"])"),
      json(R"({"a":1})"),
      P{P::Float{18446744073709551615.0}},
      P{P::Int{std::numeric_limits<int64_t>::min()}},
      P{P::Float{1e3}},
      P{P::Float{1e23}},
      P{P::Vector{{0.1f}}},
  };
  // The comparison covers order and kind as well as value, so an Int where a Float is expected
  // fails.
  EXPECT_EQ(values, expected);
  // A single array of numbers in the array binds one vector; the array itself, several values.
  EXPECT_EQ(params_to_values(*parse_params("[[1,2,3]]")).size(), 1u);
  EXPECT_EQ(params_to_values(*parse_params("[1,2,3]")).size(), 3u);
}

TEST(FrameTest, AnswersAreCompactJson) {
  engine::JsonObject o;
  o.insert_or_assign("b", JsonValue(1.0));
  o.insert_or_assign("a", JsonValue(int64_t{1}));
  o.insert_or_assign("B", json_float(std::nan("")));
  o.insert_or_assign("c", json_float(-std::numeric_limits<double>::infinity()));
  // Keys sort by byte, which puts B (0x42) before a (0x61). The float 1.0 keeps its fraction so
  // that it stays distinct from the integer 1, and NaN and infinity become null because JSON has
  // no spelling for them.
  EXPECT_EQ(answer_json(JsonValue(std::move(o))), R"({"B":null,"a":1,"b":1.0,"c":null})");
  std::string s = "q\"\\";
  s.push_back('\0');
  s += "\x1f\b\f\n\r\t\x7f\xc3\xa9";
  EXPECT_EQ(answer_json(JsonValue(s)), "\"q\\\"\\\\\\u0000\\u001f\\b\\f\\n\\r\\t\x7f\xc3\xa9\"");
  // An answer keeps the largest uint64_t exactly, although the same number given as a parameter
  // turns into a Float.
  EXPECT_EQ(answer_json(JsonValue::array({-5, 0.25, 1e300, uint64_t{18446744073709551615u}})),
            "[-5,0.25,1e300,18446744073709551615]");
}

TEST(FrameTest, AnswerStepCopiesOrRefusesNul) {
  last_error_clear();
  char* out = answer_text("abc");
  ASSERT_NE(out, nullptr);
  EXPECT_STREQ(out, "abc");
  // The answer is a heap copy owned by the caller, so every non-null result has to be freed.
  std::free(out);
  // The explicit length keeps the NUL inside the view. Such an answer is refused because a C
  // reader would stop after "a" and take the rest as absent.
  EXPECT_EQ(answer_text(std::string_view("a\0b", 3)), nullptr);
  EXPECT_EQ(last_error()->message,
            "the answer holds an interior NUL byte and cannot be a C string");
  EXPECT_EQ(last_error()->code, 5u);
}

TEST(FrameTest, GuardTurnsPanicsIntoCodeEight) {
  last_error_clear();
  EXPECT_EQ(guarded(-1, [] { return 7; }), 7);
  EXPECT_EQ(last_error()->code, 0u);
  // The first argument is what the call answers when its body throws. The lambda names its return
  // type because it has no return statement to deduce int from.
  EXPECT_EQ(guarded(-1, []() -> int { kernel::panic("broken"); }), -1);
  // The panic's own text, "broken", does not reach the last error; a fixed message takes its
  // place.
  EXPECT_EQ(last_error()->message, "a panic was caught at the C boundary");
  EXPECT_EQ(last_error()->code, 8u);
  // Without this clear, the code 8 left by the panic would hide a failure to record the ordinary
  // exception.
  last_error_clear();
  EXPECT_EQ(guarded<char*>(nullptr, []() -> char* { throw std::runtime_error("x"); }), nullptr);
  EXPECT_EQ(last_error()->code, 8u);
  // A release call swallows the panic and leaves the earlier error in place, so cleaning up after
  // a failure does not hide its cause.
  set_last_error("kept", Code::kNoRow);
  guarded_release([] { kernel::panic("in a release"); });
  EXPECT_EQ(last_error()->message, "kept");
  EXPECT_EQ(last_error()->code, 7u);
}

}  // namespace frame_test
}  // namespace zorvial::dist
