/*
 * Turns resource paths into files under one root folder and reads them as parsed JSON, text or raw
 * bytes. Find does the shared work: it puts the path in normal form, tries the caller's extensions
 * in order and checks where the file really lies. The loaders read what it returns, while the path
 * getters and Exists stop there. Only LoadTemplate keeps state, a cache keyed by normal path.
 */
#include "engine/Resources.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/Log.h"
#include "engine/PathSegments.h"

namespace engine {

namespace {

// Inside `root` (both real paths): no climbing out of it.
bool Within(const std::filesystem::path& file, const std::filesystem::path& root) {
  // With root /r, the file /r/a/b.json gives "a/b.json" and passes, while /x/b.json gives
  // "../x/b.json" and is refused. An empty result means no relative path exists.
  auto rel = file.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // An empty file is no failure: it gives an empty string, not nullopt.
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

bool IsFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::string> Resources::NormalPath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return std::nullopt;
  std::string out;
  PathSegments segments(path);
  while (const auto segment = segments.Next()) {
    const std::string_view seg = *segment;
    if (seg == ".." || seg.find('\\') != std::string_view::npos ||
        seg.find('\0') != std::string_view::npos)
      return std::nullopt;
    // Skipped segments add nothing, so "./A//B/." becomes "A/B", and "." alone leaves out empty
    // and is refused below.
    if (seg.empty() || seg == ".") continue;
    if (!out.empty()) out += '/';
    out += seg;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> Resources::Find(
    std::string_view path, std::initializer_list<const char*> extensions) const {
  auto normal = NormalPath(path);
  if (!normal) return std::nullopt;
  std::filesystem::path base = root_ / std::filesystem::path(*normal);
  for (const char* ext : extensions) {
    std::filesystem::path candidate = base;
    // += appends to the last name ("Obstacle/3" becomes "Obstacle/3.json"); /= would start a new
    // path segment.
    candidate += ext;
    if (!IsFile(candidate)) continue;
    // A link inside the folder may point anywhere: the real file must be inside the real root.
    std::error_code ec1, ec2;
    auto real = std::filesystem::canonical(candidate, ec1);
    auto realRoot = std::filesystem::canonical(root_, ec2);
    if (ec1 || ec2 || !Within(real, realRoot)) {
      Log::Error("Resource '" + *normal + "' leads outside the resources folder and is refused");
      // A refused file ends the search; later extensions are not tried.
      return std::nullopt;
    }
    return candidate;
  }
  return std::nullopt;
}

std::shared_ptr<const nlohmann::ordered_json> Resources::LoadTemplate(std::string_view path) {
  auto normal = NormalPath(path);
  if (!normal) return nullptr;
  // Only successful parses are cached, so a missing or malformed file is tried again on the next
  // call.
  if (auto it = cache_.find(*normal); it != cache_.end()) return it->second;
  auto file = Find(*normal, {".json", ""});
  if (!file) return nullptr;
  auto text = ReadFile(*file);
  if (!text) {
    Log::Error("Cannot read resource '" + std::string(path) + "'");
    return nullptr;
  }
  auto parsed = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) {
    Log::Error("Malformed JSON in resource '" + std::string(path) + "'");
    return nullptr;
  }
  auto doc = std::make_shared<const nlohmann::ordered_json>(std::move(parsed));
  // The document is shared, so callers holding it keep it alive after ClearCache().
  cache_.emplace(std::move(*normal), doc);
  return doc;
}

std::optional<std::string> Resources::LoadText(std::string_view path) {
  auto file = Find(path, {".json", ".txt", ""});
  if (!file) return std::nullopt;
  return ReadFile(*file);
}

std::optional<std::string> Resources::LoadBytes(std::string_view path) {
  // The bare path comes first, so a path that already has its extension wins over one with another
  // extension added.
  auto file = Find(path, {"", ".png", ".wav", ".ogg", ".json", ".txt"});
  if (!file) return std::nullopt;
  return ReadFile(*file);
}

bool Resources::Exists(std::string_view path) const {
  return Find(path, {".json", ".txt", ".wav", ".ogg", ".png", ""}).has_value();
}

std::optional<std::filesystem::path> Resources::AudioClipPath(std::string_view path) const {
  return Find(path, {".wav", ".ogg", ""});
}

std::optional<std::filesystem::path> Resources::PicturePath(std::string_view path) const {
  return Find(path, {".png", ""});
}

}  // namespace engine
