// The generated pictures and sounds the game loads by resource path are all there and decode.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>

#include <string>

#include "engine/Image.h"
#include "engine/Resources.h"

namespace {

TEST(GeneratedArt, EverySequenceHasItsFramesAndEveryPictureDecodes) {
  engine::Resources res(ENDLESS_RESOURCES_DIR);
  struct Sequence {
    std::string folder;
    int frames;
  } sequences[] = {{"Loading", 12},
                   {"Result/Intro", 57},
                   {"Result/NewRecord", 30},
                   {"Guide/Up", 20},
                   {"Guide/Down", 20}};
  for (const auto& s : sequences) {
    SCOPED_TRACE(s.folder);
    for (int i = 0; i < s.frames; ++i) {
      // Frame names have at least two digits: frame 7 of Loading is "Loading/07" and its last,
      // frame 11, is "Loading/11".
      std::string path = s.folder + "/" + (i < 10 ? "0" : "") + std::to_string(i);
      auto file = res.PicturePath(path);
      // An assertion rather than an expectation, as file is dereferenced on the next line.
      ASSERT_TRUE(file) << path;
      auto pic = engine::LoadImageFile(file->string());
      ASSERT_TRUE(pic) << path;
      EXPECT_GT(pic->width, 0);
    }
    // Exactly that many: the result screen times its sequences by the count.
    std::string next = s.folder + "/" + std::to_string(s.frames);
    // Frames count from 0, so the number equal to the count is the first that must be absent,
    // "Loading/12" for 12 frames. No padding is needed while each count has two digits.
    EXPECT_FALSE(res.PicturePath(next)) << next;
  }
  for (const char* path : {"ItemIcon/20001", "ItemIcon/20002", "ItemIcon/20003", "Effect/Star",
                           "Nft/00", "Nft/05", "Guide/Page1", "Guide/Page3"}) {
    auto file = res.PicturePath(path);
    ASSERT_TRUE(file) << path;
    auto pic = engine::LoadImageFile(file->string());
    ASSERT_TRUE(pic) << path;
    // Icons and the star are cut out: their corners are transparent.
    if (std::string(path).starts_with("ItemIcon") || std::string(path) == "Effect/Star") {
      // Index 3 is the alpha byte of the first pixel, so a single corner is read.
      EXPECT_EQ(pic->rgba[3], 0) << path;
    }
  }
}

TEST(GeneratedArt, TheThreeSoundsDecode) {
  engine::Resources res(ENDLESS_RESOURCES_DIR);
  for (const char* path : {"Sound/background", "Sound/eat", "Sound/end"}) {
    auto file = res.AudioClipPath(path);
    ASSERT_TRUE(file) << path;
    SDL_RWops* rw = SDL_RWFromFile(file->string().c_str(), "rb");
    ASSERT_NE(rw, nullptr) << path;
    SDL_AudioSpec spec;
    Uint8* buf = nullptr;
    Uint32 len = 0;
    // The 1 makes SDL close rw itself, also when loading fails, so it is not closed here. The
    // samples in buf belong to SDL until SDL_FreeWAV.
    ASSERT_NE(SDL_LoadWAV_RW(rw, 1, &spec, &buf, &len), nullptr) << path;
    EXPECT_GT(len, 1000u) << path;
    // Not silence.
    int peak = 0;
    // Reads the data as 16-bit little-endian samples and skips an odd last byte. The int16_t cast
    // restores the sign: bytes 0x00 0xF0 give 0xF000, which becomes -4096 and counts as a peak of
    // 4096, just over the limit.
    for (Uint32 i = 0; i + 1 < len; i += 2)
      peak = std::max(peak, std::abs(int(int16_t(buf[i] | buf[i + 1] << 8))));
    EXPECT_GT(peak, 4000) << path;
    SDL_FreeWAV(buf);
  }
}

}  // namespace
