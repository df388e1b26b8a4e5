/*
 * Builds a StoreConfig from a JSON object by checking each member's name and value in turn,
 * returning a refusal text at the first one it does not accept.
 */
#include "dist/src/service/store_settings.h"

namespace zorvial::dist {

std::expected<engine::StoreConfig, std::string> parse_store_config(
    const engine::JsonValue& config) {
  using Refusal = std::unexpected<std::string>;
  if (!config.is_object()) return Refusal("`config` must be a JSON object");
  // Starts from the defaults, so a member left out keeps its default and an empty object yields
  // them all.
  engine::StoreConfig out;
  for (const auto& member : config.as_object()) {
    const engine::JsonValue& value = member.value;
    if (member.name == "budget_bytes") {
      // Integers only: 1.0 and 1.5 are floats and refused alike.
      auto bytes = value.is_integer() ? value.to_u64() : std::nullopt;
      // An integer that to_u64 cannot convert is refused with the same text as a non-integer.
      if (!bytes) return Refusal("`config.budget_bytes` must be a whole number of bytes");
      out.budget_bytes = *bytes;
    } else if (member.name == "io") {
      // as_string is called on strings only; other types get an empty view and fall through to the
      // refusal. The match is exact, so "Direct" is refused.
      std::string_view word = value.is_string() ? value.as_string() : std::string_view();
      if (value.is_string() && word == "buffered") {
        out.io = engine::IoMode::Buffered;
      } else if (value.is_string() && word == "direct") {
        out.io = engine::IoMode::Direct;
      } else {
        return Refusal("`config.io` must be \"buffered\" or \"direct\"");
      }
    } else if (member.name == "sync") {
      std::string_view word = value.is_string() ? value.as_string() : std::string_view();
      if (value.is_string() && word == "full") {
        out.sync = engine::SyncMode::Full;
      } else if (value.is_string() && word == "normal") {
        out.sync = engine::SyncMode::Normal;
      } else if (value.is_string() && word == "off") {
        out.sync = engine::SyncMode::Off;
      } else {
        return Refusal("`config.sync` must be \"full\", \"normal\" or \"off\"");
      }
    } else {
      // Unknown names are refused rather than ignored, so a misspelt setting cannot silently leave
      // its default in force.
      return Refusal("`config." + member.name +
                     "` is not a store setting; the three are budget_bytes, io and sync");
    }
  }
  return out;
}

}  // namespace zorvial::dist
