/*
 * Keeps secrets in a string map and mirrors each change to a file only its owner can read or
 * write. The constructor loads the map through ReadPrivateFile; lookups then use memory alone.
 * Set() and Delete() write through at once: each edits a copy, has Write() store it, and adopts
 * the copy only on success, so a failed write leaves the map as it was and the caller gets false.
 */
#include <sys/stat.h>

#include "engine/Log.h"
#include "engine/platform/SecureStores.h"

namespace engine {

using platform_detail::ReadStatus;

namespace {
// Serves both as the widest mode accepted on reading and as the exact mode given on writing.
constexpr mode_t kPrivate = 0600;
}

FileSecureStorage::FileSecureStorage(const std::filesystem::path& dataDir)
    : file_(dataDir / "secure.json") {
  // A save killed midway leaves its temporary copy, secrets included.
  platform_detail::RemoveLeftoverTemporaries(file_);
  auto read = platform_detail::ReadPrivateFile(file_, kPrivate);
  if (read.status == ReadStatus::Missing) return;
  if (read.status == ReadStatus::Failed) {
    // Not trusted, not read; the next save puts a file of our own in its place.
    Log::Error("Secure storage " + file_.string() + " not used (" + read.error +
               "); starting empty");
    return;
  }
  if (read.tightened)
    Log::Warning("Secure storage " + file_.string() + " was readable by others; mode set to 0600");
  if (auto map = platform_detail::ParseStringMap(read.content))
    values_ = std::move(*map);
  else
    Log::Error("Secure storage " + file_.string() + " is corrupt; starting empty");
}

std::optional<std::string> FileSecureStorage::Get(const std::string& key) {
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool FileSecureStorage::Set(const std::string& key, const std::string& value) {
  if (!platform_detail::IsValidUtf8(key) || !platform_detail::IsValidUtf8(value)) {
    Log::Error("Secure value for \"" + key + "\" not stored: not valid UTF-8");
    return false;
  }
  auto next = values_;
  next[key] = value;
  if (!Write(next)) return false;
  values_ = std::move(next);
  return true;
}

bool FileSecureStorage::Delete(const std::string& key) {
  // An absent key already counts as deleted, so this succeeds without rewriting the file.
  if (!values_.count(key)) return true;
  auto next = values_;
  next.erase(key);
  if (!Write(next)) return false;
  values_ = std::move(next);
  return true;
}

bool FileSecureStorage::Write(const platform_detail::StringMap& values) {
  auto text = platform_detail::WriteStringMap(values);
  // Preset for the case where WriteStringMap gives nothing; WriteFileAtomically replaces it with
  // its own text when it fails.
  std::string error = "cannot encode";
  if (text && platform_detail::WriteFileAtomically(file_, *text, kPrivate, error)) return true;
  Log::Error("Secure storage " + file_.string() + " not written: " + error);
  return false;
}

}  // namespace engine
