#pragma once
// Preferences: strings by key, kept in a file under the user's data folder, written on Save().
#include <optional>
#include <string>

namespace engine {

class Preferences {
 public:
  virtual ~Preferences() = default;
  virtual std::optional<std::string> GetString(const std::string& key) const = 0;
  virtual void SetString(const std::string& key, const std::string& value) = 0;
  virtual bool HasKey(const std::string& key) const = 0;
  virtual void DeleteKey(const std::string& key) = 0;
  virtual void Save() = 0;
};

}  // namespace engine
