// Picture sizes read from headers alone, and the refusal of pictures too large to decode.
#include <gtest/gtest.h>

#include <string>

#include "engine/ImageHeader.h"

using engine::CheckImageHeader;
using engine::ReadImageSize;

namespace {

// Most significant byte first, as PNG stores numbers: 720 becomes 00 00 02 D0.
std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
std::string Le16(uint32_t v) {
  return {char(v), char(v >> 8)};
}
std::string Le32(uint32_t v) {
  return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// The explicit lengths keep the zero bytes that a plain C string would end at. The closing
// checksum is just zero, so these cases rely on a reader that does not verify it.
std::string Png(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
         std::string("\x08\x06\x00\x00\x00", 5) + Be32(0);
}
std::string Jpeg(uint32_t w, uint32_t h) {
  // SOI, an APP0 segment, a fill byte, then a progressive frame header (SOF2).
  std::string app0 = std::string("\xFF\xE0\x00\x10JFIF\x00", 9) + std::string(9, '\x01');
  // JPEG stores the height before the width, two bytes each with the high byte first.
  return std::string("\xFF\xD8", 2) + app0 + "\xFF" + std::string("\xFF\xC2\x00\x11\x08", 5) +
         char(h >> 8) + char(h) + char(w >> 8) + char(w) + std::string(10, '\x03');
}
// The screen and the frame have separate sizes, so a test can make the frame larger than the
// screen.
std::string Gif(uint32_t screenW, uint32_t screenH, uint32_t frameW, uint32_t frameH) {
  std::string g = "GIF89a" + Le16(screenW) + Le16(screenH) + std::string("\x81\x00\x00", 3);
  g += std::string(12, '\x00');                             // global colour table of 4
  g += std::string("\x21\xF9\x04\x00\x00\x00\x00\x00", 8);  // graphic control extension
  g += "\x2C" + Le16(0) + Le16(0) + Le16(frameW) + Le16(frameH) + std::string("\x00", 1);
  return g;
}
// A negative height marks rows stored from the top down; the cast keeps its bit pattern.
std::string Bmp(int32_t w, int32_t h) {
  return "BM" + std::string(12, '\x00') + Le32(40) + Le32(uint32_t(w)) + Le32(uint32_t(h)) +
         std::string(28, '\x00');
}
std::string Webp(const std::string& chunk, const std::string& body) {
  // The RIFF size counts "WEBP" (4), the chunk header (8) and the body; the trailing zeros belong
  // to neither size.
  return "RIFF" + Le32(uint32_t(4 + 8 + body.size())) + "WEBP" + chunk +
         Le32(uint32_t(body.size())) + body + std::string(8, '\x00');
}
std::string WebpX(uint32_t w, uint32_t h) {
  std::string body = std::string(4, '\x00');
  // Each side is stored less one in three bytes, low byte first: 5000 becomes 4999, or 87 13 00.
  body += std::string{char((w - 1) & 0xFF), char(((w - 1) >> 8) & 0xFF), char((w - 1) >> 16)};
  body += std::string{char((h - 1) & 0xFF), char(((h - 1) >> 8) & 0xFF), char((h - 1) >> 16)};
  return Webp("VP8X", body);
}
std::string WebpLossless(uint32_t w, uint32_t h) {
  // Both sides less one share a 32-bit word, 14 bits each, so 16384 is the largest width that
  // fits: 16383 fills the low 14 bits.
  return Webp("VP8L", "\x2F" + Le32((w - 1) | (h - 1) << 14));
}
std::string WebpLossy(uint32_t w, uint32_t h) {
  return Webp("VP8 ", std::string("\x00\x00\x00\x9D\x01\x2A", 6) + Le16(w) + Le16(h));
}

struct SizeCase {
  const char* name;
  std::string bytes;
  int width, height;  // 0, 0: no size can be read
};

class ImageSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ImageSizeTest, ReadsTheSizeFromTheHeader) {
  const auto& c = GetParam();
  auto size = ReadImageSize(c.bytes);
  if (c.width == 0) {
    EXPECT_FALSE(size);
    return;
  }
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, c.width);
  EXPECT_EQ(size->height, c.height);
}

// A PNG side too big for an int comes back as 1 << 30. For GIF the larger of screen and frame
// counts on each side: 10 against 30000 gives 30000. The cut PNG ends after 20 bytes, just behind
// the width. The cut GIF ends after 30, inside the extension before the frame, so the screen size
// alone does not count as an answer.
INSTANTIATE_TEST_SUITE_P(
    Formats, ImageSizeTest,
    ::testing::Values(SizeCase{"Png", Png(720, 96), 720, 96},
                      SizeCase{"PngHuge", Png(0xFFFFFFFFu, 3), 1 << 30, 3},
                      SizeCase{"Jpeg", Jpeg(640, 480), 640, 480},
                      SizeCase{"GifFrameBeyondTheScreen", Gif(10, 10, 30000, 20), 30000, 20},
                      SizeCase{"Gif", Gif(64, 32, 16, 16), 64, 32},
                      SizeCase{"Bmp", Bmp(300, 200), 300, 200},
                      SizeCase{"BmpTopDown", Bmp(300, -200), 300, 200},
                      SizeCase{"WebpExtended", WebpX(5000, 7), 5000, 7},
                      SizeCase{"WebpLossless", WebpLossless(16384, 2), 16384, 2},
                      SizeCase{"WebpLossy", WebpLossy(1024, 768), 1024, 768},
                      SizeCase{"PngCutShort", Png(720, 96).substr(0, 20), 0, 0},
                      SizeCase{"JpegWithoutFrame", std::string("\xFF\xD8\xFF\xDA\x00\x02", 6), 0,
                               0},
                      SizeCase{"GifCutShort", Gif(64, 32, 16, 16).substr(0, 30), 0, 0},
                      SizeCase{"Svg", "<svg width=\"100000\" height=\"100000\"></svg>", 0, 0},
                      SizeCase{"Empty", "", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageHeader, RefusesPicturesBeyondTheSideLimitAndUnknownFormats) {
  // An empty message means accepted, and 4096 itself is still within the limit.
  EXPECT_EQ(CheckImageHeader(Png(4096, 4096)), "");
  EXPECT_EQ(CheckImageHeader(Png(16384, 16384)), "16384x16384 is larger than 4096x4096");
  EXPECT_EQ(CheckImageHeader(Png(4097, 1)), "4097x1 is larger than 4096x4096");
  // The sides are judged separately: the width 10 comes from the screen, the height 5000 from the
  // frame.
  EXPECT_EQ(CheckImageHeader(Gif(10, 10, 1, 5000)), "10x5000 is larger than 4096x4096");
  EXPECT_NE(CheckImageHeader(Png(0, 10)), "");
  EXPECT_NE(CheckImageHeader("<html>busy</html>"), "");
}

}  // namespace
