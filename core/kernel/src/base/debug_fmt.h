// The structural debug form shared by every error and identity type:
//   unit:    Name
//   tuple:   Name(field)
//   struct:  Name { a: 1, b: "x" }
// The pretty (alternate) form spreads fields over lines, each indented four more spaces
// and ended by ","; numbers print in lower-case hexadecimal when asked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorvial::kernel {

class DebugFmt {
 public:
  explicit DebugFmt(std::string& out, bool pretty = false, bool hex = false)
      : out_(out), pretty_(pretty), hex_(hex) {}

  bool pretty() const { return pretty_; }

  void text(std::string_view s) { out_.append(s); }
  void number(uint64_t v);
  void number(int64_t v);
  // A text in double quotes, with backslash escapes for quotes, backslashes and the C0, DEL and
  // C1 controls (\0 \t \n \r, the others as \u{hex}); every other character as it is.
  void quoted(std::string_view s);

  // Name(inner); `inner` writes the one field.
  template <class F>
  void tuple(std::string_view name, F&& inner) {
    out_.append(name);
    out_.push_back('(');
    open();
    inner(*this);
    close(')');
  }

  // Name { field: value, ... }: call begin_struct, then field() per member, then end_struct.
  void begin_struct(std::string_view name) {
    out_.append(name);
    out_.append(pretty_ ? " {" : " { ");
    ++depth_;
    first_ = true;
  }
  template <class F>
  void field(std::string_view name, F&& value) {
    if (pretty_) {
      newline();
    } else if (!first_) {
      out_.append(", ");
    }
    first_ = false;
    out_.append(name);
    out_.append(": ");
    bool saved = first_;
    value(*this);
    first_ = saved;
    if (pretty_) out_.push_back(',');
  }
  void end_struct() {
    --depth_;
    if (pretty_) {
      newline();
      out_.push_back('}');
    } else {
      out_.append(" }");
    }
  }

 private:
  void open() {
    ++depth_;
    if (pretty_) newline();
  }
  void close(char c) {
    --depth_;
    if (pretty_) {
      out_.push_back(',');
      newline();
    }
    out_.push_back(c);
  }
  void newline() {
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth_) * 4, ' ');
  }

  std::string& out_;
  bool pretty_;
  bool hex_;
  int depth_ = 0;
  bool first_ = true;
};

// debug_string(x) / debug_string(x, true) for any type with `void debug(DebugFmt&) const`.
template <class T>
std::string debug_string(const T& value, bool pretty = false, bool hex = false) {
  std::string out;
  DebugFmt f(out, pretty, hex);
  value.debug(f);
  return out;
}

}  // namespace zorvial::kernel
