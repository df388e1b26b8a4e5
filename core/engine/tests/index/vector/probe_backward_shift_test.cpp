// Deletion by backward shift from a linearly probed table, on a small table whose keys carry
// their home, so that runs crowd and wrap past the end.
#include "core/engine/src/index/vector/probe_backward_shift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zorvial::engine {
namespace probe_backward_shift_test {

struct Probe {
  char key = 0;
  size_t home = 0;
  uint32_t slot_plus_one = 0;
};

// A key and its home, placed by linear probing from the home.
struct Placed {
  char key;
  size_t home;
};

std::vector<Probe> table_of(size_t size, const std::vector<Placed>& keys) {
  std::vector<Probe> probes(size);
  for (const Placed& placed : keys) {
    size_t at = placed.home;
    while (probes[at].slot_plus_one != 0) at = (at + 1) % size;
    probes[at] = Probe{placed.key, placed.home, 1};
  }
  return probes;
}

size_t position_of(const std::vector<Probe>& probes, char key) {
  for (size_t at = 0; at < probes.size(); ++at)
    if (probes[at].slot_plus_one != 0 && probes[at].key == key) return at;
  return probes.size();
}

void erase(std::vector<Probe>& probes, char key) {
  erase_probe_at(std::span<Probe>(probes), position_of(probes, key),
                 [](const Probe& probe) { return probe.home; });
}

// The keys by position, '.' for a free probe.
std::string layout_of(const std::vector<Probe>& probes) {
  std::string layout;
  for (const Probe& probe : probes) layout += probe.slot_plus_one == 0 ? '.' : probe.key;
  return layout;
}

TEST(ProbeBackwardShift, ShiftsLaterKeysBackOnlyWhereTheirHomeAllows) {
  struct Case {
    const char* what;
    std::vector<Placed> keys;
    char erased;
    const char* layout;
  };
  const Case cases[] = {
      {"the last key of a run", {{'a', 2}, {'b', 2}}, 'b', "..a....."},
      {"a key at its own home stays", {{'a', 2}, {'b', 3}}, 'a', "...b...."},
      {"a displaced key moves into the hole", {{'a', 2}, {'b', 2}, {'c', 3}}, 'a', "..bc...."},
      {"a run across the end moves back across it",
       {{'a', 6}, {'b', 6}, {'c', 7}, {'d', 0}},
       'a',
       "d.....bc"},
      {"a key at its home past the end stays, a later one moves over it",
       {{'a', 7}, {'b', 0}, {'c', 7}},
       'a',
       "b......c"},
      {"a key whose home lies after the hole within the run stays",
       {{'a', 1}, {'b', 1}, {'c', 3}, {'d', 1}},
       'b',
       ".adc...."},
  };
  for (const Case& c : cases) {
    std::vector<Probe> probes = table_of(8, c.keys);
    erase(probes, c.erased);
    EXPECT_EQ(layout_of(probes), c.layout) << c.what;
  }
}

// Every key lies at or after its home with no free probe in between (cyclically).
bool runs_hold(const std::vector<Probe>& probes) {
  for (size_t at = 0; at < probes.size(); ++at) {
    if (probes[at].slot_plus_one == 0) continue;
    for (size_t from = probes[at].home; from != at; from = (from + 1) % probes.size())
      if (probes[from].slot_plus_one == 0) return false;
  }
  return true;
}

// Against a reference: after any erase from a crowded table, the other keys are all still held,
// every run holds, and each key is found by probing from its home.
TEST(ProbeBackwardShift, KeepsEveryOtherKeyFindableFromItsHome) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 2000; ++round) {
    const size_t size = size_t{1} << (2 + rng() % 3);
    const size_t count = 1 + rng() % (size - 1);
    std::vector<Placed> keys;
    for (size_t k = 0; k < count; ++k) {
      // Homes crowd near the end so that runs wrap.
      const size_t home = rng() % 2 == 0 ? size - 1 - rng() % 2 : rng() % size;
      keys.push_back({char('a' + k), home});
    }
    std::vector<Probe> probes = table_of(size, keys);
    ASSERT_TRUE(runs_hold(probes));
    const char erased = char('a' + rng() % count);
    erase(probes, erased);
    ASSERT_EQ(position_of(probes, erased), size);
    ASSERT_TRUE(runs_hold(probes)) << layout_of(probes);
    for (const Placed& placed : keys) {
      if (placed.key == erased) continue;
      size_t at = placed.home;
      while (probes[at].slot_plus_one != 0 && probes[at].key != placed.key) at = (at + 1) % size;
      ASSERT_NE(probes[at].slot_plus_one, 0u) << placed.key << " in " << layout_of(probes);
      ASSERT_EQ(probes[at].home, placed.home);
    }
    ASSERT_EQ(size_t(std::count_if(probes.begin(), probes.end(),
                                   [](const Probe& probe) { return probe.slot_plus_one != 0; })),
              count - 1);
  }
}

}  // namespace probe_backward_shift_test
}  // namespace zorvial::engine
