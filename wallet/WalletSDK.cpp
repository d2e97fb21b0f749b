/*
 * Stands between the app and the installed WalletCore: it logs in and out, fetches holdings and
 * builds transaction texts for signing. The operations that wait run as routines, whose outcome
 * arrives through a callback, a WalletTask or, for the service transactions, only the log. Login
 * fills _walletResult and logout clears it; holdings and service transactions take their address
 * from it, while the transaction builder asks the core. The login text is also kept in secure
 * storage, so a later login can do without the SDK. SetCore has to come before Init.
 */
#include "wallet/WalletSDK.h"

#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "core/ProjectConfig.h"
#include "engine/Jobs.h"
#include "engine/Log.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"

namespace {

// A function-local static is built on first use, so a core can be installed at any point of
// program start.
std::shared_ptr<WalletCore>& CoreSlot() {
  static std::shared_ptr<WalletCore> core;
  return core;
}

// Null without a current world or a storage service; callers then carry on without a stored login.
engine::SecureStorage* Store() {
  if (!engine::World::HasCurrent()) return nullptr;
  return engine::World::Current().services().secureStorage.get();
}

// The text of member "result" of a JSON answer; nothing when it is not there or not text.
std::optional<std::string> ResultText(const std::string& json) {
  const auto parsed = PlarixApi::ParseJsonObject(json);
  if (!parsed) return std::nullopt;
  const auto it = parsed->find("result");
  if (it == parsed->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Backend session's logout waits for ours.
engine::Routine LogoutForSession(std::function<void(bool)> done) {
  auto task = WalletSDK::Instance()->Logout();
  co_await task;
  // A task that ended without a value counts as a failed logout.
  if (done) done(task->value.value_or(false));
}

}  // namespace

WalletCallResult WalletCallResult::Fail(const std::string& message, int64_t code,
                                        const std::string& detail) {
  // The values follow the member order of WalletCallError. Fail("x") yields Message "x", Code -1
  // and an empty Data.
  WalletCallError error{message, code, detail};
  return {false, PlarixApi::WriteJson(error)};
}

// Running routines hold the raw pointer from Sdk() across their awaits, so swap the core only
// while none is running, or keep the old one alive elsewhere.
void WalletSDK::SetCore(std::shared_ptr<WalletCore> core) {
  CoreSlot() = std::move(core);
}

WalletCore* WalletSDK::Sdk() {
  return CoreSlot().get();
}

// 56 is the main network of BNB Smart Chain and 97 its test network. Init and BuildSteps both ask
// here, so the SDK and the transactions name the same chain.
int64_t WalletSDK::ChainId() {
  // AppInit.IsTest is this value too: one test switch per run, from the build settings.
  return BuildSettings::Current().IsTest ? 97 : 56;
}

void WalletSDK::Init() {
  WalletDAppMetadata metadata;
  if (const auto config = ProjectConfig::Instance()) {
    metadata.name = config->WalletSDKSetting.AppName;
    metadata.iconUrl = config->WalletSDKSetting.AppIconUrl;
    metadata.webSiteUrl = config->WalletSDKSetting.WebSiteUrl;
  }
  WalletChain chain;
  chain.chainId = ChainId();
  // Hooked up before the core is checked, so the session's logout gets an answer (false) even when
  // no core is installed.
  PlarixApi::Plarix::WalletLogout = LogoutForSession;
  WalletCore* core = Sdk();
  if (!core) {
    engine::Log::Error("WalletSDK: no wallet SDK is installed");
    return;
  }
  core->InitCore(chain, WalletEnvironment::Production);
  core->InitConnection(chain, metadata, std::nullopt, WalletEnvironment::Development);
  WalletScreenSettings screens;
  // A test build leaves the list empty, which means no restriction; otherwise chain 56 is the only
  // one supported.
  if (!BuildSettings::Current().IsTest) screens.supportedChains = {chain.chainId};
  core->SetScreenSettings(screens);
}

// ---- login ----

void WalletSDK::Login(WalletLoginType kind, std::optional<std::string> account,
                      std::function<void(std::shared_ptr<WalletResult>)> callback) {
  // Dropped before the routine starts, so a failed login leaves no earlier account behind for the
  // other operations to use.
  _walletResult = nullptr;
  StartRoutine(LoginSteps(kind, std::move(account), std::move(callback)));
}

// A stored login wins: kind and account then play no part. Each way out calls finish once, with
// null on failure. The parameters are taken by value because the routine outlives the call that
// started it.
engine::Routine WalletSDK::LoginSteps(WalletLoginType kind, std::optional<std::string> account,
                                      std::function<void(std::shared_ptr<WalletResult>)> callback) {
  auto finish = [&](std::shared_ptr<WalletResult> r) {
    if (callback) callback(std::move(r));
  };
  engine::SecureStorage* store = Store();
  std::optional<std::string> text = store ? store->Get(saveKey) : std::nullopt;
  const bool fromStore = text.has_value();
  if (!fromStore) {
    WalletCore* core = Sdk();
    if (!core) {
      engine::Log::Error("WalletSDK: login failed: no wallet SDK is installed");
      finish(nullptr);
      co_return;
    }
    WalletCallResult answer;
    // The core calls the lambda before its routine finishes, so answer is filled when the await
    // returns. Had it not been called, isSuccess would still be false and the login would count as
    // failed.
    co_await core->SocialLogin(kind, account, [&](WalletCallResult r) { answer = std::move(r); });
    if (!answer.isSuccess) {
      engine::Log::Error("WalletSDK: login failed: " + answer.data);
      finish(nullptr);
      co_return;
    }
    text = std::move(answer.data);
  }
  auto result = PlarixApi::ParseRecord<WalletResult>(*text);
  if (!result) {
    // A stored text that cannot be read would fail every start; it goes, the next login asks
    // the SDK.
    engine::Log::Error(fromStore ? "WalletSDK: the stored login could not be read; it is removed"
                                 : "WalletSDK: the login result could not be read");
    if (fromStore && store) store->Delete(saveKey);
    finish(nullptr);
    co_return;
  }
  // Set before the callback runs, so the callback can already ask for holdings.
  _walletResult = result;
  // A failed write only costs the shortcut at a later login; this one still succeeds from memory.
  if (store && !store->Set(saveKey, *text)) {
    engine::Log::Warning("WalletSDK: the login could not be stored on this device");
  }
  finish(result);
}

// The task is shared with the routine, so the caller may await it or let it go.
std::shared_ptr<WalletTask<bool>> WalletSDK::Logout() {
  auto task = std::make_shared<WalletTask<bool>>();
  StartRoutine(LogoutSteps(task));
  return task;
}

engine::Routine WalletSDK::LogoutSteps(std::shared_ptr<WalletTask<bool>> task) {
  WalletCore* core = Sdk();
  if (!core) {
    engine::Log::Error("WalletSDK: logout failed: no wallet SDK is installed");
    // Failure is reported as the value false, not through Fail, so a waiter has just one bool to
    // look at.
    task->Succeed(false);
    co_return;
  }
  WalletCallResult answer;
  co_await core->Logout([&](WalletCallResult r) { answer = std::move(r); });
  if (!answer.isSuccess) {
    engine::Log::Error("WalletSDK: logout failed: " + answer.data);
    task->Succeed(false);
    co_return;
  }
  // Reached only after the SDK has logged out. On a refusal both the login in memory and the
  // stored one stay, so the app does not forget an account the SDK still holds.
  _walletResult = nullptr;
  ClearLoginCache();
  task->Succeed(true);
}

// Removes only the stored text and leaves _walletResult alone; the next Login then has to ask the
// SDK.
void WalletSDK::ClearLoginCache() {
  engine::SecureStorage* store = Store();
  if (store && store->Get(saveKey)) store->Delete(saveKey);
}

// ---- holdings ----

void WalletSDK::GetTokensAndNFTs(std::function<void(std::shared_ptr<NFTsResult>)> callback) {
  StartRoutine(HoldingsSteps(std::move(callback)));
}

engine::Routine WalletSDK::HoldingsSteps(
    std::function<void(std::shared_ptr<NFTsResult>)> callback) {
  auto finish = [&](std::shared_ptr<NFTsResult> r) {
    if (callback) callback(std::move(r));
  };
  using PlarixApi::Plarix;
  std::vector<std::string> tokens;
  // An unset address adds nothing, and the query is made even if the list ends up empty.
  if (Plarix::VRTAddress) tokens.push_back(*Plarix::VRTAddress);
  for (const auto* list : {&Plarix::KLNAddress, &Plarix::QPLAddress, &Plarix::QPLCAddress})
    tokens.insert(tokens.end(), list->begin(), list->end());
  // This points into _walletResult, which a logout may release during the await below. It is
  // therefore read only to build the call's argument and not touched afterwards.
  const WalletChainData* chain = _walletResult ? _walletResult->chain() : nullptr;
  WalletCore* core = Sdk();
  if (!chain || !core) {
    engine::Log::Error(!core ? "WalletSDK: holdings: no wallet SDK is installed"
                             : "WalletSDK: holdings: no wallet login with an EVM address");
    finish(nullptr);
    co_return;
  }
  WalletCallResult answer;
  co_await core->TokensAndNFTs(chain->public_address, tokens,
                               [&](WalletCallResult r) { answer = std::move(r); });
  if (!answer.isSuccess) {
    engine::Log::Error("WalletSDK: holdings failed: " + answer.data);
    finish(nullptr);
    co_return;
  }
  // An empty answer means there is nothing to report, so the callback gets null without an error
  // line.
  if (answer.data.empty()) {
    finish(nullptr);
    co_return;
  }
  std::shared_ptr<NFTsResult> result;
  co_await ReadHoldings(std::move(answer.data), result);
  if (!result) engine::Log::Error("WalletSDK: the holdings answer could not be read");
  finish(std::move(result));
}

// Parses the answer in a job. The job shares ownership of the text and the result slot, so it
// still writes to live memory if this routine is stopped while waiting. The caller's out is a
// reference into its own frame and is therefore written only after the await, never from the job.
engine::Routine WalletSDK::ReadHoldings(std::string text, std::shared_ptr<NFTsResult>& out) {
  auto shared = std::make_shared<std::string>(std::move(text));
  auto result = std::make_shared<std::shared_ptr<NFTsResult>>();
  auto read =
      engine::StartJob([shared, result] { *result = PlarixApi::ParseRecord<NFTsResult>(*shared); });
  co_await read;
  out = std::move(*result);
}

// ---- transaction building ----

std::optional<std::string> GasPriceFromFees(const std::string& feesJson) {
  const auto parsed = PlarixApi::ParseJsonObject(feesJson);
  if (!parsed) return std::nullopt;
  const auto result = parsed->find("result");
  if (result == parsed->end() || !result->is_object()) return std::nullopt;
  const auto high = result->find("high");
  if (high == result->end() || !high->is_object()) return std::nullopt;
  const auto fee = high->find("maxFeePerGas");
  // The fee must be a JSON number; the text "3" is refused. The number 3 becomes 3000000000 wei
  // and ends as "0x0b2d05e00".
  if (fee == high->end() || !fee->is_number()) return std::nullopt;
  const auto wei = walletfmt::GweiToWei(fee->get<double>());
  if (!wei) return std::nullopt;
  return "0x" + walletfmt::SignedHex(*wei);
}

// Each byte of the JSON becomes two hex digits, so the opening brace gives a text starting "0x7B".
std::string TransactionText(const MyEthereumTransaction& tx) {
  return walletfmt::UpperHexText(PlarixApi::WriteJson(tx));
}

// The amount goes to the core as it is, without scaling by the token's decimals.
std::shared_ptr<WalletTask<std::string>> WalletSDK::GetEVMTransacionUnsupportEip1559(
    std::string receiver, std::string contractAddress, BigNumber amount) {
  auto task = std::make_shared<WalletTask<std::string>>();
  StartRoutine(BuildSteps(Variant::Erc20, std::move(contractAddress), std::move(receiver),
                          std::move(amount), std::string(), task));
  return task;
}

std::shared_ptr<WalletTask<std::string>> WalletSDK::GetEVMTransacionByErc721(
    std::string tokenId, std::string receiver, std::string contractAddress) {
  auto task = std::make_shared<WalletTask<std::string>>();
  // The 0 fills the amount, which the ERC-721 branch does not read; the ERC-20 builder passes an
  // empty token id in the same way.
  StartRoutine(BuildSteps(Variant::Erc721, std::move(contractAddress), std::move(receiver), 0,
                          std::move(tokenId), task));
  return task;
}

// Asks the core in turn for call data, a gas limit and the fees; the estimate needs the call data,
// hence the order. Each failure logs, fails the task and returns at once, so the task is settled
// only once.
engine::Routine WalletSDK::BuildSteps(Variant variant, std::string contract, std::string receiver,
                                      BigNumber amount, std::string tokenId,
                                      std::shared_ptr<WalletTask<std::string>> task) {
  auto fail = [&](const std::string& why) {
    engine::Log::Error("WalletSDK: transaction building failed: " + why);
    task->Fail(why);
  };
  WalletCore* core = Sdk();
  if (!core) {
    fail("no wallet SDK is installed");
    co_return;
  }
  // Read once, so the estimate and the finished transaction name the same account even if the
  // login changes during the awaits.
  const std::string sender = core->CurrentAddress();
  WalletCallResult answer;
  auto keep = [&](WalletCallResult r) { answer = std::move(r); };
  if (variant == Variant::Erc20)
    co_await core->Erc20TransferData(contract, receiver, amount, keep);
  else
    co_await core->Erc721TransferData(contract, sender, receiver, tokenId, keep);
  const auto data = answer.isSuccess ? ResultText(answer.data) : std::nullopt;
  if (!data) {
    fail("call data: " + answer.data);
    co_return;
  }
  // Cleared so that an earlier success cannot pass for the answer of the next step.
  answer = {};
  co_await core->EstimateGas(sender, contract, "0x0", *data, keep);
  const auto gasLimit = answer.isSuccess ? ResultText(answer.data) : std::nullopt;
  if (!gasLimit) {
    fail("gas estimate: " + answer.data);
    co_return;
  }
  answer = {};
  co_await core->SuggestedGasFees(keep);
  const auto gasPrice = answer.isSuccess ? GasPriceFromFees(answer.data) : std::nullopt;
  if (!gasPrice) {
    fail("suggested fees: " + answer.data);
    co_return;
  }
  MyEthereumTransaction tx;
  tx.from = sender;
  // The transaction is addressed to the token contract; the receiver appears only inside the call
  // data. The value is zero because no native coin moves.
  tx.to = contract;
  tx.data = *data;
  tx.gasLimit = *gasLimit;
  tx.gasPrice = *gasPrice;
  tx.value = "0x0";
  // Type 0 is the legacy form with a single gasPrice, so both EIP-1559 fee members stay unset and
  // are written as null.
  tx.type = "0x0";
  // Chain 56 is written as "0x00000038".
  tx.chainId = walletfmt::ChainIdText(ChainId());
  task->Succeed(TransactionText(tx));
}

// ---- wallet service ----

void WalletSDK::EvmGetTransactions() {
  const WalletChainData* chain = _walletResult ? _walletResult->chain() : nullptr;
  if (!chain || !Sdk()) {
    engine::Log::Error("WalletSDK: transactions: no wallet login with an EVM address");
    return;
  }
  // The address is copied into the routine, so a logout in the meantime does not affect the query.
  StartRoutine(ServiceTransactionsSteps(chain->public_address));
}

engine::Routine WalletSDK::ServiceTransactionsSteps(std::string address) {
  WalletCallResult answer;
  co_await Sdk()->ServiceTransactions(address, [&](WalletCallResult r) { answer = std::move(r); });
  engine::Log::Info(std::string("WalletSDK: wallet-service transactions ") +
                    (answer.isSuccess ? "answered: " : "failed: ") + answer.data);
}
