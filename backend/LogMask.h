#pragma once
// Masking of secrets in texts bound for the log: pure functions, used by the transport
// (PlarixNet::MaskForLog and MaskBodyForLog).
#include <optional>
#include <string>
#include <string_view>

namespace PlarixApi {

// What stands in a log line where a secret was.
inline constexpr std::string_view kLogMask = "***";

// A member name that names a token: it holds "token" in any letter case.
bool NameHoldsToken(std::string_view name);

// When `text` is a JSON object or array: the same text with the value of every member whose
// name holds a token replaced by "***" when that value is a string or a number, and so the
// value of the top-level member named `secretMember` (when one is given); the result is JSON
// again. Nothing when `text` is no JSON object or array. Works on the text in one pass (no tree
// is built), so the log shows the members in the order they came in.
std::optional<std::string> MaskJsonTokens(std::string_view text,
                                          std::string_view secretMember = {});

// Replaces every occurrence of `secret` in `text` by "***" (nothing for an empty secret).
void MaskSecret(std::string& text, std::string_view secret);

}  // namespace PlarixApi
