// The services a compilation calls, filled in with the ones this library builds: the pgcrypto
// functions, the catalog relations with their rows and pg_type, the candidate query of a
// predicated write and its driver lines, and the process id. The GQL planner, which lives above
// the compiler, is filled in by the language layer (statement/language_seams.h); the JSON form of
// composite GQL values stays empty.
#pragma once

#include "lang/src/run/read_settings.h"
#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

// `settings` are the handle's read settings a predicated write's candidate query is prepared
// under.
CompileSeams standard_compile_seams(const ReadSettings& settings);

}  // namespace zorvial::lang
