/*
 * Makes a search expansion for one index and text, and tells whether a later run may reuse it.
 * keep_search_expansion checks the index and analyzes the text before it walks the dictionary, and
 * stamps the result with the store's pager and change count. serves compares that stamp, the index
 * and the text with those of the run.
 */
#include "core/engine/src/index/text/kept_search_expansion.h"

#include <utility>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/index/text/text_records.h"

namespace zorvial::engine {

bool KeptSearchExpansion::serves(const Database& db, IndexId asked,
                                 std::string_view asked_text) const {
  const std::shared_ptr<VirtualPager>& pager = db.store().page_wal_ref();
  // An empty or expired weak_ptr locks to null, so the null test keeps a store without a pager
  // from matching it.
  return pager != nullptr && store.lock() == pager && changes == db.store().change_count() &&
         index == asked && text == asked_text;
}

Result<std::shared_ptr<const KeptSearchExpansion>> keep_search_expansion(Database& db,
                                                                         IndexId index,
                                                                         std::string_view text) {
  IndexDescriptor descriptor = ZV_TRY(read_index_descriptor(db, index));
  ZV_TRY(check_text_descriptor(descriptor));
  if (descriptor.state != IndexState::Ready)
    return std::unexpected(Error::invalid_input("index is not ready"));
  auto phrase = analyze_phrase(text);
  if (!phrase) return std::unexpected(Error::invalid_input(std::string(phrase.error().message)));
  auto kept = std::make_shared<KeptSearchExpansion>();
  kept->index = index;
  kept->text = std::string(text);
  // Held weakly, so a kept plan does not keep the pager alive.
  kept->store = db.store().page_wal_ref();
  kept->changes = db.store().change_count();
  kept->expansion = ZV_TRY(expand_search_terms(db, index, phrase->tokens));
  return kept;
}

}  // namespace zorvial::engine
