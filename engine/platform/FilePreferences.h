#pragma once
// Preferences kept as one JSON object of strings in <dataDir>/preferences.json. Read once when
// created; Save() writes the whole file atomically (temporary file, then rename), so a crash
// while saving leaves the previous file whole.
#include <filesystem>

#include "engine/Preferences.h"
#include "engine/platform/FileUtil.h"

namespace engine {

class FilePreferences : public Preferences {
 public:
  // A missing file is an empty store; an unreadable or corrupt one too, with one log line (the
  // next Save() replaces it).
  explicit FilePreferences(const std::filesystem::path& dataDir);

  std::optional<std::string> GetString(const std::string& key) const override;
  // Values that are not valid UTF-8 cannot be kept in the file: refused with a log line.
  void SetString(const std::string& key, const std::string& value) override;
  bool HasKey(const std::string& key) const override;
  void DeleteKey(const std::string& key) override;
  // Failures are logged; the values stay in memory and the next Save() tries again.
  void Save() override;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  platform_detail::StringMap values_;
};

}  // namespace engine
