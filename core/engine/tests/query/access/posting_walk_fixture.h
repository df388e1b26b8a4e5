// A fixture for the index walks: raw index entries written into the main tree under a made-up
// index id, and the walks opened over them with the driver opener, so that a test lays out
// exactly the keys a walk meets (damaged ones included).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/query/access/driver_open.h"
#include "core/engine/tests/query/driver_walk_util.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

inline std::vector<uint8_t> ord(uint64_t n) {
  std::vector<uint8_t> out;
  push_ord_u64(out, n);
  return out;
}

inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline std::vector<uint8_t> text_bytes(std::string_view text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class PostingWalkTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    items_ = create("items", {LayoutField{"n", Kind{Kind::Int}}});
  }
  void put_raw(const std::vector<uint8_t>& key, const std::vector<uint8_t>& value = {}) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key.data(), key.size()),
                                      kernel::Bytes(value.data(), value.size())));
  }
  // A descriptor of an index kept in the main tree.
  IndexDescriptor index_of(IndexFamily family, Kind kind) const {
    IndexDescriptor index;
    index.id = IndexId{kIndex};
    index.collection = items_;
    index.family = family;
    index.kind = kind;
    index.state = IndexState::Ready;
    return index;
  }
  QResult<DriverCursor> open(DriverPlan plan, DriverOpenOptions options = {}) {
    return open_candidate_driver(db(), items_, plan, {}, std::move(options));
  }
  static constexpr uint64_t kIndex = 77;
  CollectionId items_;
};

}  // namespace zorvial::engine::testing
