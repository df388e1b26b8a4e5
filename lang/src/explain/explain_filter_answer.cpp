#include "lang/src/explain/explain_filter_answer.h"

namespace zorvial::lang {

// The engine's filter lines and these words are one table: the engine's.
std::string explain_filter_answer(const engine::FilterExplanation& filter) {
  return engine::filter_answer_text(filter);
}

}  // namespace zorvial::lang
