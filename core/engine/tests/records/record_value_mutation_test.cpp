// Seeded mutation of valid encodings (varints, ord_u64, scalar keys, binary JSON): every
// flipped, cut or extended input must give an error or a valid value, never a crash, an
// out-of-bounds read (the sanitizers watch) or a hang.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/records/binary_json.h"
#include "core/engine/src/records/record_value.h"

namespace zorvial::engine {
namespace record_value_mutation_test {

using Buf = std::vector<uint8_t>;

// One generator serves both mutate() and next(), so a fixed seed fixes the sequence of draws.
// Adding or removing a draw anywhere shifts every later input of that test.
class Mutator {
 public:
  explicit Mutator(uint64_t seed) : rng_(seed) {}

  Buf mutate(const Buf& valid) {
    Buf out = valid;
    // One to three edits run in turn on the same buffer, so a truncation may leave it empty before
    // the next edit. Edits can also cancel out or rewrite a byte with its own value, so the result
    // may still equal the valid input.
    int edits = 1 + static_cast<int>(rng_() % 3);
    for (int e = 0; e < edits; ++e) {
      switch (rng_() % 6) {
        case 0:
        case 1:  // flip one bit
          if (!out.empty()) out[rng_() % out.size()] ^= static_cast<uint8_t>(1u << (rng_() % 8));
          break;
        case 2:  // overwrite a byte with an interesting value
          if (!out.empty())
            out[rng_() % out.size()] = kInteresting[rng_() % std::size(kInteresting)];
          break;
        case 3:  // truncate
          // The remainder is below the current size, so this cuts at least one byte and may cut
          // them all.
          if (!out.empty()) out.resize(rng_() % out.size());
          break;
        case 4:  // extend
          for (size_t n = 1 + rng_() % 4; n > 0; --n) out.push_back(static_cast<uint8_t>(rng_()));
          break;
        case 5:  // insert a byte inside
          // The insertion point is always before an existing byte, as appending belongs to the
          // case above. An empty buffer takes index 0, which avoids a remainder by zero.
          out.insert(out.begin() + static_cast<long>(out.empty() ? 0 : rng_() % out.size()),
                     kInteresting[rng_() % std::size(kInteresting)]);
          break;
      }
    }
    return out;
  }

  uint64_t next() { return rng_(); }

 private:
  // 0x7F and 0x80 sit on either side of the one-byte varint limit, where the continuation bit
  // starts to matter.
  static constexpr uint8_t kInteresting[] = {0x00, 0x01, 0x7F, 0x80, 0x81, 0x88,
                                             0x89, 0xFF, 0x08, 0x09, 0x07};
  std::mt19937_64 rng_;
};

TEST(RecordValueMutation, VarintsAndOrdU64) {
  Mutator m(1);
  for (int round = 0; round < 20000; ++round) {
    // The shift by 0 to 63 bits spreads the values over all magnitudes. Unshifted 64-bit draws
    // would nearly all need nine or ten varint bytes and leave the short forms untested.
    uint64_t v = m.next() >> (m.next() % 64);
    Buf varint;
    push_varint(varint, v);
    Buf bad = m.mutate(varint);
    RecordReader reader(bad);
    if (auto got = reader.read_varint()) {
      // Only the shortest form is accepted, so re-encoding gives back the bytes read.
      Buf again;
      push_varint(again, *got);
      // Only the bytes up to the reader's position count, since an edit may have added more behind
      // them. For example, AC 02 05 reads as 300 with position 2, and 300 encodes again to AC 02.
      ASSERT_EQ(again, Buf(bad.begin(), bad.begin() + static_cast<long>(reader.position())));
    }
    Buf ord;
    push_ord_u64(ord, v);
    bad = m.mutate(ord);
    size_t position = 0;
    // The position is passed in as the start and holds the end of the key after a success, so it
    // must be reset to 0 each round.
    if (auto got = decode_ord_u64(bad, position)) {
      Buf again;
      push_ord_u64(again, *got);
      ASSERT_EQ(again, Buf(bad.begin(), bad.begin() + static_cast<long>(position)));
    } else {
      ASSERT_EQ(got.error().kind(), Error::Kind::Corrupt);
    }
  }
}

TEST(RecordValueMutation, ScalarKeys) {
  Mutator m(2);
  // The first text needs its explicit length of 5, or the literal would end at the embedded zero
  // byte.
  std::vector<std::pair<ScalarKind, JsonValue>> samples = {
      {ScalarKind::Text, std::string_view("a\0b\xC3\xA9", 5)},
      {ScalarKind::Text, ""},
      {ScalarKind::Int, -5},
      {ScalarKind::Int, INT64_MAX},
      {ScalarKind::Real, -2.5},
      {ScalarKind::Real, 0.0},
      {ScalarKind::Bool, true},
      {ScalarKind::Text, std::string(1024, 'x')},
  };
  for (int round = 0; round < 20000; ++round) {
    const auto& [kind, value] = samples[m.next() % samples.size()];
    Buf key;
    ASSERT_TRUE(encode_scalar_key(kind, &value, key));
    Buf bad = m.mutate(key);
    // About one round in eight draws the kind at random from 0 to 4, so a key is also read as a
    // kind it was not written for.
    uint8_t read_kind =
        m.next() % 8 == 0 ? static_cast<uint8_t>(m.next() % 5) : static_cast<uint8_t>(kind);
    // The two decoders must agree: where the first finds no length, the second must fail too. The
    // second may refuse alone only for text that is not UTF-8.
    auto length = decode_scalar_key(read_kind, bad);
    auto owned = decode_scalar_key_owned(read_kind, bad);
    if (!length) {
      ASSERT_EQ(length.error().kind(), Error::Kind::Corrupt);
      ASSERT_FALSE(owned);
      continue;
    }
    ASSERT_LE(*length, bad.size());
    if (!owned) {
      ASSERT_EQ(owned.error().message(), "invalid UTF-8 scalar key");
      continue;
    }
    ASSERT_EQ(owned->second, *length);
    // A valid key re-encodes to exactly the bytes it was read from.
    Buf again;
    // The value was decoded under read_kind, so it must be encoded under that kind and not the
    // sample's own.
    ASSERT_TRUE(encode_scalar_key(read_kind, &owned->first, again));
    ASSERT_EQ(again, Buf(bad.begin(), bad.begin() + static_cast<long>(*length)));
  }
}

TEST(RecordValueMutation, BinaryJson) {
  Mutator m(3);
  const char* docs[] = {
      R"({"a":[1,-200,70000,1.5,"x",null,true,false],"b":{"c":"d\u00e9","e":[]},"big":18446744073709551615})",
      R"([[[[[[1]]]]],{"":0,"k":-9223372036854775808},"long string over fourteen bytes"])",
      R"("plain")",
  };
  std::vector<Buf> encodings;
  for (const char* text : docs) {
    Buf out;
    ASSERT_TRUE(encode_json_value(*parse_json_text(text), out, 0));
    encodings.push_back(out);
  }
  Buf nested;
  // This seed is written by hand: 64 pairs and a final byte make 129 bytes of nesting, far deeper
  // than the parsed documents go.
  for (int i = 0; i < 64; ++i) nested.insert(nested.end(), {0x07, 0x01});
  nested.push_back(0x00);
  encodings.push_back(nested);
  for (int round = 0; round < 30000; ++round) {
    Buf bad = m.mutate(encodings[m.next() % encodings.size()]);
    // Decoding, skipping and encoding again all get the same starting depth, so their nesting
    // checks stay comparable.
    uint32_t depth = m.next() % 4 == 0 ? 1 : 0;
    RecordReader decoder(bad);
    auto value = decode_json_value(decoder, depth);
    RecordReader skipper(bad);
    auto skipped = skip_json_value(skipper, depth);
    // The skip checks exactly what the decoder checks.
    ASSERT_EQ(value.has_value(), skipped.has_value());
    if (!value) continue;
    ASSERT_EQ(decoder.position(), skipper.position());
    Buf again;
    // The round trip compares values and not bytes, so this test does not demand that accepted
    // input was in the encoder's own form.
    ASSERT_TRUE(encode_json_value(*value, again, depth));
    RecordReader reread(again);
    auto back = decode_json_value(reread, depth);
    ASSERT_TRUE(back);
    ASSERT_EQ(*back, *value);
  }
}

}  // namespace record_value_mutation_test
}  // namespace zorvial::engine
