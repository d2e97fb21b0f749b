#pragma once
// Secure storage for secrets (bearer token, last wallet login): the desktop's Secret Service when
// a session bus offers one, else a file only the user can read (mode 0600).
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

}  // namespace engine
