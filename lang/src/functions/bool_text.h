// The reader of boolean words, as PostgreSQL's boolean input accepts them.
#pragma once

#include <optional>
#include <string_view>

namespace zorvial::lang {

// The boolean `text` spells, ignoring Unicode White_Space at both ends and ASCII case: true for
// 1, on and every non-empty prefix of true or yes; false for 0, of, off and every non-empty
// prefix of false or no. Nothing for any other text (the empty text and the single letter o
// among them).
std::optional<bool> parse_bool_text(std::string_view text);

}  // namespace zorvial::lang
