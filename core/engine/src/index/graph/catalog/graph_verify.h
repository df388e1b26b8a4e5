// The graph catalog check of an open, an admission and a rollback restore: the graph header,
// edge-id allocator and name records whole and consistent, and no graph record that the
// header's feature bits do not admit. Reads only; the first inconsistency is the answer.
#pragma once

#include "engine/lib/error.h"

namespace zorvial::engine {

class PageWalStore;

// The three flags are the header's bits 0x2 (graph), 0x4000 (endpoint sets) and 0x40000
// (edge identities), all false for a first-form header.
[[nodiscard]] Result<void> verify_graph_catalog(PageWalStore& store, bool graph_feature, bool endpoint_feature,
                                                bool edge_identity_feature);

}  // namespace zorvial::engine
