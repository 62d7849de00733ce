// \brief Little-endian packing of binary records: a builder that appends
// 4-byte integers, 8-byte and 4-byte reals, and a reader with a cursor and
// offset access that refuses to read past the end of the record.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fortio/io_status.hpp"

namespace fortio {

using Bytes = std::vector<std::byte>;

namespace detail {

// Copies n values of T into little-endian bytes (or back); on a big-endian
// host each value's bytes are reversed.
template <class T>
void pack_le(std::byte* out, const T* in, std::size_t n) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (std::endian::native == std::endian::little) {
    if (n > 0) std::memcpy(out, in, n * sizeof(T));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      std::byte b[sizeof(T)];
      std::memcpy(b, &in[i], sizeof(T));
      for (std::size_t k = 0; k < sizeof(T); ++k) out[i * sizeof(T) + k] = b[sizeof(T) - 1 - k];
    }
  }
}

template <class T>
void unpack_le(T* out, const std::byte* in, std::size_t n) {
  static_assert(sizeof(T) == 4 || sizeof(T) == 8);
  if constexpr (std::endian::native == std::endian::little) {
    if (n > 0) std::memcpy(out, in, n * sizeof(T));
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      std::byte b[sizeof(T)];
      for (std::size_t k = 0; k < sizeof(T); ++k) b[k] = in[i * sizeof(T) + sizeof(T) - 1 - k];
      std::memcpy(&out[i], b, sizeof(T));
    }
  }
}

}  // namespace detail

// Builds the bytes of one record in the order the values are appended, as
// one unformatted WRITE lays out its list: no padding between items.
class RecordBuilder {
 public:
  RecordBuilder() = default;

  RecordBuilder& put_int32(std::int32_t v) { return append(&v, 1); }
  RecordBuilder& put_double(double v) { return append(&v, 1); }
  RecordBuilder& put_float(float v) { return append(&v, 1); }
  RecordBuilder& put_int32s(std::span<const std::int32_t> v) { return append(v.data(), v.size()); }
  RecordBuilder& put_doubles(std::span<const double> v) { return append(v.data(), v.size()); }
  RecordBuilder& put_floats(std::span<const float> v) { return append(v.data(), v.size()); }

  std::size_t size() const { return bytes_.size(); }
  std::span<const std::byte> bytes() const { return bytes_; }
  // Hands the bytes over and leaves the builder empty.
  Bytes release() { return std::exchange(bytes_, Bytes{}); }
  void clear() { bytes_.clear(); }
  void reserve(std::size_t n) { bytes_.reserve(n); }

 private:
  template <class T>
  RecordBuilder& append(const T* v, std::size_t n) {
    const std::size_t at = bytes_.size();
    bytes_.resize(at + n * sizeof(T));
    detail::pack_le(bytes_.data() + at, v, n);
    return *this;
  }

  Bytes bytes_;
};

// Reads the values of one record. Every read names its field; a read that
// would go past the end of the record fails with a message naming the file,
// the record and the field, and leaves its destination unchanged. The first
// failure is also kept in status(), so a sequence of reads can be checked
// once at its end, like the IOSTAT of one READ statement.
class RecordReader {
 public:
  // The bytes are not copied: they must outlive the reader.
  RecordReader(std::span<const std::byte> bytes, std::string file, long record)
      : bytes_(bytes), file_(std::move(file)), record_(record) {}

  IoStatus get_int32(std::int32_t& v, std::string_view field) { return get(&v, 1, field); }
  IoStatus get_double(double& v, std::string_view field) { return get(&v, 1, field); }
  IoStatus get_float(float& v, std::string_view field) { return get(&v, 1, field); }
  IoStatus get_int32s(std::span<std::int32_t> v, std::string_view field) { return get(v.data(), v.size(), field); }
  IoStatus get_doubles(std::span<double> v, std::string_view field) { return get(v.data(), v.size(), field); }
  IoStatus get_floats(std::span<float> v, std::string_view field) { return get(v.data(), v.size(), field); }

  // Reads at a byte offset from the start of the record; the cursor stays.
  IoStatus int32_at(std::size_t offset, std::int32_t& v, std::string_view field) { return at(offset, &v, 1, field); }
  IoStatus double_at(std::size_t offset, double& v, std::string_view field) { return at(offset, &v, 1, field); }
  IoStatus float_at(std::size_t offset, float& v, std::string_view field) { return at(offset, &v, 1, field); }
  IoStatus int32s_at(std::size_t offset, std::span<std::int32_t> v, std::string_view field) {
    return at(offset, v.data(), v.size(), field);
  }
  IoStatus doubles_at(std::size_t offset, std::span<double> v, std::string_view field) {
    return at(offset, v.data(), v.size(), field);
  }
  IoStatus floats_at(std::size_t offset, std::span<float> v, std::string_view field) {
    return at(offset, v.data(), v.size(), field);
  }

  std::size_t size() const { return bytes_.size(); }
  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  // Moves the cursor; a position beyond the end is clamped to the end.
  void seek(std::size_t offset) { pos_ = offset < bytes_.size() ? offset : bytes_.size(); }
  const IoStatus& status() const { return status_; }
  const std::string& file() const { return file_; }
  long record() const { return record_; }

 private:
  template <class T>
  IoStatus get(T* out, std::size_t n, std::string_view field) {
    IoStatus s = at(pos_, out, n, field);
    if (s.ok()) pos_ += n * sizeof(T);
    return s;
  }

  template <class T>
  IoStatus at(std::size_t offset, T* out, std::size_t n, std::string_view field) {
    const std::size_t need = n * sizeof(T);
    if (offset > bytes_.size() || need > bytes_.size() - offset) return fail(field, offset, need);
    detail::unpack_le(out, bytes_.data() + offset, n);
    return IoStatus::success();
  }

  IoStatus fail(std::string_view field, std::size_t offset, std::size_t need);

  std::span<const std::byte> bytes_;
  std::string file_;
  long record_ = 0;
  std::size_t pos_ = 0;
  IoStatus status_;
};

}  // namespace fortio
