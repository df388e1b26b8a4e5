// How an error becomes the last error: the code of each engine, kernel, query and boundary
// error, the message DbError renders, and the steps a failing call answers with.
#pragma once

#include <string>
#include <string_view>

#include "dist/ffi/db_error.h"
#include "dist/ffi/last_error.h"

namespace zorvial::dist {

// The message and the code set_last_error_from sets.
std::string db_error_message(const DbError& error);
Code db_error_code(const DbError& error);
Code engine_error_code(const engine::Error& error);
Code kernel_error_code(const kernel::KernelError& error);
Code query_error_code(const engine::QueryError& error);
Code ql_error_code(const lang::QlError& error);

void set_last_error_from(const DbError& error);

// Sets the last error from `error` and answers `failure`.
template <class R>
R fail_with(R failure, const DbError& error) {
  set_last_error_from(error);
  return failure;
}
template <class R>
R fail_with(R failure, std::string_view message, Code code) {
  set_last_error(message, code);
  return failure;
}

// "{call} refused: {reason}", code 1.
template <class R>
R refuse(R failure, std::string_view call, std::string_view reason) {
  return fail_with(failure, DbError::refused(std::string(call), std::string(reason)));
}

}  // namespace zorvial::dist
