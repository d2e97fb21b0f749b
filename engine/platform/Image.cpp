/*
 * Turns encoded picture bytes, from memory or from a file, into tightly packed RGBA pixels, four
 * bytes each. Decode does the work for every entry point: it checks the length and the header,
 * starts the decoders, then hands the surface to FromSurface for conversion and copying. A failure
 * comes back as an empty optional; DecodeLogged writes the reason to the log, while
 * DecodeImageToFit leaves it in the caller's string. The once flag for starting the decoders is
 * the only state shared between calls.
 */
#include "engine/Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <mutex>

#include "engine/ImageHeader.h"
#include "engine/Log.h"

namespace engine {

namespace {

// A picture file beyond this is refused unread; a picture within the side limit is far smaller.
constexpr std::streamoff kMaxFileBytes = 64 << 20;

// Every decoder SDL2_image has, started once: it starts them lazily on first use otherwise, which
// is a race once pictures decode on several threads.
void StartDecoders() {
  static std::once_flag once;
  std::call_once(once, [] { IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_WEBP); });
}

// Takes ownership of `loaded` and frees it once converted, so the caller must not use it
// afterwards. Null is accepted and means that the decoder failed.
std::optional<Picture> FromSurface(SDL_Surface* loaded, std::string& why) {
  if (!loaded) {
    why = std::string("not decoded: ") + IMG_GetError();
    return std::nullopt;
  }
  SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  if (!rgba) {
    why = std::string("not converted: ") + SDL_GetError();
    return std::nullopt;
  }
  std::optional<Picture> out;
  if (rgba->w <= 0 || rgba->h <= 0 || rgba->w > kMaxImageSide || rgba->h > kMaxImageSide) {
    why = "has an unusable size";
  } else if (SDL_LockSurface(rgba) == 0) {
    Picture p;
    p.width = rgba->w;
    p.height = rgba->h;
    // A surface's pitch may be larger than width * 4, so rows are copied one at a time and the
    // padding is dropped.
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

std::optional<Picture> Decode(const std::string& bytes, std::string& why) {
  // SDL_RWFromConstMem takes its length as an int, so a longer buffer must be turned away before
  // the cast below.
  if (bytes.empty() || bytes.size() > size_t(std::numeric_limits<int>::max())) {
    why = "not decoded: no data";
    return std::nullopt;
  }
  // The header decides before the decoder takes any memory for pixels.
  if (std::string refused = CheckImageHeader(bytes); !refused.empty()) {
    why = "refused: " + refused;
    return std::nullopt;
  }
  StartDecoders();
  // The stream reads straight from `bytes` without copying, and freesrc=1 makes IMG_Load_RW close
  // it even when decoding fails.
  SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
  if (!rw) {
    why = std::string("not decoded: ") + SDL_GetError();
    return std::nullopt;
  }
  return FromSurface(IMG_Load_RW(rw, /*freesrc=*/1), why);
}

std::optional<Picture> DecodeLogged(const std::string& bytes, const std::string& what) {
  std::string why;
  auto picture = Decode(bytes, why);
  if (!picture) Log::Error("Image " + what + " " + why);
  return picture;
}

}  // namespace

std::optional<Picture> DecodeImage(const std::string& bytes) {
  return DecodeLogged(bytes, "from memory");
}

std::optional<Picture> DecodeImageToFit(const std::string& bytes, int maxSide, std::string& why) {
  auto picture = Decode(bytes, why);
  if (!picture) return std::nullopt;
  return ScaleToFit(std::move(*picture), maxSide);
}

// Only ever shrinks: a picture that already fits, or a maxSide of zero or less, returns it
// unchanged.
Picture ScaleToFit(Picture picture, int maxSide) {
  const int side = std::max(picture.width, picture.height);
  if (maxSide <= 0 || side <= maxSide) return picture;
  // 4000x3000 with maxSide 1000 gives 1000x750. For 5000x2 the height works out as 0 and is raised
  // to 1.
  const int w = std::max(1, int(int64_t(picture.width) * maxSide / side));
  const int h = std::max(1, int(int64_t(picture.height) * maxSide / side));
  // Each target pixel is the mean of the source pixels under it: no aliasing from skipped rows.
  Picture out;
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t(w) * size_t(h) * 4);
  for (int y = 0; y < h; ++y) {
    // Neighbouring spans share their edge, so no source row is skipped or counted twice: 5 rows
    // into 2 gives rows 0-1 and 2-4.
    const int y0 = int(int64_t(y) * picture.height / h);
    const int y1 = std::max(y0 + 1, int(int64_t(y + 1) * picture.height / h));
    for (int x = 0; x < w; ++x) {
      const int x0 = int(int64_t(x) * picture.width / w);
      const int x1 = std::max(x0 + 1, int(int64_t(x + 1) * picture.width / w));
      uint64_t sum[4] = {0, 0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        const uint8_t* p = picture.rgba.data() + (size_t(sy) * size_t(picture.width) + x0) * 4;
        for (int sx = x0; sx < x1; ++sx, p += 4)
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
      }
      const uint64_t n = uint64_t(y1 - y0) * uint64_t(x1 - x0);
      uint8_t* d = out.rgba.data() + (size_t(y) * size_t(w) + x) * 4;
      // Adding n / 2 rounds to nearest: a sum of 7 over 4 pixels gives 2, not 1.
      for (int c = 0; c < 4; ++c) d[c] = uint8_t((sum[c] + n / 2) / n);
    }
  }
  return out;
}

std::optional<Picture> LoadImageFile(const std::string& path) {
  // Opened at the end so that tellg() gives the size; the read below must therefore seek back to 0
  // first.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    Log::Error("Image " + path + " not read");
    return std::nullopt;
  }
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
  // An empty file gets this far and is reported by Decode as having no data.
  return DecodeLogged(bytes, path);
}

}  // namespace engine
