#pragma once
// Secure storage for secrets (bearer token, last wallet login): the desktop's Secret Service when
// a session bus offers one, else a file only the user can read (mode 0600).
#include <map>
#include <optional>
#include <string>

namespace engine {

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual std::optional<std::string> Get(const std::string& key) = 0;
  virtual bool Set(const std::string& key, const std::string& value) = 0;
  virtual bool Delete(const std::string& key) = 0;
};

// Secrets held in memory only (tests, bots, demos, screenshot runs): gone with the process.
class MemorySecureStorage : public SecureStorage {
 public:
  std::optional<std::string> Get(const std::string& key) override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  bool Set(const std::string& key, const std::string& value) override {
    values_[key] = value;
    return true;
  }
  bool Delete(const std::string& key) override {
    values_.erase(key);
    return true;
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace engine
