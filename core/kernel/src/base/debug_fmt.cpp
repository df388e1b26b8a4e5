#include "kernel/base/debug_fmt.h"

#include "kernel/base/str.h"

namespace zorvial::kernel {

void DebugFmt::number(uint64_t v) { str_append(out_, v, hex_ ? 16 : 10); }

void DebugFmt::number(int64_t v) { str_append(out_, v, hex_ ? 16 : 10); }

void DebugFmt::quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\0': out_.append("\\0"); break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out_.append("\\u{");
          if (c >= 0x10) out_.push_back(kHex[c >> 4]);
          out_.push_back(kHex[c & 0xF]);
          out_.push_back('}');
        } else {
          out_.push_back(static_cast<char>(c));
        }
    }
  }
  out_.push_back('"');
}

}  // namespace zorvial::kernel
