#include "ZipCrc32.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define K270_CRC_FOLDING 1
#include <immintrin.h>
#endif

namespace qorv {
namespace {

// zlib counts in uInt; feed larger buffers in slices.
constexpr size_t kMaxSlice = static_cast<size_t>(UINT_MAX) & ~static_cast<size_t>(0xFFFF);

uint32_t table_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  uLong value = crc;
  while (size > 0) {
    const size_t slice = std::min(size, kMaxSlice);
    value = crc32(value, data, static_cast<uInt>(slice));
    data += slice;
    size -= slice;
  }
  return static_cast<uint32_t>(value);
}

#ifdef K270_CRC_FOLDING

// Bit-reflected polynomial arithmetic modulo the CRC-32 polynomial: bit i of
// a 32-bit value is the coefficient of x^(31-i).
constexpr uint32_t kReflectedPolynomial = 0xEDB88320u;

constexpr uint32_t x_power_mod(unsigned exponent) {
  uint32_t value = 0x80000000u;  // x^0
  for (unsigned i = 0; i < exponent; ++i) value = (value >> 1) ^ ((value & 1u) != 0 ? kReflectedPolynomial : 0u);
  return value;
}

// A 128-bit lane holds a polynomial with bit k the coefficient of x^(127-k).
// Moving it `bits` further along the message multiplies it by x^bits; its
// low half (the higher powers) and its high half each take a 64-bit carry-
// less product with x^bits reduced. The products come out one power short,
// so the reduced powers are taken one higher than the plain shift needs.
struct FoldConstants {
  uint64_t for_low_half;
  uint64_t for_high_half;
};

constexpr FoldConstants fold_constants(unsigned bits) {
  return {uint64_t{x_power_mod(bits + 63)} << 32, uint64_t{x_power_mod(bits - 1)} << 32};
}

constexpr FoldConstants kFold512 = fold_constants(512);
constexpr FoldConstants kFold128 = fold_constants(128);

// Below this the set-up costs more than the table.
constexpr size_t kFoldingMinimum = 256;

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i lane, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, constants, 0x00), _mm_clmulepi64_si128(lane, constants, 0x11));
}

__attribute__((target("pclmul,sse2"))) inline __m128i load(const uint8_t* data) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
}

__attribute__((target("pclmul,sse2"))) inline __m128i constants_of(const FoldConstants& c) {
  return _mm_set_epi64x(static_cast<long long>(c.for_high_half), static_cast<long long>(c.for_low_half));
}

// Folds the message down to 16 bytes that leave the same remainder, then lets
// the table finish those and the tail. Needs at least 64 bytes.
__attribute__((target("pclmul,sse2"))) uint32_t folding_crc32(uint32_t crc, const uint8_t* data, size_t size) {
  const __m128i by512 = constants_of(kFold512);
  const __m128i by128 = constants_of(kFold128);
  // The running CRC, inverted as the table keeps it, enters as the first bytes.
  __m128i lane0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(~crc)));
  __m128i lane1 = load(data + 16);
  __m128i lane2 = load(data + 32);
  __m128i lane3 = load(data + 48);
  data += 64;
  size -= 64;
  while (size >= 64) {
    lane0 = _mm_xor_si128(fold(lane0, by512), load(data));
    lane1 = _mm_xor_si128(fold(lane1, by512), load(data + 16));
    lane2 = _mm_xor_si128(fold(lane2, by512), load(data + 32));
    lane3 = _mm_xor_si128(fold(lane3, by512), load(data + 48));
    data += 64;
    size -= 64;
  }
  __m128i folded = _mm_xor_si128(fold(lane0, by128), lane1);
  folded = _mm_xor_si128(fold(folded, by128), lane2);
  folded = _mm_xor_si128(fold(folded, by128), lane3);
  while (size >= 16) {
    folded = _mm_xor_si128(fold(folded, by128), load(data));
    data += 16;
    size -= 16;
  }
  alignas(16) uint8_t rest[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(rest), folded);
  // A zero start register: the table's own inversion is undone by starting at
  // all ones.
  const uint32_t head = table_crc32(0xFFFFFFFFu, rest, sizeof rest);
  return table_crc32(head, data, size);
}

bool has_carry_less_multiply() {
  static const bool present = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
  return present;
}

#endif

}  // namespace

uint32_t zip_crc32_update(uint32_t crc, const uint8_t* data, size_t size) {
#ifdef K270_CRC_FOLDING
  if (size >= kFoldingMinimum && has_carry_less_multiply()) return folding_crc32(crc, data, size);
#endif
  return table_crc32(crc, data, size);
}

}  // namespace qorv
