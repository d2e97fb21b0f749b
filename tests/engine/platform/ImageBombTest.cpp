// A picture whose header promises more pixels than the engine takes is refused before decoding.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/Image.h"
#include "engine/Log.h"
#include "tests/support/TempDir.h"

namespace {

std::string Be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Signature, IHDR of an 8-bit grey picture of w x h, an empty IDAT and IEND (CRCs are not
// checked before the header is).
std::string PngHeader(uint32_t w, uint32_t h) {
  return std::string("\x89PNG\r\n\x1a\n", 8) + Be32(13) + "IHDR" + Be32(w) + Be32(h) +
         std::string("\x08\x00\x00\x00\x00", 5) + Be32(0) + Be32(0) + "IDAT" + Be32(0) + Be32(0) +
         "IEND" + Be32(0xAE426082);
}

TEST(ImageBomb, RefusedByItsHeaderFromMemoryAndFromAFile) {
  testsupport::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  for (auto [w, h] : {std::pair{16384u, 16384u}, std::pair{4097u, 1u}, std::pair{1u, 65535u}}) {
    std::string bomb = PngHeader(w, h);
    auto file = tmp.path() / "bomb.png";
    std::ofstream(file, std::ios::binary) << bomb;
    std::string size = std::to_string(w) + "x" + std::to_string(h);
    {
      engine::LogCapture log;
      EXPECT_FALSE(engine::DecodeImage(bomb));
      EXPECT_TRUE(log.Contains(size + " is larger than 4096x4096")) << size;
      EXPECT_EQ(log.lines().size(), 1u);
    }
    engine::LogCapture log;
    EXPECT_FALSE(engine::LoadImageFile(file.string()));
    EXPECT_TRUE(log.Contains(size + " is larger than 4096x4096")) << size;
  }
}

}  // namespace
