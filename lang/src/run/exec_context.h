// ExecContext: what one statement's execution runs against: the database (held exclusively by
// the single writer), the statement's budget and interrupt, the compiler's notices and the
// handle's statement settings (SET LOCAL changes them).
#pragma once

#include <span>
#include <string>

#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/run/read_settings.h"

namespace zorvial::lang {

struct ExecContext {
  engine::Database& db;
  const engine::QueryBudget& budget;
  const engine::Interrupt* interrupt = nullptr;  // null: none
  std::span<const std::string> notices;
  ReadSettings& settings;
};

}  // namespace zorvial::lang
