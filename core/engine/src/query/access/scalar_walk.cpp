/*
 * Steps two cursor walks, over scalar postings and over external keys, each call giving one
 * candidate or none. Both steps charge the meter, peek, compare the key with the predicate, and
 * then skip the entry, end the walk or build a candidate. The cursor and the done flag live in the
 * walk, so each call goes on where the last one stopped. The cursor passes an entry only when it
 * is skipped or yielded.
 */
#include "core/engine/src/query/access/scalar_walk.h"

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/scalar_index_key.h"

namespace zorvial::engine {

namespace {

using Step = QResult<std::optional<Candidate>>;

bool is_nullish(kernel::Bytes value_key) { return value_key.size() == 1 && value_key[0] == 0x00; }

// The entry at a directed cursor, or none (Closed reads nothing).
Result<std::optional<kernel::EntryView>> peek(DirectedCursor& cursor) {
  if (auto* forward = std::get_if<TxCursor>(&cursor)) return forward->peek();
  if (auto* backward = std::get_if<TxReverseCursor>(&cursor)) return backward->peek();
  return std::optional<kernel::EntryView>();
}

// A Closed cursor has nothing to move, which matches peek giving none for it.
void pass(DirectedCursor& cursor) {
  if (auto* forward = std::get_if<TxCursor>(&cursor)) forward->step();
  if (auto* backward = std::get_if<TxReverseCursor>(&cursor)) backward->step();
}

// The answer of a step that yields the posting at the cursor, which then moves past it. Built
// in place and returned by one statement, so that it is not moved on the way out: a candidate
// is large, and a move copies it whole.
Step scalar_candidate(ScalarWalk& walk, uint64_t sequence, kernel::Bytes value_key) {
  // The first tag builds the expected's value, the second fills the optional with a default
  // Candidate; the double dereference below reaches it.
  Step out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{walk.index.collection, sequence};
  if (walk.filter && !is_nullish(value_key)) candidate.satisfied_filter = walk.filter;
  // value_key is a view of the entry at the cursor, so its bytes are copied before the cursor
  // moves.
  if (walk.carry_keys)
    candidate.walk_data = WalkData{WalkData::ScalarPostingKey{
        walk.index.id, std::vector<uint8_t>(value_key.begin(), value_key.end())}};
  pass(walk.cursor);
  return out;
}

// The same for the mapping entry at a Keys walk's cursor.
Step mapping_candidate(KeysWalk& walk, uint64_t sequence, kernel::Bytes external_key) {
  Step out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{walk.collection, sequence};
  // Set without a test, unlike the scalar case: an external key has no nullish form.
  candidate.satisfied_filter = walk.satisfied_filter;
  if (walk.carry_keys)
    candidate.walk_data = WalkData{
        WalkData::MappingKey{std::vector<uint8_t>(external_key.begin(), external_key.end())}};
  walk.cursor.step();
  return out;
}

}  // namespace

Step scalar_walk_step(ScalarWalk& walk, BudgetMeter& meter) {
  // A finished walk answers none again without another charge.
  if (walk.done) return std::optional<Candidate>();
  const bool backward = std::holds_alternative<TxReverseCursor>(walk.cursor);
  // For a predicate of 10 to 20, a forward walk skips 5 as Before and ends at 25; a backward walk
  // skips 25 as After and ends at 5.
  const KeyPosition stop = backward ? KeyPosition::Before : KeyPosition::After;
  const uint8_t kind = scalar_kind_of(walk.index.kind);
  while (true) {
    // Charged ahead of the read, so a refused charge leaves the cursor in place.
    ZV_TRY(meter.charge(BudgetResource::ScalarPostings, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(peek(walk.cursor));
    if (!entry || !key_has_prefix(entry->key, walk.prefix)) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    const kernel::Bytes rest = entry->key.subspan(walk.prefix.size());
    const size_t value_len = ZV_TRY(decode_scalar_key(kind, rest));
    // Must come before rest.first, which may not be asked for more bytes than rest holds.
    if (value_len > rest.size())
      return std::unexpected(Error::corrupt("truncated scalar value key"));
    const kernel::Bytes value_key = rest.first(value_len);
    const KeyPosition position = walk.predicate.position_of(value_key);
    if (position == stop) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    if (position != KeyPosition::Inside) {
      pass(walk.cursor);
      continue;
    }
    // Decoding starts behind the value key and moves `at` past the sequence. With a value key of 9
    // bytes in a rest of 11, `at` goes from 9 to 11 and must equal rest.size(). Entries outside
    // the predicate were dealt with above, so their sequence is not checked.
    size_t at = value_len;
    const uint64_t sequence = ZV_TRY(decode_ord_u64(rest, at));
    if (!entry->value.empty() || sequence == 0 || at != rest.size())
      return std::unexpected(Error::corrupt("scalar index entry"));
    return scalar_candidate(walk, sequence, value_key);
  }
}

Step keys_walk_step(KeysWalk& walk, BudgetMeter& meter) {
  if (walk.done) return std::optional<Candidate>();
  while (true) {
    ZV_TRY(meter.charge(BudgetResource::KeyPostings, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(walk.cursor.peek());
    if (!entry || !key_has_prefix(entry->key, walk.prefix)) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    const kernel::Bytes external_key = entry->key.subspan(walk.prefix.size());
    const KeyPosition position = walk.predicate.position_of(external_key);
    // This cursor runs forward only, so After is the one position that ends the walk.
    if (position == KeyPosition::After) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    if (position == KeyPosition::Before) {
      walk.cursor.step();
      continue;
    }
    // Here the sequence is the entry's whole value, so decoding starts at 0 and must use up every
    // byte.
    size_t at = 0;
    const uint64_t sequence = ZV_TRY(decode_ord_u64(entry->value, at));
    if (sequence == 0 || at != entry->value.size())
      return std::unexpected(Error::corrupt("external-key mapping entry"));
    return mapping_candidate(walk, sequence, external_key);
  }
}

}  // namespace zorvial::engine
