#pragma once
// The wallet login's result, as the wallet SDK reports it (JSON mapped by exact member name).
#include <string>
#include <vector>

#include "backend/protocol/Fields.h"

struct WalletChainData {
  std::string chain;
  std::string chain_name;  // either one names the EVM entry
  std::string public_address;
  std::string private_key;  // part of the SDK's layout; never read
  std::string uuid;
  PLARIX_FIELDS(WalletChainData, chain, chain_name, public_address, private_key, uuid)
};

struct WalletResult {
  std::string uuid;   // sent to the backend at registration
  std::string token;  // the wallet login token: a secret, never logged
  std::vector<WalletChainData> wallets;
  PLARIX_FIELDS(WalletResult, uuid, token, wallets)

  // The first entry whose chain_name or chain is "evm_chain"; nullptr when there is none.
  const WalletChainData* chain() const {
    for (const auto& entry : wallets) {
      if (entry.chain_name == "evm_chain" || entry.chain == "evm_chain") return &entry;
    }
    return nullptr;
  }
};
