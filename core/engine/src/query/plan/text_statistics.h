// The text statistics of a kept prepared query, read again for each execution.
//
// A TextQuery carries its terms' document frequencies, their idf and the average document
// length as its index gave them when it was read. A prepared query that runs again after
// writes must not use them: its text walks certify each term's postings against the document
// frequency ("text posting count exceeds term statistics" once postings were added), and BM25
// scores must be those of a query prepared now. The terms, the phrase and a search's groups
// stay as prepared; only the statistics are read again.
#pragma once

#include "core/engine/src/base/error.h"
#include "core/engine/src/query/model/prepared_query.h"

namespace zorvial::engine {

// Reads, through the query's reading context, the statistics of every text query the plan
// holds (text filters, the text leaves of boolean filters, a BM25 order, the text leaves of a
// score order, a Text driver's) and puts them in, once per execution before its first page.
// Queries over the same index and terms read the index once. On an error nothing of the plan
// changes. Errors: read_text_statistics', as query errors.
// REQUIRES: the query's reading context is set.
[[nodiscard]] QResult<void> refresh_text_statistics(PreparedQuery& query);

}  // namespace zorvial::engine
