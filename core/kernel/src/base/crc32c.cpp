#include "core/kernel/src/base/crc32c.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zorvial::kernel {
namespace {

constexpr uint32_t kPoly = 0x82F63B78u;

constexpr std::array<std::array<uint32_t, 256>, 8> make_tables() {
  std::array<std::array<uint32_t, 256>, 8> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1) ? kPoly : 0);
    t[0][i] = c;
  }
  for (uint32_t i = 0; i < 256; ++i)
    for (int k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr auto kTables = make_tables();

// Raw (un-inverted) state update, slicing by eight.
uint32_t update_portable(uint32_t c, const uint8_t* p, size_t n) {
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    w ^= c;
    c = kTables[7][w & 0xFF] ^ kTables[6][(w >> 8) & 0xFF] ^ kTables[5][(w >> 16) & 0xFF] ^
        kTables[4][(w >> 24) & 0xFF] ^ kTables[3][(w >> 32) & 0xFF] ^ kTables[2][(w >> 40) & 0xFF] ^
        kTables[1][(w >> 48) & 0xFF] ^ kTables[0][w >> 56];
    p += 8;
    n -= 8;
  }
  while (n--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
  return c;
}

// Polynomials over GF(2) modulo the CRC polynomial, in the reflected bit order of the CRC
// register: bit 31 is x^0, bit 0 is x^31.
constexpr uint32_t kOne = 0x80000000u;

// a * b modulo the polynomial.
constexpr uint32_t multiply_mod(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = kOne; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
  }
  return product;
}

// x^(2^k) modulo the polynomial, k = 0..66: enough for 8 n with n up to 2^64 - 1.
constexpr std::array<uint32_t, 67> make_powers() {
  std::array<uint32_t, 67> p{};
  p[0] = kOne >> 1;
  for (size_t k = 1; k < p.size(); ++k) p[k] = multiply_mod(p[k - 1], p[k - 1]);
  return p;
}

constexpr auto kPowers = make_powers();

// x^(8 n) modulo the polynomial: the factor that moves a CRC register past n zero bytes.
constexpr uint32_t zero_bytes_factor(uint64_t n) {
  uint32_t factor = kOne;
  for (size_t k = 3; n != 0; n >>= 1, ++k)
    if (n & 1) factor = multiply_mod(kPowers[k], factor);
  return factor;
}

// The hardware path runs three registers over three adjacent blocks of kStreamBlock bytes at
// once: the instruction's latency is three times its issue interval, so one register alone
// leaves two thirds of it idle. The register after block A then B is A's moved past B's length,
// plus B's own register from zero (the update is linear); kStreamShift moves a register past
// one block by four table lookups.
constexpr size_t kStreamBlock = 256;

constexpr std::array<std::array<uint32_t, 256>, 4> make_stream_shift() {
  std::array<std::array<uint32_t, 256>, 4> t{};
  const uint32_t factor = zero_bytes_factor(kStreamBlock);
  for (uint32_t position = 0; position < 4; ++position)
    for (uint32_t value = 0; value < 256; ++value)
      t[position][value] = multiply_mod(factor, value << (8 * position));
  return t;
}

constexpr auto kStreamShift = make_stream_shift();

inline uint32_t past_stream_block(uint32_t c) {
  return kStreamShift[0][c & 0xFF] ^ kStreamShift[1][(c >> 8) & 0xFF] ^
         kStreamShift[2][(c >> 16) & 0xFF] ^ kStreamShift[3][c >> 24];
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t update_hardware(uint32_t c, const uint8_t* p, size_t n) {
  uint64_t c64 = c;
  while (n >= 3 * kStreamBlock) {
    uint64_t a = c64, b = 0, d = 0;
    for (size_t at = 0; at < kStreamBlock; at += 8) {
      uint64_t wa, wb, wd;
      std::memcpy(&wa, p + at, 8);
      std::memcpy(&wb, p + kStreamBlock + at, 8);
      std::memcpy(&wd, p + 2 * kStreamBlock + at, 8);
      a = __builtin_ia32_crc32di(a, wa);
      b = __builtin_ia32_crc32di(b, wb);
      d = __builtin_ia32_crc32di(d, wd);
    }
    const uint32_t ab = past_stream_block(static_cast<uint32_t>(a)) ^ static_cast<uint32_t>(b);
    c64 = past_stream_block(ab) ^ static_cast<uint32_t>(d);
    p += 3 * kStreamBlock;
    n -= 3 * kStreamBlock;
  }
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    c64 = __builtin_ia32_crc32di(c64, w);
    p += 8;
    n -= 8;
  }
  c = static_cast<uint32_t>(c64);
  while (n--) c = __builtin_ia32_crc32qi(c, *p++);
  return c;
}

bool detect_hardware() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2");
}

// The folding path: carry-less multiplies fold the message, 64 bytes per 512-bit register and
// four registers at once, into one 16-byte block whose register from zero is the message's;
// the crc32 instruction finishes that block and the tail. The update is linear, so the
// starting register enters as an XOR over the first four bytes. A 128-bit block A folded
// across D bits becomes lo(A) x k(D + 32) ^ hi(A) x k(D - 32), each k = x^e modulo the
// polynomial in the register's bit order, shifted left once for the product's bit order.
constexpr uint64_t fold_constant(uint32_t exponent) {
  uint32_t b = kOne;
  for (uint32_t i = 0; i < exponent; ++i) b = (b & 1) ? (b >> 1) ^ kPoly : b >> 1;
  return uint64_t{b} << 1;
}

// The folding path's shortest message: below it the stream path is as fast.
constexpr size_t kFoldMinimum = 256;

__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul"))) inline __m512i fold_512(
    __m512i a, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00),
                                   _mm512_clmulepi64_epi128(a, k, 0x11), next, 0x96);
}

template <uint32_t kBits>
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_128(__m128i a) {
  constexpr uint64_t lo = fold_constant(kBits + 32), hi = fold_constant(kBits - 32);
  const __m128i k = _mm_set_epi64x(static_cast<int64_t>(hi), static_cast<int64_t>(lo));
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

// REQUIRES: n >= kFoldMinimum.
__attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.2"))) uint32_t update_folding(
    uint32_t c, const uint8_t* p, size_t n) {
  constexpr uint64_t k2048_lo = fold_constant(2048 + 32), k2048_hi = fold_constant(2048 - 32);
  constexpr uint64_t k512_lo = fold_constant(512 + 32), k512_hi = fold_constant(512 - 32);
  const __m512i by_four = _mm512_set_epi64(k2048_hi, k2048_lo, k2048_hi, k2048_lo, k2048_hi,
                                           k2048_lo, k2048_hi, k2048_lo);
  const __m512i by_one =
      _mm512_set_epi64(k512_hi, k512_lo, k512_hi, k512_lo, k512_hi, k512_lo, k512_hi, k512_lo);
  __m512i x0 = _mm512_loadu_si512(p);
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  x0 = _mm512_xor_si512(x0, _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(c))));
  p += 256;
  n -= 256;
  while (n >= 256) {
    x0 = fold_512(x0, by_four, _mm512_loadu_si512(p));
    x1 = fold_512(x1, by_four, _mm512_loadu_si512(p + 64));
    x2 = fold_512(x2, by_four, _mm512_loadu_si512(p + 128));
    x3 = fold_512(x3, by_four, _mm512_loadu_si512(p + 192));
    p += 256;
    n -= 256;
  }
  x1 = fold_512(x0, by_one, x1);
  x2 = fold_512(x1, by_one, x2);
  x3 = fold_512(x2, by_one, x3);
  while (n >= 64) {
    x3 = fold_512(x3, by_one, _mm512_loadu_si512(p));
    p += 64;
    n -= 64;
  }
  // The lanes through memory: GCC 12 warns falsely on the lane extract's undefined operand.
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, x3);
  const __m128i* lane = reinterpret_cast<const __m128i*>(lanes);
  __m128i block = _mm_load_si128(lane + 3);
  block = _mm_xor_si128(block, fold_128<384>(_mm_load_si128(lane)));
  block = _mm_xor_si128(block, fold_128<256>(_mm_load_si128(lane + 1)));
  block = _mm_xor_si128(block, fold_128<128>(_mm_load_si128(lane + 2)));
  uint64_t c64 = __builtin_ia32_crc32di(0, static_cast<uint64_t>(_mm_cvtsi128_si64(block)));
  c64 = __builtin_ia32_crc32di(c64, static_cast<uint64_t>(_mm_extract_epi64(block, 1)));
  return update_hardware(static_cast<uint32_t>(c64), p, n);
}

bool detect_folding() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
         __builtin_cpu_supports("vpclmulqdq");
}
#else
uint32_t update_hardware(uint32_t c, const uint8_t* p, size_t n) {
  return update_portable(c, p, n);
}
bool detect_hardware() { return false; }
#endif

const bool kHardware = detect_hardware();
#if defined(__x86_64__)
const bool kFolding = detect_folding();
#else
const bool kFolding = false;
#endif

}  // namespace

bool crc32c_hardware() { return kHardware; }
bool crc32c_folding() { return kFolding; }

uint32_t crc32c_extend(uint32_t crc, const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  uint32_t c = ~crc;
#if defined(__x86_64__)
  if (kFolding && n >= kFoldMinimum) return ~update_folding(c, p, n);
#endif
  c = kHardware ? update_hardware(c, p, n) : update_portable(c, p, n);
  return ~c;
}

uint32_t crc32c_extend_stream(uint32_t crc, const void* data, size_t n) {
  auto p = static_cast<const uint8_t*>(data);
  return ~(kHardware ? update_hardware(~crc, p, n) : update_portable(~crc, p, n));
}

uint32_t crc32c_extend_portable(uint32_t crc, const void* data, size_t n) {
  return ~update_portable(~crc, static_cast<const uint8_t*>(data), n);
}

uint32_t crc32c(const void* data, size_t n) { return crc32c_extend(0, data, n); }

// The register after a ++ b is the register after a moved past |b| zero bytes, plus (XOR) the
// register b alone leaves; the initial and final inversions of the two cancel.
uint32_t crc32c_combine(uint32_t crc_a, uint32_t crc_b, uint64_t len_b) {
  return multiply_mod(zero_bytes_factor(len_b), crc_a) ^ crc_b;
}

// Moving a register past the zero bytes is linear in it: the table of each byte position
// holds the moved value of that byte alone.
Crc32cShift::Crc32cShift(uint64_t len_b) {
  uint32_t factor = zero_bytes_factor(len_b);
  for (uint32_t position = 0; position < 4; ++position)
    for (uint32_t value = 0; value < 256; ++value)
      table_[position][value] = multiply_mod(factor, value << (8 * position));
}

}  // namespace zorvial::kernel
