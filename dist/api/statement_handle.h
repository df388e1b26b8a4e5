// The host's prepared statement handle: one PreparedStatement and the Db it runs on.
//
// Invariant: the Db outlives the statement (the host frees every statement of a handle before
// zorvial_close); the statement does not count it.
#pragma once

#include "dist/api/handle.h"
#include "dist/src/calls/prepared_statement.h"

struct zorvial_stmt {
  zorvial::dist::Db* db;
  zorvial::dist::PreparedStatement statement;
};
