#pragma once
// PNG files of any size written here with zlib, for pictures the tests and benchmarks serve: an
// RGBA picture whose every pixel the caller gives.
#include <zlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

namespace png_detail {
inline std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
inline std::string Chunk(const std::string& type, const std::string& data) {
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), uInt(type.size()));
  crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size()));
  return Be32(uint32_t(data.size())) + type + data + Be32(uint32_t(crc));
}
}  // namespace png_detail

// `pixel(x, y)` is 0xRRGGBBAA.
inline std::string RgbaPng(int width, int height,
                           const std::function<uint32_t(int x, int y)>& pixel) {
  using namespace png_detail;
  std::string rows;
  rows.reserve(std::size_t(height) * (std::size_t(width) * 4 + 1));
  for (int y = 0; y < height; ++y) {
    rows.push_back('\0');  // no filter
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixel(x, y);
      rows += {char(p >> 24), char(p >> 16), char(p >> 8), char(p)};
    }
  }
  uLongf size = compressBound(uLong(rows.size()));
  std::vector<Bytef> packed(size);
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()),
            Z_BEST_SPEED);
  const std::string ihdr = Be32(uint32_t(width)) + Be32(uint32_t(height)) +
                           std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
  return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", ihdr) +
         Chunk("IDAT", std::string(reinterpret_cast<const char*>(packed.data()), size)) +
         Chunk("IEND", "");
}

}  // namespace testsupport
