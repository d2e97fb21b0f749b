// The browser build's chain bytes and end tokens, for tests/web/chain-bytes.mjs: reads its cases
// (a JSON file named on the command line) and prints, as JSON, what the game's own code makes of
// them: addresses, signed transactions, call data, personal-message signatures, and the end
// token of a run record.
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "backend/AES.h"
#include "backend/protocol/Records.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/Hex.h"
#include "wallet/sdk/Transaction.h"

namespace {

using namespace wallet::sdk;
using nlohmann::json;

std::string Text(const std::optional<std::string>& s) {
  return s.value_or("<none>");
}

json Chain(const json& c) {
  const std::string key = FromHex(c["key"].get<std::string>()).value_or("");
  const json& t = c["tx"];
  LegacyTransaction tx;
  tx.nonce = *ParseDecimal(t["nonce"].get<std::string>());
  tx.gasPrice = *ParseDecimal(t["gasPrice"].get<std::string>());
  tx.gasLimit = *ParseDecimal(t["gasLimit"].get<std::string>());
  tx.to = FromHex(t["to"].get<std::string>()).value_or("");
  tx.value = *ParseDecimal(t["value"].get<std::string>());
  tx.data = FromHex(t["data"].get<std::string>()).value_or("");
  tx.chainId = *ParseDecimal(t["chainId"].get<std::string>());
  const std::string address = Text(AddressOfKey(key));
  const auto raw = SignLegacy(tx, key);
  const std::string receiver = c["receiver"];
  return {
      {"address", address},
      {"checksum", ChecksumAddress(address)},
      {"raw", raw ? "0x" + ToHex(*raw) : "<none>"},
      {"hash", raw ? TransactionHash(*raw) : "<none>"},
      {"transfer", Text(abi::Transfer(receiver, *ParseDecimal(c["amount"].get<std::string>())))},
      {"safeTransferFrom", Text(abi::SafeTransferFrom(
                               address, receiver, *ParseDecimal(c["tokenId"].get<std::string>())))},
      {"personal", Text(SignPersonalMessage(c["message"].get<std::string>(), key))}};
}

json EndToken(const json& c) {
  PlarixApi::GameEndRquestData run;
  if (!PlarixApi::FromJson(c["run"], run)) return {{"error", "the run record did not read"}};
  const std::string text = PlarixApi::WriteJson(run);
  const auto token =
      PlarixApi::AES::Encrypt(text, c["key"].get<std::string>(), c["iv"].get<std::string>());
  return {{"json", text}, {"token", Text(token)}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: chain_bytes CASES.json\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  const json cases =
      json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
  if (!cases.is_object()) {
    std::cerr << "chain_bytes: the cases are not JSON\n";
    return 2;
  }
  json out = {{"chain", json::array()}, {"endTokens", json::array()}};
  for (const auto& c : cases["chain"]) out["chain"].push_back(Chain(c));
  for (const auto& c : cases["endTokens"]) out["endTokens"].push_back(EndToken(c));
  std::cout << out.dump() << "\n";
  return 0;
}
