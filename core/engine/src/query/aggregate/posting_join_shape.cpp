// The posting-join shape: every value from index postings, no row read but for a zero: a scalar
// index keys -0.0 and +0.0 alike, so an accumulator's input whose key is a Real zero is read
// from its row, which keeps the value as stored (the group key itself stays one zero). Pass 1
// walks the group
// key's index in key order, one group per distinct value with an id bitmap of the rows it
// holds; pass 2 walks each side index and folds every (value, id) posting into the group whose
// bitmap holds the id. The bitmaps are bounded by kJoinBitmapBytes in all and the groups by the
// groups budget: when one more group would pass either, the join gives way to the fold the
// statement would have had without it (streaming, or hashed when the group order names an
// accumulator), in the same page, and records why.
//
// Once the bitmaps would take more bytes than one group ordinal per sequence, and the map beside
// the bitmaps it replaces fits kJoinBitmapBytes, the bitmaps are folded into the map: its size
// does not grow with the groups, so from then on only the groups budget bounds the join, and
// pass 2 finds a posting's group in one read instead of testing every group's bitmap.
//
// Every row has a posting in every scalar index (a missing field posts the NULL key, as a NULL
// does), so pass 1 puts each row into one group, missing and NULL keys into the NULL group, as
// the row-reading shapes do; pass 2 skips NULL postings, which no accumulator counts.
#include <algorithm>
#include <string>

#include "core/engine/src/query/aggregate/aggregate_input.h"
#include "core/engine/src/query/aggregate/aggregate_page.h"
#include "core/engine/src/query/aggregate/group_order.h"
#include "core/engine/src/query/aggregate/posting_read.h"
#include "core/engine/src/query/reads/sequence_span.h"

namespace zorvial::engine {

namespace {

inline constexpr uint64_t kJoinBitmapBytes = 8388608;

struct JoinGroup {
  std::vector<uint8_t> ids;  // bit (sequence - 1) per row of the group
  OpenGroup group;
};

struct GiveWay {};

std::string fallback_note_text(AggregateShape fallback) {
  return "the posting join's id bitmaps would have held more than the " +
         std::to_string(kJoinBitmapBytes) +
         " bytes a page promises, or more accumulator sets than the caller's groups budget "
         "allows; the " +
         aggregate_shape_word(fallback) +
         " fold ran instead -- the fold this request had before the join existed, so a bound "
         "here is not a new refusal";
}

QResult<void> fold_into(std::vector<Accumulator>& states, uint64_t position, const GroupKey* input,
                        uint64_t& remainder) {
  ZV_ASSERT(position < states.size(), "an accumulator position of the plan lies in the group");
  remainder += ZV_TRY(states[position].fold(input));
  return {};
}

// The finished groups in emission order, or a give-way.
QResult<std::variant<std::vector<FinishedGroup>, GiveWay>> fold_posting_join(AggregatePlan& plan,
                                                                             BudgetMeter& meter) {
  const PostingJoinPlan& join = *plan.posting_join;
  Database& db = *plan.query.context;
  const uint64_t span = ZV_TRY(read_sequence_span(db, plan.query.collection));
  const uint64_t bitmap_bytes = span / 8 + (span % 8 != 0 ? 1 : 0);
  const uint64_t unit = group_unit(plan.accumulators.size());
  const uint64_t map_bytes =
      span <= kJoinBitmapBytes / sizeof(uint32_t) ? span * sizeof(uint32_t) : kBudgetUnlimited;
  // by_map: owner[sequence - 1] is the ordinal + 1 of the row's group, 0 for none.
  bool by_map = false;
  std::vector<uint32_t> owner;
  std::vector<JoinGroup> groups;
  std::vector<uint8_t> current;
  uint64_t total_bytes = 0;
  uint64_t peak_bytes = 0;  // the bitmaps and the map at once, while the one becomes the other
  auto fold_into_map = [&]() {
    peak_bytes = total_bytes + map_bytes;
    owner.assign(static_cast<size_t>(span), 0);
    for (size_t i = 0; i < groups.size(); ++i) {
      std::vector<uint8_t>& ids = groups[i].ids;
      for (size_t byte = 0; byte < ids.size(); ++byte)
        for (size_t bit = 0; bit < 8 && byte * 8 + bit < owner.size(); ++bit)
          if ((ids[byte] >> bit) & 1u) owner[byte * 8 + bit] = static_cast<uint32_t>(i + 1);
      std::vector<uint8_t>().swap(ids);
    }
    by_map = true;
    total_bytes = map_bytes;
  };
  uint64_t join_units = 0;
  uint64_t remainder = 0;
  auto give_way = [&]() {
    uint64_t& charged = meter.work().groups;
    charged = charged > join_units ? charged - join_units : 0;
    return GiveWay{};
  };
  auto hold = [&](std::vector<uint8_t>& ids, uint64_t sequence) -> QResult<void> {
    if (sequence == 0)
      return std::unexpected(Error::corrupt("membership posting sequence is zero"));
    if (by_map) {
      if (sequence > owner.size())
        return std::unexpected(
            Error::corrupt("membership posting sequence past the collection span"));
      owner[sequence - 1] = static_cast<uint32_t>(groups.size());
      return {};
    }
    if ((sequence - 1) / 8 >= ids.size())
      return std::unexpected(
          Error::corrupt("membership posting sequence past the collection span"));
    ids[(sequence - 1) / 8] |= static_cast<uint8_t>(1u << ((sequence - 1) % 8));
    return {};
  };
  // The group whose rows hold `sequence`, or null.
  auto claiming = [&](uint64_t sequence) -> JoinGroup* {
    if (by_map) {
      const uint32_t ordinal = sequence <= owner.size() ? owner[sequence - 1] : 0;
      return ordinal == 0 ? nullptr : &groups[ordinal - 1];
    }
    const uint64_t byte = (sequence - 1) / 8;
    const auto bit = static_cast<uint8_t>(1u << ((sequence - 1) % 8));
    for (JoinGroup& group : groups)
      if (byte < group.ids.size() && (group.ids[byte] & bit) != 0) return &group;
    return nullptr;
  };

  RowCursor rows(db);
  // An accumulator's input from the index key `value` of `field` in row `sequence`: the key's
  // value, or the row's where the key is a zero.
  auto stored_input = [&](const GroupKey& value, const std::string& field,
                          uint64_t sequence) -> QResult<std::optional<GroupKey>> {
    if (!keys_a_zero(value)) return std::optional<GroupKey>();
    return std::optional<GroupKey>(
        ZV_TRY(read_row_input(db, rows, EntityId{plan.query.collection, sequence}, field, meter)));
  };

  const bool reads_key = std::ranges::any_of(
      join.carried, [](const std::pair<uint64_t, bool>& entry) { return entry.second; });

  PostingCursor keys = ZV_TRY(open_postings(db, join.key_index));
  PostingRead read;
  while (true) {
    if (!ZV_TRY(next_posting(keys, meter, read))) break;
    ZV_TRY(meter.charge(BudgetResource::Candidates, 1));
    if (groups.empty() || read.value != current) {
      GroupKey key = ZV_TRY(
          group_key_from_key(join.key_index, kernel::Bytes(read.value.data(), read.value.size())));
      if (!by_map) {
        const uint64_t next = total_bytes > kBudgetUnlimited - bitmap_bytes
                                  ? kBudgetUnlimited
                                  : total_bytes + bitmap_bytes;
        if (next > map_bytes && map_bytes <= kJoinBitmapBytes - total_bytes) {
          fold_into_map();
        } else {
          total_bytes = next;
          if (total_bytes > kJoinBitmapBytes) return give_way();
        }
      }
      const uint64_t units =
          key.kind() == GroupKey::Kind::Text ? 1 + key.as_text().size() / unit : 1;
      const uint64_t held = meter.work().groups;
      if (held > kBudgetUnlimited - units || held + units > plan.group_cap) return give_way();
      ZV_TRY(charge_groups(meter, units));
      join_units += units;
      groups.push_back(JoinGroup{std::vector<uint8_t>(by_map ? 0 : bitmap_bytes, 0),
                                 new_accumulator_set(plan.accumulators, std::move(key))});
      current = read.value;
    }
    JoinGroup& group = groups.back();
    ZV_TRY(hold(group.ids, read.sequence));
    std::optional<GroupKey> stored;
    if (reads_key)
      stored = ZV_TRY(stored_input(*group.group.key, join.key_index.field, read.sequence));
    for (const auto& [position, carried] : join.carried) {
      const GroupKey* input = carried ? (stored ? &*stored : &*group.group.key) : nullptr;
      ZV_TRY(fold_into(group.group.states, position, input, remainder));
    }
    const uint64_t before = meter.work().groups;
    ZV_TRY(charge_growth(meter, unit, remainder));
    join_units += meter.work().groups - before;
  }
  meter.work().membership_bytes =
      std::max({meter.work().membership_bytes, total_bytes, peak_bytes});

  for (const SideIndex& side : join.side_indexes) {
    PostingCursor postings = ZV_TRY(open_postings(db, side.index));
    // The index walks its values in order: each distinct value is decoded once.
    std::vector<uint8_t> decoded_bytes;
    std::optional<GroupKey> value;
    while (true) {
      if (!ZV_TRY(next_posting(postings, meter, read))) break;
      if (read.value.size() == 1 && read.value[0] == 0x00) continue;
      JoinGroup* group = claiming(read.sequence);
      if (group == nullptr) continue;
      if (!value || read.value != decoded_bytes) {
        value = ZV_TRY(
            group_key_from_key(side.index, kernel::Bytes(read.value.data(), read.value.size())));
        decoded_bytes = read.value;
      }
      const std::optional<GroupKey> stored =
          ZV_TRY(stored_input(*value, side.index.field, read.sequence));
      for (uint64_t position : side.positions)
        ZV_TRY(fold_into(group->group.states, position, stored ? &*stored : &*value, remainder));
      ZV_TRY(charge_growth(meter, unit, remainder));
    }
  }

  plan.groups_seen = plan.groups_seen > kBudgetUnlimited - groups.size()
                         ? kBudgetUnlimited
                         : plan.groups_seen + groups.size();
  std::vector<FinishedGroup> finished;
  finished.reserve(groups.size());
  for (JoinGroup& group : groups) {
    std::optional<FinishedGroup> done =
        ZV_TRY(finish_accumulator_set(plan.having, std::move(group.group)));
    if (done) finished.push_back(std::move(*done));
  }
  if (join.order_after) order_groups(plan.group_order, finished);
  return finished;
}

}  // namespace

QResult<ShapePage> posting_join_page(AggregatePlan& plan, uint64_t bound, BudgetMeter& meter) {
  if (plan.pending_groups) return take_pending_page(plan, bound);
  if (!plan.posting_join) return std::unexpected(Error::corrupt("a posting join names no plan"));
  auto folded = ZV_TRY(fold_posting_join(plan, meter));
  if (std::holds_alternative<GiveWay>(folded)) {
    const AggregateShape fallback =
        plan.posting_join->order_after ? AggregateShape::Hashed : AggregateShape::Streaming;
    plan.fallback_note = fallback_note_text(fallback);
    plan.shape = fallback;
    return fallback == AggregateShape::Hashed ? hashed_page(plan, bound, meter)
                                              : streaming_page(plan, bound, meter);
  }
  plan.pending_groups = std::move(std::get<std::vector<FinishedGroup>>(folded));
  return take_pending_page(plan, bound);
}

}  // namespace zorvial::engine
