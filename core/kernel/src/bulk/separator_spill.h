// Scratch files of separators: one file per level of a bulk build, written once through a
// 256 KiB buffer, sealed, read back in order, and removed when dropped.
//
// Record (integers little-endian; no file header or trailer):
//   offset 0      u32  key length k
//   offset 4      u32  value length v (4 for a separator)
//   offset 8      u32  CRC-32C of bytes 0..7, then the key, then the value (one running CRC)
//   offset 12     k    key bytes
//   offset 12 + k v    value: the u32 page number of the page whose first key this is
// A record is valid when k is within its writer's longest key, v is 4 and the CRC matches.
//
// Files are named "sep-{pid}-{build}-{file:05}.tmp" inside the build's private directory,
// created exclusively at mode 0600 without following a link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/kernel/src/btree/record.h"

namespace zorvial::kernel {

inline constexpr size_t kScratchBuffer = 262144;

class SeparatorSpill {
 public:
  // Creates file number `file_counter` of build `build` in `dir`, and advances the counter.
  [[nodiscard]] static KResult<SeparatorSpill> create(const std::string& dir, uint64_t build,
                                                      uint32_t& file_counter);
  SeparatorSpill(SeparatorSpill&& o) noexcept;
  SeparatorSpill& operator=(SeparatorSpill&& o) noexcept;
  // Flushes and closes a file still open, then removes it; failures are ignored.
  ~SeparatorSpill();

  [[nodiscard]] KResult<void> push(Bytes key, uint32_t page);
  // Flushes the buffer and closes the file; it is read back by path.
  [[nodiscard]] KResult<void> seal();

  const std::string& path() const { return path_; }
  uint64_t records() const { return records_; }
  uint64_t longest_key() const { return longest_key_; }
  uint64_t bytes() const { return bytes_; }

 private:
  SeparatorSpill() = default;
  void drop();

  std::string path_;
  int fd_ = -1;
  std::vector<uint8_t> buf_;
  bool sealed_ = false;
  uint64_t records_ = 0;
  uint64_t longest_key_ = 0;
  uint64_t bytes_ = 0;
};

class SpillReader {
 public:
  [[nodiscard]] static KResult<SpillReader> open(const std::string& path);
  SpillReader(SpillReader&& o) noexcept;
  ~SpillReader();

  // The next (key, page), none at the end of the file. Damage is Io (kind invalid data) with
  // a fixed text; a file that ends inside a record is UnexpectedEof.
  [[nodiscard]] KResult<std::optional<std::pair<ByteVec, uint32_t>>> next(uint64_t longest_key);

 private:
  explicit SpillReader(int fd) : fd_(fd), buf_(kScratchBuffer) {}
  // Fills n bytes; answers the number read before the end of the file.
  KResult<size_t> fill(uint8_t* out, size_t n);

  int fd_ = -1;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  size_t len_ = 0;
};

// An Io error of kind invalid data with the given text.
KernelError invalid_data(std::string text);

}  // namespace zorvial::kernel
