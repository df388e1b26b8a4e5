// Shared by the text query tests: a text index descriptor registered in the catalog, and the
// term statistics the dictionary walks read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/tests/support/text_test_util.h"

namespace zorvial::engine::testing {

class TextQueryFixture : public TextStoreFixture {
 protected:
  static IndexDescriptor text_descriptor(IndexId id, CollectionId collection) {
    IndexDescriptor d;
    d.id = id;
    d.collection = collection;
    d.family = IndexFamily::Text;
    d.state = IndexState::Ready;
    d.kind = Kind{Kind::Text};
    d.name = "by_body_" + std::to_string(id.value);
    d.field = "body";
    return d;
  }

  // Writes the descriptor's replicas and its registry record.
  void register_index(const IndexDescriptor& d) {
    auto written = encode_index_descriptor(db(), d);
    ASSERT_TRUE(written) << written.error().display();
    uint32_t c = d.collection.value;
    put(index_tag_key(kIndexRegistryTag, d.id),
        {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
  }

  void term(IndexId index, const std::string& text, uint64_t document_frequency) {
    put(text_term_stats_key(
            index, kernel::Bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
        encode_text_term_stats(document_frequency));
  }
};

}  // namespace zorvial::engine::testing
