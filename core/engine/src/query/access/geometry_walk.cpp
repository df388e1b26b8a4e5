/*
 * Steps through a list of cell ranges, reading postings until one falls outside the current range,
 * then moving to the next. Position, open cursor and duplicate set all live in the walk, so each
 * call continues where the last one stopped. At a page's end geometry_seen_for_resume moves the
 * duplicate set out, so the walk must not be stepped after it.
 */
#include "core/engine/src/query/access/geometry_walk.h"

#include <tuple>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/query/access/geometry_posting.h"
#include "core/engine/src/query/access/point_walk.h"

namespace zorvial::engine {

namespace {

void end_cell(GeometryWalk& walk) {
  walk.cursor.reset();
  ++walk.next_cell;
}

// The answer of a step that yields a posting's row. Built in place and returned by one
// statement, so that it is not moved on the way out: a candidate is large, and a move copies
// it whole.
QResult<std::optional<Candidate>> cell_candidate(const GeometryWalk& walk,
                                                 const GeometryPosting& posting) {
  QResult<std::optional<Candidate>> out(std::in_place, std::in_place);
  Candidate& candidate = **out;
  candidate.entity = EntityId{walk.index.collection, posting.sequence};
  candidate.walk_data.emplace(
      WalkData{WalkData::CellPosting{posting.level, posting.hilbert, walk.index.id}});
  return out;
}

std::vector<uint8_t> range_start_key(const GeometryWalk& walk, const CellRange& cell) {
  std::vector<uint8_t> key = walk.prefix;
  key.push_back(cell.level);
  append_be32(key, static_cast<uint32_t>(cell.range.lo));
  return key;
}

}  // namespace

QResult<std::optional<Candidate>> geometry_walk_step(GeometryWalk& walk, BudgetMeter& meter) {
  if (walk.done) return std::optional<Candidate>();
  while (true) {
    if (walk.next_cell >= walk.cells.size()) {
      walk.done = true;
      return std::optional<Candidate>();
    }
    const CellRange& cell = walk.cells[walk.next_cell];
    if (!walk.cursor) {
      // The first seek uses up start_key; later ranges start at their own low cell. No cursor
      // means the index tree has no root page, so the whole walk ends.
      walk.cursor = ZV_TRY(enter_posting_range(*walk.store, walk.index, walk.start_key,
                                               range_start_key(walk, cell)));
      if (!walk.cursor) {
        walk.done = true;
        return std::optional<Candidate>();
      }
    }
    // Charged before the peek, so the entry that ends a range costs a unit too: three postings
    // inside a range cost four.
    ZV_TRY(meter.charge(BudgetResource::SpatialPostings, 1));
    std::optional<kernel::EntryView> entry = ZV_TRY(walk.cursor->peek());
    if (!entry || !key_has_prefix(entry->key, walk.prefix)) {
      end_cell(walk);
      continue;
    }
    GeometryPosting posting =
        ZV_TRY(decode_geometry_posting(walk.prefix, entry->key, entry->value));
    if (posting.level != cell.level || posting.hilbert > cell.range.hi) {
      end_cell(walk);
      continue;
    }
    // Stepping before the two tests lets a rejected posting be passed over; the decoded copy stays
    // usable.
    walk.cursor->step();
    if (!posting_box_meets(posting.box, walk.query_box)) continue;
    if (!walk.seen.insert(posting.sequence).second) continue;
    walk.yielded.push_back(GeometryYield{posting.sequence, posting.hilbert, posting.level});
    return cell_candidate(walk, posting);
  }
}

std::unordered_set<uint64_t> geometry_seen_for_resume(GeometryWalk& walk, const ResumeKey& resume) {
  const auto last = std::make_tuple(resume.key.level, resume.key.hilbert, resume.collection.value,
                                    resume.sequence);
  // With row 3 yielded at level 8, Hilbert 5 and row 7 at 8, 9, a page ending on row 3 forgets
  // only row 7. Rows from earlier pages are not in yielded, so they stay.
  for (const GeometryYield& yield : walk.yielded)
    if (std::make_tuple(yield.level, yield.hilbert, walk.index.collection.value, yield.sequence) >
        last)
      walk.seen.erase(yield.sequence);
  walk.yielded.clear();
  return std::move(walk.seen);
}

}  // namespace zorvial::engine
