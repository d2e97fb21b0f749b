/*
 * Overlays a JSON settings file onto one process-wide record. The environment variable only
 * supplies a path; the file loader parses the whole document before it assigns any field, so an
 * unreadable or malformed file leaves the record as it was. After that, members are applied one by
 * one, and a rejected member does not undo those already set. Trailing slashes are stripped last,
 * from the two server addresses only, whether they came from the file or were there before: "v1//"
 * becomes "v1".
 */
#include "core/BuildSettings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/Log.h"

namespace {

using nlohmann::json;

// The loop variable is unsigned char because the cctype functions are undefined for negative
// values, which a plain char can hold for non-ASCII bytes.
bool IsKeyText(const std::string& s) {
  if (s.size() != 32) return false;
  for (unsigned char c : s)
    if (!(std::islower(c) || std::isdigit(c))) return false;
  return true;
}

// Reads one string member; `check` rejects values of the wrong form. The value itself never
// reaches the log: some of these members are keys.
void ReadString(const json& doc, const char* name, std::string& out,
                bool (*check)(const std::string&) = nullptr) {
  auto it = doc.find(name);
  if (it == doc.end()) return;
  if (!it->is_string()) {
    engine::Log::Warning(std::string("settings: member ") + name + " is not a string; ignored");
    return;
  }
  std::string value = it->get<std::string>();
  // An empty string skips the check, so a file can deliberately clear a member, even one with a
  // required length.
  if (check && !value.empty() && !check(value)) {
    engine::Log::Warning(std::string("settings: member ") + name + " has the wrong form; ignored");
    return;
  }
  out = std::move(value);
}

}  // namespace

BuildSettings& BuildSettings::Current() {
  // Built on the first call, so static initialisers in other source files can use it whatever
  // their order.
  static BuildSettings current;
  return current;
}

// Compares a lower-cased copy, so "iOS" matches "ios"; on false, `out` is left untouched.
bool ParseBuildPlatform(const std::string& name, engine::Platform& out) {
  std::string lower;
  for (unsigned char c : name) lower += char(std::tolower(c));
  if (lower == "android")
    out = engine::Platform::Android;
  else if (lower == "ios")
    out = engine::Platform::IPhonePlayer;
  else if (lower == "web")
    out = engine::Platform::WebGL;
  else if (lower == "editor")
    out = engine::Platform::Editor;
  else if (lower == "desktop")
    out = engine::Platform::Desktop;
  else
    return false;
  return true;
}

bool BuildSettings::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    engine::Log::Error("settings: cannot read " + path);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // With exceptions off, malformed text yields a discarded value, which is not an object, so the
  // next test catches both syntax errors and other JSON types.
  json doc = json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    engine::Log::Error("settings: " + path + " is not a JSON object");
    return false;
  }

  if (auto it = doc.find("IsTest"); it != doc.end()) {
    if (it->is_boolean())
      IsTest = it->get<bool>();
    else
      engine::Log::Warning("settings: member IsTest is not a boolean; ignored");
  }
  ReadString(doc, "TestServerAddress", TestServerAddress);
  ReadString(doc, "ProductionServerAddress", ProductionServerAddress);
  ReadString(doc, "EndTokenKeyTest", EndTokenKeyTest, IsKeyText);
  ReadString(doc, "EndTokenKeyProduction", EndTokenKeyProduction, IsKeyText);
  ReadString(doc, "EndTokenIV", EndTokenIV, [](const std::string& s) { return s.size() == 16; });
  ReadString(doc, "WalletRpcAddress", WalletRpcAddress);
  // Only decimal digits pass: a sign, a decimal point or a "0x" prefix is rejected, and the
  // previous limit stays.
  ReadString(doc, "WalletMaxFeeWei", WalletMaxFeeWei, [](const std::string& s) {
    return s.size() <= 40 && s.find_first_not_of("0123456789") == std::string::npos;
  });
  ReadString(doc, "CommunityLink", CommunityLink);
  ReadString(doc, "OpenseaLink", OpenseaLink);
  ReadString(doc, "ElementLink", ElementLink);
  ReadString(doc, "SogaLink", SogaLink);
  if (auto it = doc.find("platform"); it != doc.end()) {
    // Has no initial value; it is read only after a successful parse has set it.
    engine::Platform p;
    if (it->is_string() && ParseBuildPlatform(it->get<std::string>(), p))
      platform = p;
    else
      engine::Log::Warning("settings: member platform is not a known platform; ignored");
  }

  // Base addresses are joined with paths that start with '/'.
  for (std::string* address : {&TestServerAddress, &ProductionServerAddress})
    while (!address->empty() && address->back() == '/') address->pop_back();

  engine::Log::Info("settings: loaded " + path);
  return true;
}

bool BuildSettings::LoadFromEnvironment() {
  const char* path = std::getenv("ENDLESS_SETTINGS");
  // A variable set to an empty string counts as unset.
  if (!path || !*path) return true;
  return LoadFile(path);
}
