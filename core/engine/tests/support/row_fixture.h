// An in-memory RowHandle for the row tests: a key-value map standing in for the main tree,
// with layouts stored as their three replica records.
#pragma once

#include <map>
#include <vector>

#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/row_handle.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/json_fixture.h"

namespace zorvial::engine::testing {

// Tests fill kv directly or through store_layout, inject failures through failed and read_errors,
// and read the two counters to see how much work a row operation caused.
class MapRowHandle : public RowHandle {
 public:
  Result<LayoutRef> load_layout(uint32_t layout_id) override {
    // Counts every request, including those that fail at once or that the cache can answer without
    // a read.
    ++layout_loads;
    // Affects layout loads only; get does not look at this flag.
    if (failed) return std::unexpected(Error::failed());
    return cache_.load(
        layout_id,
        [this](kernel::Bytes key) -> Result<kernel::KResult<std::optional<std::vector<uint8_t>>>> {
          std::vector<uint8_t> wanted(key.begin(), key.end());
          // An injected error is handed to the cache as the inner kernel result inside a
          // successful outer one. From get it would arrive as an outer Error instead. This path
          // returns before get, so it does not add to reads.
          if (auto failing = read_errors.find(wanted); failing != read_errors.end())
            return kernel::KResult<std::optional<std::vector<uint8_t>>>(
                std::unexpected(failing->second));
          return get(key);
        });
  }
  Result<std::optional<std::vector<uint8_t>>> get(kernel::Bytes key) override {
    // Counted before the lookup, so failing and absent keys count too.
    ++reads;
    std::vector<uint8_t> wanted(key.begin(), key.end());
    if (auto failing = read_errors.find(wanted); failing != read_errors.end())
      return std::unexpected(Error(failing->second));
    auto it = kv.find(wanted);
    // An absent key is a successful read with an empty optional, not an error.
    if (it == kv.end()) return std::optional<std::vector<uint8_t>>{};
    return std::optional<std::vector<uint8_t>>{it->second};
  }

  // Stores the layout's three replicas.
  void store_layout(const Layout& layout) {
    auto record = encode_layout_descriptor(layout.layout_id, layout.fields);
    ASSERT_TRUE(record) << record.error();
    // The same bytes go under three keys that differ in the copy number, so a test can damage or
    // remove one replica alone.
    for (uint8_t copy = 0; copy < 3; ++copy) {
      kv[layout_replica_key(static_cast<uint32_t>(layout.layout_id), copy)] = *record;
    }
  }

  std::map<std::vector<uint8_t>, std::vector<uint8_t>> kv;
  bool failed = false;
  // Reads of these keys fail with the kernel error given.
  std::map<std::vector<uint8_t>, KernelError> read_errors;
  int reads = 0;
  int layout_loads = 0;

 private:
  LayoutCache cache_;
};

inline LayoutField field(std::string name, Kind kind) { return LayoutField{std::move(name), kind}; }
inline Kind kind(Kind::Code code) { return Kind{code}; }

}  // namespace zorvial::engine::testing
