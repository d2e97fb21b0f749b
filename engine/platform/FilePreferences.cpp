/*
 * Keeps string preferences in a map filled from the JSON file once, at construction. Lookups and
 * edits touch only that map; nothing reaches the disk until Save() writes the whole map out. An
 * edit that no successful Save() follows is lost with the object.
 */
#include "engine/platform/FilePreferences.h"

#include "engine/Log.h"

namespace engine {

using platform_detail::ReadStatus;

FilePreferences::FilePreferences(const std::filesystem::path& dataDir)
    : file_(dataDir / "preferences.json") {
  platform_detail::RemoveLeftoverTemporaries(file_);  // of saves killed midway
  auto read = platform_detail::ReadWholeFile(file_);
  if (read.status == ReadStatus::Missing) return;
  if (read.status == ReadStatus::Failed) {
    Log::Error("Preferences " + file_.string() + " unreadable (" + read.error +
               "); starting empty");
    return;
  }
  if (auto map = platform_detail::ParseStringMap(read.content))
    values_ = std::move(*map);
  else
    Log::Error("Preferences " + file_.string() + " is corrupt; starting empty");
}

std::optional<std::string> FilePreferences::GetString(const std::string& key) const {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void FilePreferences::SetString(const std::string& key, const std::string& value) {
  // Checked on entry because a single invalid string would make WriteStringMap refuse the whole
  // map, and every later Save() would then fail until that entry was gone.
  if (!platform_detail::IsValidUtf8(key) || !platform_detail::IsValidUtf8(value)) {
    Log::Error("Preference not stored: key or value is not valid UTF-8");
    return;
  }
  values_[key] = value;
}

bool FilePreferences::HasKey(const std::string& key) const {
  return values_.count(key) > 0;
}

void FilePreferences::DeleteKey(const std::string& key) {
  values_.erase(key);
}

void FilePreferences::Save() {
  auto text = platform_detail::WriteStringMap(values_);
  std::string error;
  // The text is tested first, since an empty optional must not be dereferenced. Neither outcome
  // changes values_.
  if (!text || !platform_detail::WriteFileAtomically(file_, *text, 0600, error))
    Log::Error("Preferences not saved to " + file_.string() + ": " + error);
}

}  // namespace engine
