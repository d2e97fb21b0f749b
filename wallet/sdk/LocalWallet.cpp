/*
 * Keeps one key per e-mail address in secure storage, logs in by opening or creating it, and asks
 * a chain node over JSON-RPC for gas, fees, holdings and history. Calls that need the node first
 * pass ChainReady, which settles whether it serves the configured chain. The opened account is
 * shared state that a logout can clear while another routine waits. SignAndSend checks, signs and
 * sends a transfer and remembers its hash, which Transactions lists as pending until a scanned
 * block holds it.
 */
#include "wallet/sdk/LocalWallet.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <limits>
#include <sstream>

#include "core/AppInit.h"
#include "core/BuildSettings.h"
#include "engine/Jobs.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/SecureStorage.h"
#include "engine/Services.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/Abi.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/Transaction.h"
#include "wallet/sdk/WalletOverlay.h"

namespace wallet::sdk {

namespace {

using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;

// The value stored here is the AccountKey of the logged-in account, so a session only points to an
// account record and holds no private key itself.
constexpr const char* kSessionKey = "WalletSession";
// The ERC-165 interface id of ERC-721, written as abi::SupportsInterface wants it: eight digits
// without 0x.
constexpr std::string_view kErc721Interface = "80ac58cd";
// An account holding more NFTs than this has the rest left out of one holdings answer.
constexpr int kMaxNftsPerCollection = 500;

// Null when no world is current or the world has no secure storage, so callers must check the
// result.
engine::SecureStorage* Store() {
  if (!engine::World::HasCurrent()) return nullptr;
  return engine::World::Current().services().secureStorage.get();
}

std::string AccountKey(std::string_view email) {
  const Hash32 h = Keccak256(Lower(email));
  return "WalletAccount:" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), 8));
}

// Gives a value the {"result": ...} shape of a JSON-RPC answer; GasPriceFromFees, for one, looks
// for its fee below `result`.
WalletCallResult ResultMember(const Json& value) {
  return WalletCallResult::Ok(Json{{"result", value}}.dump());
}

// "latest" makes eth_call read the state after the newest block the node knows.
Json CallParams(const std::string& to, const std::string& data) {
  return Json::array({Json{{"to", to}, {"data", data}}, "latest"});
}

// A string comes back without its quotes and null as empty text; anything else keeps its JSON
// spelling.
std::string Text(const Json& j) {
  if (j.is_string()) return j.get<std::string>();
  if (j.is_null()) return std::string();
  return j.dump();
}

// For messages and the suggested fees only: a double cannot hold every wei amount exactly, so
// CheckFee compares the BigInt values. 1500000000 wei gives 1.5.
double Gwei(const BigInt& wei) {
  return static_cast<double>(wei) / 1e9;
}

// Reads a quantity, while the overload in Hex.h that takes a BigInt writes one. A plain JSON
// number is refused, because the protocol sends quantities as "0x" text.
std::optional<BigInt> Quantity(const Json& j) {
  if (!j.is_string()) return std::nullopt;
  return ParseQuantity(j.get<std::string>());
}

// One NFT of a holdings answer on its way: `meta` holds its details until metadata replaces them.
struct Nft {
  // Spelled as the caller passed it, not lower-cased, and repeated that way in the answer.
  std::string contract;
  std::string symbol;
  std::string collection;
  BigInt id;
  // Stays empty when the contract gives no readable metadata address or one that is too long.
  std::string uri;
  OJson meta;
};

// A quantity that fits a 64-bit integer no larger than `max`.
std::optional<int64_t> SmallQuantity(const Json& j, int64_t max) {
  const auto q = Quantity(j);
  // Compared as BigInt before the cast, so a value that is too large is refused and not cut short.
  if (!q || *q > max) return std::nullopt;
  return static_cast<int64_t>(*q);
}

// The most a recent block paid for a unit of gas (its base fee plus its 90th-percentile priority
// fee, and the next block's base fee), from an eth_feeHistory answer asked for the 90th
// percentile alone; nothing when the answer does not read as fee history.
std::optional<BigInt> RecentFeeTop(const Json& history) {
  if (!history.is_object()) return std::nullopt;
  const auto base = history.find("baseFeePerGas");
  if (base == history.end() || !base->is_array() || base->empty()) return std::nullopt;
  BigInt top = 0;
  // eth_feeHistory lists one base fee more than it has blocks, the last being for the next block.
  // Entry i of `bases` therefore belongs to row i of `reward`.
  std::vector<BigInt> bases;
  for (const auto& b : *base) {
    const auto fee = Quantity(b);
    if (!fee) return std::nullopt;
    bases.push_back(*fee);
    top = std::max(top, *fee);
  }
  // The rewards may be missing altogether, which leaves the base fees to decide. A row that is
  // present but is not exactly one quantity makes the whole answer unreadable.
  if (const auto reward = history.find("reward"); reward != history.end() && reward->is_array()) {
    for (std::size_t i = 0; i < reward->size() && i < bases.size(); ++i) {
      const Json& block = (*reward)[i];
      const auto tip = block.is_array() && block.size() == 1 ? Quantity(block[0]) : std::nullopt;
      if (!tip) return std::nullopt;
      // With base fees 3 and 4 and a single reward row of 2, `top` is 4 after the first loop and
      // becomes 3 + 2 = 5 here.
      top = std::max<BigInt>(top, bases[i] + *tip);
    }
  }
  return top;
}

}  // namespace

bool IsEmailAddress(std::string_view text) {
  if (text.empty() || text.size() > 254) return false;
  const auto at = text.find('@');
  if (at == std::string_view::npos || at == 0 || text.find('@', at + 1) != std::string_view::npos)
    return false;
  const std::string_view domain = text.substr(at + 1);
  const auto dot = domain.find('.');
  if (dot == std::string_view::npos || dot == 0 || domain.back() == '.' ||
      domain.find("..") != std::string_view::npos)
    return false;
  for (unsigned char c : text)
    if (c <= ' ' || c == 0x7f) return false;
  return true;
}

LocalWallet::LocalWallet() = default;
// The overlay is handed a reference to this wallet whenever a screen opens, so it has to be told
// before the object is gone.
LocalWallet::~LocalWallet() {
  WalletOverlay::Forget(*this);
}

// The core is set at once, while Init is only stored as the app's wallet step. When that step
// runs, the SDK already has this wallet to configure.
std::shared_ptr<LocalWallet> LocalWallet::Install() {
  auto wallet = std::make_shared<LocalWallet>();
  WalletSDK::SetCore(wallet);
  AppInit::WalletInitStep() = [] {
    if (WalletSDK* sdk = WalletSDK::Instance()) sdk->Init();
  };
  return wallet;
}

// Becomes part of the signed login message, so the text must be the one the backend expects. Every
// chain id except 97 gives the production name.
std::string LocalWallet::loginChainName() const {
  return chainId_ == 97 ? "bsc-testnet" : "bsc";
}

// Keeps only the chain id, which the login token needs; the node address arrives with
// InitConnection.
void LocalWallet::InitCore(const WalletChain& chain, WalletEnvironment) {
  chainId_ = chain.chainId;
}

void LocalWallet::InitConnection(const WalletChain& chain, const WalletDAppMetadata&,
                                 const std::optional<std::string>& rpcAddress, WalletEnvironment) {
  chainId_ = chain.chainId;
  rpc_.SetAddress(rpcAddress.value_or(BuildSettings::Current().WalletRpcAddress));
  // A verdict about an earlier node or chain no longer counts. The question is sent right away
  // without waiting, and the first ChainReady call collects the answer.
  chainState_ = ChainState::Unchecked;
  chainCheck_ = rpc_.Start({"eth_chainId", Json::array()});
}

void LocalWallet::SetScreenSettings(const WalletScreenSettings&) {
  // One chain, one dark style: our screens have nothing to switch.
}

// Writes `error` only on failure and never clears it, so callers pass an empty text and test it
// after the wait.
engine::Routine LocalWallet::ChainReady(std::string& error) {
  if (chainState_ == ChainState::Unchecked) {
    if (rpc_.address().empty()) rpc_.SetAddress(BuildSettings::Current().WalletRpcAddress);
    if (!chainCheck_) chainCheck_ = rpc_.Start({"eth_chainId", Json::array()});
    // The local copy keeps the request alive during the wait, as another routine may reset
    // chainCheck_ meanwhile. Several callers can wait for the same request.
    auto check = chainCheck_;
    RpcAnswer answer;
    co_await RpcClient::Read(check, answer);
    // Looked at again after the wait: another caller waiting for the same answer may have settled
    // the state already.
    if (chainState_ == ChainState::Unchecked) {
      const auto id = answer.ok ? Quantity(answer.result) : std::nullopt;
      if (!id) {
        // Asked again by the next call: the node may just not be up yet.
        chainCheck_.reset();
        error = "the chain did not answer: " + (answer.ok ? "no chain id" : answer.error);
        engine::Log::Error("wallet: " + error);
        co_return;
      }
      // Unlike a missing answer, this verdict is kept: later calls skip the question until
      // InitConnection sets the state back.
      chainState_ = *id == chainId_ ? ChainState::Ours : ChainState::Other;
      if (chainState_ == ChainState::Other)
        engine::Log::Error("wallet: the node at " + rpc_.address() + " serves chain " + id->str() +
                           ", not chain " + std::to_string(chainId_) + "; every chain call fails");
    }
  }
  if (chainState_ == ChainState::Other) error = "the node serves another chain";
}

// ---- accounts ----

const LocalWallet::Account* LocalWallet::Current() {
  // The first call after a start follows the stored session to its account record and opens the
  // key, so a login outlives a restart. Later calls use the opened account without touching
  // storage.
  if (account_) return &*account_;
  engine::SecureStorage* store = Store();
  if (!store) return nullptr;
  const auto session = store->Get(kSessionKey);
  if (!session) return nullptr;
  const auto saved = store->Get(*session);
  if (!saved) return nullptr;
  const auto j = Json::parse(*saved, nullptr, false);
  // The parser is told not to throw, so damaged text arrives here as a value that is no object. A
  // record that cannot be read counts as not logged in and is left in storage untouched.
  if (!j.is_object() || !j.contains("key") || !j["key"].is_string() || !j.contains("uuid") ||
      !j["uuid"].is_string())
    return nullptr;
  const auto key = FromHex(j["key"].get<std::string>());
  // The address is not stored but derived from the key each time, so the two cannot disagree.
  const auto address = key ? AddressOfKey(*key) : std::nullopt;
  if (!address) return nullptr;
  account_ = Account{*key, j["uuid"].get<std::string>(), *address};
  return &*account_;
}

// Only e-mail accounts are looked at. Other kinds pass and are refused later by SocialLogin, which
// answers them with kNotAvailable.
bool LocalWallet::AcceptsAccount(WalletLoginType kind, const std::string& account) const {
  return kind != WalletLoginType::Email || IsEmailAddress(account);
}

// Opens the account stored for the address or creates one, signs a login token with its key and
// records the session. There is no password or mailed code: having the record on this device is
// what opens the account. The codes 1 to 7 tell the failures apart.
engine::Routine LocalWallet::SocialLogin(WalletLoginType kind, std::optional<std::string> account,
                                         Done done) {
  if (kind != WalletLoginType::Email) {
    done(WalletCallResult::Fail(kNotAvailable, 1));
    co_return;
  }
  if (!account || !IsEmailAddress(*account)) {
    done(WalletCallResult::Fail("the e-mail address is not valid", 2));
    co_return;
  }
  engine::SecureStorage* store = Store();
  if (!store) {
    done(WalletCallResult::Fail("no secure storage on this device", 3));
    co_return;
  }
  const std::string storeKey = AccountKey(*account);
  std::optional<Account> opened;
  // An address seen before on this device gets its old key and uuid back, and with them the same
  // wallet address.
  if (const auto saved = store->Get(storeKey)) {
    const auto j = Json::parse(*saved, nullptr, false);
    if (j.is_object() && j.contains("key") && j["key"].is_string() && j.contains("uuid") &&
        j["uuid"].is_string()) {
      const auto key = FromHex(j["key"].get<std::string>());
      const auto address = key ? AddressOfKey(*key) : std::nullopt;
      if (address) opened = Account{*key, j["uuid"].get<std::string>(), *address};
    }
    if (!opened) {
      // Never replaced silently: that would lose whatever the old key holds.
      done(WalletCallResult::Fail("the account stored on this device cannot be read", 4));
      co_return;
    }
  } else {
    auto key = GeneratePrivateKey();
    auto uuid = RandomUuid();
    const auto address = key ? AddressOfKey(*key) : std::nullopt;
    if (!key || !uuid || !address) {
      done(WalletCallResult::Fail("the random source of this device failed", 5));
      co_return;
    }
    const std::string record = Json{{"key", ToHex(*key)}, {"uuid", *uuid}}.dump();
    // The record must be in storage before the address is given out. A key that existed only in
    // memory would be lost at exit, together with whatever had been sent to it.
    if (!store->Set(storeKey, record)) {
      done(WalletCallResult::Fail("the account could not be stored on this device", 6));
      co_return;
    }
    opened = Account{std::move(*key), std::move(*uuid), *address};
  }
  const auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // Signed anew at every login with the current Unix time in milliseconds, so an account opened
  // from storage gets a fresh token too.
  const auto token = SignLoginToken(opened->key, loginChainName(), opened->uuid, nowMs);
  // The session is written only once a token exists. If this step fails, a newly created account
  // stays stored and the next login with that address opens it.
  if (!token || !store->Set(kSessionKey, storeKey)) {
    done(WalletCallResult::Fail("the login could not be completed", 7));
    co_return;
  }
  // Assigned last, so a login that fails at any step above leaves the previously opened account in
  // place.
  account_ = std::move(opened);
  // The private key does not leave through the login answer: its member is there but empty.
  OJson wallet = {{"chain", "evm_chain"},
                  {"chain_name", "evm_chain"},
                  {"public_address", account_->address},
                  {"private_key", ""},
                  {"uuid", account_->uuid}};
  OJson result = {{"uuid", account_->uuid}, {"token", *token}, {"wallets", OJson::array({wallet})}};
  done(WalletCallResult::Ok(result.dump()));
}

engine::Routine LocalWallet::Logout(Done done) {
  // Ends the session but keeps the account record, so the same e-mail address later opens the same
  // wallet. Deleting the record too would destroy the only key this code holds for it.
  account_.reset();
  if (engine::SecureStorage* store = Store(); store && store->Get(kSessionKey))
    store->Delete(kSessionKey);
  done(WalletCallResult::Ok(""));
  co_return;
}

// Empty when no account is logged in; may open the stored session as a side effect, through
// Current().
std::string LocalWallet::CurrentAddress() {
  const Account* a = Current();
  return a ? a->address : std::string();
}

// ---- call data and gas ----

engine::Routine LocalWallet::Erc20TransferData(std::string contract, std::string receiver,
                                               BigNumber amount, Done done) {
  // The contract is not part of the call data, so abi::Transfer cannot check it and it is checked
  // here. Receiver and amount are checked there.
  const auto data = IsAddress(contract) ? abi::Transfer(receiver, amount) : std::nullopt;
  done(data ? ResultMember(*data)
            : WalletCallResult::Fail("a contract or receiver address or the amount is malformed"));
  co_return;
}

engine::Routine LocalWallet::Erc721TransferData(std::string contract, std::string from,
                                                std::string to, std::string tokenId, Done done) {
  // Only plain decimal digits count as a token id: "31" is read, while "0x1f" and "-1" are
  // refused.
  const auto id = ParseDecimal(tokenId);
  const auto data = IsAddress(contract) && id ? abi::SafeTransferFrom(from, to, *id) : std::nullopt;
  done(data ? ResultMember(*data)
            : WalletCallResult::Fail("an address or the token id is malformed"));
  co_return;
}

engine::Routine LocalWallet::EstimateGas(std::string from, std::string to, std::string value,
                                         std::string data, Done done) {
  std::string error;
  // The wrong chain may still answer an estimate, but for other contracts and balances, so the
  // chain is settled first.
  co_await ChainReady(error);
  if (!error.empty()) {
    done(WalletCallResult::Fail(error));
    co_return;
  }
  // Named first: GCC cannot keep a braced temporary with literals across co_await.
  RpcRequest request{
      "eth_estimateGas",
      Json::array({Json{{"from", from}, {"to", to}, {"value", value}, {"data", data}}})};
  RpcAnswer answer;
  co_await rpc_.Call(std::move(request), answer);
  const auto estimate = answer.ok ? Quantity(answer.result) : std::nullopt;
  if (!estimate) {
    done(WalletCallResult::Fail("gas estimate failed: " +
                                (answer.ok ? std::string("no quantity") : answer.error)));
    co_return;
  }
  // The larger of a percentage and a fixed minimum is added, because a transaction can use more
  // gas when mined than in the estimate. If these were 20 percent and 5000, an estimate of 21000
  // would get 5000, as 20 percent is only 4200.
  const BigInt margin = std::max<BigInt>(*estimate * kGasMarginPercent / 100, kMinGasMargin);
  done(ResultMember(Quantity(*estimate + margin)));
}

engine::Routine LocalWallet::SuggestedGasFees(Done done) {
  std::string error;
  co_await ChainReady(error);
  if (!error.empty()) {
    done(WalletCallResult::Fail(error));
    co_return;
  }
  // The percentiles stand in the order of `levels` below: column 0 of a reward row serves "low",
  // column 1 "medium" and column 2 "high".
  std::vector<RpcRequest> requests = {
      {"eth_feeHistory", Json::array({10, "latest", Json::array({25, 50, 90})})},
      {"eth_gasPrice", Json::array()}};
  std::vector<RpcAnswer> answers;
  co_await rpc_.Batch(std::move(requests), answers);
  const auto gasPrice = answers[1].ok ? Quantity(answers[1].result) : std::nullopt;
  // The gas price is the one answer that must arrive. Without usable fee history all three levels
  // fall back to it, with a priority fee of 0.
  if (!gasPrice) {
    done(WalletCallResult::Fail("fees: " + answers[1].error));
    co_return;
  }
  const char* levels[] = {"low", "medium", "high"};
  Json result = Json::object();
  const Json& history = answers[0].result;
  const bool haveHistory = answers[0].ok && history.is_object() &&
                           history.contains("baseFeePerGas") &&
                           history["baseFeePerGas"].is_array() && !history["baseFeePerGas"].empty();
  BigInt nextBase = 0;
  // The last base fee in the list is the one for the next block, which is the earliest that could
  // take a transaction sent now.
  if (haveHistory) nextBase = Quantity(history["baseFeePerGas"].back()).value_or(0);
  for (int level = 0; level < 3; ++level) {
    BigInt priority = 0;
    BigInt maxFee = *gasPrice;
    if (haveHistory) {
      BigInt sum = 0;
      int count = 0;
      if (history.contains("reward") && history["reward"].is_array()) {
        for (const auto& block : history["reward"]) {
          // A row without all three percentiles is skipped and does not count in the mean.
          if (!block.is_array() || block.size() != 3) continue;
          if (const auto r = Quantity(block[static_cast<std::size_t>(level)])) {
            sum += *r;
            ++count;
          }
        }
      }
      // The mean tip of the blocks that gave one, rounded down to whole wei; the test keeps an
      // empty history from dividing by zero.
      priority = count ? BigInt(sum / count) : BigInt(0);
      // Twice the next base fee leaves room for it to rise before the transaction is mined. A base
      // fee of 3 gwei and a mean tip of 1 gwei give 7 gwei. For "high" the node's own gas price is
      // the lower bound: if that is 8 gwei, the result is 8.
      maxFee = nextBase * 2 + priority;
      if (level == 2) maxFee = std::max(maxFee, *gasPrice);
    }
    result[levels[level]] = {{"maxFeePerGas", Gwei(maxFee)},
                             {"maxPriorityFeePerGas", Gwei(priority)}};
  }
  done(ResultMember(result));
}

// ---- signing ----

std::string LocalWallet::CheckFee(const BigInt& gasPrice, const BigInt& gasLimit,
                                  const RpcAnswer& history) {
  // A node without fee history (an error of its own) leaves the ceiling alone to decide; an
  // answer that cannot be read is a failure, or a node could dodge the check by garbling it.
  if (history.ok || !history.answered) {
    // In this branch `ok` is false only when no answer came at all. `top` then stays empty and the
    // transaction is refused with the connection's error.
    const auto top = history.ok ? RecentFeeTop(history.result) : std::nullopt;
    if (!top)
      return "the chain's recent fees cannot be read" +
             (history.ok ? std::string() : ": " + history.error) + "; nothing was signed";
    // Empty recent blocks pay nothing; a gwei is what one transfer costs on a quiet chain.
    const BigInt reference = std::max<BigInt>(*top, BigInt(1'000'000'000));
    // A quiet chain whose blocks paid 0.1 gwei is measured against 1 gwei, so small absolute
    // prices do not trip the check. Exactly the allowed multiple still passes.
    if (gasPrice > reference * kFeeHistoryFactor) {
      std::ostringstream text;
      text << "the gas price of " << Gwei(gasPrice) << " gwei is more than " << kFeeHistoryFactor
           << " times what the chain's recent blocks paid (" << Gwei(*top)
           << " gwei); nothing was signed";
      return text.str();
    }
  }
  // A second limit that does not depend on the node: even when the chain's fees really are that
  // high, the setting has the last word. A setting that is not a number refuses every transaction.
  const auto ceiling = ParseDecimal(BuildSettings::Current().WalletMaxFeeWei);
  if (!ceiling)
    return "the wallet's fee limit (WalletMaxFeeWei) is not a number; nothing was signed";
  // Price times limit is the most a legacy transaction can cost in fees; the amount transferred is
  // not counted. 100000 gas at 5 gwei is 500000000000000 wei. The product is a BigInt, so huge
  // members cannot wrap around to a small cost.
  if (gasPrice * gasLimit > *ceiling)
    return "the transaction could cost up to " + BigInt(gasPrice * gasLimit).str() +
           " wei in fees, over the wallet's limit of " + ceiling->str() +
           " wei; nothing was signed";
  // Empty text means the fee is accepted; SignAndSend treats any other text as a refusal.
  return std::string();
}

// The order matters: first whatever can be judged from the record alone, then the node's chain,
// then a dry run and the fee limits, and only after that the signature. Every failure before the
// send leaves nothing on the chain.
engine::Routine LocalWallet::SignAndSend(std::string transaction, Done done) {
  auto fail = [&](const std::string& why) { done(WalletCallResult::Fail(why)); };
  // The text holds the hex of a JSON record, as TransactionText writes it, and not an encoded
  // transaction. The prefix is tested here because FromHex also accepts text without it.
  const auto bytes = transaction.starts_with("0x") ? FromHex(transaction) : std::nullopt;
  const auto tx = bytes ? PlarixApi::ParseRecord<MyEthereumTransaction>(*bytes) : nullptr;
  if (!tx) {
    fail("the transaction text cannot be read");
    co_return;
  }
  const Account* account = Current();
  if (!account) {
    fail("no wallet is logged in on this device");
    co_return;
  }
  // AddressOfKey gives lower case, while the record may carry the mixed-case form, so only the
  // record's side is converted.
  if (Lower(tx->from) != account->address) {
    fail("the transaction is not from this wallet");
    co_return;
  }
  LegacyTransaction legacy;
  const auto to = IsAddress(tx->to) ? FromHex(tx->to) : std::nullopt;
  const auto data = FromHex(tx->data);
  const auto gasLimit = ParseQuantity(tx->gasLimit);
  const auto gasPrice = ParseQuantity(tx->gasPrice);
  // An empty value means that no native coin is sent along, as is usual for token transfers.
  const auto value = ParseQuantity(tx->value.empty() ? "0x0" : tx->value);
  const auto chain = ParseQuantity(tx->chainId);
  if (!to || !data || !gasLimit || !gasPrice || !value || !chain) {
    fail("the transaction has a malformed member");
    co_return;
  }
  // Compares the record with the configured chain; ChainReady below compares the node with it.
  // Both must agree before a signature is made.
  if (*chain != chainId_) {
    fail("the transaction is for chain " + chain->str() + ", not chain " +
         std::to_string(chainId_));
    co_return;
  }
  // An absent type or a zero is a legacy transaction. Text that is no quantity compares unequal to
  // 0 and is refused as well.
  if (!tx->type.empty() && ParseQuantity(tx->type) != BigInt(0)) {
    fail("only legacy transactions are signed here");
    co_return;
  }
  std::string error;
  co_await ChainReady(error);
  if (!error.empty()) {
    fail(error);
    co_return;
  }
  const std::string from = account->address;
  // The answers are read by position: 0 the nonce, 1 the dry run, 2 the fees. "pending" also
  // counts transactions the node knows but has not seen mined, so a second transfer does not reuse
  // the nonce of the first. The eth_call runs the same transfer without sending it, so a revert
  // shows up before any gas is paid. One percentile is asked because RecentFeeTop expects rows of
  // one entry.
  std::vector<RpcRequest> requests = {{"eth_getTransactionCount", Json::array({from, "pending"})},
                                      {"eth_call", Json::array({Json{{"from", from},
                                                                     {"to", Lower(tx->to)},
                                                                     {"value", Quantity(*value)},
                                                                     {"gas", Quantity(*gasLimit)},
                                                                     {"data", "0x" + ToHex(*data)}},
                                                                "latest"})},
                                      {"eth_feeHistory", Json::array({10, "latest", {90}})}};
  std::vector<RpcAnswer> answers;
  co_await rpc_.Batch(std::move(requests), answers);
  // A nonce in the record takes precedence over the node's count. A malformed one fails the call
  // and does not fall back to the node.
  std::optional<BigInt> nonce = tx->nonce
                                    ? ParseQuantity(*tx->nonce)
                                    : (answers[0].ok ? Quantity(answers[0].result) : std::nullopt);
  if (!nonce) {
    fail("no nonce: " + answers[0].error);
    co_return;
  }
  if (!answers[1].ok) {
    fail("the transaction would fail: " + answers[1].error);
    co_return;
  }
  // Has to come before signing: once signed, the bytes are valid for whoever sends them, whatever
  // the check says afterwards.
  if (const std::string refused = CheckFee(*gasPrice, *gasLimit, answers[2]); !refused.empty()) {
    engine::Log::Error("wallet: " + refused);
    fail(refused);
    co_return;
  }
  legacy.nonce = *nonce;
  legacy.gasPrice = *gasPrice;
  legacy.gasLimit = *gasLimit;
  legacy.to = *to;
  legacy.value = *value;
  legacy.data = *data;
  legacy.chainId = chainId_;
  // The account may have logged out while we waited; sign only with the key we checked.
  if (!account_ || account_->address != from) {
    fail("the wallet logged out");
    co_return;
  }
  // No wait lies between the account check above and this line, so no other routine gets a turn to
  // replace the key in between.
  const auto raw = SignLegacy(legacy, account_->key);
  if (!raw) {
    fail("the transaction could not be signed");
    co_return;
  }
  RpcRequest send{"eth_sendRawTransaction", Json::array({"0x" + ToHex(*raw)})};
  RpcAnswer sent;
  co_await rpc_.Call(std::move(send), sent);
  if (!sent.ok || !sent.result.is_string()) {
    fail("the node refused the transaction: " + (sent.ok ? std::string("no hash") : sent.error));
    co_return;
  }
  // The receipt is what we signed, whatever the node says: a node that names another
  // transaction is not believed. The transfer may still be on its way, so the purchase goes on
  // with our own hash and the backend, which reads the chain, decides; failing here would cancel
  // an order the player may have paid.
  const std::string ours = TransactionHash(*raw);
  // Remembered only after the node took the transaction, so Transactions can show it before any
  // block holds it.
  sent_.push_back(ours);
  if (Lower(sent.result.get<std::string>()) != ours)
    engine::Log::Error(
        "wallet: the node reported another hash for the transaction sent; its own hash " + ours +
        " is the receipt");
  done(WalletCallResult::Ok(ours));
}

// ---- holdings ----

engine::Routine LocalWallet::TokensAndNFTs(std::string address,
                                           std::vector<std::string> tokenAddresses, Done done) {
  // Holdings are gathered in three batches, each built from the answers before it: what the
  // contracts are, which token ids the owner has, and where their metadata lies. Metadata is then
  // read in jobs, and a last job writes the answer. Trouble with one NFT's metadata costs only its
  // details; a missing balance or id fails the whole answer.
  auto fail = [&](const std::string& why) { done(WalletCallResult::Fail(why)); };
  if (!IsAddress(address)) {
    fail("the owner address is malformed");
    co_return;
  }
  // Malformed contract addresses are left out without a message, and the remaining ones are still
  // reported.
  std::vector<std::string> contracts;
  for (const auto& t : tokenAddresses)
    if (IsAddress(t)) contracts.push_back(t);
  if (contracts.empty()) {
    done(WalletCallResult::Ok(""));  // nothing to report
    co_return;
  }
  std::string error;
  co_await ChainReady(error);
  if (!error.empty()) {
    fail(error);
    co_return;
  }
  const std::string owner = Lower(address);

  // 1: native balance, kind and balance of each contract.
  std::vector<RpcRequest> first = {{"eth_getBalance", Json::array({owner, "latest"})}};
  // Two calls per contract after the native balance: contract i has its kind at 1 + 2 * i and its
  // balance at 2 + 2 * i, so contract 1 uses answers 3 and 4. Both optionals hold a value here,
  // since the owner was checked above and the interface id is a fixed eight-digit text.
  for (const auto& c : contracts) {
    first.push_back({"eth_call", CallParams(c, *abi::SupportsInterface(kErc721Interface))});
    first.push_back({"eth_call", CallParams(c, *abi::BalanceOf(owner))});
  }
  std::vector<RpcAnswer> a1;
  co_await rpc_.Batch(first, a1);
  const auto native = a1[0].ok ? Quantity(a1[0].result) : std::nullopt;
  if (!native) {
    fail("holdings: no native balance: " +
         (a1[0].ok ? std::string("not a quantity") : a1[0].error));
    co_return;
  }
  struct Contract {
    std::string address;
    bool nft = false;
    BigInt balance = 0;
    std::size_t firstAnswer = 0;  // of its calls in the second batch
  };
  std::vector<Contract> known;
  for (std::size_t i = 0; i < contracts.size(); ++i) {
    const RpcAnswer& kind = a1[1 + 2 * i];
    const RpcAnswer& balance = a1[2 + 2 * i];
    // An address without code answers a call with empty bytes. Such an entry is skipped, so one
    // contract that is not deployed on this chain does not spoil the rest.
    if (balance.ok && balance.result == "0x") {
      engine::Log::Warning("wallet: holdings: no contract at " + contracts[i] + " on this chain");
      continue;
    }
    const auto value = balance.ok && balance.result.is_string()
                           ? abi::DecodeUint(balance.result.get<std::string>())
                           : std::nullopt;
    // `answered` and `ok` differ: a contract that reverts has answered, while a lost connection
    // has not. Only the second may fail the holdings here, or an NFT contract could pass for a
    // token because of a network error.
    if (!value || !kind.answered) {
      fail("holdings: contract " + contracts[i] + " gave no balance: " +
           (!value ? (balance.ok ? std::string("not a number") : balance.error) : kind.error));
      co_return;
    }
    // A contract without ERC-165 reverts the question: it is no ERC-721.
    const auto isNft = kind.ok && kind.result.is_string()
                           ? abi::DecodeUint(kind.result.get<std::string>())
                           : std::nullopt;
    known.push_back({contracts[i], isNft && *isNft == 1, *value, 0});
  }

  // 2: names and symbols, and the ids of every NFT held.
  std::vector<RpcRequest> second;
  // Tokens ask for decimals, symbol and name; NFT contracts for symbol, name and then one id per
  // NFT. With a token first and an NFT contract second, the latter starts at answer 3 and its ids
  // at 5. The reading loop below relies on exactly this order.
  for (auto& c : known) {
    c.firstAnswer = second.size();
    if (!c.nft) second.push_back({"eth_call", CallParams(c.address, abi::Decimals())});
    second.push_back({"eth_call", CallParams(c.address, abi::Symbol())});
    second.push_back({"eth_call", CallParams(c.address, abi::Name())});
    if (c.nft) {
      // The balance is whatever the contract claims, up to 256 bits, so it is capped before it
      // decides how many calls are made.
      const BigInt count = std::min<BigInt>(c.balance, kMaxNftsPerCollection);
      for (BigInt i = 0; i < count; ++i)
        second.push_back({"eth_call", CallParams(c.address, *abi::TokenOfOwnerByIndex(owner, i))});
    }
  }
  std::vector<RpcAnswer> a2;
  co_await rpc_.Batch(second, a2);
  for (const RpcAnswer& a : a2) {
    if (!a.answered) {
      fail("holdings: " + a.error);
      co_return;
    }
  }
  // Name, symbol and decimals are optional in both standards: a node's error leaves them empty.
  auto text = [&](const RpcAnswer& a) {
    return a.ok && a.result.is_string()
               ? abi::DecodeString(a.result.get<std::string>()).value_or(std::string())
               : std::string();
  };
  auto nfts = std::make_shared<std::vector<Nft>>();
  auto tokens = std::make_shared<OJson>(OJson::array());
  for (const auto& c : known) {
    std::size_t at = c.firstAnswer;
    if (!c.nft) {
      const auto decimals = a2[at].ok && a2[at].result.is_string()
                                ? abi::DecodeUint(a2[at].result.get<std::string>())
                                : std::nullopt;
      // ERC-20 decimals are a uint8, so larger numbers are not believed and become 0, like a
      // missing answer. The amount stays in the token's smallest unit and is not scaled.
      tokens->push_back({{"decimals", decimals && *decimals < 256 ? int64_t(*decimals) : 0},
                         {"amount", c.balance.str()},
                         {"address", c.address},
                         {"name", text(a2[at + 2])},
                         {"symbol", text(a2[at + 1])},
                         {"image", ""}});
      continue;
    }
    const std::string symbol = text(a2[at]);
    const std::string name = text(a2[at + 1]);
    // Must be the same limit as when the calls were queued, or the index below would run into the
    // next contract's answers.
    const BigInt count = std::min<BigInt>(c.balance, kMaxNftsPerCollection);
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
      const RpcAnswer& idAnswer = a2[at + 2 + i];
      const auto id = idAnswer.ok && idAnswer.result.is_string()
                          ? abi::DecodeUint(idAnswer.result.get<std::string>())
                          : std::nullopt;
      if (!id) {
        fail("holdings: contract " + c.address + " named no token id for an NFT it counts: " +
             (idAnswer.ok ? std::string("not a number") : idAnswer.error));
        co_return;
      }
      nfts->push_back({c.address, symbol, name, *id, "", EmptyNftDetails()});
    }
  }

  // 3: metadata addresses. One oversized answer would fail the whole batch: the calls it left
  // unanswered are asked again one by one, so it costs only its own NFT.
  std::vector<RpcRequest> third;
  // One call per NFT in list order, so a3[i] belongs to (*nfts)[i] throughout the steps that
  // follow.
  for (const auto& n : *nfts)
    third.push_back({"eth_call", CallParams(n.contract, *abi::TokenURI(n.id))});
  std::vector<RpcAnswer> a3;
  co_await rpc_.Batch(third, a3);
  for (std::size_t i = 0; i < nfts->size(); ++i) {
    if (a3[i].answered) continue;
    RpcRequest again = third[i];
    co_await rpc_.Call(std::move(again), a3[i]);
    // An answer too large even on its own is tolerated and costs that NFT its metadata. No answer
    // for another reason ends the whole request. A contract that reverts has answered and merely
    // leaves the address empty.
    if (!a3[i].answered && !a3[i].tooLarge) {
      fail("holdings: " + a3[i].error);
      co_return;
    }
  }
  std::vector<std::size_t> fetch;  // NFTs whose metadata is at an http(s) address
  std::vector<std::pair<std::size_t, std::shared_ptr<engine::Job>>> reads;
  // One slot per NFT, sized before the first job starts and never resized. Each NFT gets at most
  // one job, so no two jobs write the same slot. The jobs share ownership, which keeps the slots
  // alive even if this routine ends first.
  auto metadata = std::make_shared<std::vector<std::optional<OJson>>>(nfts->size());
  for (std::size_t i = 0; i < nfts->size(); ++i) {
    Nft& n = (*nfts)[i];
    // Decoding the ABI text costs the frame: past what a data: address of the largest metadata
    // we read needs (Base64 and hex), the address is of no use anyway.
    const bool tooLong = a3[i].tooLarge || (a3[i].result.is_string() &&
                                            a3[i].result.get_ref<const std::string&>().size() >
                                                4 * kMaxMetadataBytes + 4096);
    if (tooLong) {
      engine::Log::Warning("wallet: holdings: the metadata address of NFT #" + n.id.str() +
                           " is too long to read");
      continue;
    }
    n.uri = text(a3[i]);
    // Metadata inside the address is decoded in a job; http and https addresses are queued for
    // fetching. Any other scheme is passed on in tokenURI as it stands, and the NFT keeps its
    // empty details.
    if (n.uri.starts_with("data:")) {
      auto uri = std::make_shared<std::string>(n.uri);
      reads.emplace_back(i, engine::StartJob([uri, metadata, i] {
                           if (const auto inline_ = DecodeDataUri(*uri))
                             (*metadata)[i] = ReadNftMetadata(*inline_);
                         }));
    } else if (n.uri.starts_with("http://") || n.uri.starts_with("https://")) {
      fetch.push_back(i);
    }
  }
  // The fetches, a few at a time: each answer is read as a job while the next ones download.
  std::size_t next = 0;
  std::deque<std::pair<std::size_t, std::shared_ptr<engine::HttpExchange>>> inFlight;
  // Keeps up to kParallelFetches downloads open and always waits for the oldest. A slow one at the
  // front holds back new requests, while those behind it keep downloading.
  while (next < fetch.size() || !inFlight.empty()) {
    while (next < fetch.size() && inFlight.size() < static_cast<std::size_t>(kParallelFetches)) {
      const std::size_t i = fetch[next++];
      inFlight.emplace_back(i, rpc_.Get((*nfts)[i].uri, kMaxMetadataBytes));
    }
    // Named copies, not a structured binding: the read's job captures them.
    const std::size_t index = inFlight.front().first;
    const std::shared_ptr<engine::HttpExchange> exchange = inFlight.front().second;
    inFlight.pop_front();
    co_await exchange;
    // A failed download leaves the slot empty, and the NFT is still listed with the details it
    // started with.
    if (!exchange->response().ok()) {
      engine::Log::Warning("wallet: holdings: the metadata of NFT #" + (*nfts)[index].id.str() +
                           " could not be fetched: " + exchange->response().error);
      continue;
    }
    const std::size_t i = index;
    // Capturing the exchange keeps the response body alive until the job has read it, without
    // copying it.
    reads.emplace_back(i, engine::StartJob([exchange, metadata, i] {
                         (*metadata)[i] = ReadNftMetadata(exchange->response().body);
                       }));
  }
  // Every read must be finished before the writing job starts, since that job looks at all the
  // slots. The order in which they finish does not matter.
  for (auto& [index, job] : reads) {
    co_await job;
    if (!(*metadata)[index])
      engine::Log::Warning("wallet: holdings: the metadata of NFT #" + (*nfts)[index].id.str() +
                           " is not a JSON object of at most " +
                           std::to_string(kMaxMetadataBytes / 1024) + " KB");
  }

  // The answer text, several MB with 500 NFTs of large metadata, is written off the frame too.
  auto answer = std::make_shared<std::string>();
  const std::string id = std::to_string(chainId_) + ":" + owner;
  const int64_t chain = chainId_;
  const BigInt nativeBalance = *native;
  // The job gets shared pointers and copies only, nothing that refers to this routine's own
  // variables. The NFT, metadata and token lists must not change from here on.
  auto write = engine::StartJob([nfts, metadata, tokens, answer, id, chain, nativeBalance] {
    OJson nftList = OJson::array();
    for (std::size_t i = 0; i < nfts->size(); ++i) {
      const Nft& n = (*nfts)[i];
      // Both sources of details must carry "name" as a string and an "image" member, because the
      // lines below read them without a check.
      const OJson& details = (*metadata)[i] ? *(*metadata)[i] : n.meta;
      const std::string& name = details["name"].get_ref<const std::string&>();
      nftList.push_back({{"address", n.contract},
                         {"isSemiFungible", false},
                         {"tokenId", n.id.str()},
                         {"tokenBalance", "1"},
                         {"tokenURI", n.uri.starts_with("data:") ? std::string() : n.uri},
                         {"name", name.empty() ? n.collection + " #" + n.id.str() : name},
                         {"symbol", n.symbol},
                         {"image", details["image"]},
                         {"data", details}});
    }
    const OJson out = {
        {"id", id},
        {"result", {{"native", nativeBalance.str()}, {"nfts", nftList}, {"tokens", *tokens}}},
        {"chainId", chain}};
    // Names and addresses decoded from the chain are bytes: what is not UTF-8 is replaced.
    *answer = out.dump(-1, ' ', false, OJson::error_handler_t::replace);
  });
  co_await write;
  if (write->failed()) {
    fail("holdings: the answer could not be written");
    co_return;
  }
  done(WalletCallResult::Ok(std::move(*answer)));
}

// ---- transactions ----

engine::Routine LocalWallet::Transactions(std::string address, WalletCallResult& out) {
  // A node offers no query for the transactions of an account, so the newest kScanBlocks blocks
  // are read in full and filtered. Transactions sent from here that are in none of them are added
  // as pending.
  if (!IsAddress(address)) {
    out = WalletCallResult::Fail("the address is malformed");
    co_return;
  }
  std::string error;
  co_await ChainReady(error);
  if (!error.empty()) {
    out = WalletCallResult::Fail(error);
    co_return;
  }
  const std::string who = Lower(address);
  RpcRequest headRequest{"eth_blockNumber", Json::array()};
  RpcAnswer head;
  co_await rpc_.Call(std::move(headRequest), head);
  const auto latest = head.ok ? Quantity(head.result) : std::nullopt;
  if (!latest) {
    out = WalletCallResult::Fail("transactions: " + head.error);
    co_return;
  }
  // The scan includes the newest block, hence the + 1; a chain shorter than the window is read
  // from block 0.
  const BigInt first = *latest >= kScanBlocks ? *latest - kScanBlocks + 1 : BigInt(0);
  struct Found {
    Json tx;
    int64_t timestampMs = 0;
  };
  std::vector<Found> found;
  constexpr int kBatch = 128;
  for (BigInt hi = *latest;;) {
    // Walks from the newest block down in batches of at most 128. If the window were 300 blocks
    // and the head 1000, the batches would be 1000 to 873, 872 to 745 and 744 to 701.
    const BigInt lo = hi - first + 1 > kBatch ? hi - kBatch + 1 : first;
    std::vector<RpcRequest> blocks;
    for (BigInt n = hi;; --n) {
      blocks.push_back({"eth_getBlockByNumber", Json::array({Quantity(n), true})});
      // Leaves before the decrement, so `n` does not drop below 0 when the batch ends at block 0.
      if (n == lo) break;
    }
    std::vector<RpcAnswer> answers;
    co_await rpc_.Batch(blocks, answers);
    for (const auto& a : answers) {
      // One unreadable block fails the request, so a gap in the history is not passed off as a
      // complete list.
      if (!a.ok) {
        out = WalletCallResult::Fail("transactions: a block could not be read: " + a.error);
        co_return;
      }
      if (a.result.is_null()) continue;  // not there (yet): a node behind its own head
      const auto list = a.result.is_object() ? a.result.find("transactions") : a.result.end();
      // Milliseconds on the wire: seconds past this do not fit.
      const auto ts = a.result.is_object()
                          ? SmallQuantity(a.result.value("timestamp", Json()),
                                          std::numeric_limits<int64_t>::max() / 1000)
                          : std::nullopt;
      if (list == a.result.end() || !list->is_array() || !ts) {
        out = WalletCallResult::Fail(
            "transactions: a block has no transaction list or timestamp we can read");
        co_return;
      }
      for (const auto& tx : *list) {
        if (!tx.is_object()) continue;
        const std::string txFrom = Lower(Text(tx.value("from", Json())));
        const std::string txTo = Lower(Text(tx.value("to", Json())));
        // Looks only at the transaction's own sender and recipient. A token transfer sent to this
        // account names the contract in `to` and is therefore not listed. A transfer to oneself
        // matches both sides but is added once.
        if (txFrom == who || txTo == who) found.push_back({tx, *ts * 1000});
      }
    }
    if (lo == first) break;
    hi = lo - 1;
  }
  // The batch holds one receipt request for each found transaction, followed by one lookup for
  // each pending hash. The answers are told apart by that position alone.
  std::vector<RpcRequest> receipts;
  for (const auto& f : found)
    receipts.push_back({"eth_getTransactionReceipt", Json::array({f.tx.value("hash", "")})});
  // Sent from here and not yet in a scanned block: pending, unless the node dropped them.
  std::vector<std::string> pending;
  for (const auto& h : sent_) {
    // Compared in lower case, as a node may spell the hash differently from the one computed here.
    const bool seen = std::any_of(found.begin(), found.end(), [&](const Found& f) {
      return Lower(Text(f.tx.value("hash", Json()))) == Lower(h);
    });
    if (!seen) pending.push_back(h);
  }
  for (const auto& h : pending) receipts.push_back({"eth_getTransactionByHash", Json::array({h})});
  std::vector<RpcAnswer> answers;
  co_await rpc_.Batch(receipts, answers);
  // null is a real answer (no receipt yet, or a transaction the node dropped); a failure is not.
  for (const auto& a : answers) {
    if (!a.ok) {
      out = WalletCallResult::Fail("transactions: a receipt could not be read: " + a.error);
      co_return;
    }
  }

  // Members the node leaves out become empty text, so the shape of an entry is the same for every
  // transaction type. `receipt` may be null, which leaves gasSpent and fees empty.
  auto entry = [&](const Json& tx, int64_t status, int64_t timestampMs, const Json& receipt) {
    OJson e = OJson::object();
    // Older transactions may carry no chain id; the configured one stands in, written as a
    // quantity, so 97 gives "0x61".
    e["chainId"] = tx.contains("chainId") ? Text(tx["chainId"]) : Quantity(BigInt(chainId_));
    e["nonce"] = Text(tx.value("nonce", Json()));
    e["maxPriorityFeePerGas"] = Text(tx.value("maxPriorityFeePerGas", Json()));
    e["maxFeePerGas"] = Text(tx.value("maxFeePerGas", Json()));
    e["gasLimit"] = Text(tx.value("gas", Json()));
    e["to"] = Text(tx.value("to", Json()));
    e["value"] = Text(tx.value("value", Json()));
    e["data"] = Text(tx.value("input", Json()));
    e["hash"] = Text(tx.value("hash", Json()));
    e["from"] = Text(tx.value("from", Json()));
    e["type"] = SmallQuantity(tx.value("type", Json()), 0xff).value_or(0);
    e["status"] = status;
    e["timestamp"] = timestampMs;
    const auto used =
        receipt.is_object() ? Quantity(receipt.value("gasUsed", Json())) : std::nullopt;
    const auto price =
        receipt.is_object() ? Quantity(receipt.value("effectiveGasPrice", Json())) : std::nullopt;
    e["gasSpent"] = used ? used->str() : std::string();
    e["gasPrice"] = Text(tx.value("gasPrice", Json()));
    // The fee really paid, in wei, and not the limit: 21000 gas at an effective price of 5 gwei is
    // 105000000000000.
    e["fees"] = used && price ? BigInt(*used * *price).str() : std::string();
    return e;
  };
  OJson list = OJson::array();
  // Hashes were added in the order of sending, so going backwards lists the newest first. With 3
  // found and 2 pending transactions, answers 4 and then 3 are read. A null answer means the node
  // no longer knows the transaction, and it is left out.
  for (std::size_t i = pending.size(); i > 0; --i) {
    const RpcAnswer& a = answers[found.size() + i - 1];
    if (a.ok && a.result.is_object()) list.push_back(entry(a.result, 1, 0, Json()));
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    const RpcAnswer& r = answers[i];
    int64_t status = 1;  // no receipt yet
    if (r.ok && r.result.is_object()) {
      const auto s = Quantity(r.result.value("status", Json()));
      // 3 stands for a receipt that reports success and 4 for any other receipt, including one
      // without a readable status.
      status = s && *s == 1 ? 3 : 4;
    }
    // Pending entries are already in the list, and found ones follow from the newest block to the
    // oldest, so the order of `found` must be kept up to here.
    list.push_back(entry(found[i].tx, status, found[i].timestampMs, r.result));
  }
  out = WalletCallResult::Ok(OJson{{"result", list}}.dump());
}

engine::Routine LocalWallet::TransactionsOf(std::string address, Done done) {
  WalletCallResult out;
  // `out` lives in this routine's frame and outlasts the wait, so Transactions can fill it by
  // reference on every path, failure included.
  co_await Transactions(std::move(address), out);
  done(std::move(out));
}

// Gives the same node-based answer as TransactionsOf; no separate service is asked.
engine::Routine LocalWallet::ServiceTransactions(std::string address, Done done) {
  WalletCallResult out;
  co_await Transactions(std::move(address), out);
  done(std::move(out));
}

// ---- screens ----

void LocalWallet::OpenWalletHome(int) {
  // The number passed in is ignored, and the empty texts mean that no token, receiver or amount is
  // chosen beforehand.
  WalletOverlay::Open(*this, WalletOverlay::Kind::Home, {}, {}, {});
}

// Opens the send screen with these texts filled in. Nothing is checked or sent here.
void LocalWallet::OpenTokenSend(std::string tokenAddress, std::string receiver,
                                std::string amountText) {
  WalletOverlay::Open(*this, WalletOverlay::Kind::Send, std::move(tokenAddress),
                      std::move(receiver), std::move(amountText));
}

void LocalWallet::OpenTokenRecords(std::string tokenAddress) {
  // Only the token matters for the records screen, so receiver and amount stay empty.
  WalletOverlay::Open(*this, WalletOverlay::Kind::Records, std::move(tokenAddress), {}, {});
}

}  // namespace wallet::sdk
