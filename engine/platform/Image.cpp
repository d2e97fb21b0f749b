#include "engine/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <limits>

#include "engine/Log.h"

namespace engine {

namespace {

// Sprites are small: a picture beyond this size per side is refused rather than copied.
constexpr int kMaxSide = 16384;

std::optional<Picture> FromSurface(SDL_Surface* loaded, const std::string& what) {
  if (!loaded) {
    Log::Error("Image " + what + " not decoded: " + IMG_GetError());
    return std::nullopt;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    Log::Error("Image " + what + " not converted: " + SDL_GetError());
    return std::nullopt;
  }
  std::optional<Picture> out;
  if (rgba->w <= 0 || rgba->h <= 0 || rgba->w > kMaxSide || rgba->h > kMaxSide) {
    Log::Error("Image " + what + " has an unusable size");
  } else if (SDL_LockSurface(rgba) == 0) {
    Picture p;
    p.width = rgba->w;
    p.height = rgba->h;
    size_t row = size_t(p.width) * 4;
    p.rgba.resize(row * size_t(p.height));
    const auto* src = static_cast<const uint8_t*>(rgba->pixels);
    for (int y = 0; y < p.height; ++y)
      std::memcpy(p.rgba.data() + row * size_t(y), src + size_t(rgba->pitch) * size_t(y), row);
    SDL_UnlockSurface(rgba);
    out = std::move(p);
  }
  SDL_FreeSurface(rgba);
  return out;
}

}  // namespace

std::optional<Picture> DecodeImage(const std::string& bytes) {
  if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max())) {
    Log::Error("Image not decoded: no data");
    return std::nullopt;
  }
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) {
    Log::Error(std::string("Image not decoded: ") + SDL_GetError());
    return std::nullopt;
  }
  return FromSurface(IMG_Load_RW(rw, /*freesrc=*/1), "from memory");
}

std::optional<Picture> LoadImageFile(const std::string& path) {
  return FromSurface(IMG_Load(path.c_str()), path);
}

}  // namespace engine
