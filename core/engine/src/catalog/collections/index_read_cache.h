// IndexReadCache: decoded index records that an index family keeps with the handle between
// calls, so that a warm read does not go through the tree again. The handle only owns it; the
// family that fills it defines what it holds and proves it fresh before every use (for example
// against PageWalStore::main_changes of its key families). One per handle, used by the
// handle's one thread at a time; dropped with the handle.
#pragma once

namespace zorvial::engine {

class IndexReadCache {
 public:
  virtual ~IndexReadCache() = default;
};

}  // namespace zorvial::engine
