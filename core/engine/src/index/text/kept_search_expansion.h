// A `search()` expansion made once, when a statement is prepared, and kept with its plan, so
// that the run resolves the query from it instead of walking the term dictionary again.
//
// The expansion is what the index's dictionary held for the text's tokens in one view of one
// writer's store. A run takes it only when it asks for the same index and text on that same
// view: the same store (its page-WAL pager, which a reopen replaces) with the same change count
// (a write moves it, and a rollback follows a write), so a plan served again after a write
// answers as if it had just been prepared. A snapshot reader's store has no pager of its own to
// tell it from another snapshot, so a run on one always expands afresh.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/index/text/fuzzy_expansion.h"

namespace zorvial::engine {

struct KeptSearchExpansion {
  IndexId index;
  std::string text;
  SearchExpansion expansion;
  std::weak_ptr<const VirtualPager> store;  // empty when made on a snapshot
  uint64_t changes = 0;                     // the store's change count when made

  // Whether a run on `db` over `index` for `text` may take this expansion as its own.
  bool serves(const Database& db, IndexId index, std::string_view text) const;
};

// The expansion of `text`'s phrase tokens over the dictionary of the text index `index`, kept
// with the view it read. Errors, in this order: read_index_descriptor's; check_text_descriptor's;
// InvalidInput "index is not ready"; InvalidInput with the analyzer's limit message;
// expand_search_terms'.
[[nodiscard]] Result<std::shared_ptr<const KeptSearchExpansion>> keep_search_expansion(
    Database& db, IndexId index, std::string_view text);

}  // namespace zorvial::engine
