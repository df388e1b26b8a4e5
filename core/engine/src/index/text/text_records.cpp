/*
 * Converts text index record values to and from fixed-width big-endian bytes, and checks a
 * descriptor's form. The functions keep no state. Encoders accept any number, while each decoder
 * tests the size before it loads, so a short value is never read past its end.
 */
#include "core/engine/src/index/text/text_records.h"

namespace zorvial::engine {

namespace {

// The argument type sets the stored width: a uint32_t 300 becomes 00 00 01 2C, a uint64_t takes
// eight bytes. Changing a caller's parameter type would therefore change the record format.
template <class T>
std::vector<uint8_t> be_value(T v) {
  std::vector<uint8_t> value(sizeof(T));
  kernel::store_be<T>(value.data(), v);
  return value;
}

}  // namespace

std::vector<uint8_t> encode_text_posting_value(uint32_t frequency) { return be_value(frequency); }

std::vector<uint8_t> encode_text_doc_length(uint32_t length) { return be_value(length); }

// Zero is encoded without complaint but refused by decode_text_term_stats, so callers must not
// store it.
std::vector<uint8_t> encode_text_term_stats(uint64_t document_frequency) {
  return be_value(document_frequency);
}

std::vector<uint8_t> encode_text_corpus_stats(const TextCorpusStats& stats) {
  std::vector<uint8_t> value(16);
  kernel::store_be<uint64_t>(value.data(), stats.document_count);
  kernel::store_be<uint64_t>(value.data() + 8, stats.token_count);
  return value;
}

// Four zero bytes are a real length of 0; only an empty value means no length.
Result<std::optional<uint32_t>> decode_text_doc_length(kernel::Bytes value, bool empty_allowed) {
  if (value.size() == 4) return std::optional<uint32_t>(kernel::load_be<uint32_t>(value.data()));
  if (!value.empty()) return std::unexpected(Error::corrupt("text document length"));
  if (!empty_allowed) return std::unexpected(Error::corrupt("text norm value length"));
  return std::optional<uint32_t>{};
}

Result<uint32_t> decode_live_posting_value(kernel::Bytes value) {
  if (value.size() != 4) return std::unexpected(Error::corrupt("text posting frequency length"));
  return kernel::load_be<uint32_t>(value.data());
}

// Adds the zero check to the packed decoder, so a wrong size gives the same error in both modes.
Result<uint32_t> decode_text_posting_value(kernel::Bytes value) {
  uint32_t frequency = ZV_TRY(decode_live_posting_value(value));
  if (frequency == 0) return std::unexpected(Error::corrupt("zero text posting frequency"));
  return frequency;
}

Result<uint64_t> decode_text_term_stats(kernel::Bytes value) {
  if (value.size() != 8) return std::unexpected(Error::corrupt("text term statistics length"));
  uint64_t document_frequency = kernel::load_be<uint64_t>(value.data());
  if (document_frequency == 0)
    return std::unexpected(Error::corrupt("zero persisted document frequency"));
  return document_frequency;
}

// Unlike a term's frequency, zero counts are accepted here.
Result<TextCorpusStats> decode_text_corpus_stats(kernel::Bytes value) {
  if (value.size() != 16) return std::unexpected(Error::corrupt("text corpus statistics length"));
  return TextCorpusStats{kernel::load_be<uint64_t>(value.data()),
                         kernel::load_be<uint64_t>(value.data() + 8)};
}

Result<void> check_text_descriptor(const IndexDescriptor& descriptor) {
  if (descriptor.family != IndexFamily::Text || descriptor.kind.code != Kind::Text ||
      descriptor.unique || descriptor.version != 1)
    return std::unexpected(Error::corrupt("text descriptor family/options"));
  return {};
}

}  // namespace zorvial::engine
