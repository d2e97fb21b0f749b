#pragma once
// Our in-process wallet SDK: the real WalletCore.
//
// Accounts. The e-mail login makes or opens the account of that address on this device: a
// secp256k1 key drawn from the OS's random source and a random uuid, kept only in the engine's
// secure storage (entry "WalletAccount:<first 16 hex digits of Keccak-256 of the lower-cased
// address>", so not even the e-mail address shows in a key). The session (which account is logged
// in) is the entry "WalletSession", so a start that logs in from the stored login without asking
// us still signs with the right key. Keys and login tokens never reach a log line, an error text
// or a record (`private_key` is always empty). The four social kinds fail with "not available on
// this device": the desktop has no provider to ask.
//
// Chain. JSON-RPC 2.0 over the engine's HTTP client to BuildSettings::WalletRpcAddress (unless
// operation 2 names another). Operation 2 sends `eth_chainId`; every chain call first awaits that
// answer, and a node serving another chain than the one of operation 1 fails every chain call
// (logged once). Nothing blocks the frame: every wait is an awaited exchange.
//
// - Holdings (7): one batch with the native balance and, per contract, ERC-165
//   supportsInterface(ERC-721) and balanceOf; a second batch with decimals/symbol/name of the
//   ERC-20s and symbol/name/tokenOfOwnerByIndex of the ERC-721s; a third with every tokenURI; then
//   the metadata (data: addresses decoded here, http(s) ones fetched kParallelFetches at a time,
//   each at most kMaxMetadataBytes). Three round trips plus the metadata fetches, whatever the
//   number of NFTs. Metadata and the answer text are read and written as jobs off the frame.
//   An answer we cannot read fails the call (an empty wallet would say "no runner" to a player
//   who has one); only what concerns one NFT alone (its metadata, an oversized tokenURI) leaves
//   that NFT without its details, logged. A node's own error stays with its call where the
//   standards allow it: supportsInterface reverting means "not an ERC-721", a missing name or
//   symbol is empty, a contract without code ("0x") holds nothing.
// - Fees (11): eth_feeHistory over the last 10 blocks with the 25th, 50th and 90th percentiles
//   of priority fees, plus eth_gasPrice. Each level's priority fee is the mean of its percentile;
//   its max fee is twice the next block's base fee plus that priority fee (room for the base fee
//   to rise for several full blocks). "high" uses the 90th percentile and is never below
//   eth_gasPrice, because the wrapper signs a legacy transaction at high.maxFeePerGas. Without
//   fee history (older nodes) every level is eth_gasPrice with priority 0.
// - Gas estimate (10): the node's estimate plus kGasMarginPercent of it (at least kMinGasMargin):
// the
//   estimate is made on the state before the transfer and a storage slot that turns from zero to
//   non-zero in between (the receiver's balance emptied meanwhile) costs some 17,000 gas more.
// - Sign and send (12): the transaction text is decoded and checked (sender is this wallet, the
//   chain is ours, every number a quantity); the nonce, when null, comes from
//   eth_getTransactionCount(pending); an eth_call of the same transaction first catches one that
//   would revert (a transfer beyond the balance), which fails here instead of giving a hash. The
//   fee is checked against the node's own recent blocks (eth_feeHistory): a gas price over
//   kFeeHistoryFactor times the most any of the last 10 blocks paid (base fee plus 90th-percentile
//   priority fee, taken as at least 1 gwei) is refused, and so is a gas price times gas limit over
//   BuildSettings::WalletMaxFeeWei; nothing is signed then. Then an EIP-155 legacy transaction is
//   signed and sent with eth_sendRawTransaction. The answer's hash is ours, Keccak-256 of what we
//   signed; a node that reports another hash is refused (the call fails, naming our hash).
// - Transactions (13, 14): a scan of the most recent kScanBlocks blocks (full transactions, in
//   batches), keeping those from or to the address, with their receipts: status 3 for a
//   successful receipt, 4 for a failed one; transactions sent from this device that are not yet
//   in a block are listed with status 1. Older transactions are not listed: fine for a local
//   chain or a recent purchase, not a full history (that needs an indexer). A block, receipt or
//   timestamp that cannot be read fails the list: an empty list would say "nothing unsettled".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wallet/WalletCore.h"
#include "wallet/sdk/Hex.h"
#include "wallet/sdk/Metadata.h"
#include "wallet/sdk/Rpc.h"

namespace wallet::sdk {

class WalletOverlay;

class LocalWallet : public WalletCore {
 public:
  static constexpr int kScanBlocks = 1024;
  static constexpr int kParallelFetches = 8;
  static constexpr int kGasMarginPercent = 50;
  static constexpr int kMinGasMargin = 25000;
  static constexpr int kFeeHistoryFactor = 10;
  static constexpr const char* kNotAvailable = "not available on this device";

  LocalWallet();
  ~LocalWallet() override;

  void InitCore(const WalletChain& chain, WalletEnvironment environment) override;
  void InitConnection(const WalletChain& chain, const WalletDAppMetadata& metadata,
                      const std::optional<std::string>& rpcAddress,
                      WalletEnvironment environment) override;
  void SetScreenSettings(const WalletScreenSettings& settings) override;
  engine::Routine SocialLogin(WalletLoginType kind, std::optional<std::string> account,
                              Done done) override;
  bool LoginAvailable(WalletLoginType kind) const override {
    return kind == WalletLoginType::Email;
  }
  bool AcceptsAccount(WalletLoginType kind, const std::string& account) const override;
  engine::Routine Logout(Done done) override;
  std::string CurrentAddress() override;
  engine::Routine TokensAndNFTs(std::string address, std::vector<std::string> tokenAddresses,
                                Done done) override;
  engine::Routine Erc20TransferData(std::string contract, std::string receiver, BigNumber amount,
                                    Done done) override;
  engine::Routine Erc721TransferData(std::string contract, std::string from, std::string to,
                                     std::string tokenId, Done done) override;
  engine::Routine EstimateGas(std::string from, std::string to, std::string value, std::string data,
                              Done done) override;
  engine::Routine SuggestedGasFees(Done done) override;
  engine::Routine SignAndSend(std::string transaction, Done done) override;
  engine::Routine TransactionsOf(std::string address, Done done) override;
  engine::Routine ServiceTransactions(std::string address, Done done) override;
  void OpenWalletHome(int displayKind) override;
  void OpenTokenSend(std::string tokenAddress, std::string receiver,
                     std::string amountText) override;
  void OpenTokenRecords(std::string tokenAddress) override;

  int64_t chainId() const { return chainId_; }
  // "bsc-testnet" for chain 97, "bsc" otherwise: the chain name of the login message.
  std::string loginChainName() const;
  RpcClient& rpc() { return rpc_; }

  // Installs a LocalWallet as WalletSDK's core and WalletSDK::Init as the bootstrap's step.
  static std::shared_ptr<LocalWallet> Install();

 private:
  struct Account {
    std::string key;  // 32 raw bytes
    std::string uuid;
    std::string address;  // lower case
  };
  const Account* Current();
  // Awaits the chain id check; `error` stays empty when the chain is ours.
  engine::Routine ChainReady(std::string& error);
  engine::Routine Transactions(std::string address, WalletCallResult& out);
  // Why a transaction at this gas price and limit must not be signed, given the node's answer to
  // eth_feeHistory; empty when it may.
  static std::string CheckFee(const BigInt& gasPrice, const BigInt& gasLimit,
                              const RpcAnswer& history);

  int64_t chainId_ = 56;
  RpcClient rpc_;
  std::shared_ptr<engine::HttpExchange> chainCheck_;
  enum class ChainState { Unchecked, Ours, Other } chainState_ = ChainState::Unchecked;
  std::optional<Account> account_;
  std::vector<std::string> sent_;  // hashes sent from this device, newest last
  std::unique_ptr<WalletOverlay> overlay_;
  friend class WalletOverlay;
};

// A well-formed e-mail address: one "@", a non-empty local part, a dotted domain, no blanks or
// control characters, at most 254 characters.
bool IsEmailAddress(std::string_view text);

}  // namespace wallet::sdk
