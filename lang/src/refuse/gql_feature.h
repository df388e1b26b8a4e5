// GqlFeature: the path mode of a GQL path pattern, and its display name (the EXPLAIN text of a
// GQL plan prints it).
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvial::lang {

enum class GqlFeature : uint8_t { Walk, Trail, Acyclic };

// "Walk", "Trail" or "Acyclic".
std::string_view name(GqlFeature feature);

}  // namespace zorvial::lang
