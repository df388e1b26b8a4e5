/*
 * Turns the report of a finished aggregate run into text by appending to one string in a fixed
 * order. The two helpers supply fixed notes, one chosen by the shape and one by the source of a
 * count. Optional report fields decide whether a line is written, left out or replaced by a "none"
 * text. Nothing is queried here, so the aggregate must have run first. explain_aggregate appends
 * the driver section directly to this text, so each piece has to end its own line.
 */
#include "lang/src/explain/explain_aggregate_section.h"

namespace zorvial::lang {

namespace {

// Each shape's note: why it reads what it reads.
const char* aggregate_shape_note(engine::AggregateShape shape) {
  switch (shape) {
    case engine::AggregateShape::Streaming:
      return "  note:  the group key IS the driving index's own value, so the groups arrive "
             "contiguous: ONE accumulator set is alive, the key comes off the posting with no "
             "row read, and a page stops and resumes at a group boundary\n";
    case engine::AggregateShape::Hashed:
      return "  note:  the group key is not the driving walk's own order, so every group is open "
             "at once and none is final until the walk ends; the memory that costs is bounded by "
             "the `groups` budget below, and there is no spill\n";
    case engine::AggregateShape::SkipScan:
      return "  note:  the group has NO accumulators, so nothing but the EXISTENCE of each value "
             "matters: the walk seeks to the successor of the current value's key prefix, one "
             "descent per DISTINCT VALUE, and reads neither the postings between them nor any "
             "row\n";
    // Leaves the switch for the return below it, which also gives the function a value on every
    // path. There is no default label, so a compiler that checks enum switches can point out a
    // shape added later without a case.
    case engine::AggregateShape::PostingJoin:
      break;
  }
  return "  note:  the group key is the driving index's own value and every other accumulator "
         "has its own numeric scalar index, so NO ROW IS READ: two index passes, the first "
         "turning each value's run of postings into a group with a bounded id bitmap, the second "
         "folding each (value, id) into the group whose bitmap claims the id\n";
}

// The count line and its note of a whole-collection count: source 1 is the live row-count
// record, 0 the walk of the external-key mapping.
std::string count_lines(uint8_t source) {
  // Only 1 selects the live record; every other value gets the walk text, not just 0.
  if (source == 1)
    return "count: live record\n"
           "  note:  the collection carries a LIVE ROW COUNT record, maintained by the write "
           "path inside the same transaction as the rows, so the answer is ONE get: no "
           "candidate is walked, no posting is read and no row is touched\n";
  return "count: walk\n"
         "  note:  this collection has no live row-count record -- a database written before "
         "the feature, or one the backfill has not reached -- so the count is the complete "
         "enumeration of the external-key mapping keyspace, one step per row\n";
}

}  // namespace

std::string explain_aggregate_section(const engine::AggregateExplainReport& report) {
  std::string text = "shape: ";
  text += engine::aggregate_shape_word(report.shape);
  text += "\n";
  text += aggregate_shape_note(report.shape);
  // The heading is written only when there are passes to list under it, so an empty list leaves no
  // trace in the text.
  if (!report.pass_lines.empty()) {
    text += "passes:\n";
    for (const std::string& pass : report.pass_lines) text += "  " + pass + "\n";
  }
  if (report.fallback_note) text += "fell back: " + *report.fallback_note + "\n";
  // Tests whether a source is present, not its value: a source of 0 still prints the walk lines,
  // and only an absent source prints nothing.
  if (report.count_source) text += count_lines(*report.count_source);
  if (report.group_line)
    text += "group: " + report.group_line->label + " -> " + report.group_line->provenance + "\n";
  else
    text += "group: none -- one group over every candidate\n";
  text += "accumulators:\n";
  // No else is needed: with an empty list the loop below runs zero times, so the "none" line
  // stands alone under the heading.
  if (report.accumulator_lines.empty())
    text += "  none -- a group with no accumulators is DISTINCT\n";
  for (const engine::ExplainLine& line : report.accumulator_lines)
    text += "  " + line.label + " -> " + line.provenance + "\n";
  if (report.having_lines.empty()) {
    text += "having: none\n";
  } else {
    text += "having:\n";
    for (const std::string& condition : report.having_lines)
      text += "  " + condition + " (applied to a finished group, before paging)\n";
  }
  // With 12 groups seen and a cap of 1000 this reads "groups: 12 seen, cap 1000 accumulator set(s)
  // held at once".
  text += "groups: " + std::to_string(report.groups_seen) + " seen, cap " +
          std::to_string(report.group_cap) + " accumulator set(s) held at once\n";
  // Presence decides again, so a limit of 0 is printed as 0 and "none" means that no limit was
  // given.
  text += "group limit: " +
          (report.group_limit ? std::to_string(*report.group_limit) : std::string("none")) + "\n";
  return text;
}

}  // namespace zorvial::lang
