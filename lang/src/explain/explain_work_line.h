// The work line of an EXPLAIN text: 15 of the run's counters, in the printed order (not the
// storage order): candidates, primary_reads, row_decodes, scalar_postings, spatial_postings,
// text_postings, text_tokens, graph_edges, graph_visited, vector_locators, vector_sidecars,
// vector_lanes, key_postings, groups, output_bytes. rows_written and membership_bytes are not
// printed.
#pragma once

#include <string>

#include "core/engine/src/query/api.h"

namespace zorvial::lang {

// "work: candidates={} ... output_bytes={}", without its line feed: an EXPLAIN whose run
// counts more than a row or aggregate run appends its own counters before ending the line.
std::string explain_work_line(const engine::QueryWork& work);

}  // namespace zorvial::lang
