#pragma once
// The free NFT's minter on a real chain: signs `mint(address,string)` of the character
// collection with the backend's minter key, sends it over the node's JSON-RPC (the same calls
// the game's wallet makes) and waits, bounded, for the receipt, whose Transfer event gives the
// new token id.
//
// The minter key must own the collection (or be its minter) on that chain. It runs inside the
// claim's request under the service's database lock: a local node mines at once, so the wait is
// short; a slow chain makes every other request wait for it. The key is held only in memory and
// never written to a log line or an error text.
#include <chrono>
#include <cstdint>
#include <string>

#include "devserver/AccountEndpoints.h"

namespace devserver {

struct ChainMinterSettings {
  std::string rpc;        // "http://127.0.0.1:8545"
  std::string minterKey;  // 32 raw bytes
  // A local dev node only: the node's own first account (the deployer, which owns the
  // collection) sends the mint, and no key is held here.
  bool unlocked = false;
  long long chainId = 97;
  std::chrono::milliseconds receiptWait{10000};
};

// A minter for AccountSettings; nothing when the key is not a valid secp256k1 key.
std::optional<NftMinter> MakeChainMinter(const ChainMinterSettings& settings);

// What a new account's wallet gets on a local dev chain, so that it can pay in the shop.
struct StarterHoldings {
  std::int64_t vrt = 100;                     // whole VRT
  int nftsEach = 1;                           // of the first QPL and the first QPLC collection
  std::string coinWei = "0xde0b6b3a7640000";  // 1 coin, for gas
};
// A funder for AccountSettings on a local dev node (`unlocked`): the node's own first account
// mints and sends the holdings; nothing for any other chain.
std::optional<StarterFunder> MakeStarterFunder(const ChainMinterSettings& settings,
                                               StarterHoldings holdings);

// Reads the account settings from the service's settings file: its object "devserver" may name
// "minterKey" (64 hex digits; never logged) or "minterUnlocked" (true: a local dev node's own
// account mints and funds new wallets), "chainRpc", "chainId", "airdropLevel" and "airdropImage".
// Without a minter key claims are refused with a clear reason. False with `error` (no key material
// in it) when the file or a value is unusable.
bool LoadAccountSettings(const std::string& settingsPath, AccountSettings& out, std::string& error);

}  // namespace devserver
