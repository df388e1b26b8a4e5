// CRC-32C (Castagnoli): reflected polynomial 0x82F63B78, initial value and final XOR all
// ones. Uses the SSE4.2 instruction when the processor has it (checked once per process),
// a table otherwise; both give the same value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorvial::kernel {

// CRC-32C of n bytes.
uint32_t crc32c(const void* data, size_t n);

// Continues a CRC-32C value over further bytes: crc32c_extend(crc32c(a), b) == crc32c(a ++ b).
uint32_t crc32c_extend(uint32_t crc, const void* data, size_t n);

// The table implementation alone, for tests that compare the two paths.
uint32_t crc32c_extend_portable(uint32_t crc, const void* data, size_t n);
// True when the hardware path is in use.
bool crc32c_hardware();

}  // namespace zorvial::kernel
