// Unicode White_Space: the 25 code points of the property (tab to carriage return, space,
// U+0085, no-break space, ogham space mark, the en quad to hair space run, the line and
// paragraph separators, the narrow no-break space, the medium mathematical space and the
// ideographic space), for readers that trim literal text.
#pragma once

#include <string_view>

namespace zorvial::engine {

bool is_unicode_white_space(char32_t c);

// `text` without the White_Space code points at either end. Bytes that are not well-formed
// UTF-8 are never white space, so they stay.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace zorvial::engine
