// The catalog services a compilation calls, filled in with the ones this library builds: the
// emulated catalog relations by name and their rows read from the live catalog.
#pragma once

#include "lang/src/sql/bind/compile_seams.h"

namespace zorvial::lang {

CompileSeams standard_compile_seams();

}  // namespace zorvial::lang
