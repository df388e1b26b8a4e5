/*
 * Adds hits and misses, so 90 and 10 print 100, and asks poisoned() before it touches the pool.
 */
#include "lang/src/explain/explain_pool_line.h"

namespace zorvial::lang {

std::string explain_pool_line(engine::Database& db) {
  engine::PageWalStore& store = db.store();
  if (store.poisoned()) return "";
  const uint64_t accesses = store.pool().hits() + store.pool().misses();
  return "pool accesses (process total): " + std::to_string(accesses) + "\n";
}

}  // namespace zorvial::lang
