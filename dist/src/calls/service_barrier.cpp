#include "dist/src/calls/service_barrier.h"

namespace zorvial::dist {

std::optional<DbError> barrier_refusal_of_text(std::string_view) { return std::nullopt; }

std::optional<DbError> barrier_refusal_of_plan(const lang::PreparedPlan&) { return std::nullopt; }

}  // namespace zorvial::dist
