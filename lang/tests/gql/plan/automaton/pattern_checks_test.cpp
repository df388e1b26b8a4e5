// The repeat checks over hand-built links: a repeat needs an edge inside it, and its ends stay
// at or below position 65535.
#include "lang/src/gql/plan/automaton/pattern_checks.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvial::lang {
namespace gql_pattern_checks_test {

// A default edge is enough, because `check_repeat` is called with nothing but the links and the
// two positions, and here only edge or join makes a difference.
PatternLink edge_link() { return PatternLink{PatternLink::Edge{}}; }
PatternLink join_link() { return PatternLink{PatternLink::Join{}}; }

// A repeat from start to end crosses links start to end - 1. 65535..65536 crosses the edge at link
// 65535 and so fails only on its end. 65536..65537 crosses just a join and is refused for the
// missing edge, although its end is too high as well: the edge is checked first. 1..1 crosses no
// link at all.
TEST(GqlPatternChecks, ARepeatCrossesAnEdgeAndEndsByPosition65535) {
  // Links 0..65536 are joins but for one edge at 65535 (position 65535 to 65536).
  std::vector<PatternLink> links(65537, join_link());
  links[65535] = edge_link();
  struct Case {
    // 64 bits wide, so that an end of 65536 can be passed as it is instead of wrapping to 0.
    uint64_t start;
    uint64_t end;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {65535, 65536, "unsupported: a path pattern of more than 65,535 node positions"},
      {65536, 65537,
       "unsupported: a parenthesized path pattern repeats a subpath that crosses no "
       "edge: write at least one edge inside it"},
      {65534, 65536, "unsupported: a path pattern of more than 65,535 node positions"},
      {65534, 65535,
       "unsupported: a parenthesized path pattern repeats a subpath that crosses no "
       "edge: write at least one edge inside it"},
      {1, 1,
       "unsupported: a parenthesized path pattern repeats a subpath that crosses no edge: "
       "write at least one edge inside it"},
  };
  for (const Case& c : cases) {
    auto checked = check_repeat(links, c.start, c.end);
    ASSERT_FALSE(checked) << c.start << ".." << c.end;
    EXPECT_EQ(checked.error().display(), c.error) << c.start << ".." << c.end;
  }
  links[100] = edge_link();
  EXPECT_TRUE(check_repeat(links, 100, 101));
  links[65000] = edge_link();
  // The end may equal 65535, the last accepted position.
  EXPECT_TRUE(check_repeat(links, 65000, 65535));
}

// The slots are bound by hand in a scope with no database behind it.
TEST(GqlPatternChecks, TheCostCheckNamesTheFirstSlotThatIsNotItsEdge) {
  Scope scope(nullptr);
  const uint16_t e = *scope.bind(Slot{engine::GqlType::edge({}), "e", {}, false});
  const uint16_t anonymous = *scope.bind(Slot{engine::GqlType::node({}), std::nullopt, {}, false});
  const uint16_t b = *scope.bind(Slot{engine::GqlType::node({}), "b", {}, false});
  EXPECT_TRUE(check_cost_reads(scope, e, std::vector<uint16_t>{e}));
  EXPECT_TRUE(check_cost_reads(scope, std::nullopt, std::vector<uint16_t>{}));
  const auto names = [&](std::optional<uint16_t> own, std::vector<uint16_t> reads) {
    auto checked = check_cost_reads(scope, own, reads);
    return checked ? std::string() : checked.error().display();
  };
  const std::string prefix =
      "unsupported: a COST reads only its own edge, constants and parameters (GQL profile §8.2), "
      "and "
      "this one names ";
  // `e` is the cost's own edge and is passed over, so the unnamed slot is the first offender, and
  // `b` after it goes unreported.
  EXPECT_EQ(names(e, {e, anonymous, b}), prefix + "an anonymous element");
  EXPECT_EQ(names(std::nullopt, {b, e}), prefix + "`b`");
  // With no own slot, even an edge variable counts as foreign.
  EXPECT_EQ(names(std::nullopt, {e}), prefix + "`e`");
}

}  // namespace gql_pattern_checks_test
}  // namespace zorvial::lang
