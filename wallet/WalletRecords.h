#pragma once
// Records the wallet SDK hands to the app, and the login kinds the app asks it for. Plain data;
// JSON texts map onto them by exact member name (backend/protocol/Fields.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "backend/protocol/Fields.h"
#include "wallet/NftData.h"
#include "wallet/WalletResult.h"

// The answer of a tokens-and-NFTs query.
struct NFTsResultData {
  std::string native;  // native-coin balance, decimal wei
  std::vector<NftData> nfts;
  std::vector<TokenData> tokens;
  PLARIX_FIELDS(NFTsResultData, native, nfts, tokens)
};

struct NFTsResult {
  std::string id;
  NFTsResultData result;
  int64_t chainId = 0;
  PLARIX_FIELDS(NFTsResult, id, result, chainId)
};

// A transaction handed to the SDK for signing: every member is text; the three optional ones are
// written as JSON null when unset. Member order is the order of the serialised text.
struct MyEthereumTransaction {
  std::string gasLevel = "high";
  std::string from;
  std::string to;
  std::string data;
  std::string gasLimit;
  std::string gasPrice;
  std::string value;
  std::optional<std::string> nonce;
  std::string type;
  std::string chainId;
  std::optional<std::string> maxPriorityFeePerGas;
  std::optional<std::string> maxFeePerGas;
  PLARIX_FIELDS(MyEthereumTransaction, gasLevel, from, to, data, gasLimit, gasPrice, value, nonce,
                type, chainId, maxPriorityFeePerGas, maxFeePerGas)
};

// Result of the SDK calls that succeed or fail. On success `data` is the payload (JSON text or a
// transaction hash); on failure it is a WalletCallError as JSON, which is only ever logged.
struct WalletCallResult {
  bool isSuccess = false;
  std::string data;
  PLARIX_FIELDS(WalletCallResult, isSuccess, data)

  static WalletCallResult Ok(std::string payload) { return {true, std::move(payload)}; }
  static WalletCallResult Fail(const std::string& message, int64_t code = -1,
                               const std::string& detail = std::string());
};

struct WalletCallError {
  std::string Message;
  int64_t Code = 0;
  std::string Data;
  PLARIX_FIELDS(WalletCallError, Message, Code, Data)
};

// One transaction of the wallet's transactions query. `status` 3 (succeeded) or 4 (failed) is
// settled; any other value is still under way.
struct TransacionData {
  std::string chainId;
  std::string nonce;
  std::string maxPriorityFeePerGas;
  std::string maxFeePerGas;
  std::string gasLimit;
  std::string to;
  std::string value;
  std::string data;
  std::string hash;
  std::string from;
  int64_t type = 0;
  int64_t status = 0;
  int64_t timestamp = 0;
  std::string gasSpent;
  std::string gasPrice;
  std::string fees;
  PLARIX_FIELDS(TransacionData, chainId, nonce, maxPriorityFeePerGas, maxFeePerGas, gasLimit, to,
                value, data, hash, from, type, status, timestamp, gasSpent, gasPrice, fees)

  bool settled() const { return status == 3 || status == 4; }
};

// The answer of the transactions query.
struct Transactions {
  std::vector<TransacionData> result;
  PLARIX_FIELDS(Transactions, result)
};

// The login kinds the app uses (the SDK may know more).
enum class WalletLoginType { Email, Google, Facebook, Twitter, Discord };
