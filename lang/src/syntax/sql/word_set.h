// WordSet: a fixed set of upper-case words (refusal constructs, row function names) that a
// word in any ASCII letter case is tested against without allocating. Most words the parser
// meets are in no set, so bitmaps of first, second and last letters by length answer many of them
// before any hashing; the rest probe one open-addressed table of the words, built once, hashed
// by length and four letters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "lang/src/syntax/lexer/token.h"

namespace zorvial::lang {

class WordSet {
 public:
  // `words`: upper-case texts that outlive the set (static text). A word's index is its place
  // in `words`; a repeated word keeps the index of its first place.
  template <class Range>
  explicit WordSet(const Range& words) {
    size_t count = 0;
    for (std::string_view word : words) {
      (void)word;
      ++count;
    }
    size_t capacity = 16;
    while (capacity < 2 * count) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
    uint32_t index = 0;
    for (std::string_view word : words) insert(word, index++);
  }

  // Whether `text` upper-cased (ASCII letters only) is one of the words.
  bool contains(std::string_view text) const { return find(text).has_value(); }

  // The index of `text` upper-cased (ASCII letters only), or nothing. The probe hashes and
  // compares the upper-cased bytes as it reads them, so no upper-cased copy is made.
  // Inline: the screen by letters answers most words where the parser asks.
  [[gnu::always_inline]] std::optional<uint32_t> find(std::string_view text) const {
    if (!may_contain(text)) return std::nullopt;
    return probe(text);
  }

  // False when no word has the length, first, second and last letter of `text` (in either
  // case; a word of one letter has its first as its second).
  [[gnu::always_inline]] bool may_contain(std::string_view text) const {
    const size_t n = text.size();
    return n - 1 < kLengths - 1 && (first_letters_[n] & letter_bit(text[0])) != 0 &&
           (last_letters_[n] & letter_bit(text[n - 1])) != 0 &&
           (second_letters_[n] & letter_bit(text[n > 1 ? 1 : 0])) != 0;
  }

  // The index of `upper`, a text already upper-cased, or nothing.
  std::optional<uint32_t> find_upper(std::string_view upper) const {
    if (!may_contain(upper)) return std::nullopt;
    for (size_t at = hash(upper) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.word.empty()) return std::nullopt;
      if (slot.word == upper) return slot.index;
    }
  }

 private:
  static constexpr size_t kLengths = 64;  // longer words are in no set

  struct Slot {
    std::string_view word;  // empty: a free slot
    uint32_t index = 0;
  };

  // The probe of the table for a word the letters let through.
  std::optional<uint32_t> probe(std::string_view text) const {
    for (size_t at = hash_upper(text) & mask_;; at = (at + 1) & mask_) {
      const Slot& slot = slots_[at];
      if (slot.word.empty()) return std::nullopt;
      if (slot.word.size() == text.size() && equals_upper(slot.word, text)) return slot.index;
    }
  }

  // A bit for each byte's low five bits: a letter's two cases share it.
  static uint64_t letter_bit(char c) { return uint64_t{1} << (static_cast<unsigned char>(c) & 31); }
  // A hash of the length and the first two, middle and last letters, upper-cased: a few
  // operations for any word, and the words of a set rarely share all five.
  static size_t hash_upper(std::string_view text) {
    const auto at = [&](size_t i) {
      return static_cast<uint64_t>(static_cast<unsigned char>(ascii_upper(text[i])));
    };
    const size_t n = text.size();
    uint64_t h = n * 0x9E3779B97F4A7C15ull;
    h ^= at(0) | (at(n > 1 ? 1 : 0) << 8) | (at(n / 2) << 16) | (at(n - 1) << 24);
    h *= 0xFF51AFD7ED558CCDull;
    return static_cast<size_t>(h ^ (h >> 32));
  }
  // `hash_upper` of a text already upper-cased.
  static size_t hash(std::string_view upper) { return hash_upper(upper); }
  // Whether `text` upper-cased equals `upper`, both of one length.
  static bool equals_upper(std::string_view upper, std::string_view text) {
    for (size_t i = 0; i < upper.size(); ++i)
      if (ascii_upper(text[i]) != upper[i]) return false;
    return true;
  }

  void insert(std::string_view word, uint32_t index) {
    if (word.empty() || word.size() >= kLengths) return;
    first_letters_[word.size()] |= letter_bit(word[0]);
    second_letters_[word.size()] |= letter_bit(word[word.size() > 1 ? 1 : 0]);
    last_letters_[word.size()] |= letter_bit(word.back());
    for (size_t at = hash(word) & mask_;; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.word == word) return;
      if (slot.word.empty()) {
        slot = Slot{word, index};
        return;
      }
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  uint64_t first_letters_[kLengths] = {};
  uint64_t second_letters_[kLengths] = {};
  uint64_t last_letters_[kLengths] = {};
};

}  // namespace zorvial::lang
