#include "wallet/sdk/Metadata.h"

#include <openssl/evp.h>

#include <cstdint>

#include "backend/protocol/BoundedJson.h"

namespace wallet::sdk {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

std::string Text(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return std::string();
  return j.dump();  // bounded: the parse refused anything deep
}

OJson Details(const Json& meta) {
  OJson out = OJson::object();
  for (const char* member : {"name", "description", "image", "animation_url", "external_url"}) {
    const auto it = meta.find(member);
    out[member] = it != meta.end() ? Text(*it) : std::string();
  }
  OJson attributes = OJson::array();
  if (const auto list = meta.find("attributes"); list != meta.end() && list->is_array()) {
    for (const auto& a : *list) {
      if (!a.is_object()) continue;
      OJson attr = OJson::object();
      for (const char* member : {"trait_type", "value", "display_type", "max_value"}) {
        const auto it = a.find(member);
        attr[member] = it != a.end() ? Text(*it) : std::string();
      }
      const auto count = a.find("trait_count");
      attr["trait_count"] =
          count != a.end() && count->is_number_integer() ? count->get<int64_t>() : 0;
      const auto order = a.find("order");
      attr["order"] = order != a.end() ? Text(*order) : std::string();
      attributes.push_back(std::move(attr));
    }
  }
  out["attributes"] = std::move(attributes);
  return out;
}

}  // namespace

std::optional<OJson> ReadNftMetadata(std::string_view text) {
  if (text.size() > kMaxMetadataBytes) return std::nullopt;
  const auto meta = boundedjson::Parse(text);
  if (!meta || !meta->is_object()) return std::nullopt;
  return Details(*meta);
}

OJson EmptyNftDetails() {
  return Details(Json::object());
}

std::optional<std::string> DecodeDataUri(std::string_view uri) {
  constexpr std::string_view kBase64 = "data:application/json;base64,";
  constexpr std::string_view kPlain = "data:application/json,";
  if (uri.starts_with(kPlain)) {
    const std::string_view text = uri.substr(kPlain.size());
    if (text.size() > kMaxMetadataBytes) return std::nullopt;
    return std::string(text);
  }
  if (!uri.starts_with(kBase64)) return std::nullopt;
  const std::string_view b64 = uri.substr(kBase64.size());
  if (b64.size() % 4 != 0 || b64.size() / 4 * 3 > kMaxMetadataBytes + 2) return std::nullopt;
  std::string out(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  if (n < 0) return std::nullopt;
  std::size_t size = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '=' && size > 0; --i) --size;
  out.resize(size);
  if (out.size() > kMaxMetadataBytes) return std::nullopt;
  return out;
}

}  // namespace wallet::sdk
