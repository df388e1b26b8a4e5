/*
 * Prints counters from a table of labels and member pointers, so the table's order is the printed
 * order and one more entry prints one more counter.
 */
#include "lang/src/explain/explain_work_line.h"

#include <cstdint>
#include <utility>

namespace zorvial::lang {

std::string explain_work_line(const engine::QueryWork& work) {
  using W = engine::QueryWork;
  // Each counter must be a uint64_t member of QueryWork; a field of another type would not compile
  // in this table.
  static constexpr std::pair<const char*, uint64_t W::*> kPrinted[] = {
      {"candidates", &W::candidates},
      {"primary_reads", &W::primary_reads},
      {"row_decodes", &W::row_decodes},
      {"scalar_postings", &W::scalar_postings},
      {"spatial_postings", &W::spatial_postings},
      {"text_postings", &W::text_postings},
      {"text_tokens", &W::text_tokens},
      {"graph_edges", &W::graph_edges},
      {"graph_visited", &W::graph_visited},
      {"vector_locators", &W::vector_locators},
      {"vector_sidecars", &W::vector_sidecars},
      {"vector_lanes", &W::vector_lanes},
      {"key_postings", &W::key_postings},
      {"groups", &W::groups},
      {"output_bytes", &W::output_bytes},
  };
  std::string line = "work:";
  for (const auto& [name, counter] : kPrinted) {
    line += ' ';
    line += name;
    line += '=';
    // Zero counters are printed too, so the line has the same fields for every statement.
    line += std::to_string(work.*counter);
  }
  return line;
}

}  // namespace zorvial::lang
