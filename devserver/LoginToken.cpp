/*
 * Makes and checks login tokens of the form v1:issued:wallet:0xsignature. Both directions rebuild
 * the message through LoginMessage and LoginDigest, so a change to its text invalidates tokens
 * already signed. The token carries neither chain nor uuid: the verifier puts in its own, and a
 * mismatch shows up as a failed signature check.
 */
#include "devserver/LoginToken.h"

#include <cctype>
#include <charconv>

namespace devserver {

namespace {
constexpr std::string_view kPrefix = "v1:";
// How far a wallet's clock may run ahead of the service's.
constexpr std::int64_t kClockSkewMs = 5 * 60 * 1000;

bool PlainUuid(std::string_view uuid) {
  if (uuid.empty() || uuid.size() > 128) return false;
  for (unsigned char c : uuid)
    if (c < 0x21 || c > 0x7e) return false;  // printable ASCII without spaces keeps it one line
  return true;
}
}  // namespace

std::string LoginMessage(std::string_view chain, std::string_view wallet, std::string_view uuid,
                         std::int64_t issuedMs) {
  std::string m = "endless login\nchain: ";
  m += chain;
  m += "\nwallet: ";
  m += wallet;
  m += "\nuuid: ";
  m += uuid;
  m += "\nissued: ";
  m += std::to_string(issuedMs);
  return m;
}

Hash32 LoginDigest(std::string_view message) {
  // Kept apart from the next literal because 'E' is a hex digit and would be read as part of the
  // \x escape.
  std::string env = "\x19";
  env += "Ethereum Signed Message:\n";
  // The length is decimal text counting bytes: for "abc" the envelope ends in "3abc".
  env += std::to_string(message.size());
  env += message;
  return Keccak256(env);
}

std::optional<std::string> MakeLoginToken(std::string_view privateKey, std::string_view chain,
                                          std::string_view uuid, std::int64_t issuedMs) {
  auto wallet = AddressOfKey(privateKey);
  if (!wallet) return std::nullopt;
  auto sig = SignDigest(LoginDigest(LoginMessage(chain, *wallet, uuid, issuedMs)), privateKey);
  if (!sig) return std::nullopt;
  return std::string(kPrefix) + std::to_string(issuedMs) + ":" + *wallet + ":0x" + ToHex(*sig);
}

LoginCheck VerifyLoginToken(std::string_view token, std::string_view chain, std::string_view uuid,
                            std::int64_t nowMs, std::int64_t maxAgeMs) {
  if (!PlainUuid(uuid)) return {std::nullopt, "malformed uuid"};
  if (!token.starts_with(kPrefix)) return {std::nullopt, "malformed wallet login"};
  token.remove_prefix(kPrefix.size());
  auto colon = token.find(':');
  // A missing first colon carries over into colon2, so the one test below covers both.
  auto colon2 = colon == std::string_view::npos ? colon : token.find(':', colon + 1);
  if (colon2 == std::string_view::npos) return {std::nullopt, "malformed wallet login"};
  std::string_view issuedText = token.substr(0, colon);
  std::string wallet = std::string(token.substr(colon + 1, colon2 - colon - 1));
  // The signed message holds the lower-case address and the final comparison is exact, so a
  // mixed-case wallet must be lowered first.
  for (char& c : wallet) c = char(std::tolower(static_cast<unsigned char>(c)));
  auto walletBytes = FromHex(wallet);
  if (!wallet.starts_with("0x") || !walletBytes || walletBytes->size() != 20)
    return {std::nullopt, "malformed wallet login"};
  std::int64_t issued = 0;
  auto [end, ec] =
      std::from_chars(issuedText.data(), issuedText.data() + issuedText.size(), issued);
  // from_chars stops at the first character it can't use: "12x" yields 12, and only the end test
  // rejects it.
  if (ec != std::errc() || end != issuedText.data() + issuedText.size() || issuedText.empty() ||
      issued < 0)
    return {std::nullopt, "malformed wallet login"};
  auto sig = FromHex(token.substr(colon2 + 1));
  if (!sig || sig->size() != 65) return {std::nullopt, "malformed wallet login"};
  // A token dated far ahead has a negative age and would pass the expiry test below.
  if (issued > nowMs + kClockSkewMs) return {std::nullopt, "wallet login issued in the future"};
  if (nowMs - issued > maxAgeMs) return {std::nullopt, "wallet login expired"};
  auto address = RecoverAddress(LoginDigest(LoginMessage(chain, wallet, uuid, issued)), *sig);
  // Recovery can yield an address from a signature over another message too, so only equality with
  // the named wallet proves the login.
  if (!address || *address != wallet) return {std::nullopt, "wallet login signature invalid"};
  return {address, ""};
}

}  // namespace devserver
