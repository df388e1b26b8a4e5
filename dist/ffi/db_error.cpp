/*
 * Builds the three errors that the boundary itself raises, moving the given strings into the
 * matching variant of `DbError`.
 */
#include "dist/ffi/db_error.h"

namespace zorvial::dist {

DbError DbError::unknown_collection(std::string collection) {
  return UnknownCollection{std::move(collection)};
}

DbError DbError::no_row(std::string collection, std::string key) {
  return NoRow{std::move(collection), std::move(key)};
}

DbError DbError::refused(std::string call, std::string reason) {
  return Refused{std::move(call), std::move(reason)};
}

}  // namespace zorvial::dist
