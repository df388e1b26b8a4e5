// The SELECT statement over one table, as the parser hands it to the compiler.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel/src/base/debug_fmt.h"

namespace zorvial::lang {

struct SelectStatement {
  bool distinct = false;
  std::optional<std::string> table;
  std::optional<uint64_t> limit;

  void debug(kernel::DebugFmt& f) const;
  bool operator==(const SelectStatement&) const = default;
};

}  // namespace zorvial::lang
