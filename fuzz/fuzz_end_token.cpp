// The service's reading of a reported run: the end token's decipher (Base64, AES-256-CBC), the
// run record inside it, and the run check. The first byte picks what the rest is:
//   0: a run record in the clear; it is enciphered here, so the fuzzer reaches the record reader
//      and the check, and the decipher must give back exactly the text that was enciphered;
//   1: an end token as a client sends it (deciphering it almost always fails: that path is the
//      point);
//   2: a commission text, read as NFT bonuses and applied to the score rule.
// Bits above the mode pick the run's context (wall-clock bound, bonuses).
//
// The key and vector are made here from fixed words: they stand for no real settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "backend/protocol/SeasonRecords.h"
#include "devserver/Crypto.h"
#include "devserver/Plausibility.h"

namespace {

using namespace devserver;

const std::string& Key() {
  static const std::string key = Sha256Hex("fuzz end-token key").substr(0, 32);
  return key;
}
const std::string& Vector() {
  static const std::string iv = Sha256Hex("fuzz end-token vector").substr(0, 16);
  return iv;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

RunContext ContextFor(std::uint8_t bits) {
  RunContext context;
  context.ownedProps = {{kRocketPropId, 5}, {kHelmetPropId, 2}, {kMagnetPropId, bits & 1}};
  static const float kBonuses[] = {0.0f, 0.5f, 1.0f, 1.8f, 3.0f, 6.0f};
  context.bonuses = {0.0f, kBonuses[(bits >> 1) % 6]};
  if (bits & 0x10) context.wallClockMs = std::int64_t(bits) * 1000;
  return context;
}

void CheckRecord(std::string_view plain, const RunContext& context) {
  auto run = PlarixApi::ParseRecord<PlarixApi::GameEndRquestData>(plain);
  if (!run) return;
  const RunFacts facts = FactsOf(*run);
  (void)CheckRun(facts, context, RunRules{});
  (void)PropsUsed(facts);
}

// The service's decipher phase, as the end endpoint runs it.
std::optional<std::string> Decipher(std::string token) {
  for (char& c : token)
    if (c == ' ') c = '+';
  auto cipher = Base64Decode(token);
  return cipher ? AesCbcDecrypt(*cipher, Key(), Vector()) : std::nullopt;
}

void Commission(std::string_view text) {
  for (float bonus : CommissionBonuses(std::string(text))) {
    for (std::int64_t score : {std::int64_t(0), std::int64_t(12345), std::int64_t(1) << 40}) {
      (void)FinalScore(bonus, score, score / 3);
      (void)FinalScoreDouble(bonus, score, score / 3);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0] % 3;
  const RunContext context = ContextFor(std::uint8_t(data[0] / 3));
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (mode) {
    case 0: {
      auto cipher = AesCbcEncrypt(rest, Key(), Vector());
      if (!cipher) Fail("enciphering failed");
      const std::string token = Base64Encode(*cipher);
      if (Base64Decode(token) != *cipher) Fail("Base64 does not read back what it wrote");
      auto plain = Decipher(token);
      if (!plain || *plain != rest) Fail("the decipher does not give back the enciphered text");
      CheckRecord(*plain, context);
      break;
    }
    case 1:
      if (auto plain = Decipher(std::string(rest))) CheckRecord(*plain, context);
      break;
    default:
      Commission(rest);
      break;
  }
  return 0;
}
