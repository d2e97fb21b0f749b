#pragma once
// Decoded pictures (sprites): RGBA8, rows top to bottom.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
};
using Sprite = std::shared_ptr<const Picture>;

// Decodes PNG (and the other formats SDL2_image reads) from memory or a file; works without a
// display. Implemented in engine/platform.
std::optional<Picture> DecodeImage(const std::string& bytes);
std::optional<Picture> LoadImageFile(const std::string& path);

// For pictures from outside, decoded as a job off the frame thread (engine/Jobs.h): decodes like
// DecodeImage and scales the picture down to fit maxSide x maxSide, keeping its shape (never up),
// so what is kept costs what it is shown at. Writes no log line: a refusal comes back in `why`.
std::optional<Picture> DecodeImageToFit(const std::string& bytes, int maxSide, std::string& why);

// The picture scaled down by averaging, to fit maxSide x maxSide keeping its shape; the picture
// itself when it fits already.
Picture ScaleToFit(Picture picture, int maxSide);

}  // namespace engine
