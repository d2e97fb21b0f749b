/*
 * Finds a picture's width and height in its encoded bytes without decoding any pixels.
 * ReadImageSize picks the format by signature and passes the whole buffer to that format's parser,
 * which reads fixed offsets or, for JPEG and GIF, walks the blocks before the first frame. The
 * parsers count on the signature having matched and check lengths themselves, since the byte
 * helpers do not. CheckImageHeader turns a missing, zero or oversized result into a message.
 */
#include "engine/ImageHeader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace engine {

namespace {

uint32_t Byte(std::string_view b, size_t at) {
  // Without the cast, a signed char such as 0xFF would widen to 0xFFFFFFFF and spoil the shifts
  // and ORs built on it.
  return static_cast<unsigned char>(b[at]);
}
uint32_t Be16(std::string_view b, size_t at) {
  return Byte(b, at) << 8 | Byte(b, at + 1);
}
uint32_t Be32(std::string_view b, size_t at) {
  return Be16(b, at) << 16 | Be16(b, at + 2);
}
uint32_t Le16(std::string_view b, size_t at) {
  return Byte(b, at) | Byte(b, at + 1) << 8;
}
uint32_t Le24(std::string_view b, size_t at) {
  return Le16(b, at) | Byte(b, at + 2) << 16;
}
uint32_t Le32(std::string_view b, size_t at) {
  return Le16(b, at) | Le16(b, at + 2) << 16;
}

// Sides beyond int are clamped: they are refused as too large either way.
ImageSize Size(uint64_t w, uint64_t h) {
  constexpr uint64_t kCap = 1u << 30;
  return {int(w < kCap ? w : kCap), int(h < kCap ? h : kCap)};
}

std::optional<ImageSize> Png(std::string_view b) {
  // Signature, then the IHDR chunk must come first: length, "IHDR", width, height.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return std::nullopt;
  return Size(Be32(b, 16), Be32(b, 20));
}

std::optional<ImageSize> Jpeg(std::string_view b) {
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (Byte(b, at) != 0xFF) return std::nullopt;
    uint32_t marker = Byte(b, at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // image data before any frame
    // The length counts its own two bytes but not the marker, so below 2 is invalid. A segment at
    // 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
    uint32_t length = Be16(b, at + 2);
    if (length < 2) return std::nullopt;
    bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (at + 9 > b.size()) return std::nullopt;
      // A frame header stores the height before the width.
      return Size(Be16(b, at + 7), Be16(b, at + 5));
    }
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<ImageSize> Gif(std::string_view b) {
  if (b.size() < 13) return std::nullopt;
  ImageSize screen = Size(Le16(b, 6), Le16(b, 8));
  size_t at = 13;
  uint32_t flags = Byte(b, 10);
  // The low three bits give the table size: 7 means 3 << 8 = 768 bytes, so the blocks start at 13
  // + 768 = 781.
  if (flags & 0x80) at += 3u << ((flags & 7) + 1);  // global colour table
  // The first frame may be larger than the logical screen: it is what gets decoded.
  while (at < b.size()) {
    uint32_t kind = Byte(b, at);
    if (kind == 0x2C) {
      if (at + 9 > b.size()) return std::nullopt;
      ImageSize frame = Size(Le16(b, at + 5), Le16(b, at + 7));
      return ImageSize{std::max(screen.width, frame.width), std::max(screen.height, frame.height)};
    }
    if (kind != 0x21 || at + 2 >= b.size()) return std::nullopt;
    at += 2;  // extension introducer and label, then sub-blocks up to an empty one
    while (at < b.size() && Byte(b, at) != 0) at += 1 + Byte(b, at);
    ++at;
  }
  return std::nullopt;
}

std::optional<ImageSize> Bmp(std::string_view b) {
  if (b.size() < 26) return std::nullopt;
  uint32_t header = Le32(b, 14);
  // The 12-byte header has 16-bit sides; those of 40 bytes and more have signed 32-bit ones.
  if (header == 12) return Size(Le16(b, 18), Le16(b, 20));
  if (header < 40) return std::nullopt;
  auto w = int32_t(Le32(b, 18));
  auto h = int32_t(Le32(b, 22));  // negative: rows top to bottom
  // Widened first, because the lowest 32-bit value has no positive counterpart in 32 bits.
  return Size(std::llabs(int64_t(w)), std::llabs(int64_t(h)));
}

std::optional<ImageSize> Webp(std::string_view b) {
  if (b.size() < 30) return std::nullopt;
  std::string_view chunk = b.substr(12, 4);
  if (chunk == "VP8X") return Size(uint64_t(Le24(b, 24)) + 1, uint64_t(Le24(b, 27)) + 1);
  if (chunk == "VP8L") {
    if (Byte(b, 20) != 0x2F) return std::nullopt;
    // Both sides are stored less one in 14 bits each, width lowest, so zero bits mean 1x1.
    uint32_t bits = Le32(b, 21);
    return Size((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (chunk == "VP8 ") {
    if (Byte(b, 23) != 0x9D || Byte(b, 24) != 0x01 || Byte(b, 25) != 0x2A) return std::nullopt;
    return Size(Le16(b, 26) & 0x3FFF, Le16(b, 28) & 0x3FFF);
  }
  return std::nullopt;
}

}  // namespace

std::optional<ImageSize> ReadImageSize(std::string_view b) {
  if (b.starts_with("\x89PNG\r\n\x1a\n")) return Png(b);
  if (b.starts_with("\xFF\xD8")) return Jpeg(b);
  if (b.starts_with("GIF87a") || b.starts_with("GIF89a")) return Gif(b);
  if (b.starts_with("BM")) return Bmp(b);
  // The length test comes before substr, which throws when its start lies past the end.
  if (b.starts_with("RIFF") && b.size() >= 12 && b.substr(8, 4) == "WEBP") return Webp(b);
  return std::nullopt;
}

// An empty result means the picture is acceptable. A side of exactly kMaxImageSide still passes.
std::string CheckImageHeader(std::string_view bytes) {
  auto size = ReadImageSize(bytes);
  if (!size) return "not a PNG, JPEG, GIF, BMP or WebP picture, or its header is cut short";
  if (size->width <= 0 || size->height <= 0) return "its header gives no size";
  if (size->width > kMaxImageSide || size->height > kMaxImageSide) {
    return std::to_string(size->width) + "x" + std::to_string(size->height) + " is larger than " +
           std::to_string(kMaxImageSide) + "x" + std::to_string(kMaxImageSide);
  }
  return {};
}

}  // namespace engine
