// The compile seams of the language layer: the compiler's standard services with the GQL
// planner, which lives above the compiler, plugged in.
#pragma once

#include "lang/src/run/read_settings.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

// standard_compile_seams with plan_gql_query filled.
CompileSeams language_compile_seams(const ReadSettings& settings);

}  // namespace zorvial::lang
