// Small slot helpers the planner, its EXPLAIN text and the operator builder share.
//
// identity_slot_map(n): [0, 1, ..., n-1], standing for every slot of a row of width n.
// slot_nullable_flags(scope, start, end): one byte per slot of [start, end), each the slot's
// nullable flag (1 or 0); an empty or reversed range gives none. A slot outside the scope's
// table is a broken planner invariant.
// index_labels(pairs): each (index name, description) of an intersected-index seed as
// "`{}` ({})", in order; EXPLAIN joins them with " AND ".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "lang/src/gql/bind/scope.h"

namespace zorvial::lang {

std::vector<uint16_t> identity_slot_map(uint16_t n);

std::vector<uint8_t> slot_nullable_flags(const Scope& scope, uint32_t start, uint32_t end);

std::vector<std::string> index_labels(
    const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace zorvial::lang
