// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value and final XOR all
// ones. Uses the SSE4.2 instruction when the processor has it (checked once per process),
// with carry-less multiply folding for longer messages where AVX-512 VPCLMULQDQ is there, a
// table otherwise; all give the same value.
//
// Combining: the CRC-32C of a ++ b follows from crc32c(a), crc32c(b) and the length of b
// alone, so a value computed once over some bytes serves every larger message they are part
// of (a page inside a WAL frame, a frame inside a transaction) without reading them again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorvial::kernel {

// CRC-32C of n bytes.
uint32_t crc32c(const void* data, size_t n);

// Continues a CRC-32C value over further bytes: crc32c_extend(crc32c(a), b) == crc32c(a ++ b).
uint32_t crc32c_extend(uint32_t crc, const void* data, size_t n);

// The table implementation alone, for tests that compare the two paths.
uint32_t crc32c_extend_portable(uint32_t crc, const void* data, size_t n);
// The crc32-instruction path alone (the table where the processor lacks it), for tests that
// compare it with the folding path crc32c_extend takes for longer messages.
uint32_t crc32c_extend_stream(uint32_t crc, const void* data, size_t n);
// True when the hardware path is in use.
bool crc32c_hardware();
// True when messages of 256 bytes and more are folded by carry-less multiplies (AVX-512
// VPCLMULQDQ), checked once per process.
bool crc32c_folding();

// crc32c(a ++ b) from crc_a = crc32c(a), crc_b = crc32c(b) and len_b = the length of b.
// Costs a few dozen carry-less steps per set bit of len_b; Crc32cShift does one fixed length
// in four table lookups.
uint32_t crc32c_combine(uint32_t crc_a, uint32_t crc_b, uint64_t len_b);

// crc32c_combine for one fixed len_b, by tables built once (4 KiB): for the paths that
// combine with the same length at every call.
class Crc32cShift {
 public:
  explicit Crc32cShift(uint64_t len_b);
  // crc32c_combine(crc_a, crc_b, len_b) of the length given at construction.
  uint32_t combine(uint32_t crc_a, uint32_t crc_b) const {
    return table_[0][crc_a & 0xFF] ^ table_[1][(crc_a >> 8) & 0xFF] ^
           table_[2][(crc_a >> 16) & 0xFF] ^ table_[3][crc_a >> 24] ^ crc_b;
  }

 private:
  std::array<std::array<uint32_t, 256>, 4> table_;
};

}  // namespace zorvial::kernel
