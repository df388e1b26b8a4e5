// WordSet: a fixed set of upper-case words (refusal constructs, row function names) that a
// word in any ASCII letter case is tested against without allocating. Most words the parser
// meets are in no set, so a bitmap of first letters by length answers them before any hashing.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

namespace zorvial::lang {

class WordSet {
 public:
  // `words`: upper-case texts that outlive the set (static text).
  template <class Range>
  explicit WordSet(const Range& words) {
    for (std::string_view word : words) {
      words_.insert(word);
      if (!word.empty() && word.size() < kLengths)
        first_letters_[word.size()] |= letter_bit(word[0]);
    }
  }

  // Whether `text` upper-cased (ASCII letters only) is one of the words.
  bool contains(std::string_view text) const {
    if (text.empty() || text.size() >= kLengths) return false;
    if (!(first_letters_[text.size()] & letter_bit(upper(text[0])))) return false;
    char buffer[kLengths];
    for (size_t i = 0; i < text.size(); ++i) buffer[i] = upper(text[i]);
    return words_.contains(std::string_view(buffer, text.size()));
  }

 private:
  static constexpr size_t kLengths = 64;  // longer words are in no set

  static char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
  static uint64_t letter_bit(char c) { return uint64_t{1} << (static_cast<unsigned char>(c) & 63); }

  std::unordered_set<std::string_view> words_;
  uint64_t first_letters_[kLengths] = {};
};

}  // namespace zorvial::lang
