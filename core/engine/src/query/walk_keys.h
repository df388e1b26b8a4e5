// The keys at which driver walks start and end: the successor of a key prefix, and the start
// and end keys of scalar and external-key walks, first opened or resumed.
//
// Keys compare bytewise as unsigned bytes, a proper prefix first. Every walk is bounded by a
// prefix (a tag byte and an order-preserving id); its exclusive upper end is the prefix's
// successor.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/base/bytes.h"

namespace zorvial::engine {

// The smallest key above every key that starts with `prefix`: the last byte below 0xFF
// incremented and everything after it cut; 64 bytes of 0xFF when there is no such byte (an
// empty prefix or one of only 0xFF bytes).
std::vector<uint8_t> prefix_successor(kernel::Bytes prefix);

}  // namespace zorvial::engine
