#pragma once

// Reader for application/x-www-form-urlencoded text (form bodies and query strings).

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

// Splits `body` at '&' into name=value pairs, decoding "%XX" and '+' (space) in both. A pair
// without '=' has an empty value; empty pairs ("a=1&&b=2") are skipped. Returns nullopt for a
// malformed escape ('%' not followed by two hex digits). The pairs keep their order and
// repeated names are all kept. No size cap of its own: callers bound the input.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseUrlEncoded(
    std::string_view body);

}  // namespace devserver
