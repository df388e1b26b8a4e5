// is_alternative_v<T, V>: whether T is exactly one of the alternatives of the std::variant V.
// The parsed trees convert implicitly from their alternatives; the test is by type identity,
// not by constructibility, so that a recursive tree's conversions do not depend on themselves.
#pragma once

#include <type_traits>
#include <variant>

namespace zorvial::lang {

template <class T, class V>
struct is_alternative : std::false_type {};

template <class T, class... Alternatives>
struct is_alternative<T, std::variant<Alternatives...>>
    : std::bool_constant<(std::is_same_v<T, Alternatives> || ...)> {};

template <class T, class V>
inline constexpr bool is_alternative_v = is_alternative<std::remove_cvref_t<T>, V>::value;

}  // namespace zorvial::lang
