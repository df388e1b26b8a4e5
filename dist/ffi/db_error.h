// DbError: the one error every call of the C interface reports, turned into the calling
// thread's last error (message and code) at the boundary.
//
// Variants in their fixed order: Ql (a language error; arrives with the SQL front end),
// Engine (an engine Error), Query (an executor QueryError), Statement (arrives with the
// statement runner), Io (a system input/output error), UnknownCollection {collection},
// NoRow {collection, key}, Refused {call, reason}.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/error/io_error.h"

namespace zorvial::dist {

struct UnknownCollection {
  std::string collection;
};

struct NoRow {
  std::string collection;
  std::string key;
};

struct Refused {
  std::string call;
  std::string reason;
};

class DbError {
 public:
  using Payload = std::variant<engine::Error, engine::QueryError, kernel::IoError,
                               UnknownCollection, NoRow, Refused>;

  DbError(engine::Error e) : payload_(std::move(e)) {}       // NOLINT: engine results pass up
  DbError(engine::QueryError e) : payload_(std::move(e)) {}  // NOLINT
  DbError(kernel::IoError e) : payload_(std::move(e)) {}     // NOLINT
  DbError(UnknownCollection e) : payload_(std::move(e)) {}   // NOLINT
  DbError(NoRow e) : payload_(std::move(e)) {}               // NOLINT
  DbError(Refused e) : payload_(std::move(e)) {}             // NOLINT

  static DbError unknown_collection(std::string collection);
  static DbError no_row(std::string collection, std::string key);
  static DbError refused(std::string call, std::string reason);

  const Payload& payload() const { return payload_; }

 private:
  Payload payload_;
};

template <class T>
using DbResult = kernel::Result<T, DbError>;

}  // namespace zorvial::dist
