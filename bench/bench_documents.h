// The generated text bodies the text benchmarks share: a fixed vocabulary of made-up words and
// document i drawn from a generator seeded with i, so that every side makes the same bodies
// without keeping them. Word ranks follow Zipf frequencies (rank 0 the most frequent).
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

class Documents {
 public:
  static constexpr uint64_t kVocabulary = 10000;
  static constexpr uint64_t kWordsPerDocument = 12;

  Documents() {
    std::mt19937_64 random(11);
    std::set<std::string> taken;
    while (words_.size() < kVocabulary) {
      std::string word;
      for (uint64_t n = 5 + random() % 3; n > 0; --n) word.push_back(char('a' + random() % 26));
      if (taken.insert(word).second) words_.push_back(std::move(word));
    }
    double sum = 0;
    for (uint64_t r = 0; r < kVocabulary; ++r) cumulative_.push_back(sum += 1.0 / double(r + 1));
  }

  std::string body(uint64_t i) const {
    std::mt19937_64 random(i);
    std::uniform_real_distribution<double> u(0, cumulative_.back());
    std::string out;
    for (uint64_t n = 0; n < kWordsPerDocument; ++n) {
      auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(random));
      if (n) out += ' ';
      out += words_[size_t(at - cumulative_.begin())];
    }
    return out;
  }

  // The word of Zipf rank `rank` (0 the most frequent).
  const std::string& word(size_t rank) const { return words_[rank]; }

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};
