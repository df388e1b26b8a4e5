// ParamValue: one caller-supplied parameter, `$1` being the first of a statement's list.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/json/json.h"

namespace zorvial::lang {

struct ParamValue {
  struct Json {
    engine::JsonValue value;
    bool operator==(const Json&) const = default;
  };
  struct Null {
    bool operator==(const Null&) const = default;
  };
  struct Bool {
    bool value;
    bool operator==(const Bool&) const = default;
  };
  struct Int {
    int64_t value;
    bool operator==(const Int&) const = default;
  };
  struct Float {
    double value;  // may be an infinity or a NaN; binding refuses those
    bool operator==(const Float&) const = default;
  };
  struct Text {
    std::string value;
    bool operator==(const Text&) const = default;
  };
  struct Vector {
    std::vector<float> value;
    bool operator==(const Vector&) const = default;
  };

  // Tags in this order: Json 0, Null 1, Bool 2, Int 3, Float 4, Text 5, Vector 6.
  std::variant<Json, Null, Bool, Int, Float, Text, Vector> value;

  bool operator==(const ParamValue&) const = default;
};

}  // namespace zorvial::lang
