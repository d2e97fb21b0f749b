#pragma once
// Everything the app asks of the wallet SDK, one method per operation. `WalletSDK` talks to the
// SDK only through this interface, so tests put a double in its place; wallet/sdk/ is the real
// one.
//
// All methods are called on the main thread. The asynchronous ones are routines: the caller
// awaits them as a sub-step (`co_await core.Logout(done);`) and `done` is called exactly once
// before the routine finishes, unless the awaiting routine is stopped first (its owner closed),
// in which case nothing is called. They never block: network waits are awaited exchanges.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/Routine.h"
#include "wallet/BigNumber.h"
#include "wallet/WalletRecords.h"

struct WalletChain {
  std::string name = "BNB Smart Chain";
  int64_t chainId = 56;
};

enum class WalletEnvironment { Production, Development };

struct WalletDAppMetadata {
  std::string name;
  std::string iconUrl;
  std::string webSiteUrl;
};

struct WalletScreenSettings {
  bool paymentsEnabled = true;
  bool hideTestNetworks = true;
  bool showWalletManagement = true;
  bool darkStyle = true;
  std::vector<int64_t> supportedChains;  // empty: no restriction
};

class WalletCore {
 public:
  using Done = std::function<void(WalletCallResult)>;
  virtual ~WalletCore() = default;

  // 1. Initialise the core for a chain.
  virtual void InitCore(const WalletChain& chain, WalletEnvironment environment) = 0;
  // 2. Initialise the wallet connection; no `rpcAddress` means the SDK's own.
  virtual void InitConnection(const WalletChain& chain, const WalletDAppMetadata& metadata,
                              const std::optional<std::string>& rpcAddress,
                              WalletEnvironment environment) = 0;
  // 3. Settings of the SDK's own screens.
  virtual void SetScreenSettings(const WalletScreenSettings& settings) = 0;
  // 4. Login; on success `data` is the WalletResult JSON.
  virtual engine::Routine SocialLogin(WalletLoginType kind, std::optional<std::string> account,
                                      Done done) = 0;
  // Whether a login of this kind can work here at all, so a screen offers only those; and
  // whether the SDK would take `account` for it, so a screen can say what is wrong before asking.
  virtual bool LoginAvailable(WalletLoginType) const { return true; }
  virtual bool AcceptsAccount(WalletLoginType, const std::string&) const { return true; }
  // 5. Logout.
  virtual engine::Routine Logout(Done done) = 0;
  // 6. The logged-in account's EVM address, at once; empty when nobody is logged in.
  virtual std::string CurrentAddress() = 0;
  // 7. Holdings of `address` among `tokenAddresses`: `data` is NFTsResult JSON, or empty when
  //    there is nothing to report.
  virtual engine::Routine TokensAndNFTs(std::string address,
                                        std::vector<std::string> tokenAddresses, Done done) = 0;
  // 8. {"result": call data} of an ERC-20 transfer.
  virtual engine::Routine Erc20TransferData(std::string contract, std::string receiver,
                                            BigNumber amount, Done done) = 0;
  // 9. {"result": call data} of an ERC-721 safe transfer.
  virtual engine::Routine Erc721TransferData(std::string contract, std::string from, std::string to,
                                             std::string tokenId, Done done) = 0;
  // 10. {"result": gas limit} for a call.
  virtual engine::Routine EstimateGas(std::string from, std::string to, std::string value,
                                      std::string data, Done done) = 0;
  // 11. {"result": {"high": {"maxFeePerGas": gwei, "maxPriorityFeePerGas": gwei}, ...}}.
  virtual engine::Routine SuggestedGasFees(Done done) = 0;
  // 12. Signs and sends a transaction text of WalletSDK's builders; `data` is the hash.
  virtual engine::Routine SignAndSend(std::string transaction, Done done) = 0;
  // 13. {"result": [transactions]} of `address` (keys of TransacionData).
  virtual engine::Routine TransactionsOf(std::string address, Done done) = 0;
  // 14. The wallet service's transactions of `address`.
  virtual engine::Routine ServiceTransactions(std::string address, Done done) = 0;
  // 15-17. The SDK's own screens, drawn over the app.
  virtual void OpenWalletHome(int displayKind) = 0;
  virtual void OpenTokenSend(std::string tokenAddress, std::string receiver,
                             std::string amountText) = 0;
  virtual void OpenTokenRecords(std::string tokenAddress) = 0;
};
