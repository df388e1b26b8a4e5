// The configuration object of a single-mode open: a JSON object whose members set the fields
// of a StoreConfig.
//
// Members are visited in ascending byte order of their keys (the object's own order) and the
// first refusal ends the parse, so of several bad members the one whose key sorts first is
// reported. Values the object accepts may still be refused by the store's own check (a
// budget below its minimum, direct I/O); that check runs at open, not here.
#pragma once

#include <expected>
#include <string>

#include "core/engine/src/json/json.h"
#include "core/engine/src/store/store_config.h"

namespace zorvial::dist {

// The configuration `config` describes, starting from the defaults, or the refusal text:
// "`config` must be a JSON object", "`config.budget_bytes` must be a whole number of bytes",
// "`config.io` must be "buffered" or "direct"", "`config.sync` must be "full", "normal" or
// "off"", "`config.{key}` is not a store setting; the three are budget_bytes, io and sync".
[[nodiscard]] std::expected<engine::StoreConfig, std::string> parse_store_config(
    const engine::JsonValue& config);

}  // namespace zorvial::dist
