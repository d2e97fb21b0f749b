// The settings file readers: the game's (BuildSettings) and the service's (ServerSettings). The
// first byte picks the reader, the rest is the file. The file lives in memory (memfd) and is
// read through its /proc path, so nothing touches a disk or the player's own folders.
//
// Beyond "no crash": key material never reaches a log line or an error message, and a key the
// client accepted has the form the end token needs.
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/BuildSettings.h"
#include "devserver/Settings.h"
#include "engine/Log.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

const std::string& FilePath(std::string_view text) {
  static const int fd = memfd_create("fuzz-settings", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    Fail("cannot write the settings file", path);
  return path;
}

// Values of the key members that look like key material (32 or 16 letters and digits, a form
// no fixed message text contains), wherever they stand in the file.
void KeyLikeValues(const nlohmann::json& j, std::vector<std::string>& out) {
  if (j.is_object()) {
    for (const auto& [name, value] : j.items()) {
      if (value.is_string() && name.starts_with("EndToken")) {
        const auto& s = value.get_ref<const std::string&>();
        bool plain = s.size() == 32 || s.size() == 16;
        for (unsigned char c : s) plain = plain && std::isalnum(c);
        if (plain) out.push_back(s);
      }
      KeyLikeValues(value, out);
    }
  } else if (j.is_array()) {
    for (const auto& e : j) KeyLikeValues(e, out);
  }
}

bool KeyForm(const std::string& k) {
  if (k.size() != 32) return false;
  for (unsigned char c : k)
    if (!(std::islower(c) || std::isdigit(c))) return false;
  return true;
}

void NoKeyIn(std::string_view text, const std::vector<std::string>& keys) {
  for (const auto& k : keys)
    if (text.find(k) != std::string_view::npos) Fail("key material in a message", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string& path = FilePath(text);
  std::vector<std::string> keys;
  const auto doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_discarded()) KeyLikeValues(doc, keys);

  if (data[0] % 2 == 0) {
    engine::LogCapture log;
    BuildSettings settings;
    settings.LoadFile(path);
    NoKeyIn(log.Text(), keys);
    for (const std::string* k : {&settings.EndTokenKeyTest, &settings.EndTokenKeyProduction})
      if (!k->empty() && !KeyForm(*k)) Fail("a key of the wrong form was taken", "");
    if (!settings.EndTokenIV.empty() && settings.EndTokenIV.size() != 16)
      Fail("a vector of the wrong length was taken", "");
    for (const std::string* a : {&settings.TestServerAddress, &settings.ProductionServerAddress})
      if (!a->empty() && a->back() == '/') Fail("a base address ends in a slash", *a);
  } else {
    std::string error;
    auto settings = devserver::ServerSettings::LoadFile(path, error);
    NoKeyIn(error, keys);
    if (settings) {
      error.clear();
      settings->KeysValid(error);
      NoKeyIn(error, keys);
    }
  }
  return 0;
}
