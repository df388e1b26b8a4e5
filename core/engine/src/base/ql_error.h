// QlError: the error of the SQL and GQL language layer, as far as the geometry readers and
// argument evaluation below that layer need it.
//
// Four kinds are built here: a parameter error (an argument or literal the statement gave
// cannot be used), an unsupported construct (valid input the system does not serve), an
// engine error carried as text, and a failure with the SQLSTATE code of an engine constraint
// error (from_engine_error, which the engine's statement loops use). The language layer adds
// its other kinds (syntax errors with their offset, tiered refusals) where it lives; it sits
// above the engine, so the readers the engine owns build their language errors from this type.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "core/engine/src/base/error.h"
#include "core/kernel/src/base/result.h"

namespace zorvial::engine {

class QlError {
 public:
  enum class Kind : uint8_t { Parameter, Unsupported, Engine, Sqlstate };

  static QlError parameter(std::string message) {
    return QlError(Kind::Parameter, std::move(message));
  }
  static QlError unsupported(std::string message) {
    return QlError(Kind::Unsupported, std::move(message));
  }
  static QlError engine(std::string message) { return QlError(Kind::Engine, std::move(message)); }
  // `code`: five characters of static text, a PostgreSQL SQLSTATE such as "23505".
  static QlError sqlstate(std::string message, const char* code) {
    QlError error(Kind::Sqlstate, std::move(message));
    error.code_ = code;
    return error;
  }
  // A Constraint keeps its message and SQLSTATE code; every other kind becomes an Engine error
  // whose message is the engine error's display text (budget fields, kernel text and all).
  static QlError from_engine_error(const Error& error) {
    if (error.kind() == Error::Kind::Constraint) return sqlstate(error.message(), error.sqlstate());
    return engine(error.display());
  }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // Sqlstate only.
  const char* code() const { return code_; }

  bool operator==(const QlError& other) const {
    return kind_ == other.kind_ && message_ == other.message_ &&
           std::string_view(code_) == other.code_;
  }

 private:
  QlError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  const char* code_ = "";
};

template <class T>
using QlResult = std::expected<T, QlError>;

}  // namespace zorvial::engine
