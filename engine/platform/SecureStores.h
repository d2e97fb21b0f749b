#pragma once
// The secure stores: the desktop's Secret Service (libsecret) when the session offers one, else a
// file only this user can read. Values never reach the log; keys may (they are names).
#include <filesystem>
#include <memory>

#include "engine/SecureStorage.h"
#include "engine/platform/FileUtil.h"

namespace engine {

// One JSON object of strings in <dataDir>/secure.json, mode 0600. Every Set/Delete rewrites the
// file atomically (a fresh O_EXCL temporary with mode 0600, its mode checked, then renamed). The
// file is opened without following a link and checked on its descriptor: one of another user,
// or writable by others, is not read (one error line; the next save replaces it); one readable
// by others is tightened to 0600 on the descriptor (one warning). Temporary copies left by saves
// killed midway are removed on start.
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

// Items of the schema "org.endless.Secret" with one attribute, "key". A keyring that does not
// answer must not hold the frame thread: every call waits at most `timeoutMs` for the service.
// A call that gets no answer in time logs one line, and the store then keeps its secrets in the
// file store under dataDir for the rest of the process (that call included).
class SecretServiceStorage : public SecureStorage {
 public:
  static constexpr int kTimeoutMs = 2000;

  // Probes the service: nothing unless a session bus is set (DBUS_SESSION_BUS_ADDRESS) and a
  // lookup on it answers within timeoutMs; `whyNot` then says why.
  static std::unique_ptr<SecretServiceStorage> Connect(const std::filesystem::path& dataDir,
                                                       std::string& whyNot,
                                                       int timeoutMs = kTimeoutMs);
  // Without the probe.
  SecretServiceStorage(const std::filesystem::path& dataDir, int timeoutMs);

  std::optional<std::string> Get(const std::string& key) override;
  bool Set(const std::string& key, const std::string& value) override;
  bool Delete(const std::string& key) override;

  // True once a call went unanswered and the file store took over.
  bool fellBack() const { return fallback_ != nullptr; }

 private:
  void FallBack(const char* what, const std::string& key);

  std::filesystem::path dataDir_;
  int timeoutMs_;
  std::unique_ptr<FileSecureStorage> fallback_;
};

// The Secret Service if it answers, else FileSecureStorage under dataDir, with one log line that
// says why and where the secrets are kept.
std::unique_ptr<SecureStorage> MakeSecureStorage(const std::filesystem::path& dataDir);

}  // namespace engine
