/*
 * Makes the starting membership slots, decides from term presences whether a text query admits a
 * document, and tells whether two text queries are the same; the functions share no state.
 */
#include "core/engine/src/query/model/prepared_query.h"

#include <algorithm>

#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

std::vector<MembershipState> new_membership_slots(std::span<const QueryFilter> filters) {
  return std::vector<MembershipState>(filters.size(), MembershipState::ineligible());
}

bool text_query_admits(const TextQuery& query, std::span<const uint8_t> presence) {
  // This test must come first: with no terms or no groups, the All, Phrase and Search tests below
  // can hold vacuously and would admit the document.
  if (query.matches_nothing) return false;
  auto present = [](uint8_t byte) { return byte != 0; };
  switch (query.mode) {
    case TextMode::Any:
      return std::any_of(presence.begin(), presence.end(), present);
    case TextMode::All:
    case TextMode::Phrase:
      return presence.size() == query.terms.size() &&
             std::all_of(presence.begin(), presence.end(), present);
    case TextMode::Search:
      // Each group needs one present member: with groups {0, 2} and {1}, presences 0 1 1 pass,
      // while 1 0 1 fail at the second group.
      for (const std::vector<TermExpansion>& group : query.groups) {
        bool found = false;
        for (const TermExpansion& member : group) {
          ZV_ASSERT(member.term < presence.size(), "a text query's group member ", member.term,
                    " lies beyond the ", presence.size(), " term presences given");
          if (presence[member.term] != 0) {
            found = true;
            break;
          }
        }
        if (!found) return false;
      }
      return true;
  }
  return false;
}

bool same_text_query(const TextQuery& a, const TextQuery& b) {
  return a.descriptor.id == b.descriptor.id && a.mode == b.mode && a.terms == b.terms;
}

}  // namespace zorvial::engine
