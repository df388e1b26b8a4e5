/*
 * Checks how a statement text is cut into tokens: their kinds, unescaped texts, number values,
 * parameter indexes and byte offsets, and the wording of errors. Three helpers carry the tests:
 * lex() for a text that must scan, lex_error() for one that must not, and kinds() where the
 * sequence of kinds is enough. A token may point into the scanned text, so that text has to live
 * as long as the tokens are read; the tests pass string literals or keep a named string. The last
 * two tests sweep bytes, positions and word lengths against a plain reference answer.
 */
#include "lang/src/syntax/lexer/lexer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvial::lang {
namespace lexer_test {

// The check is not fatal: a text that fails to scan is reported with its error and comes back as
// an empty vector, and the calling test goes on. A good scan gives at least the End token, so
// empty always means failure.
std::vector<Token> lex(std::string_view text) {
  auto tokens = tokenize(text);
  // gtest evaluates the streamed message only when the check fails, so error() is not touched on a
  // result that holds tokens.
  EXPECT_TRUE(tokens.has_value()) << text << ": " << tokens.error().display();
  return tokens ? std::move(*tokens) : std::vector<Token>{};
}

// A text that scans after all gives an empty string, so the caller's comparison with the expected
// message fails as well as the check here.
std::string lex_error(std::string_view text) {
  auto tokens = tokenize(text);
  EXPECT_FALSE(tokens.has_value()) << text;
  return tokens ? std::string() : tokens.error().display();
}

// The closing End token is part of the list, which is why the expected sequences finish with
// K::End.
std::vector<TokenKind> kinds(std::string_view text) {
  std::vector<TokenKind> out;
  for (const Token& t : lex(text)) out.push_back(t.kind);
  return out;
}

using K = TokenKind;

// One line that mixes the token forms. The fourteen tokens are the word, two quoted texts, the
// parameter, three full numbers, five commas, the stray `e` and End.
TEST(LexerTest, TheIssueLine) {
  std::string text = R"(SeLeCt "a""b", 'it''s', $007, 1e3, .5, 1e)";
  std::vector<Token> t = lex(text);
  ASSERT_EQ(t.size(), 14u);
  EXPECT_EQ(t[0].kind, K::Ident);
  EXPECT_EQ(t[0].text, "SeLeCt");
  EXPECT_EQ(t[0].keyword(), "SELECT");
  EXPECT_EQ(t[1].kind, K::QuotedIdent);
  EXPECT_EQ(t[1].text, "a\"b");
  EXPECT_EQ(t[1].keyword(), std::nullopt);
  EXPECT_EQ(t[2].kind, K::Comma);
  EXPECT_EQ(t[3].kind, K::StringLit);
  EXPECT_EQ(t[3].text, "it's");
  EXPECT_EQ(t[5].kind, K::Param);
  EXPECT_EQ(t[5].index, 7u);
  EXPECT_EQ(t[7].kind, K::Number);
  EXPECT_EQ(t[7].number.value, 1000.0);
  // 1e3 is a whole value, but the integer flag follows the spelling: a point or an exponent clears
  // it.
  EXPECT_FALSE(t[7].number.integer);
  EXPECT_EQ(t[9].number.value, 0.5);
  EXPECT_FALSE(t[9].number.integer);
  // An `e` with no digits after it is no exponent. The number stops at `1`, keeps its integer
  // flag, and `e` becomes a word of its own.
  EXPECT_EQ(t[11].number.value, 1.0);
  EXPECT_TRUE(t[11].number.integer);
  EXPECT_EQ(t[11].number.exact, 1u);
  EXPECT_EQ(t[12].kind, K::Ident);
  EXPECT_EQ(t[12].text, "e");
  for (size_t i : {2, 4, 6, 8, 10}) EXPECT_EQ(t[i].kind, K::Comma) << i;
  EXPECT_EQ(t[13].kind, K::End);
  EXPECT_EQ(t[13].offset, text.size());
}

// End carries the length of the text as its offset, not the end of the last token, so trailing
// blanks and comments count.
TEST(LexerTest, EndStandsAtTheLength) {
  std::vector<Token> t = lex("a");
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[1].kind, K::End);
  EXPECT_EQ(t[1].offset, 1u);
  EXPECT_EQ(lex("").size(), 1u);
  EXPECT_EQ(lex("")[0].offset, 0u);
  // Two blanks, four bytes of `-- c`, the newline, a blank, seven bytes of block comment and a
  // blank make 16, and none of them gives a token.
  std::vector<Token> blank = lex("  -- c\n /* x */ ");
  ASSERT_EQ(blank.size(), 1u);
  EXPECT_EQ(blank[0].offset, 16u);
  // A line comment may run to the end of the text; it needs no newline to close it.
  EXPECT_EQ(lex("--").size(), 1u);
}

// Each text must be one number and End. to_text() writes the value in plain decimal digits
// whatever the spelling, so 1e-7 comes out as 0.0000001. A number too large for a double becomes
// infinity and one too small becomes 0; neither is a scan error.
TEST(LexerTest, Numbers) {
  struct Case {
    const char* text;
    double value;
    bool integer;
    const char* to_text;
  };
  const std::vector<Case> cases = {
      {"15", 15, true, "15"},
      {"15.", 15, false, "15"},
      {"1.5", 1.5, false, "1.5"},
      {".5", 0.5, false, "0.5"},
      {"1e3", 1000, false, "1000"},
      {"1E+3", 1000, false, "1000"},
      {"1.e5", 100000, false, "100000"},
      {"2.50", 2.5, false, "2.5"},
      {"1e20", 1e20, false, "100000000000000000000"},
      {"1e-7", 1e-7, false, "0.0000001"},
      {"1e999", std::numeric_limits<double>::infinity(), false, "inf"},
      {"1e-999", 0.0, false, "0"},
      {"0.0000001e999", std::numeric_limits<double>::infinity(), false, "inf"},
      {"007", 7, true, "7"},
  };
  for (const Case& c : cases) {
    std::vector<Token> t = lex(c.text);
    // Fatal on purpose of safety in indexing: t[0] below exists only if the scan gave tokens.
    ASSERT_EQ(t.size(), 2u) << c.text;
    EXPECT_EQ(t[0].kind, K::Number) << c.text;
    EXPECT_EQ(t[0].number.value, c.value) << c.text;
    EXPECT_EQ(t[0].number.integer, c.integer) << c.text;
    EXPECT_EQ(t[0].to_text(), c.to_text) << c.text;
  }
}

// A double holds whole numbers exactly only up to 2^53 = 9007199254740992. The next one,
// 9007199254740993, rounds back to it, so the digits are also kept as an unsigned 64-bit value in
// `exact`, and to_text() has to print from that. The first number lies above the signed 64-bit
// range but still fits the unsigned one.
TEST(LexerTest, WholeNumbersKeepTheirExactValue) {
  std::vector<Token> t = lex("12345678901234567890 9007199254740993 18446744073709551616");
  EXPECT_EQ(t[0].number.exact, 12345678901234567890u);
  EXPECT_EQ(t[0].to_text(), "12345678901234567890");
  EXPECT_EQ(t[1].number.exact, 9007199254740993u);
  EXPECT_EQ(t[1].number.value, 9007199254740992.0);
  EXPECT_EQ(t[1].to_text(), "9007199254740993");
  // Past 64 bits only the double remains.
  EXPECT_TRUE(t[2].number.integer);
  // 18446744073709551616 is 2^64, one more than the field can hold. `exact` is then empty while
  // `integer` stays true, so a reader must not take the flag as proof that an exact value exists.
  EXPECT_EQ(t[2].number.exact, std::nullopt);
  EXPECT_EQ(t[2].number.value, 18446744073709551616.0);
  EXPECT_EQ(t[2].to_text(), "18446744073709551616");
  // Two whole numbers equal as doubles are different tokens.
  EXPECT_NE(lex("9007199254740993")[0], lex("9007199254740992")[0]);
  // The leading zero is gone after scanning: equality looks at the value, not at the spelling.
  EXPECT_EQ(lex("9007199254740993")[0], lex("09007199254740993")[0]);
}

// A number needs no separator after it. In `1.2.3` the second point cannot belong to 1.2, so it
// opens a new number, .3, at byte 3.
TEST(LexerTest, TextAfterANumberIsScannedAsUsual) {
  EXPECT_EQ(kinds("12abc"), (std::vector<K>{K::Number, K::Ident, K::End}));
  std::vector<Token> t = lex("1.2.3");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].number.value, 1.2);
  EXPECT_EQ(t[1].number.value, 0.3);
  EXPECT_EQ(t[1].offset, 3u);
}

// A doubled quote stands for one quote in either kind of quoted text. A backslash is an ordinary
// byte: 'a\nb' written with a backslash and an n stays four bytes long.
TEST(LexerTest, QuotedTexts) {
  std::vector<Token> t = lex("\"a\"\"b\" \"\" 'it''s' 'a\\nb' \"SELECT\"");
  EXPECT_EQ(t[0].text, "a\"b");
  EXPECT_EQ(t[1].kind, K::QuotedIdent);
  // An empty quoted identifier is a token like the others; the lexer does not refuse it.
  EXPECT_EQ(t[1].text, "");
  EXPECT_EQ(t[2].text, "it's");
  EXPECT_EQ(t[3].text, "a\\nb");
  EXPECT_EQ(t[4].keyword(), std::nullopt);
  // to_text() puts the quotes back around the text but does not double the ones inside, so its
  // result is for display and not for scanning again.
  EXPECT_EQ(t[0].to_text(), "\"a\"b\"");
  EXPECT_EQ(t[2].to_text(), "'it's'");
  // UTF-8 inside quotes; a broken sequence is refused at the opening quote.
  EXPECT_EQ(lex("'café'")[0].text, "café");
  // The four refused texts break UTF-8 in different ways: a byte that never occurs in it, a lead
  // byte without its continuation, an encoded surrogate, and an overlong form of `/`. The offset
  // is that of the opening quote, 2 here, not that of the bad byte, 3.
  EXPECT_EQ(lex_error("a '\xff'"), "syntax error at byte 2: statement text is not UTF-8");
  EXPECT_EQ(lex_error("\"\xc3\""), "syntax error at byte 0: statement text is not UTF-8");
  EXPECT_EQ(lex_error("'\xed\xa0\x80'"), "syntax error at byte 0: statement text is not UTF-8");
  EXPECT_EQ(lex_error("'\xc0\xaf'"), "syntax error at byte 0: statement text is not UTF-8");
}

// A text without doubled quotes is a view of the statement's bytes; an unescaped text and one
// set by hand are owned, and stay whole when the token is copied, moved or its vector grows.
TEST(LexerTest, TokenTextsOutliveCopiesAndMoves) {
  const std::string text = "abc 'x''y' \"q\" 'plain'";
  std::vector<Token> t = lex(text);
  // Comparing addresses proves that nothing was copied. The views of quoted texts begin one byte
  // past the opening quote: `"` is at 11, so q is at 12; `'` is at 15, so plain is at 16.
  EXPECT_EQ(t[0].text.data(), text.data());
  EXPECT_EQ(t[2].text.data(), text.data() + 12);
  EXPECT_EQ(t[3].text.data(), text.data() + 16);
  EXPECT_EQ(t[1].text, "x'y");
  std::vector<Token> grown;
  {
    Token escaped = t[1];
    // Forty bytes are more than common std::string implementations store inside the object, while
    // x'y fits there. The two texts so cover a heap buffer and one that changes its address with
    // the token.
    Token by_hand = Token::ident(std::string(40, 'n'));
    // Overwrites the token that `escaped` was copied from; a copy that still pointed into it would
    // now show the wrong text.
    t[1] = Token::of(TokenKind::Comma);
    grown.push_back(escaped);
    grown.push_back(std::move(by_hand));
    // Pushes copies of the vector's own elements while it grows and moves them. Element 2 + i
    // copies i % 2, so even places hold x'y and odd ones the forty n's, which the loop below
    // relies on.
    for (int i = 0; i < 100; ++i) grown.push_back(grown[static_cast<size_t>(i % 2)]);
  }
  for (size_t i = 0; i < grown.size(); ++i)
    EXPECT_EQ(grown[i].text, i % 2 == 0 ? std::string("x'y") : std::string(40, 'n')) << i;
  Token assigned = grown[0];
  // The text holds a zero byte, so its length must be carried along: anything that treated it as a
  // C string would stop after `a`.
  assigned.text = std::string("a\0b", 3);
  grown[0] = assigned;
  // The source is reassigned before the check, so grown[0] has to own its three bytes by now.
  assigned = Token::of(TokenKind::End);
  EXPECT_EQ(grown[0].text, std::string_view("a\0b", 3));
  EXPECT_EQ(grown[0].to_text(), std::string("'a\0b'", 5));
}

TEST(LexerTest, Identifiers) {
  std::vector<Token> t = lex("café a_1 _x \xc2\xa0y");
  EXPECT_EQ(t[0].text, "café");
  EXPECT_EQ(t[1].text, "a_1");
  EXPECT_EQ(t[2].text, "_x");
  // A non-ASCII space is part of an identifier.
  EXPECT_EQ(t[3].text, "\xc2\xa0y");
  // Only a to z are raised. The two bytes of the non-ASCII space pass through unchanged, so a
  // keyword test does not depend on a locale.
  EXPECT_EQ(t[3].keyword(), "\xc2\xa0Y");
  EXPECT_EQ(lex("SeLeCt")[0].keyword(), "SELECT");
  EXPECT_TRUE(lex("SeLeCt")[0].is_keyword("SELECT"));
  EXPECT_FALSE(lex("\"SELECT\"")[0].is_keyword("SELECT"));
}

// The digits are read as an unsigned 64-bit number, so leading zeros vanish and 2^64 - 1 is the
// last index accepted; one more is refused rather than wrapped. Errors stand at the `$`, not at
// the digits.
TEST(LexerTest, Parameters) {
  EXPECT_EQ(lex("$007")[0].index, 7u);
  EXPECT_EQ(lex("$18446744073709551615")[0].index, 18446744073709551615u);
  EXPECT_EQ(lex("$3")[0].to_text(), "$3");
  EXPECT_EQ(lex_error("$0"), "syntax error at byte 0: parameters are numbered from $1");
  EXPECT_EQ(lex_error("a $"), "syntax error at byte 2: `$` must be followed by a digit");
  EXPECT_EQ(lex_error("$x"), "syntax error at byte 0: `$` must be followed by a digit");
  EXPECT_EQ(lex_error("$18446744073709551616"),
            "syntax error at byte 0: parameter number is out of range");
}

// The longest operator wins: `->>` is one ArrowText, not Arrow and Gt. Both spellings of
// inequality give NotEq, which prints as `<>`, so the spelling is lost after scanning.
TEST(LexerTest, Operators) {
  EXPECT_EQ(kinds("a!=b"), kinds("a<>b"));
  EXPECT_EQ(lex("a!=b")[1].to_text(), "<>");
  EXPECT_EQ(kinds("<=> <-> <#> <+> <= <> <- < -> ->> #> #>> @@ @>"),
            (std::vector<K>{K::LtEqGt, K::LtMinusGt, K::LtHashGt, K::LtPlusGt, K::LtEq, K::NotEq,
                            K::LtMinus, K::Lt, K::Arrow, K::ArrowText, K::HashGt, K::HashGtGt,
                            K::AtAt, K::AtGt, K::End}));
  EXPECT_EQ(
      kinds("!= ! >= > :: : || | && & * , . ; ( ) { } [ ] = + - / % ^ ~ ?"),
      (std::vector<K>{K::NotEq,    K::Bang,      K::GtEq,   K::Gt,       K::DoubleColon, K::Colon,
                      K::Concat,   K::Pipe,      K::AmpAmp, K::Amp,      K::Star,        K::Comma,
                      K::Dot,      K::Semicolon, K::LParen, K::RParen,   K::LBrace,      K::RBrace,
                      K::LBracket, K::RBracket,  K::Eq,     K::Plus,     K::Minus,       K::Slash,
                      K::Percent,  K::Caret,     K::Tilde,  K::Question, K::End}));
  // Without the closing `>` there is no `<+>`, so the lexer falls back to `<` and scans `+`
  // afresh.
  EXPECT_EQ(kinds("<+1"), (std::vector<K>{K::Lt, K::Plus, K::Number, K::End}));
  // The same fallback takes `<` alone; the error then belongs to the lone `#` at byte 1, not to
  // the start of the failed operator.
  EXPECT_EQ(lex_error("<#x"), "syntax error at byte 1: unexpected character `#`");
  EXPECT_EQ(lex_error("a @ b"), "syntax error at byte 2: unexpected character `@`");
  EXPECT_EQ(lex_error("@"), "syntax error at byte 0: unexpected character `@`");
  EXPECT_EQ(lex_error("@x"), "syntax error at byte 0: unexpected character `@`");
  EXPECT_EQ(lex_error("#x"), "syntax error at byte 0: unexpected character `#`");
  EXPECT_EQ(lex_error("a\\b"), "syntax error at byte 1: unexpected character `\\`");
  EXPECT_EQ(lex_error("`a`"), "syntax error at byte 0: unexpected character ```");
  // A vertical tab is not among the blanks the lexer skips.
  EXPECT_EQ(lex_error("a\vb"), "syntax error at byte 1: unexpected character `\v`");
}

TEST(LexerTest, Comments) {
  EXPECT_EQ(kinds("a -- b\nc"), (std::vector<K>{K::Ident, K::Ident, K::End}));
  EXPECT_EQ(lex_error("/*/"), "syntax error at byte 0: unterminated block comment");
  EXPECT_EQ(lex_error("a /* x"), "syntax error at byte 2: unterminated block comment");
  EXPECT_EQ(kinds("/**/"), (std::vector<K>{K::End}));
  // Comments do not nest: `c */` is scanned after the first `*/`.
  EXPECT_EQ(kinds("/* a /* b */ c */"), (std::vector<K>{K::Ident, K::Star, K::Slash, K::End}));
  // `--` always opens a comment: `--5` is no double negation.
  EXPECT_EQ(kinds("- -5 --5"), (std::vector<K>{K::Minus, K::Minus, K::Number, K::End}));
}

TEST(LexerTest, UnterminatedQuotes) {
  EXPECT_EQ(lex_error("SELECT 'x"), "syntax error at byte 7: unterminated string literal");
  // The last two quotes are a doubled quote inside the name, so nothing closes it.
  EXPECT_EQ(lex_error("\"a\"\""), "syntax error at byte 0: unterminated quoted identifier");
}

// Offsets are bytes from the start of the statement and do not restart on a new line: eight bytes,
// the newline and two blanks put FROM at 11.
TEST(LexerTest, OffsetsCountFromTheWholeText) {
  std::vector<Token> t = lex("SELECT a\n  FROM t");
  EXPECT_EQ(t[2].offset, 11u);
  EXPECT_EQ(lex_error("SELECT a\nFROM 'x"), "syntax error at byte 14: unterminated string literal");
}

// Equality takes in the kind, the text byte for byte, the parameter index and the number with its
// integer flag. The offset is left out: ` $02` starts at byte 1 and still equals `$2`.
TEST(LexerTest, TokenEquality) {
  EXPECT_EQ(lex("abc")[0], Token::ident("abc"));
  EXPECT_NE(lex("ABC")[0], Token::ident("abc"));
  EXPECT_NE(lex("\"abc\"")[0], Token::ident("abc"));
  EXPECT_EQ(lex("1.0")[0], lex("1.")[0]);
  EXPECT_NE(lex("1.0")[0], lex("1")[0]);  // the integer flags differ
  EXPECT_EQ(lex("$2")[0], lex(" $02")[0]);
  EXPECT_NE(lex("$2")[0], lex("$3")[0]);
  Token nan = Token::of(TokenKind::Number);
  nan.number.value = std::numeric_limits<double>::quiet_NaN();
  // Number values are compared as doubles, so a token holding NaN is unequal even to itself.
  EXPECT_NE(nan, nan);
  EXPECT_EQ(lex(",")[0], Token::of(TokenKind::Comma));
  Token copy = lex("'x'")[0].clone();
  EXPECT_EQ(copy.text, "x");
}

// A word ends at its first byte that is no letter, digit, `_` or byte of 0x80 or above, wherever
// that byte stands in the word (words are scanned several bytes at a time).
TEST(LexerTest, WordsEndAtTheFirstByteOutsideThem) {
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<unsigned char>(b);
    const bool inside = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                        (byte >= '0' && byte <= '9') || byte == '_' || byte >= 0x80;
    // Place 0 keeps its `w`, so the text always begins with a word. An outside byte at place 5,
    // for example, must give a first token of 5 bytes, an inside byte one of 20.
    for (size_t at = 1; at < 19; ++at) {
      std::string text(20, 'w');
      text[at] = static_cast<char>(byte);
      std::vector<Token> tokens;
      (void)tokenize_into(text, tokens);  // the rest may fail to scan; the word comes first
      // Even when the scan fails at the swept byte, the tokens found before it must be left in the
      // vector.
      ASSERT_FALSE(tokens.empty()) << b << " at " << at;
      EXPECT_EQ(tokens[0].kind, K::Ident);
      EXPECT_EQ(tokens[0].text.size(), inside ? 20 : at) << b << " at " << at;
    }
  }
}

// The keyword test compares words eight bytes at a time; it must answer as upper-casing the
// text byte by byte and comparing does, for every length and every byte.
TEST(LexerTest, KeywordTestsAnswerAsUpperCasing) {
  // The reference goes through keyword(), which gives no value for a quoted name; such a token
  // then matches no word.
  auto reference = [](const Token& t, std::string_view upper) {
    std::optional<std::string> word = t.keyword();
    return word.has_value() && *word == upper;
  };
  // The lengths fall on both sides of the eight-byte steps: below 8, exactly 8, 11 and 12, then 17
  // and 25, where one byte is left after the full steps. Underscores and digits are included
  // because they have no case to fold.
  const std::vector<std::string> keywords = {"X",
                                             "AS",
                                             "_ID",
                                             "FROM",
                                             "WHERE",
                                             "SELECT",
                                             "BETWEEN",
                                             "DISTINCT",
                                             "GRAPH_TABLE",
                                             "ST_ASGEOJSON",
                                             "CURRENT_DATE",
                                             "CURRENT_TIMESTAMP",
                                             "A_VERY_LONG_KEYWORD_OF_26",
                                             "INT8"};
  // Each keyword in its own case and lower case, and with one byte changed to bytes that differ
  // from its letters by the case bit or by the high bit.
  std::vector<std::string> texts;
  for (const std::string& k : keywords) {
    std::string lower = k;
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    texts.push_back(k);
    texts.push_back(lower);
    for (size_t i = 0; i < k.size(); ++i) {
      // Flipping 0x20 turns F into f, which must still match, but turns `_` into 0x7F and 8 into a
      // control byte, which must not. A comparison that simply masked that bit would accept them.
      // The other values set the high bit or give a nearby byte.
      for (unsigned flip : {0x20u, 0x80u, 0xA0u, 0x01u, 0x60u}) {
        std::string changed = lower;
        changed[i] = static_cast<char>(static_cast<unsigned char>(k[i]) ^ flip);
        texts.push_back(changed);
      }
    }
    // The word moved by one byte with `_` added: the same length as the keyword, so length alone
    // cannot settle the answer.
    texts.push_back(k.substr(1) + "_");
  }
  for (const std::string& text : texts) {
    const Token t = Token::ident(text);
    for (const std::string& k : keywords)
      EXPECT_EQ(t.is_keyword(k), reference(t, k)) << text << " against " << k;
    // Written keywords, as the parser writes them.
    EXPECT_EQ(t.is_keyword("FROM"), reference(t, "FROM")) << text;
    EXPECT_EQ(t.is_keyword("GRAPH_TABLE"), reference(t, "GRAPH_TABLE")) << text;
    EXPECT_EQ(t.is_keyword("CURRENT_TIMESTAMP"), reference(t, "CURRENT_TIMESTAMP")) << text;
  }
  // A byte a..z in the word asked for matches nothing; a quoted name is never a keyword.
  EXPECT_FALSE(Token::ident("from").is_keyword("from"));
  Token quoted = lex("\"FROM\"")[0];
  EXPECT_FALSE(quoted.is_keyword("FROM"));
}

}  // namespace lexer_test
}  // namespace zorvial::lang
