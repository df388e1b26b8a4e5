// The structural debug form shared by every error, identity, plan and parsed type:
//   unit:     Name
//   tuple:    Name(field)
//   struct:   Name { a: 1, b: "x" }
//   list:     [a, b] (the empty list is [])
//   optional: None or Some(x)
//   float:    the shortest digits that read back to the same value, positional with at least
//             one digit after the point when the value is 0 or its magnitude lies in
//             [0.0001, 1e16) (1.0, 0.25, -0.0), exponent form otherwise (1e16, 1.5e-7, 1e-5);
//             NaN, inf, -inf
//   bool:     true or false
// The pretty (alternate) form spreads fields and elements over lines, each indented four more
// spaces and ended by ","; integers print in lower-case hexadecimal when asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvial::kernel {

class DebugFmt {
 public:
  explicit DebugFmt(std::string& out, bool pretty = false, bool hex = false)
      : out_(out), pretty_(pretty), hex_(hex) {}

  bool pretty() const { return pretty_; }

  void text(std::string_view s) { out_.append(s); }
  void number(uint64_t v);
  void number(int64_t v);
  void real(double v);
  void boolean(bool v) { out_.append(v ? "true" : "false"); }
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

  // [a, b, ...] with each element written by `write(f, element)`.
  template <class T, class A, class W>
  void list(const std::vector<T, A>& items, W&& write) {
    out_.push_back('[');
    if (items.empty()) {
      out_.push_back(']');
      return;
    }
    ++depth_;
    for (size_t item_index = 0; item_index < items.size(); ++item_index) {
      if (pretty_) {
        newline();
      } else if (item_index > 0) {
        out_.append(", ");
      }
      bool saved = first_;
      write(*this, items[item_index]);
      first_ = saved;
      if (pretty_) out_.push_back(',');
    }
    --depth_;
    if (pretty_) newline();
    out_.push_back(']');
  }

  // Some(x) with x written by `write(f, *item)`, or None.
  template <class T, class W>
  void optional(const std::optional<T>& item, W&& write) {
    if (!item) {
      out_.append("None");
      return;
    }
    tuple("Some", [&](DebugFmt& inner) { write(inner, *item); });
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
