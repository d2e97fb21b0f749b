// The wallet login token: its parser and the signature check (devserver/LOGIN_TOKEN.md). The
// first byte picks what the rest is:
//   even: a token as a client sends it, optionally preceded by "<uuid>\n";
//   odd:  the makings of a genuine token (key seed, issued offset, chain, uuid, one byte to
//         change); the token made from them must be accepted exactly when its issued time and
//         uuid are in bounds, refused for another chain or uuid, and refused once changed
//         beyond letter case.
// Keys are hashes of fuzz bytes made here; no token of a real wallet is involved.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devserver/Crypto.h"
#include "devserver/LoginToken.h"

namespace {

using namespace devserver;

constexpr std::int64_t kNowMs = 1'700'000'000'000;
constexpr std::int64_t kMaxAgeMs = 7LL * 24 * 3600 * 1000;
constexpr std::int64_t kSkewMs = 5 * 60 * 1000;

[[noreturn]] void Fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The token is a credential: no refusal may quote it.
void CheckError(const LoginCheck& check, std::string_view token) {
  if (token.size() > 40 && check.error.find(token) != std::string::npos)
    Fail("an error message quotes the token", check.error);
}

bool PlainUuid(std::string_view uuid) {
  if (uuid.empty() || uuid.size() > 128) return false;
  for (unsigned char c : uuid)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

void RawToken(std::string_view text) {
  std::string_view uuid = "fuzz-uuid-0001";
  if (auto nl = text.find('\n'); nl != std::string_view::npos) {
    uuid = text.substr(0, nl);
    text.remove_prefix(nl + 1);
  }
  const LoginCheck check = VerifyLoginToken(text, "bsc-testnet", uuid, kNowMs, kMaxAgeMs);
  CheckError(check, text);
  if (check.address && (check.address->size() != 42 || !check.error.empty()))
    Fail("an accepted token gives a malformed address", *check.address);
}

void GenuineToken(FuzzedDataProvider& in) {
  const std::string key = *FromHex(Sha256Hex(in.ConsumeBytesAsString(8)));
  const std::int64_t issued =
      kNowMs + in.ConsumeIntegralInRange<std::int64_t>(-kMaxAgeMs - 3600'000, 2 * kSkewMs);
  const bool test = in.ConsumeBool();
  const std::string chain = test ? "bsc-testnet" : "bsc";
  const std::string other = test ? "bsc" : "bsc-testnet";
  const std::size_t at = in.ConsumeIntegral<std::size_t>();
  const char replacement = in.ConsumeIntegral<char>();
  const std::string uuid = in.ConsumeRandomLengthString(140);

  const auto wallet = AddressOfKey(key);
  const auto token = MakeLoginToken(key, chain, uuid, issued);
  if (!wallet || !token) return;  // the hash is not a valid key (about 2^-128 of them)

  const bool inBounds =
      PlainUuid(uuid) && issued <= kNowMs + kSkewMs && kNowMs - issued <= kMaxAgeMs;
  const LoginCheck check = VerifyLoginToken(*token, chain, uuid, kNowMs, kMaxAgeMs);
  CheckError(check, *token);
  if (inBounds && check.address != wallet) Fail("a genuine token is refused", check.error);
  if (!inBounds && check.address) Fail("a token out of bounds is accepted", uuid);
  if (!inBounds) return;

  if (VerifyLoginToken(*token, other, uuid, kNowMs, kMaxAgeMs).address)
    Fail("a token is accepted for the other chain", chain);
  if (VerifyLoginToken(*token, chain, uuid + "x", kNowMs, kMaxAgeMs).address)
    Fail("a token is accepted for another uuid", uuid);

  std::string changed = *token;
  changed[at % changed.size()] = replacement;
  if (Lower(changed) != Lower(*token)) {
    const LoginCheck forged = VerifyLoginToken(changed, chain, uuid, kNowMs, kMaxAgeMs);
    CheckError(forged, changed);
    if (forged.address) Fail("a changed token is accepted", changed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    RawToken(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  } else {
    FuzzedDataProvider in(data + 1, size - 1);
    GenuineToken(in);
  }
  return 0;
}
