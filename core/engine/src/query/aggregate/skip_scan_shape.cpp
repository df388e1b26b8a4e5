// The skip-scan shape: a listing of the group key's distinct values (no accumulator), one seek
// per value through the key's own scalar index: each seek lands on the first posting of the
// next value, past every row that repeats the one before. No cursor is held between seeks.
#include <algorithm>

#include "core/engine/src/query/aggregate/aggregate_input.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/posting_read.h"

namespace zorvial::engine {

// Each page starts from plan.resume and leaves the last value it emitted there, so repeated calls
// continue the listing. The plan is written only after the loop, so an error on the way leaves the
// resume point and the group count as they were.
QResult<ShapePage> skip_scan_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  if (plan.group_key.kind == GroupKeyPlan::Kind::None || !plan.group_key.index)
    return std::unexpected(Error::corrupt("a skip-scan names no scalar index"));
  const IndexDescriptor& index = *plan.group_key.index;
  Database& db = *plan.query.context;
  const uint64_t unit = group_unit(plan.accumulators.size());
  ShapePage page;
  page.groups.reserve(static_cast<size_t>(std::min<uint64_t>(bound, 64)));
  // Opened only to learn the index's prefix bytes; it is closed before the first real seek.
  PostingCursor probe = ZV_TRY(open_postings(db, index));
  std::vector<uint8_t> prefix = probe.prefix;
  probe.cursor.close();
  std::optional<std::vector<uint8_t>> seek = prefix;
  if (plan.resume) {
    if (plan.resume->key.kind != RankKey::Kind::Scalar)
      return std::unexpected(Error::corrupt("a skip-scan cursor is not a scalar key"));
    // The resume key holds value bytes alone, so the prefix goes back in front before the
    // successor is taken.
    std::vector<uint8_t> last = prefix;
    last.insert(last.end(), plan.resume->key.bytes.begin(), plan.resume->key.bytes.end());
    seek = prefix_successor(std::move(last));
  }
  std::optional<std::vector<uint8_t>> carry;
  uint64_t seen = 0;
  bool charged = false;
  while (true) {
    if (!seek) {
      page.last = true;
      break;
    }
    ZV_TRY(meter.step());
    PostingCursor postings = ZV_TRY(open_postings(db, index, &*seek));
    PostingRead posting;
    const bool found = ZV_TRY(next_posting(postings, meter, posting));
    postings.cursor.close();
    if (!found) {
      page.last = true;
      break;
    }
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    // The first value found charges one group for the whole page; later values add a charge only
    // for long text. With a unit of 64, a text of 150 bytes adds 2 and one of 63 adds nothing.
    if (!charged) {
      ZV_TRY(charge_groups(meter, 1));
      charged = true;
    }
    GroupKey key = ZV_TRY(
        group_key_from_key(index, kernel::Bytes(posting.value.data(), posting.value.size())));
    if (key.kind() == GroupKey::Kind::Text && key.as_text().size() >= unit)
      ZV_TRY(charge_groups(meter, key.as_text().size() / unit));
    page.groups.push_back(FinishedGroup{{}, std::move(key)});
    ++seen;
    // The sequence is left out, so the successor lies above every posting of this value, whichever
    // rows hold it.
    std::vector<uint8_t> next = prefix;
    next.insert(next.end(), posting.value.begin(), posting.value.end());
    seek = prefix_successor(std::move(next));
    // Moved only now, because the decoded key and the next seek were both built from these bytes.
    carry = std::move(posting.value);
    if (!seek) {
      page.last = true;
      break;
    }
    // Tested after the push, so a page emits at least one value if any remains. A page that fills
    // on the final value can end without `last`; the next call then finds nothing and returns an
    // empty last page.
    if (page.groups.size() >= bound) break;
  }
  plan.groups_seen =
      plan.groups_seen > kBudgetUnlimited - seen ? kBudgetUnlimited : plan.groups_seen + seen;
  // When no value was found, the earlier resume point stays in place.
  if (carry) {
    ResumeKey next;
    next.key.kind = RankKey::Kind::Scalar;
    next.key.bytes = std::move(*carry);
    next.collection = plan.query.collection;
    plan.resume = std::move(next);
  }
  return page;
}

}  // namespace zorvial::engine
