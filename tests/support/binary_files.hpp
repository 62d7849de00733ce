// \brief Raw byte access to files for tests that check binary layouts at
// their offsets, independently of the readers under test.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace testsupport {

using RawBytes = std::vector<unsigned char>;

inline RawBytes raw(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_raw(const std::filesystem::path& p, const RawBytes& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::int32_t int_at(const RawBytes& b, std::size_t off) {
  std::int32_t v;
  std::memcpy(&v, b.data() + off, 4);
  return v;
}

inline double double_at(const RawBytes& b, std::size_t off) {
  double v;
  std::memcpy(&v, b.data() + off, 8);
  return v;
}

inline void set_int(RawBytes& b, std::size_t off, std::int32_t v) { std::memcpy(b.data() + off, &v, 4); }
inline void set_double(RawBytes& b, std::size_t off, double v) { std::memcpy(b.data() + off, &v, 8); }

}  // namespace testsupport
