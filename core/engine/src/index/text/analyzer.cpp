#include "core/engine/src/index/text/analyzer.h"

#include "core/engine/src/index/text/unicode_alphanumeric.h"
#include "core/engine/src/unicode/unicode_lowercase.h"
#include "core/engine/src/unicode/unicode_utf8.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/result.h"

namespace zorvial::engine {

namespace {

// The scoring analyzer steps its meter once per this many bytes of text.
constexpr size_t kMeterStepBytes = 256;

// The one tokenizing walk of every entry point. Walks the code points of `text`, appending the
// lowercase form of each token character to `term` and calling end_token() at each token end
// and at the end of the text, but only while `term` holds a token, so runs of separators and
// separators at either end produce nothing; end_token() must empty `term`. before(offset) runs
// before the code point at byte `offset` is classified. A failure of either callback, or a term
// passing 128 bytes (checked right after each append, before the token ends), stops the walk.
template <class E, class Before, class EndToken>
std::expected<void, E> tokenize(std::string_view text, std::string& term, Before&& before,
                                EndToken&& end_token) {
  size_t at = 0;
  while (at < text.size()) {
    ZV_TRY(before(at));
    const auto byte = static_cast<uint8_t>(text[at]);
    if (byte < 0x80) {
      ++at;
      if (!is_token_character(byte)) {
        if (!term.empty()) ZV_TRY(end_token());
        continue;
      }
      term.push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte));
    } else {
      const char32_t c = next_code_point(text, at);
      if (!is_alphanumeric_above_ascii(c)) {
        if (!term.empty()) ZV_TRY(end_token());
        continue;
      }
      push_lowercase(c, term);
    }
    if (term.size() > kMaxTermBytes) return std::unexpected(E(AnalyzerLimit{kTermTooLong}));
  }
  if (!term.empty()) ZV_TRY(end_token());
  return {};
}

// The `before` of the walks that keep no budget.
constexpr auto kNoStep = [](size_t) -> AnalyzerResult<void> { return {}; };

AnalyzerResult<void> refuse_analysis(std::string_view message) {
  return std::unexpected(AnalyzerLimit{message});
}

}  // namespace

AnalyzerResult<AnalyzedText> analyze_text(std::string_view text) {
  if (text.size() > kMaxTextBytes) return std::unexpected(AnalyzerLimit{kTextTooLong});
  AnalyzedText analyzed;
  std::string term;
  ZV_TRY(tokenize<AnalyzerLimit>(text, term, kNoStep, [&]() -> AnalyzerResult<void> {
    if (analyzed.token_count == kMaxTextTokens) return refuse_analysis(kTooManyTokens);
    ++analyzed.token_count;
    auto at = analyzed.terms.lower_bound(term);
    if (at != analyzed.terms.end() && at->first == term) {
      ++at->second;
    } else {
      if (analyzed.terms.size() == kMaxTextTerms) return refuse_analysis(kTooManyTerms);
      analyzed.terms.emplace_hint(at, term, 1);
    }
    term.clear();
    return {};
  }));
  return analyzed;
}

AnalyzerResult<AnalyzedPhrase> analyze_phrase(std::string_view text) {
  AnalyzedPhrase phrase{.tokens = {}, .analyzed = ZV_TRY(analyze_text(text))};
  std::string term;
  ZV_TRY(tokenize<AnalyzerLimit>(text, term, kNoStep, [&]() -> AnalyzerResult<void> {
    if (phrase.tokens.size() == kMaxPhraseTokens) return refuse_analysis(kPhraseTooLong);
    phrase.tokens.push_back(std::move(term));
    term.clear();
    return {};
  }));
  return phrase;
}

std::vector<uint64_t> phrase_failure_table(std::span<const std::string> tokens) {
  std::vector<uint64_t> failure(tokens.size(), 0);
  for (size_t position = 1; position < tokens.size(); ++position) {
    uint64_t k = failure[position - 1];
    while (k > 0 && tokens[position] != tokens[k]) k = failure[k - 1];
    if (tokens[position] == tokens[k]) ++k;
    failure[position] = k;
  }
  return failure;
}

std::expected<ScoredText, ScoringFailure> analyze_text_checked(
    std::string_view text, std::span<const std::string> phrase_tokens,
    std::span<const uint64_t> phrase_failure, std::span<const std::string> query_terms,
    std::vector<uint32_t>& counts, std::string& term_buffer, BudgetMeter& meter) {
  ZV_ASSERT(phrase_failure.size() == phrase_tokens.size(),
            "the phrase failure table has one entry per phrase token");
  using Step = std::expected<void, ScoringFailure>;
  if (text.size() > kMaxTextBytes) return std::unexpected(AnalyzerLimit{kTextTooLong});
  counts.assign(query_terms.size(), 0);
  term_buffer.clear();
  ScoredText scored;
  uint64_t matched = 0;  // phrase tokens matched so far, the matcher's state
  size_t next_check = kMeterStepBytes;

  auto step_by_offset = [&](size_t offset) -> Step {
    if (offset < next_check) return {};
    if (auto stepped = meter.step(); !stepped) return std::unexpected(stepped.error());
    next_check = offset + kMeterStepBytes;
    return {};
  };
  auto end_scored_token = [&]() -> Step {
    if (auto charged = meter.charge(BudgetResource::TextTokens, 1); !charged) {
      return std::unexpected(charged.error());
    }
    if (scored.token_count == kMaxTextTokens) return std::unexpected(AnalyzerLimit{kTooManyTokens});
    ++scored.token_count;
    for (size_t term_index = 0; term_index < query_terms.size(); ++term_index) {
      if (query_terms[term_index] == term_buffer) {
        ++counts[term_index];
        break;
      }
    }
    if (!phrase_tokens.empty()) {
      while (matched > 0 && phrase_tokens[matched] != term_buffer) {
        matched = phrase_failure[matched - 1];
      }
      if (phrase_tokens[matched] == term_buffer) ++matched;
      if (matched == phrase_tokens.size()) {
        scored.phrase_found = true;
        matched = phrase_failure[matched - 1];  // keeps following overlapping occurrences
      }
    }
    term_buffer.clear();
    return {};
  };
  ZV_TRY(tokenize<ScoringFailure>(text, term_buffer, step_by_offset, end_scored_token));
  return scored;
}

AnalyzerResult<uint32_t> BuildAnalyzer::analyze_document(std::string_view text) {
  if (text.size() > kMaxTextBytes) {
    reset_document();
    return std::unexpected(AnalyzerLimit{kTextTooLong});
  }
  token_count_ = 0;
  auto walked = tokenize<AnalyzerLimit>(text, term_, kNoStep, [this] { return end_token(); });
  if (!walked) {
    reset_document();
    return std::unexpected(walked.error());
  }
  output_.clear();
  for (uint32_t id : touched_) {
    output_.emplace_back(id, counts_[id]);
    counts_[id] = 0;
  }
  touched_.clear();
  term_.clear();
  return token_count_;
}

AnalyzerResult<void> BuildAnalyzer::end_token() {
  if (term_.empty()) return {};
  if (token_count_ == kMaxTextTokens) return refuse_analysis(kTooManyTokens);
  ++token_count_;
  const auto [entry, added] = dictionary_.try_emplace(term_, static_cast<uint32_t>(terms_.size()));
  if (added) {
    terms_.push_back(term_);
    counts_.push_back(0);
  }
  const uint32_t id = entry->second;
  if (counts_[id] == 0) {
    if (touched_.size() == kMaxTextTerms) return refuse_analysis(kTooManyTerms);
    touched_.push_back(id);
  }
  ++counts_[id];
  term_.clear();
  return {};
}

void BuildAnalyzer::reset_document() {
  for (uint32_t id : touched_) counts_[id] = 0;
  touched_.clear();
  output_.clear();
  term_.clear();
}

}  // namespace zorvial::engine
