// The error of a write that the handle rolled back after it failed: a partly run UPDATE or
// DELETE pass (one that failed, or one its budget of rows written stopped) noted the rows it
// had written as left in the open transaction, and after the rollback the note says they were
// rolled back instead. Every other error is unchanged.
#pragma once

#include "dist/ffi/db_error.h"

namespace zorvial::dist {

DbError rolled_back_error(DbError error);

}  // namespace zorvial::dist
