#pragma once
// The size of a picture read from its header alone, so a small file that would decode into a
// huge picture (a decompression bomb, say an NFT picture from the network) is refused before any
// pixel memory is taken. DecodeImage and LoadImageFile (engine/Image.h) check every picture here
// first.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Largest side a picture may have; sprites and downloaded pictures are far smaller.
inline constexpr int kMaxImageSide = 4096;

struct ImageSize {
  int width = 0;
  int height = 0;
};

// PNG, JPEG, GIF (the first frame too), BMP and WebP headers; nullopt for any other format or a
// header cut short.
std::optional<ImageSize> ReadImageSize(std::string_view bytes);

// Empty when the picture may be decoded; else why not, for the log ("16384x16384 is larger than
// 4096x4096", "not a PNG, JPEG, GIF, BMP or WebP picture").
std::string CheckImageHeader(std::string_view bytes);

}  // namespace engine
