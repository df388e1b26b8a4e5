// The client settings drivers send when they connect and read back with SHOW. The engine keeps
// no session settings: each of these answers a constant, the value a PostgreSQL server of the
// reported version would give a driver that needs it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace zorvial::lang {

struct ClientSetting {
  const char* name;   // canonical, lower case with underscores: "client_encoding"
  const char* value;  // the constant SHOW reports: "UTF8"
};

inline constexpr std::size_t kClientSettingCount = 18;

// The 18 client settings, in table order.
extern const std::span<const ClientSetting, kClientSettingCount> CLIENT_SETTINGS;

// The first row of CLIENT_SETTINGS whose name, without its underscores, equals `name` with ASCII
// letters lower-cased and every space and underscore removed, or nothing: TimeZone, time zone
// and TIME_ZONE all find timezone. Allocates nothing.
std::optional<ClientSetting> normalize_setting_name(std::string_view name);

}  // namespace zorvial::lang
