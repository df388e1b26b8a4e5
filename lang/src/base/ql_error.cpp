/*
 * Builds language errors through named factories, each setting the kind and only the fields that
 * kind uses. display turns those fields back into text according to the kind. Engine errors enter
 * through from_engine_error, which keeps a constraint's SQLSTATE and folds the other kinds into
 * one Engine error with their displayed text.
 */
#include "lang/src/base/ql_error.h"

#include <string_view>

#include "core/kernel/src/base/str.h"

namespace zorvial::lang {

QlError::QlError(const QlError&) = default;
QlError::QlError(QlError&&) noexcept = default;
QlError& QlError::operator=(const QlError&) = default;
QlError& QlError::operator=(QlError&&) noexcept = default;
QlError::~QlError() = default;

QlError QlError::refused(std::string construct, const char* reason, uint8_t tier) {
  // The message stays empty: display composes a refusal from the construct, tier and reason
  // instead.
  QlError error(Kind::Refused, {});
  error.construct_ = std::move(construct);
  error.reason_ = reason;
  error.tier_ = tier;
  return error;
}

QlError QlError::syntax(std::string message, uint64_t offset) {
  QlError error(Kind::Syntax, std::move(message));
  error.offset_ = offset;
  return error;
}

QlError QlError::unsupported(std::string message) {
  return QlError(Kind::Unsupported, std::move(message));
}

QlError QlError::parameter(std::string message) {
  return QlError(Kind::Parameter, std::move(message));
}

QlError QlError::engine(std::string message) { return QlError(Kind::Engine, std::move(message)); }

QlError QlError::sqlstate(std::string message, const char* code) {
  QlError error(Kind::Sqlstate, std::move(message));
  error.code_ = code;
  return error;
}

QlError QlError::with_sqlstate(const char* code, QlError other) {
  // The other error's full display becomes the message, so its prefix survives: a parameter error
  // "x" shows as "parameter: x (SQLSTATE ...)".
  return sqlstate(other.display(), code);
}

QlError QlError::from_engine_error(const engine::Error& error) {
  // A constraint takes the bare message, since display adds the code itself.
  if (error.kind() == engine::Error::Kind::Constraint)
    return sqlstate(error.message(), error.sqlstate());
  QlError carried = QlError::engine(error.display());
  using K = engine::Error::Kind;
  // Once folded into Kind::Engine the original kind is gone, so this flag is what still tells a
  // cancelled or over-budget run from other engine failures.
  carried.stopped_ = error.kind() == K::Cancelled || error.kind() == K::BudgetExceeded;
  return carried;
}

QlError QlError::from_engine_error(const engine::QueryError& error) {
  return from_engine_error(error.to_error());
}

std::string QlError::display() const {
  switch (kind_) {
    case Kind::Refused:
      // The printed tier is the byte with its bit 1 set: 0 prints 2, 1 prints 3.
      return kernel::str_cat("refused: `", construct_, "` is Tier ", unsigned{tier_} | 2u, " -- ",
                             reason_);
    case Kind::Syntax:
      return kernel::str_cat("syntax error at byte ", offset_, ": ", message_);
    case Kind::Unsupported:
      return "unsupported: " + message_;
    case Kind::Parameter:
      return "parameter: " + message_;
    case Kind::Engine:
      return "engine: " + message_;
    case Kind::Sqlstate:
      return kernel::str_cat(message_, " (SQLSTATE ", code_, ")");
  }
  // Reached only by a kind that has no case above.
  return {};
}

bool QlError::operator==(const QlError& other) const {
  // Reason and code compare by their characters, not by address. stopped_ takes no part, so errors
  // that differ only there are equal.
  return kind_ == other.kind_ && message_ == other.message_ && construct_ == other.construct_ &&
         std::string_view(reason_) == other.reason_ && std::string_view(code_) == other.code_ &&
         offset_ == other.offset_ && tier_ == other.tier_;
}

}  // namespace zorvial::lang
