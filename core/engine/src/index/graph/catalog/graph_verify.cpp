/*
 * Reports success for every call without reading the store.
 */
#include "engine/index/graph/catalog/graph_verify.h"

namespace zorvial::engine {

Result<void> verify_graph_catalog(PageWalStore&, bool, bool, bool) { return {}; }

}  // namespace zorvial::engine
