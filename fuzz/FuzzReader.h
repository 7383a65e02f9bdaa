// The fuzz targets' input cursor: bytes, little-endian integers, raw float
// bits, short texts and picks from a table of telling values. Past the end
// every read gives zeros, so a script never runs off its input.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

namespace fuzz {

struct Reader {
  const std::uint8_t* data;
  std::size_t size, pos = 0;

  bool more() const { return pos < size; }
  std::uint8_t byte() { return pos < size ? data[pos++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(byte()) << (8 * i);
    return v;
  }
  std::uint64_t u64() { return std::uint64_t(u32()) | (std::uint64_t(u32()) << 32); }
  float floatBits() {
    const std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  double doubleBits() {
    const std::uint64_t bits = u64();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // table[k % N] when the next byte k is below `below`, else raw bits: the
  // telling values most of the time, any value of the type now and then.
  template <class T, std::size_t N>
  T pick(const T (&table)[N], std::uint8_t below) {
    const std::uint8_t k = byte();
    if (k < below) return table[k % N];
    static_assert(std::is_same_v<T, float> || std::is_same_v<T, double>);
    if constexpr (std::is_same_v<T, float>) return floatBits();
    else return doubleBits();
  }
  // Up to `max` bytes (the count is the next byte), into `out` (kept, so its
  // storage is reused from call to call).
  void text(std::size_t max, std::string& out) {
    const std::size_t n = std::min<std::size_t>(byte(), max);
    const std::size_t have = std::min(n, size - pos);
    out.assign(reinterpret_cast<const char*>(data + pos), have);
    pos += have;
  }
  std::string text(std::size_t max) {
    std::string s;
    text(max, s);
    return s;
  }
};

}  // namespace fuzz
