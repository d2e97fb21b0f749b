#pragma once
// Resources by path under one root folder: "Obstacle/3" is <root>/Obstacle/3.json, a sound
// "Sound/eat" is <root>/Sound/eat.wav or .ogg, a picture "ItemIcon/7" is <root>/ItemIcon/7.png.
//
// A missing or unreadable resource gives nothing (null / nullopt), never an exception. Paths that
// climb out of the root ("..", absolute paths) are refused, and so is a file whose real location
// (through symbolic links) lies outside the root, so a path taken from a template or from the
// network can never read other files. Paths are compared in their normal form ("./A//B" is
// "A/B"). Parsed templates are cached per path.
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

class Resources {
 public:
  explicit Resources(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }

  // "A/B" for "A/B", "./A//B/." and the like; nullopt for a path that is refused (empty,
  // absolute, climbing with "..", holding a backslash or a NUL).
  static std::optional<std::string> NormalPath(std::string_view path);

  // Parsed JSON of "<path>.json"; malformed JSON is logged and gives null. Cached.
  std::shared_ptr<const nlohmann::ordered_json> LoadTemplate(std::string_view path);
  // Contents of "<path>.json" or "<path>.txt" (or of "<path>" when it names a file itself).
  std::optional<std::string> LoadText(std::string_view path);
  // Raw bytes of any resource file found by the same rules (pictures included).
  std::optional<std::string> LoadBytes(std::string_view path);
  // True when any file of the path exists (.json, .txt, .wav, .ogg, .png or the path itself).
  bool Exists(std::string_view path) const;
  // File of an audio clip ("<path>.wav" or "<path>.ogg").
  std::optional<std::filesystem::path> AudioClipPath(std::string_view path) const;
  // File of a picture ("<path>.png").
  std::optional<std::filesystem::path> PicturePath(std::string_view path) const;
  // Drops the template cache (after files changed on disk).
  void ClearCache() { cache_.clear(); }

 private:
  std::optional<std::filesystem::path> Find(std::string_view path,
                                            std::initializer_list<const char*> extensions) const;
  std::filesystem::path root_;
  std::map<std::string, std::shared_ptr<const nlohmann::ordered_json>, std::less<>> cache_;
};

}  // namespace engine
