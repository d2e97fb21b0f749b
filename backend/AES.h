#pragma once
// The end token of a run: AES-256-CBC with PKCS#7 padding over the UTF-8 bytes of the run's
// compact JSON, in standard Base64 without line breaks. Key and vector are settings of the build
// shared with the server; they never appear in code or in the log.
#include <optional>
#include <string>
#include <string_view>

namespace PlarixApi {

class AES {
 public:
  // Enciphers with the key of the server the test switch selects now. Nothing (and one log line
  // naming the missing setting, never its value) when the key or the vector is not configured
  // in its fixed form: 32 lower-case letters or digits, 16 bytes.
  static std::optional<std::string> AESEncrypt(const std::string& text);

  // The same with explicit key material.
  static std::optional<std::string> Encrypt(std::string_view text, std::string_view key,
                                            std::string_view iv);

  static bool IsValidKey(std::string_view key);
};

}  // namespace PlarixApi
