/*
 * Maps a request path to a file under one root folder and returns its bytes with a content type.
 * The constructor fixes the root once; Serve then checks the path's spelling segment by segment,
 * resolves links and checks the real location before it reads.
 */
#include "devserver/StaticFiles.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace devserver {

namespace {

bool PlainSegment(std::string_view s) {
  if (s.empty() || s.front() == '.') return false;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// True when `inner` is `outer` or below it (both canonical).
bool Inside(const std::filesystem::path& outer, const std::filesystem::path& inner) {
  // Compares whole path components, so /srv/web2 does not count as inside /srv/web, as a plain
  // text prefix would have it.
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i)
    if (i == inner.end() || *o != *i) return false;
  return true;
}

}  // namespace

StaticFiles::StaticFiles(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  auto root = std::filesystem::canonical(folder, ec);
  // A folder that is missing or no directory leaves root_ empty, which turns serving off without
  // an error.
  if (!ec && std::filesystem::is_directory(root, ec)) root_ = root;
}

std::string_view StaticFiles::TypeOf(std::string_view name) {
  struct Known {
    std::string_view suffix, type;
  };
  static constexpr Known kKnown[] = {
      {".html", "text/html;charset=utf-8"}, {".js", "text/javascript;charset=utf-8"},
      {".wasm", "application/wasm"},        {".json", "application/json;charset=utf-8"},
      {".css", "text/css;charset=utf-8"},   {".png", "image/png"}};
  // The match is case-sensitive: "a.PNG" gets the fallback type.
  for (const auto& k : kKnown)
    if (name.ends_with(k.suffix)) return k.type;
  return "application/octet-stream";
}

std::optional<HttpResponse> StaticFiles::Serve(std::string_view path) const {
  if (root_.empty() || !path.starts_with('/')) return std::nullopt;
  if (path == "/") path = "/index.html";
  std::filesystem::path relative;
  // The `<=` lets a trailing slash produce one last empty segment: "/a/" yields "a", then "", and
  // is refused.
  for (size_t at = 1; at <= path.size();) {
    const size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, slash - at);
    if (!PlainSegment(segment)) return std::nullopt;
    relative /= std::string(segment);
    at = slash + 1;
  }
  std::error_code ec;
  const auto file = std::filesystem::canonical(root_ / relative, ec);
  if (ec || !Inside(root_, file) || !std::filesystem::is_regular_file(file, ec))
    return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  HttpResponse r;
  r.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // The name is that of the resolved file, so for a link the target's suffix decides the type.
  r.contentType = TypeOf(file.filename().string());
  return r;
}

}  // namespace devserver
