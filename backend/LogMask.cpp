#include "backend/LogMask.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace PlarixApi {

bool NameHoldsToken(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("token") != std::string::npos;
}

namespace {

// A masked value stays a JSON string, so the masked text is JSON too.
constexpr std::string_view kQuotedMask = "\"***\"";

// One past the closing quote of the string literal that opens at `at` (in valid JSON).
size_t StringEnd(std::string_view text, size_t at) {
  for (size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// MaskJsonTokens on a text known to be valid JSON: a string followed by ':' is a name, anything
// else a value.
std::string MaskText(std::string_view text, std::string_view secretMember) {
  std::string out;
  out.reserve(text.size());
  bool maskValue = false;  // the last name held "token" and its value comes next
  int depth = 0;           // objects and arrays open around the current place
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const size_t end = StringEnd(text, i);
      const std::string_view literal = text.substr(i, end - i);
      size_t next = end;
      while (next < text.size() && IsBlank(text[next])) ++next;
      if (next < text.size() && text[next] == ':') {
        // A name; escapes are decoded so that "\u0074oken" is found too.
        std::string name(literal.substr(1, literal.size() - 2));
        if (name.find('\\') != std::string::npos) {
          const auto decoded = nlohmann::json::parse(literal, nullptr, false);
          if (decoded.is_string()) name = decoded.get<std::string>();
        }
        maskValue =
            NameHoldsToken(name) || (depth == 1 && !secretMember.empty() && name == secretMember);
        out.append(literal);
      } else {
        out += maskValue ? kQuotedMask : literal;
        maskValue = false;
      }
      i = end;
    } else if (maskValue && (c == '-' || (c >= '0' && c <= '9'))) {
      size_t end = i;
      while (end < text.size() &&
             std::string_view("+-.eE0123456789").find(text[end]) != std::string_view::npos) {
        ++end;
      }
      out += kQuotedMask;
      maskValue = false;
      i = end;
    } else {
      if (!IsBlank(c) && c != ':') maskValue = false;
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      out.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> MaskJsonTokens(std::string_view text, std::string_view secretMember) {
  const size_t first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) {
    return std::nullopt;
  }
  // The parser stops at a NUL byte as at the end of the text: what follows one would go to the
  // log unchecked. JSON has no raw NUL, so such a text is no JSON.
  if (text.find('\0') != std::string_view::npos || !nlohmann::json::accept(text)) {
    return std::nullopt;
  }
  return MaskText(text, secretMember);
}

void MaskSecret(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at)) {
    text.replace(at, secret.size(), kLogMask);
    at += kLogMask.size();
  }
}

}  // namespace PlarixApi
