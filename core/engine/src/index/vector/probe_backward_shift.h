// Deletion by backward shift from a linearly probed table: a flat array of probes, its size a
// power of two, in which every key lies at or after its home probe (cyclically) with no free
// probe in between. Removing a key shifts later keys of its run back into the hole, so that this
// stays true without tombstones.
//
// A probe type used here marks a free probe by slot_plus_one == 0, and a default-constructed
// probe is free.
#pragma once

#include <cstddef>
#include <span>

namespace zorvial::engine {

// Empties probes[hole], a held probe, and moves later keys of its run back: a later key moves
// into the hole unless its home lies strictly after the hole and at or before its own probe
// (cyclically). `home_of(probe)` gives a held probe's home, below probes.size().
// REQUIRES: probes.size() is a power of two, and the table has a free probe.
template <typename Probe, typename HomeOf>
void erase_probe_at(std::span<Probe> probes, size_t hole, HomeOf home_of) {
  const size_t mask = probes.size() - 1;
  for (size_t at = (hole + 1) & mask; probes[at].slot_plus_one != 0; at = (at + 1) & mask) {
    const size_t want = home_of(probes[at]);
    const bool stays = hole <= at ? (hole < want && want <= at) : (hole < want || want <= at);
    if (stays) continue;
    probes[hole] = probes[at];
    hole = at;
  }
  probes[hole] = Probe{};
}

}  // namespace zorvial::engine
