#include "engine/Resources.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "engine/Log.h"

namespace engine {

namespace {

// A resource path is a relative path of plain names; anything else is refused.
bool SafePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(start, end - start);
    if (seg == ".." || seg.find('\\') != std::string_view::npos ||
        seg.find('\0') != std::string_view::npos)
      return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

bool IsFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace

Resources::Resources(std::filesystem::path root) : root_(std::move(root)) {}

std::optional<std::filesystem::path> Resources::Find(
    std::string_view path, std::initializer_list<const char*> extensions) const {
  if (!SafePath(path)) return std::nullopt;
  std::filesystem::path base = root_ / std::filesystem::path(std::string(path));
  for (const char* ext : extensions) {
    std::filesystem::path candidate = base;
    candidate += ext;
    if (IsFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::shared_ptr<const nlohmann::ordered_json> Resources::LoadTemplate(std::string_view path) {
  if (auto it = cache_.find(path); it != cache_.end()) return it->second;
  auto file = Find(path, {".json", ""});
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
  cache_.emplace(std::string(path), doc);
  return doc;
}

std::optional<std::string> Resources::LoadText(std::string_view path) {
  auto file = Find(path, {".json", ".txt", ""});
  if (!file) return std::nullopt;
  return ReadFile(*file);
}

std::optional<std::string> Resources::LoadBytes(std::string_view path) {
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
