#pragma once
// Preferences: strings by key, kept in a file under the user's data folder, written on Save().
#include <map>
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

// Preferences held in memory only, for tests, bots, demos and screenshot runs: the player's
// preferences file is never read nor written. Save() counts, so tests can see it was asked for.
class MemoryPreferences : public Preferences {
 public:
  std::optional<std::string> GetString(const std::string& key) const override {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void SetString(const std::string& key, const std::string& value) override {
    values_[key] = value;
  }
  bool HasKey(const std::string& key) const override { return values_.count(key) != 0; }
  void DeleteKey(const std::string& key) override { values_.erase(key); }
  void Save() override { ++saves; }

  int saves = 0;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace engine
