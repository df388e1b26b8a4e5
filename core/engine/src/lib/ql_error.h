// QlError: the error of the SQL and GQL language layer, as far as the geometry readers and
// argument evaluation below that layer need it.
//
// Three kinds are built here: a parameter error (an argument or literal the statement gave
// cannot be used), an unsupported construct (valid input the system does not serve), and an
// engine error carried as text. The language layer adds its other kinds (syntax errors with
// their offset, SQLSTATE errors, tiered refusals) where it lives; it sits above the engine,
// so the readers the engine owns build their language errors from this type.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "kernel/base/result.h"

namespace zorvial::engine {

class QlError {
 public:
  enum class Kind : uint8_t { Parameter, Unsupported, Engine };

  static QlError parameter(std::string message) {
    return QlError(Kind::Parameter, std::move(message));
  }
  static QlError unsupported(std::string message) {
    return QlError(Kind::Unsupported, std::move(message));
  }
  static QlError engine(std::string message) { return QlError(Kind::Engine, std::move(message)); }

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  bool operator==(const QlError&) const = default;

 private:
  QlError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

template <class T>
using QlResult = std::expected<T, QlError>;

}  // namespace zorvial::engine
