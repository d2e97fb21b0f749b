#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/Audio.h"
#include "engine/Image.h"
#include "engine/Log.h"
#include "tests/support/Png.h"
#include "tests/support/TempDir.h"

namespace {

// A 3x2 picture with distinct pixels (alpha included), so that a swapped channel, row or side
// shows.
const std::vector<uint8_t> kPixels = {
    255, 0,  0,  255, 0,  255, 0,  128, 0,  0,   255, 0,    // top row
    10,  20, 30, 40,  50, 60,  70, 80,  90, 100, 110, 120,  // bottom row
};

std::string WritePng(const std::filesystem::path& file) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, SDL_PIXELFORMAT_RGBA32);
  if (!s) return "";
  for (int y = 0; y < 2; ++y)
    std::memcpy(static_cast<uint8_t*>(s->pixels) + y * s->pitch, kPixels.data() + y * 12, 12);
  int rc = IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
  if (rc != 0) return "";
  std::stringstream bytes;
  bytes << std::ifstream(file, std::ios::binary).rdbuf();
  return bytes.str();
}

TEST(Image, DecodesPngFromMemoryAndFileWithoutADisplay) {
  testsupport::TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  auto file = tmp.path() / "icon.png";
  std::string png = WritePng(file);
  ASSERT_FALSE(png.empty()) << IMG_GetError();

  for (const auto& picture : {engine::DecodeImage(png), engine::LoadImageFile(file.string())}) {
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 3);
    EXPECT_EQ(picture->height, 2);
    EXPECT_EQ(picture->rgba, kPixels);
  }
}

TEST(Image, BrokenPicturesGiveNothingAndALogLine) {
  std::string truncated = "\x89PNG\r\n\x1a\n";
  truncated += std::string(40, '\x01');
  for (const std::string& bytes : {std::string(), truncated, std::string("<html>busy</html>")}) {
    engine::LogCapture log;
    EXPECT_FALSE(engine::DecodeImage(bytes));
    EXPECT_EQ(log.lines().size(), 1u);
  }
  engine::LogCapture log;
  EXPECT_FALSE(engine::LoadImageFile("/nonexistent/picture.png"));
  EXPECT_EQ(log.lines().size(), 1u);
}

// Pictures from outside are kept at the size they are shown at: each kept pixel is the mean of
// the pixels it stands for, and the shape stays.
TEST(Image, PicturesFromOutsideAreScaledDownToFitByAveraging) {
  // Columns alternate black and white, the left half opaque, the right half clear.
  const std::string png = testsupport::RgbaPng(1024, 512, [](int x, int) -> uint32_t {
    return (x % 2 ? 0xffffff00u : 0) | (x < 512 ? 0xffu : 0);
  });
  std::string why;
  const auto picture = engine::DecodeImageToFit(png, 256, why);
  ASSERT_TRUE(picture) << why;
  EXPECT_EQ(picture->width, 256);
  EXPECT_EQ(picture->height, 128);
  ASSERT_EQ(picture->rgba.size(), 256u * 128u * 4u);
  const auto at = [&](int x, int y, int c) { return int(picture->rgba[(y * 256 + x) * 4 + c]); };
  EXPECT_EQ(at(0, 0, 0), 128) << "grey, where every other source column would give black or white";
  EXPECT_EQ(at(0, 0, 3), 255);
  EXPECT_EQ(at(255, 127, 3), 0);
  // A picture that fits is kept as it is; nothing is made larger.
  const auto small = engine::DecodeImageToFit(png, 2048, why);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->width, 1024);
  EXPECT_EQ(small->height, 512);
  // A refusal is told in `why`, not in the log: the decoding may run off the frame thread.
  engine::LogCapture log;
  EXPECT_FALSE(engine::DecodeImageToFit("<html>busy</html>", 256, why));
  EXPECT_FALSE(why.empty());
  EXPECT_TRUE(log.lines().empty());
}

std::shared_ptr<engine::AudioClip> Clip(const std::string& path) {
  auto c = std::make_shared<engine::AudioClip>();
  c->path = path;
  return c;
}

TEST(RecordingAudio, JournalsWhatWouldBeHeard) {
  using E = engine::AudioEvent;
  engine::RecordingAudio audio;
  auto music = audio.CreateSource();
  auto effects = audio.CreateSource();
  music->clip = Clip("Sound/background");
  music->loop = true;
  music->volume = 0.5f;
  effects->volume = 0.8f;

  effects->Play();  // no clip: silent, not playing
  EXPECT_FALSE(effects->isPlaying());
  music->Play();
  EXPECT_TRUE(music->isPlaying());
  effects->PlayOneShot(Clip("Sound/eat"), 0.5f);
  effects->PlayOneShot(nullptr);
  music->Pause();
  EXPECT_FALSE(music->isPlaying());
  music->Play();
  music->Stop();
  music->Stop();  // already silent
  EXPECT_FALSE(music->isPlaying());

  struct Want {
    E::Kind kind;
    const char* clip;
    float volume;
    bool loop;
  };
  std::vector<Want> want = {{E::Play, "Sound/background", 0.5f, true},
                            {E::OneShot, "Sound/eat", 0.4f, false},
                            {E::Pause, "Sound/background", 0.5f, true},
                            {E::Play, "Sound/background", 0.5f, true},
                            {E::Stop, "Sound/background", 0.5f, true}};
  ASSERT_EQ(audio.events.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(audio.events[i].kind, want[i].kind);
    EXPECT_EQ(audio.events[i].clip, want[i].clip);
    EXPECT_FLOAT_EQ(audio.events[i].volume, want[i].volume);
    EXPECT_EQ(audio.events[i].loop, want[i].loop);
  }
}

TEST(RecordingAudio, SourceMayOutliveTheBackend) {
  std::unique_ptr<engine::AudioSource> source;
  {
    engine::RecordingAudio audio;
    source = audio.CreateSource();
  }
  source->clip = Clip("Sound/end");
  source->Play();  // must not touch the destroyed journal
  EXPECT_TRUE(source->isPlaying());
}

}  // namespace
