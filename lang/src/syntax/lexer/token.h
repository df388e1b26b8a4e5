// The tokens of one SQL statement's text. The lexer (lexer.h) turns the whole text
// into a vector of them that always ends with one `End` token at the text's length; every token
// remembers the byte offset of its first byte, where the parser reports its errors.
//
// There is no keyword kind: a keyword is an `Ident` whose ASCII upper-cased text equals it
// (`Token::keyword`), and a `QuotedIdent` is never one. There is no negative number: `-` is
// always `Minus`.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace zorvial::lang {

// The kinds in their fixed order: 0 and 1 are the two name kinds, 0..2 carry text.
enum class TokenKind : uint8_t {
  Ident,        // unquoted word
  QuotedIdent,  // "..."
  StringLit,    // '...'
  Number,       // digits
  Param,        // $n
  Star,         // *
  Comma,        // ,
  Dot,          // .
  Semicolon,    // ;
  LParen,       // (
  RParen,       // )
  LBrace,       // {
  RBrace,       // }
  LBracket,     // [
  RBracket,     // ]
  Colon,        // :
  DoubleColon,  // ::
  Eq,           // =
  NotEq,        // <> and !=
  Lt,           // <
  LtEq,         // <=
  Gt,           // >
  GtEq,         // >=
  Plus,         // +
  Minus,        // -
  Slash,        // /
  Percent,      // %
  Caret,        // ^
  Concat,       // ||
  Pipe,         // |
  Amp,          // &
  AmpAmp,       // &&
  AtAt,         // @@
  AtGt,         // @>
  LtEqGt,       // <=>
  LtMinusGt,    // <->
  LtHashGt,     // <#>
  LtPlusGt,     // <+>
  Arrow,        // ->
  ArrowText,    // ->>
  HashGt,       // #>
  HashGtGt,     // #>>
  LtMinus,      // <-
  Tilde,        // ~
  Question,     // ?
  Bang,         // !
  End,          // end of statement
};

// The written form of a kind without payload ("<>" for NotEq, "end of statement" for End); the
// kind's name for the five payload kinds.
std::string_view token_kind_text(TokenKind kind);

// The operators SQL refuses wherever it meets them: `&&`, `@>`, `<+>`, `->`, `->>`, `#>`, `#>>`
// and `~` (each has a refusal row under its written form, `token_kind_text`).
bool is_refused_sql_operator(TokenKind kind);

// A number literal's value. `integer` is set when the literal was written with digits only;
// such a literal also keeps its exact value in `exact` when it fits 64 bits unsigned (the
// issue's "Numbers" decision: an integer literal is never rounded through the double).
struct TokenNumber {
  double value = 0;
  bool integer = false;
  std::optional<uint64_t> exact;
};

// `c` with a..z made A..Z; every other byte as it is.
inline char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Up to eight bytes at `p` (`n` of them, 1..8) as one little-endian word, the rest zero: two
// loads that overlap, joined in registers. (Copying `n` bytes into a zeroed word in memory and
// reading it back whole stalls the read until the narrower writes are done.)
[[gnu::always_inline]] inline uint64_t keyword_load(const char* p, size_t n) {
  if (n >= 8) {
    uint64_t word;
    __builtin_memcpy(&word, p, 8);
    return word;
  }
  if (n >= 4) {
    uint32_t low, high;
    __builtin_memcpy(&low, p, 4);
    __builtin_memcpy(&high, p + n - 4, 4);
    return uint64_t{low} | (uint64_t{high} << (8 * (n - 4)));
  }
  if (n >= 2) {
    uint16_t low, high;
    __builtin_memcpy(&low, p, 2);
    __builtin_memcpy(&high, p + n - 2, 2);
    return uint64_t{low} | (uint64_t{high} << (8 * (n - 2)));
  }
  return static_cast<unsigned char>(p[0]);
}

// `keyword_load` of a keyword's text byte by byte, so that for a written keyword the word folds
// to a constant.
[[gnu::always_inline]] inline uint64_t keyword_constant(const char* p, size_t n) {
  uint64_t word = 0;
#pragma GCC unroll 8
  for (size_t i = 0; i < 8; ++i)
    if (i < n) word |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return word;
}

// Whether the `len` bytes (1..8) of `text` at `at`, upper-cased in ASCII, equal those of `upper`
// there. The bytes A..Z of `upper` give a mask (found by adding to each byte without carry
// between bytes); `text | 0x20` at those bytes is the lower-case letter exactly when the text's
// byte is that letter in either case, and every other byte must equal as it is. A byte a..z in
// `upper` matches nothing, as `ascii_upper` never gives one. With constant arguments, as where a
// keyword is written, the masks fold to constants.
[[gnu::always_inline]] inline bool keyword_word_equal(const char* text, const char* upper,
                                                      size_t at, size_t len) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const uint64_t u = keyword_constant(upper + at, len);
  const uint64_t low7 = u & ~kHigh;
  const uint64_t ascii = ~u & kHigh;  // bytes below 0x80
  const uint64_t capital = (low7 + 0x3F3F3F3F3F3F3F3Full) & ~(low7 + 0x2525252525252525ull) & ascii;
  const uint64_t small = (low7 + 0x1F1F1F1F1F1F1F1Full) & ~(low7 + 0x0505050505050505ull) & ascii;
  if (small != 0) return false;
  const uint64_t letters = capital >> 2;  // 0x20 at each byte A..Z
  return (keyword_load(text + at, len) | letters) == (u | letters);
}

// Whether the `n` bytes (1 or more) of `text` upper-cased in ASCII equal those of `upper`, eight
// at a time; the last word overlaps the one before it when `n` is not a multiple of eight.
[[gnu::always_inline]] inline bool keyword_words_equal(const char* text, const char* upper,
                                                       size_t n) {
  if (n <= 8) return keyword_word_equal(text, upper, 0, n);
  for (size_t at = 0; at + 8 < n; at += 8)
    if (!keyword_word_equal(text, upper, at, 8)) return false;
  return keyword_word_equal(text, upper, n - 8, 8);
}

// A token's text: a view into the statement's text (which outlives the tokens), or, for a quoted
// text with doubled quotes undone or a text set by hand, a view into a string the token owns on
// the heap, so the view survives moves of the token and is re-pointed when the token is copied.
class TokenText {
 public:
  TokenText() = default;
  // An owned copy of `text`.
  TokenText(std::string text) { assign(std::move(text)); }
  TokenText(const char* text) { assign(std::string(text)); }
  TokenText(const TokenText& other) { *this = other; }
  TokenText(TokenText&& other) noexcept
      : view_(std::exchange(other.view_, {})), owned_(std::move(other.owned_)) {}
  TokenText& operator=(const TokenText& other) {
    if (this == &other) return *this;
    if (other.owned_) {
      assign(std::string(other.view_));
    } else {
      owned_.reset();
      view_ = other.view_;
    }
    return *this;
  }
  TokenText& operator=(TokenText&& other) noexcept {
    view_ = std::exchange(other.view_, {});
    owned_ = std::move(other.owned_);
    return *this;
  }
  TokenText& operator=(std::string text) {
    assign(std::move(text));
    return *this;
  }
  TokenText& operator=(const char* text) {
    assign(std::string(text));
    return *this;
  }
  ~TokenText() = default;

  // A view of `text`, which must outlive this text and every copy of it.
  static TokenText borrowed(std::string_view text) {
    TokenText t;
    t.view_ = text;
    return t;
  }
  // Makes this a view of `text` (as `borrowed`), dropping any owned string.
  void borrow(std::string_view text) {
    owned_.reset();
    view_ = text;
  }

  std::string_view view() const { return view_; }
  operator std::string_view() const { return view_; }
  explicit operator std::string() const { return std::string(view_); }
  std::string str() const { return std::string(view_); }

  size_t size() const { return view_.size(); }
  size_t length() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  const char* data() const { return view_.data(); }
  char operator[](size_t i) const { return view_[i]; }
  char front() const { return view_.front(); }
  char back() const { return view_.back(); }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }
  std::string_view substr(size_t pos, size_t count = std::string_view::npos) const {
    return view_.substr(pos, count);
  }
  size_t find(std::string_view s, size_t pos = 0) const { return view_.find(s, pos); }
  size_t find(char c, size_t pos = 0) const { return view_.find(c, pos); }
  bool starts_with(std::string_view s) const { return view_.starts_with(s); }
  bool ends_with(std::string_view s) const { return view_.ends_with(s); }

  friend bool operator==(const TokenText& a, const TokenText& b) { return a.view_ == b.view_; }
  friend bool operator==(const TokenText& a, std::string_view b) { return a.view_ == b; }
  friend bool operator==(const TokenText& a, const char* b) { return a.view_ == b; }
  friend bool operator==(const TokenText& a, const std::string& b) { return a.view_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const TokenText& t) { return out << t.view_; }

 private:
  void assign(std::string text) {
    owned_ = std::make_unique<std::string>(std::move(text));
    view_ = *owned_;
  }

  std::string_view view_;
  std::unique_ptr<std::string> owned_;
};

struct Token {
  TokenKind kind = TokenKind::End;
  // Ident: the source text as written; QuotedIdent and StringLit: the content with doubled
  // quotes undone; empty for the other kinds.
  TokenText text;
  TokenNumber number;  // Number only
  uint64_t index = 0;  // Param only: n of $n, at least 1
  uint64_t offset = 0;

  // A token of a kind without payload, at offset 0 (what `Parser::eat` and `expect` compare).
  static Token of(TokenKind kind) {
    Token t;
    t.kind = kind;
    return t;
  }
  static Token ident(std::string text) {
    Token t;
    t.kind = TokenKind::Ident;
    t.text = std::move(text);
    return t;
  }

  bool is(TokenKind k) const { return kind == k; }
  // Ident or QuotedIdent.
  bool is_name() const { return kind == TokenKind::Ident || kind == TokenKind::QuotedIdent; }
  // A Number written with digits only.
  bool is_whole_number() const { return kind == TokenKind::Number && number.integer; }

  // For an Ident, its text upper-cased in ASCII (only a..z change); nothing for other kinds.
  std::optional<std::string> keyword() const;
  // True when this is an Ident whose ASCII upper-cased text is `upper` (given in upper case);
  // the allocation-free form of `keyword() == upper`. Inline: the parser asks it of nearly every
  // token, and the length test against a literal settles most calls.
  [[gnu::always_inline]] bool is_keyword(std::string_view upper) const {
    if (kind != TokenKind::Ident || text.size() != upper.size()) return false;
    // Eight bytes at a time; where the keyword is written, its masks fold to constants.
    return upper.empty() || keyword_words_equal(text.data(), upper.data(), upper.size());
  }

  // The written form used in messages: an Ident as written, a QuotedIdent between double
  // quotes and a StringLit between single quotes (inner quotes not doubled again), a Number as
  // its exact integer or else the shortest decimal that reads back as the same double, never
  // with an exponent ("inf" for infinity), `$n`, an operator's written form, "end of statement".
  std::string to_text() const;

  // Deep copy.
  Token clone() const { return *this; }

  // Kinds equal and, for 0..2, texts byte for byte; for Number, values equal as doubles (a NaN
  // equals nothing), the integer flags equal and, for two integers, the exact values equal; for
  // Param, the indexes. Offsets are never compared.
  bool operator==(const Token& other) const;
};

// The ASCII upper-cased copy of a word, held on the stack for up to 64 bytes (on the heap
// beyond), so a keyword test of the parser allocates nothing. Not copyable: the view points
// into the object.
class UpperText {
 public:
  explicit UpperText(std::string_view text) {
    char* out = buffer_;
    if (text.size() > sizeof buffer_) {
      heap_ = std::make_unique<char[]>(text.size());
      out = heap_.get();
    }
    for (size_t i = 0; i < text.size(); ++i) out[i] = ascii_upper(text[i]);
    view_ = std::string_view(out, text.size());
  }
  UpperText(const UpperText&) = delete;
  UpperText& operator=(const UpperText&) = delete;

  std::string_view view() const { return view_; }

 private:
  char buffer_[64];
  std::unique_ptr<char[]> heap_;
  std::string_view view_;
};

// The shortest decimal text that reads back as `value`, without exponent: 1.0 prints `1`, 2.5
// `2.5`, 1e20 `100000000000000000000`, infinity `inf`.
std::string number_text(double value);

}  // namespace zorvial::lang
