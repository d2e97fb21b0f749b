#pragma once
// Small file helpers shared by the file-backed stores. Internal to engine/platform.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace engine::platform_detail {

// Writes `content` to a fresh temporary file next to `target` (created with O_EXCL and `mode`,
// synced), checks its mode, then renames it over `target`: a reader sees the old file or the new
// one, never half of one. Creates missing folders (mode 0700). On failure, `error` says why.
bool WriteFileAtomically(const std::filesystem::path& target, std::string_view content, mode_t mode,
                         std::string& error);

enum class ReadStatus { Ok, Missing, Failed };
struct ReadResult {
  ReadStatus status = ReadStatus::Failed;
  std::string content;
  mode_t mode = 0;  // permission bits of the file as found
  std::string error;
  bool tightened = false;  // ReadPrivateFile set the mode to the one asked for
};
// Reads a regular file; a symbolic link is not followed (Failed).
ReadResult ReadWholeFile(const std::filesystem::path& path);
// Reads a file that must be this user's own and private: opened without following a link, then
// checked on the open descriptor (a swap after the check changes nothing). Failed when it is not
// a regular file, belongs to another user or can be written by others (its content may have been
// planted). Readable by others: its mode is set to `mode` on the descriptor first (tightened).
ReadResult ReadPrivateFile(const std::filesystem::path& path, mode_t mode);

// Removes the temporary files that WriteFileAtomically left next to `target` when its process was
// killed mid-save (their process is gone); those of live processes stay. Returns how many went.
int RemoveLeftoverTemporaries(const std::filesystem::path& target);

// The stores keep one JSON object of strings. Parsing gives nothing unless the text is such an
// object (members that are not strings are skipped); writing gives nothing if a key or value is
// not valid UTF-8.
using StringMap = std::map<std::string, std::string>;
std::optional<StringMap> ParseStringMap(std::string_view text);
std::optional<std::string> WriteStringMap(const StringMap& map);
bool IsValidUtf8(std::string_view text);

}  // namespace engine::platform_detail
