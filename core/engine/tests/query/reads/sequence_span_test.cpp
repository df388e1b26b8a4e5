/*
 * Runs read_sequence_span_with against an in-memory table of metadata copies, so that a test can
 * set what each copy holds or how its read fails. Keys come from entity_sequence_key, and the
 * answer is flattened to one string: the number on success, the error's display text otherwise.
 * Copies that are absent, zero or corrupt are passed over, while disagreeing copies and a poisoned
 * store end the read with an error.
 */
#include "core/engine/src/query/reads/sequence_span.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/engine/src/catalog/format/metadata_record.h"

namespace zorvial::engine {
namespace sequence_span_test {

using Buf = std::vector<uint8_t>;

class Copies {
 public:
  void put(uint8_t copy, Buf value) {
    records_[entity_sequence_key(kCollection, copy)] = std::move(value);
  }
  void put_sequence(uint8_t copy, uint64_t v) {
    Buf payload(8);
    kernel::store_be(payload.data(), v);
    put(copy, *encode_metadata_record(kEntitySequenceMagic, payload));
  }
  void fail(uint8_t copy, KernelError e) {
    // emplace keeps the first failure set for a copy, whereas put replaces an earlier record.
    failures_.emplace(entity_sequence_key(kCollection, copy), std::move(e));
  }
  MainTreeLookup lookup() {
    // The closure holds this, so the Copies object must outlive it.
    return [this](kernel::Bytes key) -> Result<kernel::KResult<std::optional<Buf>>> {
      using Found = kernel::KResult<std::optional<Buf>>;
      Buf k(key.begin(), key.end());
      // Failures are looked up before records, so a copy that has both reports the failure.
      if (auto f = failures_.find(k); f != failures_.end())
        return Found(std::unexpected(f->second));
      if (auto r = records_.find(k); r != records_.end()) return Found(r->second);
      return Found(std::nullopt);
    };
  }
  static constexpr CollectionId kCollection{3};

 private:
  std::map<Buf, Buf> records_;
  std::map<Buf, KernelError> failures_;
};

std::string read(Copies& copies) {
  auto r = read_sequence_span_with(copies.lookup(), Copies::kCollection);
  return r ? std::to_string(*r) : r.error().display();
}

TEST(SequenceSpan, KeyOfEachCopy) {
  EXPECT_EQ(entity_sequence_key(CollectionId{3}, 2), (Buf{0x02, 0x02, 0x81, 0x03}));
}

TEST(SequenceSpan, AgreementOverThreeCopies) {
  Copies good;
  for (uint8_t c = 0; c < 3; ++c) good.put_sequence(c, 42);
  EXPECT_EQ(read(good), "42");

  Copies skipped;  // copy 0 missing, copy 1 holding zero, copy 2 good
  skipped.put_sequence(1, 0);
  skipped.put_sequence(2, 7);
  EXPECT_EQ(read(skipped), "7");

  Copies damaged;  // a wrong payload length, a broken envelope and a damaged page are skipped
  damaged.put(0, *encode_metadata_record(kEntitySequenceMagic, Buf(7, 1)));
  damaged.put(1, Buf(10, 0));
  damaged.fail(2, KernelError::corrupt(9, "bad page"));
  EXPECT_EQ(read(damaged), "Corrupt(\"all metadata copies missing or damaged\")");
  damaged.put_sequence(1, 5);
  EXPECT_EQ(read(damaged), "5");

  Copies conflicting;
  // Copy 1 is absent and the two readable copies differ, so the read is refused rather than
  // settled on 10 or 11.
  conflicting.put_sequence(0, 10);
  conflicting.put_sequence(2, 11);
  EXPECT_EQ(read(conflicting), "Corrupt(\"conflicting metadata copies\")");

  Copies none;
  EXPECT_EQ(read(none), "Corrupt(\"all metadata copies missing or damaged\")");

  Copies poisoned;
  // Copy 1 alone would give 5, but a poisoned store is not skipped as the corrupt page above is.
  poisoned.put_sequence(1, 5);
  poisoned.fail(0, KernelError::store_poisoned());
  EXPECT_EQ(read(poisoned), "Kernel(StorePoisoned)");
}

}  // namespace sequence_span_test
}  // namespace zorvial::engine
