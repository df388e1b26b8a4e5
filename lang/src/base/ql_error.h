// This folder: the lowest types of the language layer: QlError (this file), the one error every
// part of SQL and GQL returns, and the values a statement carries: a caller's parameters
// (param_value.h), the values of answer rows with their text (row_value.h) and qualified table
// names with the client settings (qualified_name.h).
//
// QlError is a value with six kinds, in this order (the order of its display texts):
//   Refused {construct, reason, tier}: a construct the dialect declines, with the reason that
//     says what to write instead; tier byte 0 prints as Tier 2, 1 as Tier 3.
//   Syntax {message, offset}: text that does not fit the grammar, at a byte offset.
//   Unsupported {message}: grammar that is recognised and not carried out.
//   Parameter {message}: a fault in the numbered parameters.
//   Engine {message}: an engine failure carried up as its display text.
//   Sqlstate {message, code}: a failure with a five-character PostgreSQL SQLSTATE.
// It owns its texts (the reason and the code are static text) and is moved, never shared.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "core/engine/src/base/error.h"

namespace zorvial::lang {

class QlError {
 public:
  enum class Kind : uint8_t { Refused, Syntax, Unsupported, Parameter, Engine, Sqlstate };

  // `construct` as written in the refusal table or by the caller, upper-cased; `reason`: static
  // text; `tier`: 0 or 1.
  static QlError refused(std::string construct, const char* reason, uint8_t tier);
  static QlError syntax(std::string message, uint64_t offset);
  static QlError unsupported(std::string message);
  static QlError parameter(std::string message);
  static QlError engine(std::string message);
  // `code`: five characters of static text, such as "42601" or "23505".
  static QlError sqlstate(std::string message, const char* code);
  // A Sqlstate error whose message is the display text of `other`.
  static QlError with_sqlstate(const char* code, QlError other);
  // The engine's Constraint {sqlstate, message} becomes Sqlstate with the same message and code;
  // every other kind becomes Engine with the engine error's display text (budget fields, kernel
  // text and all). A QueryError is carried as the engine error it reports.
  static QlError from_engine_error(const engine::Error& error);
  static QlError from_engine_error(const engine::QueryError& error);

  // Out of line, so that the destructor of a result holding a QlError is a test and a rare call:
  // inlined, it folds away wherever the result is known to hold its value.
  QlError(const QlError&);
  QlError(QlError&&) noexcept;
  QlError& operator=(const QlError&);
  QlError& operator=(QlError&&) noexcept;
  ~QlError();

  Kind kind() const { return kind_; }
  // Every kind but Refused.
  const std::string& message() const { return message_; }
  // Refused only.
  const std::string& construct() const { return construct_; }
  const char* reason() const { return reason_; }
  uint8_t tier() const { return tier_; }
  // Syntax only.
  uint64_t offset() const { return offset_; }
  // Sqlstate only.
  const char* code() const { return code_; }
  // Engine only: whether the engine error it carries stopped the statement (Cancelled, or
  // BudgetExceeded: a cancel, a deadline or a work limit) rather than failed it.
  bool stopped() const { return stopped_; }

  // The display text: "refused: `{}` is Tier {} -- {}", "syntax error at byte {}: {}",
  // "unsupported: {}", "parameter: {}", "engine: {}" or "{} (SQLSTATE {})".
  std::string display() const;

  bool operator==(const QlError& other) const;

 private:
  QlError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::string construct_;
  const char* reason_ = "";
  const char* code_ = "";
  uint64_t offset_ = 0;
  uint8_t tier_ = 0;
  bool stopped_ = false;
};

template <class T>
using QlResult = std::expected<T, QlError>;

}  // namespace zorvial::lang
