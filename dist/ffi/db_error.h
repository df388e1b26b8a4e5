// DbError: the one error every call of the C interface reports, turned into the calling
// thread's last error (message and code) at the boundary.
//
// Variants in their fixed order: Ql (a language error), Engine (an engine Error), Query (an
// executor QueryError), Statement (a service statement's failure: its barrier message or its
// language error), Io (a system input/output error), UnknownCollection {collection},
// NoRow {collection, key}, Refused {call, reason}.
#pragma once

#include <string>
#include <utility>
#include <variant>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/error/io_error.h"
#include "lang/src/api/api.h"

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

// A service statement's failure: Message (the transaction barrier's "{word}: {reason}", code 1)
// or Ql (the statement's language error, reported as a Ql error is).
struct StatementError {
  struct Message {
    std::string text;
  };
  std::variant<Message, lang::QlError> value;
};

class DbError {
 public:
  using Payload = std::variant<lang::QlError, engine::Error, engine::QueryError, StatementError,
                               kernel::IoError, UnknownCollection, NoRow, Refused>;

  DbError(lang::QlError e) : payload_(std::move(e)) {}       // NOLINT: language results pass up
  DbError(StatementError e) : payload_(std::move(e)) {}      // NOLINT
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
