// A growable byte buffer that JSON text is written into piece by piece: the compact writer's
// forms (json_text.h) of strings, integers and floats, and raw text. Each piece asks for the
// room it may need once and is then written through a plain pointer, so a row of small pieces
// costs no per-byte bookkeeping. The buffer keeps its storage when cleared. One thread at a
// time.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/engine/src/json/json.h"
#include "core/engine/src/json/json_text.h"

namespace zorvial::engine {

class JsonTextBuffer {
 public:
  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  // Drops what was written after the first `size` bytes. REQUIRES: size <= size().
  void truncate(size_t size) { size_ = size; }

  void put(char c) {
    *room(1) = c;
    ++size_;
  }
  void put(std::string_view text) {
    char* to = room(text.size());
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    size_ += text.size();
  }
  // The quoted, escaped form of `s`, as append_json_string writes it.
  void put_string(std::string_view s) {
    // A byte takes at most six when escaped; a long text is measured instead, so that its
    // room is what it needs.
    size_t need = s.size() <= kMeasureAbove ? 6 * s.size() + 2 : json_string_size(s);
    end_at(write_json_string(s, room(need)));
  }
  void put_int(int64_t v) {
    char* to = room(20);
    end_at(std::to_chars(to, to + 20, v).ptr);
  }
  void put_uint(uint64_t v) {
    char* to = room(20);
    end_at(std::to_chars(to, to + 20, v).ptr);
  }
  void put_float(double v) { end_at(write_json_float(v, room(kJsonFloatMaxSize))); }
  // The compact text of a built value.
  void put_value(const JsonValue& value) {
    scratch_.clear();
    append_json_text(value, scratch_);
    put(scratch_);
  }

 private:
  static constexpr size_t kMeasureAbove = 4096;

  // Room for `n` more bytes after the written ones.
  char* room(size_t n) {
    if (capacity_ - size_ < n) [[unlikely]]
      grow(n);
    return data_.get() + size_;
  }
  void end_at(char* end) { size_ = static_cast<size_t>(end - data_.get()); }
  void grow(size_t n) {
    size_t capacity = std::max<size_t>({capacity_ * 2, size_ + n, 256});
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::string scratch_;
};

}  // namespace zorvial::engine
