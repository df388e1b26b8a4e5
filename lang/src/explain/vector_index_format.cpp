/*
 * Maps an index format to its fixed EXPLAIN name; a value other than the int8 scan gets the graph
 * index's name.
 */
#include "lang/src/explain/vector_index_format.h"

namespace zorvial::lang {

std::string_view vector_index_format_name(engine::ApproximationReport::Algorithm format) {
  switch (format) {
    case engine::ApproximationReport::Algorithm::SymmetricInt8ScanV1:
      return "SymmetricInt8ScanV1";
    case engine::ApproximationReport::Algorithm::VamanaGraphV1:
      break;
  }
  return "VamanaGraphV1";
}

}  // namespace zorvial::lang
