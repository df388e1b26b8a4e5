/*
 * One atomic counter; fetch_add answers the value before, so advance adds the 1 again.
 */
#include "lang/src/api/plan_cache.h"

namespace zorvial::lang {

uint64_t CatalogGeneration::load() const { return value_.load(std::memory_order_seq_cst); }

uint64_t CatalogGeneration::advance() { return value_.fetch_add(1, std::memory_order_seq_cst) + 1; }

}  // namespace zorvial::lang
