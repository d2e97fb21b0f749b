#pragma once
// The secure stores: the desktop's Secret Service (libsecret) when the session offers one, else a
// file only this user can read. Values never reach the log; keys may (they are names).
#include <filesystem>
#include <memory>

#include "engine/SecureStorage.h"
#include "engine/platform/FileUtil.h"

namespace engine {

// One JSON object of strings in <dataDir>/secure.json, mode 0600. Every Set/Delete rewrites the
// file atomically (a fresh O_EXCL temporary with mode 0600, its mode checked, then renamed). A
// file found readable by others is tightened to 0600 with a warning.
class FileSecureStorage : public SecureStorage {
 public:
  explicit FileSecureStorage(const std::filesystem::path& dataDir);

  std::optional<std::string> Get(const std::string& key) override;
  bool Set(const std::string& key, const std::string& value) override;
  bool Delete(const std::string& key) override;

  const std::filesystem::path& file() const { return file_; }

 private:
  bool Write(const platform_detail::StringMap& values);

  std::filesystem::path file_;
  platform_detail::StringMap values_;
};

// Items of the schema "org.endless.Secret" with one attribute, "key".
class SecretServiceStorage : public SecureStorage {
 public:
  // Nothing unless a session bus is set (DBUS_SESSION_BUS_ADDRESS) and a Secret Service lookup
  // on it succeeds.
  static std::unique_ptr<SecretServiceStorage> Connect();

  std::optional<std::string> Get(const std::string& key) override;
  bool Set(const std::string& key, const std::string& value) override;
  bool Delete(const std::string& key) override;

 private:
  SecretServiceStorage() = default;
};

// The Secret Service if there is one, else FileSecureStorage under dataDir (with one warning).
std::unique_ptr<SecureStorage> MakeSecureStorage(const std::filesystem::path& dataDir);

}  // namespace engine
