// The host's paging cursor: one CursorHandle and the Db it reads through.
//
// Invariant: the Db outlives the cursor (the host closes every cursor of a handle before
// zorvial_close); the cursor does not count it. A query cursor never reads through it.
#pragma once

#include "dist/api/handle.h"
#include "dist/src/calls/scan.h"

struct zorvial_cursor {
  zorvial::dist::Db* db;
  zorvial::dist::CursorHandle handle;
};
