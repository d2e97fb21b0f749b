#pragma once
// The browser version's page and files, served by the backend from its own address, so that the
// page's API calls stay on their own origin. Off unless a folder is named (--web DIR).
//
// Only regular files inside that folder answer, and only for plain paths: every segment of
// letters, digits, '.', '_' and '-', none empty, none starting with a dot (no "..", no hidden
// files), nothing percent-encoded. The file's real path (links resolved) must still lie inside
// the folder. "/" is index.html. Anything else is no file: the caller answers as it would.
#include <filesystem>
#include <optional>
#include <string_view>

#include "devserver/Http.h"

namespace devserver {

class StaticFiles {
 public:
  explicit StaticFiles(const std::filesystem::path& folder);  // empty: serves nothing
  bool on() const { return !root_.empty(); }
  std::optional<HttpResponse> Serve(std::string_view path) const;
  // The content type by file name; application/octet-stream for names it does not know.
  static std::string_view TypeOf(std::string_view name);

 private:
  std::filesystem::path root_;  // canonical
};

}  // namespace devserver
