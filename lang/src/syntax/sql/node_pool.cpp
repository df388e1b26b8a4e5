#include "lang/src/syntax/sql/node_pool.h"

#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A cached block is poisoned, so a use after release is still reported.
#define ZV_NODE_POISON(block, bytes) ASAN_POISON_MEMORY_REGION(block, bytes)
#define ZV_NODE_UNPOISON(block, bytes) ASAN_UNPOISON_MEMORY_REGION(block, bytes)
#else
#define ZV_NODE_POISON(block, bytes) ((void)(block), (void)(bytes))
#define ZV_NODE_UNPOISON(block, bytes) ((void)(block), (void)(bytes))
#endif

namespace zorvial::lang {

namespace {

constexpr size_t kNodeClasses = kNodePoolLargest / 16;

struct FreeBlock {
  FreeBlock* next;
};

// Trivially destructible, so it stays readable while the thread's other destructors run
// (invariant (3)); NodeListsDrain empties it.
struct NodeLists {
  FreeBlock* heads[kNodeClasses];
  uint8_t counts[kNodeClasses];
  bool registered;  // the drain of this thread is built
  bool closed;      // the thread is ending: no block is kept any more
};

constinit thread_local NodeLists tl_node_lists{};

size_t node_class_bytes(size_t size_class) { return (size_class + 1) * 16; }

struct NodeListsDrain {
  ~NodeListsDrain() {
    NodeLists& lists = tl_node_lists;
    lists.closed = true;
    for (size_t size_class = 0; size_class < kNodeClasses; ++size_class) {
      const size_t bytes = node_class_bytes(size_class);
      FreeBlock* block = lists.heads[size_class];
      while (block != nullptr) {
        ZV_NODE_UNPOISON(block, bytes);
        FreeBlock* next = block->next;
        ::operator delete(block, bytes);
        block = next;
      }
      lists.heads[size_class] = nullptr;
      lists.counts[size_class] = 0;
    }
  }
};

// Blocks of 1..16 bytes are class 0, 17..32 class 1, and so on.
size_t node_class_of(size_t bytes) { return (bytes - 1) / 16; }

}  // namespace

void* node_allocate(size_t bytes) {
  if (bytes == 0 || bytes > kNodePoolLargest) return ::operator new(bytes);
  const size_t size_class = node_class_of(bytes);
  NodeLists& lists = tl_node_lists;
  FreeBlock* block = lists.heads[size_class];
  if (block == nullptr) return ::operator new(node_class_bytes(size_class));
  ZV_NODE_UNPOISON(block, node_class_bytes(size_class));
  lists.heads[size_class] = block->next;
  --lists.counts[size_class];
  return block;
}

void node_release(void* block, size_t bytes) noexcept {
  if (block == nullptr) return;
  if (bytes == 0 || bytes > kNodePoolLargest) {
    ::operator delete(block, bytes);
    return;
  }
  const size_t size_class = node_class_of(bytes);
  const size_t class_bytes = node_class_bytes(size_class);
  NodeLists& lists = tl_node_lists;
  if (lists.closed || lists.counts[size_class] >= kNodePoolBlocks) {
    ::operator delete(block, class_bytes);
    return;
  }
  if (!lists.registered) {
    // Built on the first kept block, so the thread's end empties the lists.
    static thread_local NodeListsDrain drain;
    (void)drain;
    lists.registered = true;
  }
  auto* free_block = static_cast<FreeBlock*>(block);
  free_block->next = lists.heads[size_class];
  lists.heads[size_class] = free_block;
  ++lists.counts[size_class];
  ZV_NODE_POISON(block, class_bytes);
}

}  // namespace zorvial::lang

#undef ZV_NODE_POISON
#undef ZV_NODE_UNPOISON
