#pragma once
// Secure storage in memory that counts writes per key, for tests and benchmarks.
#include <map>
#include <optional>
#include <string>

#include "engine/SecureStorage.h"

namespace wallettest {

class MemoryStore : public engine::SecureStorage {
 public:
  std::optional<std::string> Get(const std::string& key) override {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  bool Set(const std::string& key, const std::string& value) override {
    ++writes[key];
    values[key] = value;
    return true;
  }
  bool Delete(const std::string& key) override { return values.erase(key) > 0; }

  std::map<std::string, std::string> values;
  std::map<std::string, int> writes;
};

}  // namespace wallettest
