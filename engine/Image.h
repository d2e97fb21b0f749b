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

}  // namespace engine
