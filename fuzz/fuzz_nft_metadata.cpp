// The wallet SDK's reader of NFT metadata (wallet/sdk/Metadata.h): the text as an http(s) host
// serves it, and the same text inside a data: address, plain and in Base64. The first byte picks
// the form, the rest is the text.
//
// Beyond "no crash": read details have every member, are at most what the text was worth, and
// reading their own text again gives them unchanged.
#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wallet/sdk/Metadata.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

std::string Base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

void CheckDetails(std::string_view text) {
  const auto details = wallet::sdk::ReadNftMetadata(text);
  if (!details) return;
  if (text.size() > wallet::sdk::kMaxMetadataBytes) Fail("metadata past the cap was read", "");
  for (const char* member : {"name", "description", "image", "animation_url", "external_url"})
    if (!(*details)[member].is_string()) Fail("a member missing from the details", member);
  if (!(*details)["attributes"].is_array()) Fail("no attribute list", text);
  const std::string written = details->dump();
  const auto again = wallet::sdk::ReadNftMetadata(written);
  if (!again || *again != *details) Fail("details change when read again", written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckDetails(text);
      break;
    case 1:
      if (const auto inner =
              wallet::sdk::DecodeDataUri("data:application/json," + std::string(text)))
        CheckDetails(*inner);
      break;
    default: {
      const auto inner = wallet::sdk::DecodeDataUri("data:application/json;base64," + Base64(text));
      if (inner && *inner != text) Fail("a Base64 data address decodes to other bytes", text);
      if (inner) CheckDetails(*inner);
    }
  }
  return 0;
}
