// This folder: the boundary frame (gathered by this file) and DbError (db_error.h), the one error
// every call reports.
//
// The boundary frame every exported call runs in, as one include: the calling thread's last
// error with its code (last_error.h), the codes and message rendering of DbError and the
// failure steps (error_report.h), the reading of C string and JSON arguments (arguments.h),
// the SQL parameters (params.h), the compact JSON answer and the answer step that hands a
// malloc'd C string to the host (answers.h), and the guard that keeps panics and exceptions
// inside (panic_guard.h).
//
// Invariants: every failure path sets a non-zero code before it returns its failure value;
// the last error is thread-local and changes only through last_error.h; the clearing step and
// the argument checks allocate nothing on success.
#pragma once

#include "dist/ffi/answers.h"
#include "dist/ffi/arguments.h"
#include "dist/ffi/db_error.h"
#include "dist/ffi/error_report.h"
#include "dist/ffi/last_error.h"
#include "dist/ffi/panic_guard.h"
#include "dist/ffi/params.h"
