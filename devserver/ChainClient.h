#pragma once
// The service's view of the game's chain: the contract addresses of a deployment (the file that
// devchain/chain.mjs writes with --out) and a small JSON-RPC client for the two reads the game
// start needs, ERC-721 `ownerOf` and the level in `tokenURI`'s metadata.
//
// Calls are synchronous over HTTP with short time-outs (a game start waits for them). Errors are
// values; no text here carries a request body or a token.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace devserver {

struct ChainDeployment {
  std::string rpc;  // the node's JSON-RPC address as the deployment wrote it
  std::int64_t chainId = 0;
  std::string VRT;
  std::vector<std::string> KLN, QPL, QPLC;
  // Lower-case accounts of the node (empty when the file names none): the shop's payee and the
  // account whose VRT withdrawals pay out. On the local chain the node signs for both.
  std::string payee, payer;

  // Reads a deployment file; on failure nothing, with `error`.
  static std::optional<ChainDeployment> LoadFile(const std::string& path, std::string& error);
  // The chain name the bases use for this chain: "bsc" for chain 56, else "bsc-testnet".
  std::string chainName() const { return chainId == 56 ? "bsc" : "bsc-testnet"; }
  // The addresses of a token symbol ("VRT", "KLN", "QPL", "QPLC"); empty for another one.
  std::vector<std::string> Addresses(std::string_view symbol) const;
};

// 64 hex digits of a decimal token id below 2^256; nothing for anything else.
std::optional<std::string> TokenIdWord(std::string_view decimal);
// The "level" attribute (lower case) of ERC-721 metadata JSON; nothing without one.
std::optional<std::string> LevelOfMetadata(std::string_view json);
// The metadata text of a data:application/json address (base64 or plain); nothing for others.
std::optional<std::string> MetadataOfDataUri(std::string_view uri);

class ChainClient {
 public:
  explicit ChainClient(std::string rpcUrl,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
  const std::string& url() const { return url_; }

  struct Owner {
    bool answered = false;             // false: the node could not be asked (see `error`)
    std::optional<std::string> owner;  // lower case; none when the token does not exist
    std::string error;
  };
  // ownerOf(tokenId) of `contract`; a call the contract reverts (no such token) is answered
  // with no owner.
  Owner OwnerOf(const std::string& contract, const std::string& tokenIdDecimal) const;
  // The level of the token's metadata when its tokenURI is a data address; nothing otherwise
  // (metadata elsewhere is not fetched: the service does not follow addresses a contract names).
  std::optional<std::string> LevelOf(const std::string& contract,
                                     const std::string& tokenIdDecimal) const;
  // eth_chainId; nothing when the node does not answer.
  std::optional<std::int64_t> ChainId(std::string& error) const;

  struct Log {
    std::string address;              // lower case
    std::vector<std::string> topics;  // 64 lower-case hex digits each, without "0x"
    std::string data;                 // lower-case hex without "0x"
  };
  struct Receipt {
    bool answered = false;  // false: the node could not be asked (see `error`)
    bool found = false;     // mined; false while pending or unknown
    bool success = false;   // status 1
    std::int64_t blockNumber = 0;
    std::vector<Log> logs;
    std::string error;
  };
  // eth_getTransactionReceipt of a "0x" hash.
  Receipt ReceiptOf(const std::string& hash) const;
  // A call whose result is a text (a hash, a hex number); nothing with `error` otherwise.
  std::optional<std::string> Request(const std::string& method, const std::string& paramsJson,
                                     std::string& error) const;
  // eth_blockNumber; nothing when the node does not answer.
  std::optional<std::int64_t> BlockNumber(std::string& error) const;

 private:
  struct Answer {
    bool ok = false;
    bool reverted = false;
    std::string result;  // the hex text of "result"
    std::string error;
    std::optional<nlohmann::json> object;  // a "result" that is an object or null
  };
  static constexpr const char* kNullResult = "the chain answered null";
  Answer Call(const std::string& method, const std::string& paramsJson) const;
  Answer EthCall(const std::string& to, const std::string& data) const;

  std::string url_;
  std::chrono::milliseconds timeout_;
};

}  // namespace devserver
