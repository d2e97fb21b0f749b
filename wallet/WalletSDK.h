#pragma once
// The app's single door to the wallet SDK (WalletCore): configures it, runs the login and keeps
// its result (also across restarts, in secure storage under `Saved_WalletResult`), asks for the
// player's holdings and builds the two transfer transactions the shop signs.
//
//   WalletSDK::Instance()->Login(WalletLoginType::Email, "a@b.c",
//                                [](std::shared_ptr<WalletResult> r) { ... });
//   auto tx = WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(payee, vrt, amount);
//   co_await tx;                       // in a routine
//   if (tx->ok()) ...sign *tx->value through Sdk()->SignAndSend...
//
// Asynchronous work runs as routines on this singleton, which lives for the whole app, so a
// callback always comes (nullptr / a failed task on failure). A caller whose screen closed
// simply stops awaiting. Neither the stored login text nor its token is ever logged.
//
// The SDK itself is installed with SetCore() (the app installs wallet/sdk's LocalWallet; tests
// a double). Without one every call fails with a log line.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/MonoSingleton.h"
#include "wallet/BigNumber.h"
#include "wallet/WalletCore.h"
#include "wallet/WalletRecords.h"

// An asynchronous value: awaitable in a routine (`co_await task;`), then either `value` or
// `error` (a text fit for the log, never a secret).
template <class T>
struct WalletTask {
  bool Done() const { return done; }
  bool ok() const { return done && value.has_value(); }
  void Succeed(T v) {
    value = std::move(v);
    done = true;
  }
  void Fail(std::string why) {
    error = std::move(why);
    done = true;
  }
  bool done = false;
  std::optional<T> value;
  std::string error;
};

class WalletSDK : public MonoSingleton<WalletSDK> {
 public:
  static constexpr const char* saveKey = "Saved_WalletResult";

  // The SDK every WalletSDK talks to; replaces any earlier one.
  static void SetCore(std::shared_ptr<WalletCore> core);
  static WalletCore* Sdk();

  // Configures the SDK for the chain of the test switch (97 test, 56 production). Also installs
  // the backend session's logout hook.
  void Init();

  // Logs in (from the stored login when there is one, without asking the SDK) and calls back
  // once with the result or nullptr.
  void Login(WalletLoginType kind, std::optional<std::string> account,
             std::function<void(std::shared_ptr<WalletResult>)> callback);
  // true when the SDK logged out; the login and the stored text are then gone.
  std::shared_ptr<WalletTask<bool>> Logout();
  void ClearLoginCache();

  // The player's holdings among the game's contracts, or nullptr.
  void GetTokensAndNFTs(std::function<void(std::shared_ptr<NFTsResult>)> callback);
  // Reads a holdings answer text as a job off the frame (with many NFTs it runs to several MB);
  // `out` is nullptr when it cannot be read.
  static engine::Routine ReadHoldings(std::string text, std::shared_ptr<NFTsResult>& out);

  // Transaction texts to sign: "0x" + upper-case hex of the transaction's compact JSON.
  std::shared_ptr<WalletTask<std::string>> GetEVMTransacionUnsupportEip1559(
      std::string receiver, std::string contractAddress, BigNumber amount);
  std::shared_ptr<WalletTask<std::string>> GetEVMTransacionByErc721(std::string tokenId,
                                                                    std::string receiver,
                                                                    std::string contractAddress);

  // Asks the wallet service for the account's transactions and logs the answer.
  void EvmGetTransactions();

  // The current login, or nullptr.
  std::shared_ptr<WalletResult> WalletRe() const { return _walletResult; }

  // The chain of the test switch and the `chainId` text of built transactions.
  static int64_t ChainId();

 private:
  enum class Variant { Erc20, Erc721 };
  engine::Routine LoginSteps(WalletLoginType kind, std::optional<std::string> account,
                             std::function<void(std::shared_ptr<WalletResult>)> callback);
  engine::Routine LogoutSteps(std::shared_ptr<WalletTask<bool>> task);
  engine::Routine HoldingsSteps(std::function<void(std::shared_ptr<NFTsResult>)> callback);
  engine::Routine BuildSteps(Variant variant, std::string contract, std::string receiver,
                             BigNumber amount, std::string tokenId,
                             std::shared_ptr<WalletTask<std::string>> task);
  engine::Routine ServiceTransactionsSteps(std::string address);

  std::shared_ptr<WalletResult> _walletResult;
};

// Reads the fee at result/high/maxFeePerGas (gwei) of a suggested-fees answer and writes it as
// the gasPrice text of a transaction ("0x" + SignedHex of the wei); nothing when it is missing.
std::optional<std::string> GasPriceFromFees(const std::string& feesJson);

// The transaction text of a filled record: "0x" + upper-case hex of its compact JSON.
std::string TransactionText(const MyEthereumTransaction& tx);
