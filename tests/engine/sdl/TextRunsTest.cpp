// Text runs: every character the game's screens carry has a glyph in the font set (no box is
// ever drawn), a plain run keeps the game font's own width, neighbouring glyphs never take
// coverage from each other, and every pixel carries the run's colour.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/sdl/Draw.h"
#include "engine/sdl/TextRuns.h"

namespace {

using namespace engine;

class TextRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, 64, 64, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(surface_, nullptr);
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    ASSERT_NE(renderer_, nullptr);
    cache_ = std::make_unique<sdl::TextCache>(renderer_);
    ASSERT_TRUE(cache_->available());
  }
  void TearDown() override {
    cache_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
  }
  static uint32_t Pixel(SDL_Surface* s, int x, int y) {
    return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
  }
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<sdl::TextCache> cache_;
};

void CollectTexts(const nlohmann::json& j, std::set<std::string>& out) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (it.key() == "text" && it->is_string()) out.insert(it->get<std::string>());
      CollectTexts(*it, out);
    }
  } else if (j.is_array()) {
    for (const auto& e : j) CollectTexts(e, out);
  }
}

TEST_F(TextRuns, EveryCharacterOfTheScreensHasAGlyph) {
  std::set<std::string> texts;
  for (const auto& e : std::filesystem::directory_iterator(ENDLESS_RESOURCES_DIR "/UI"))
    if (e.path().extension() == ".json")
      CollectTexts(nlohmann::json::parse(std::ifstream(e.path()), nullptr, false), texts);
  ASSERT_GT(texts.size(), 100u) << "the layouts' texts were read";
  // Texts the screens write themselves: the withdrawal's full-width colon, the list's ellipsis.
  texts.insert(
      "FREE\xEF\xBC\x9A"
      "1 VRT");
  texts.insert("0xb1e9ab\xE2\x80\xA6");
  // Line breaks are laid out into lines before anything is drawn: they need no glyph.
  for (const std::string& text : texts)
    for (uint32_t cp : sdl::DecodeUtf8(text))
      if (cp != '\n') {
        EXPECT_TRUE(cache_->HasGlyph(cp)) << "U+" << std::hex << cp << " in \"" << text << "\"";
      }
}

TEST_F(TextRuns, APlainRunKeepsTheGameFontsWidth) {
  TTF_Font* font = cache_->Font(54);
  ASSERT_NE(font, nullptr);
  for (const char* text : {"ENDLESS RUNNER", "1 NFT", "AV", "Tj", "jump!", "100VRT", "x1"}) {
    int w = 0, h = 0;
    ASSERT_EQ(TTF_SizeUTF8(font, text, &w, &h), 0);
    EXPECT_EQ(cache_->Width(text, 54), w) << text;
    EXPECT_EQ(cache_->Run(text, 54).width, w) << text;
  }
}

TEST_F(TextRuns, NeighboursKeepTheirCoverageAndEveryPixelItsColour) {
  const SDL_Color gold{255, 196, 46, 255};
  for (int px : {27, 54, 108}) {
    const sdl::FontSet fonts{cache_->Font(px), nullptr};
    for (const char* text : {"NE", "NF", "AT", "Tj", "fj"}) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(px));
      SDL_Surface* run = sdl::RenderRun(fonts, text, gold);
      ASSERT_NE(run, nullptr);
      ASSERT_EQ(run->format->format, SDL_PIXELFORMAT_ARGB8888);
      // Each glyph alone, where the run put it: the run covers each pixel at least as much.
      int pen = 0, minLeft = 0;
      int minx = 0, maxx = 0, miny = 0, maxy = 0, adv = 0;
      TTF_GlyphMetrics32(fonts.primary, uint8_t(text[0]), &minx, &maxx, &miny, &maxy, &adv);
      minLeft = std::min(0, minx);
      int checked = 0;
      for (const char* c = text; *c; ++c) {
        TTF_GlyphMetrics32(fonts.primary, uint8_t(*c), &minx, &maxx, &miny, &maxy, &adv);
        const char one[2] = {*c, 0};
        SDL_Surface* alone = sdl::RenderRun(fonts, one, gold);
        ASSERT_NE(alone, nullptr);
        const int x0 = pen + std::min(0, minx) - minLeft;
        for (int y = 0; y < alone->h; ++y)
          for (int x = 0; x < alone->w && x0 + x < run->w; ++x) {
            const uint32_t a = Pixel(alone, x, y) >> 24;
            if (a == 0) continue;
            ++checked;
            ASSERT_GE(Pixel(run, x0 + x, y) >> 24, a) << "pixel " << x0 + x << "," << y;
          }
        SDL_FreeSurface(alone);
        pen += adv;
      }
      EXPECT_GT(checked, 0);
      for (int y = 0; y < run->h; ++y)
        for (int x = 0; x < run->w; ++x)
          ASSERT_EQ(Pixel(run, x, y) & 0xFFFFFF, 0xFFC42Eu) << "pixel " << x << "," << y;
      SDL_FreeSurface(run);
    }
  }
}

}  // namespace
