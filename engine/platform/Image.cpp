/*
 * Turns encoded picture bytes, from memory or from a file, into a Picture of tightly packed RGBA
 * rows. Both entry points go through Decode(), which checks length and header before SDL_image
 * sees the data; FromSurface() then converts and copies the pixels. Failure gives an empty
 * optional.
 */
#include "engine/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>
#include <fstream>
#include <limits>

#include "engine/ImageHeader.h"
#include "engine/Log.h"

namespace engine {

namespace {

// A picture file beyond this is refused unread; a picture within the side limit is far smaller.
constexpr std::streamoff kMaxFileBytes = 64 << 20;

// Takes over `loaded` and frees it once the conversion has been tried, so callers must not use it
// afterwards. `what` only names the picture in log lines.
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
  // Tests the size actually decoded, whatever the header claimed, before the buffer is sized from
  // it.
  if (rgba->w <= 0 || rgba->h <= 0 || rgba->w > kMaxImageSide || rgba->h > kMaxImageSide) {
    Log::Error("Image " + what + " has an unusable size");
  } else if (SDL_LockSurface(rgba) == 0) {
    Picture p;
    p.width = rgba->w;
    p.height = rgba->h;
    // Four bytes per pixel. SDL may pad its rows, so pitch can exceed this: a picture 3 wide needs
    // 12 bytes a row, and copying row by row drops the padding.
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

namespace {
std::optional<Picture> Decode(const std::string& bytes, const std::string& what) {
  // The upper bound is there because SDL_RWFromConstMem takes the length as an int.
  if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max())) {
    Log::Error("Image " + what + " not decoded: no data");
    return std::nullopt;
  }
  // The header decides before the decoder takes any memory for pixels.
  if (std::string refused = CheckImageHeader(bytes); !refused.empty()) {
    Log::Error("Image " + what + " refused: " + refused);
    return std::nullopt;
  }
  // The stream reads `bytes` in place, without a copy, so the string must live until decoding
  // ends. IMG_Load_RW closes the stream itself, also on failure.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) {
    Log::Error("Image " + what + " not decoded: " + SDL_GetError());
    return std::nullopt;
  }
  return FromSurface(IMG_Load_RW(rw, /*freesrc=*/1), what);
}
}  // namespace

std::optional<Picture> DecodeImage(const std::string& bytes) {
  return Decode(bytes, "from memory");
}

std::optional<Picture> LoadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Log::Error("Image " + path + " not read");
    return std::nullopt;
  }
  // The file was opened at its end, so the position is its size; -1 signals an error and is
  // refused too.
  std::streamoff size = in.tellg();
  if (size < 0 || size > kMaxFileBytes) {
    Log::Error("Image " + path + " refused: the file is too large");
    return std::nullopt;
  }
  std::string bytes(size_t(size), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), size)) {
    Log::Error("Image " + path + " not read");
    return std::nullopt;
  }
  return Decode(bytes, path);
}

}  // namespace engine
