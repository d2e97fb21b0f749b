/*
 * Mints NFTs and funds new wallets by sending transactions to a node and waiting for their
 * receipts. LoadAccountSettings reads the settings file, chooses between a private key and the
 * node's own account, and stores the functions built by MakeChainMinter and MakeStarterFunder.
 * Those functions carry copies of their settings and run Mint or Fund, which open a fresh Rpc for
 * each request and finish in AwaitReceipt. Mint also needs the Transfer event in the receipt to
 * learn the token id, whereas Fund needs just success. Failures come back as an empty or false
 * result with the reason in `error`.
 */
#include "devserver/ChainMinter.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "devserver/PaymentCheck.h"
#include "wallet/sdk/Crypto.h"
#include "wallet/sdk/Hex.h"
#include "wallet/sdk/Transaction.h"

namespace devserver {

namespace {

using nlohmann::json;
namespace sdk = wallet::sdk;

// keccak("mint(address,string)")[0..4] and keccak("Transfer(address,address,uint256)").
constexpr const char* kMintSelector = "d0def521";
// keccak("mint(address,uint256)")[0..4], the VRT token's mint.
constexpr const char* kMintAmountSelector = "40c10f19";
// This one keeps its "0x" because it is compared with the node's text as it arrives; the selectors
// above have none because they are joined into longer hex strings.
constexpr const char* kTransferTopic =
    "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";

// Holds one HTTP client and the counter for request ids. Mint and Fund each create their own and
// use it from a single thread.
class Rpc {
 public:
  explicit Rpc(const std::string& url) : client_(url) {
    client_.set_connection_timeout(5, 0);
    client_.set_read_timeout(10, 0);
  }
  // The member "result", or nothing with the node's or the transport's reason in `error`.
  std::optional<json> Call(const std::string& method, json params, std::string& error) {
    const json body = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    auto r = client_.Post("/", body.dump(), "application/json");
    if (!r) {
      error = method + ": no answer from the node";
      return std::nullopt;
    }
    json answer = json::parse(r->body, nullptr, false);
    if (!answer.is_object()) {
      error = method + ": unreadable answer";
      return std::nullopt;
    }
    if (answer.contains("error")) {
      error = method + ": " + answer["error"].value("message", std::string("refused"));
      return std::nullopt;
    }
    // A missing or null "result" comes back as a JSON null inside the optional, which differs from
    // an empty optional. AwaitReceipt relies on this: null means not mined yet, empty means the
    // call failed.
    return answer.value("result", json());
  }

 private:
  httplib::Client client_;
  long id_ = 0;
};

// The result is dereferenced unchecked, so pass just values that fit in 32 bytes; the callers here
// pass 64 and a text length.
std::string Word(const sdk::BigInt& v) {
  return sdk::ToHex(*sdk::Word(v));
}

// ABI call data of mint(to, level).
std::optional<std::string> MintData(const std::string& to, const std::string& level) {
  auto address = sdk::FromHex(to);
  if (!address || address->size() != 20) return std::nullopt;
  std::string hex = kMintSelector;
  // An address is padded on the left to a full word: 24 zeros and 40 digits make 64.
  hex += std::string(24, '0') + sdk::ToHex(*address);
  hex += Word(64);  // the string's offset: after the two head words
  hex += Word(level.size());
  std::string padded = level;
  // ABI text is filled up with zero bytes to a multiple of 32: "free" has 4 bytes and (4 + 31) /
  // 32 * 32 gives 32, while an empty text adds none. The length word above keeps the true length
  // of 4.
  padded.resize((level.size() + 31) / 32 * 32, '\0');
  hex += sdk::ToHex(padded);
  return sdk::FromHex(hex);
}

// The node's own first account (a local dev node's deployer, unlocked there).
std::optional<std::string> NodeAccount(Rpc& rpc, std::string& error) {
  auto accounts = rpc.Call("eth_accounts", json::array(), error);
  if (!accounts) return std::nullopt;
  // A node that manages no accounts answers with an empty list, which must be refused before
  // element 0 is read.
  if (!accounts->is_array() || accounts->empty() || !(*accounts)[0].is_string()) {
    error = "the node holds no account of its own";
    return std::nullopt;
  }
  return (*accounts)[0].get<std::string>();
}

// A transaction the node signs with its own account; its hash.
std::optional<json> SendFromNode(Rpc& rpc, const std::string& from, const std::string& to,
                                 const std::string& dataHex, const std::string& value,
                                 std::string& error) {
  // 0x7a120 is 500000, the same gas limit that Mint sets on a transaction it signs itself.
  // `dataHex` comes without "0x" and gets it here, whereas `value` must already carry it.
  json tx = {{"from", from}, {"to", to}, {"gas", "0x7a120"}};
  if (!dataHex.empty()) tx["data"] = "0x" + dataHex;
  if (!value.empty()) tx["value"] = value;
  return rpc.Call("eth_sendTransaction", json::array({tx}), error);
}

// The receipt of `hash` once mined, waited for until `until`; nothing with `error` otherwise or
// when the transaction failed.
std::optional<json> AwaitReceipt(Rpc& rpc, const json& hash,
                                 std::chrono::steady_clock::time_point until, std::string& error) {
  for (;;) {
    // The receipt is asked for before the clock is checked, so a hash gets at least one look even
    // when `until` has passed.
    auto receipt = rpc.Call("eth_getTransactionReceipt", {hash}, error);
    if (!receipt) return std::nullopt;
    if (receipt->is_object()) {
      if (receipt->value("status", std::string()) == "0x1") return receipt;
      error = "the transaction failed on the chain";
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= until) {
      // Giving up does not cancel the transaction; it may still be mined later.
      error = "no receipt in time";
      return std::nullopt;
    }
    // The node mines on its own clock; this thread serves only this request.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<MintedNft> Mint(const ChainMinterSettings& s, const std::string& minter,
                              const std::string& wallet, const std::string& collection,
                              const std::string& level, std::string& error) {
  auto data = MintData(wallet, level);
  auto to = sdk::FromHex(collection);
  if (!data || !to || to->size() != 20) {
    error = "wallet or collection is not an address";
    return std::nullopt;
  }
  Rpc rpc(s.rpc);
  std::optional<json> hash;
  // With an unlocked node the node signs and picks the nonce itself. Otherwise the transaction is
  // built and signed here, and the node just receives the raw bytes.
  if (s.unlocked) {
    auto from = NodeAccount(rpc, error);
    if (!from) return std::nullopt;
    hash = SendFromNode(rpc, *from, "0x" + sdk::ToHex(*to), sdk::ToHex(*data), "", error);
  } else {
    // "pending" also counts transactions that wait in the node's pool, so a mint sent before the
    // last one is mined gets the next nonce instead of the same one.
    auto nonce = rpc.Call("eth_getTransactionCount", {minter, "pending"}, error);
    // The price is asked for only if the nonce arrived, which keeps the first error text and lets
    // one test cover both calls.
    auto price = nonce ? rpc.Call("eth_gasPrice", json::array(), error) : std::nullopt;
    if (!price) return std::nullopt;
    sdk::LegacyTransaction tx;
    tx.nonce = sdk::ParseQuantity(nonce->get<std::string>()).value_or(0);
    tx.gasPrice = sdk::ParseQuantity(price->get<std::string>()).value_or(0);
    tx.gasLimit = 500000;
    tx.to = *to;
    tx.data = *data;
    tx.chainId = s.chainId;
    auto raw = sdk::SignLegacy(tx, s.minterKey);
    if (!raw) {
      error = "the minter key cannot sign";
      return std::nullopt;
    }
    hash = rpc.Call("eth_sendRawTransaction", {"0x" + sdk::ToHex(*raw)}, error);
  }
  if (!hash) return std::nullopt;
  auto receipt = AwaitReceipt(rpc, *hash, std::chrono::steady_clock::now() + s.receiptWait, error);
  if (!receipt) {
    error = "mint: " + error;
    return std::nullopt;
  }
  for (const auto& log : receipt->value("logs", json::array())) {
    const auto topics = log.value("topics", json::array());
    // ERC-20 and ERC-721 share this event signature. An ERC-721 transfer also indexes the token
    // id, which makes four topics (signature, from, to, id); an ERC-20 transfer has three, with
    // the amount in the data.
    if (topics.size() == 4 && topics[0] == kTransferTopic) {
      auto id = sdk::ParseQuantity(topics[3].get<std::string>());
      if (id) return MintedNft{sdk::Lower(collection), sdk::Decimal(*id)};
    }
  }
  // The transaction has already succeeded at this point, so trying again would send a second mint.
  error = "the mint receipt has no transfer";
  return std::nullopt;
}

// The starter holdings, sent by the node's own account: VRT and one NFT of each exchange
// collection minted to the wallet, and coin for its gas. All are sent before any receipt is
// awaited; a local node mines each at once.
bool Fund(const ChainMinterSettings& s, const StarterHoldings& h, const std::string& wallet,
          const ChainDeployment& contracts, std::string& error) {
  auto to = sdk::FromHex(wallet);
  auto units = BaseUnitsWord(std::to_string(h.vrt));
  if (!to || to->size() != 20 || !units) {
    error = "the wallet is not an address";
    return false;
  }
  const std::string toWord = std::string(24, '0') + sdk::ToHex(*to);
  // Call data is kept as hex without "0x", since SendFromNode adds the prefix.
  std::vector<std::pair<std::string, std::string>> calls;  // contract, call data
  if (h.vrt > 0 && !contracts.VRT.empty())
    calls.emplace_back(contracts.VRT, kMintAmountSelector + toWord + *units);
  // The first address of each list is used, and an empty list is skipped. MintData is dereferenced
  // directly because the wallet has passed the same 20-byte check above.
  for (const auto* list : {&contracts.QPL, &contracts.QPLC})
    for (int i = 0; i < h.nftsEach && !list->empty(); ++i)
      calls.emplace_back(list->front(), sdk::ToHex(*MintData(wallet, "free")));
  Rpc rpc(s.rpc);
  auto from = NodeAccount(rpc, error);
  if (!from) return false;
  std::vector<json> hashes;
  // The first refusal ends the work, but transactions sent before it stay on the chain. With the
  // default holdings and all contracts present there are three mints and one coin transfer.
  for (const auto& [contract, data] : calls) {
    auto hash = SendFromNode(rpc, *from, contract, data, "", error);
    if (!hash) return false;
    hashes.push_back(*hash);
  }
  if (!h.coinWei.empty()) {
    auto hash = SendFromNode(rpc, *from, wallet, "", h.coinWei, error);
    if (!hash) return false;
    hashes.push_back(*hash);
  }
  // One deadline serves all the receipts, so the configured wait covers the whole group and does
  // not start again for each hash.
  const auto until = std::chrono::steady_clock::now() + s.receiptWait;
  for (const json& hash : hashes)
    if (!AwaitReceipt(rpc, hash, until, error)) return false;
  return true;
}

}  // namespace

std::optional<NftMinter> MakeChainMinter(const ChainMinterSettings& settings) {
  // Deriving the address also tests the key, so a bad key is refused at start-up and not at the
  // first mint. An unlocked node needs no address: Mint does not read `minter` on that path, and
  // the empty text just fills the place.
  auto address =
      settings.unlocked ? std::optional<std::string>("") : sdk::AddressOfKey(settings.minterKey);
  if (!address) return std::nullopt;
  // The function holds its own copy of the settings, key included, so the caller's object may go
  // away; the key stays in memory as long as the function does.
  return NftMinter([settings, minter = *address](const std::string& wallet,
                                                 const std::string& collection,
                                                 const std::string& level, std::string& error) {
    return Mint(settings, minter, wallet, collection, level, error);
  });
}

std::optional<StarterFunder> MakeStarterFunder(const ChainMinterSettings& settings,
                                               StarterHoldings holdings) {
  if (!settings.unlocked) return std::nullopt;
  return StarterFunder([settings, holdings](const std::string& wallet,
                                            const ChainDeployment& contracts, std::string& error) {
    return Fund(settings, holdings, wallet, contracts, error);
  });
}

bool LoadAccountSettings(const std::string& settingsPath, AccountSettings& out,
                         std::string& error) {
  std::ifstream in(settingsPath, std::ios::binary);
  if (!in) {
    error = "cannot read " + settingsPath;
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  const json doc = json::parse(text.str(), nullptr, false);
  if (!doc.is_object()) {
    error = settingsPath + " is not a JSON object";
    return false;
  }
  // Without a "devserver" object the lookups below find nothing, and `out` keeps the values it
  // came with.
  const json own = doc.value("devserver", json::object());
  // A member that is missing or not a string leaves the field alone, so defaults must be set
  // before the call, as with `chain.rpc` below.
  auto str = [&](const char* name, std::string& field) {
    if (own.contains(name) && own[name].is_string()) field = own[name].get<std::string>();
  };
  str("airdropLevel", out.airdropLevel);
  str("airdropImage", out.airdropImage);
  std::string keyHex;
  str("minterKey", keyHex);
  const bool unlocked = own.contains("minterUnlocked") && own["minterUnlocked"].is_boolean() &&
                        own["minterUnlocked"].get<bool>();
  // Having no minter is a valid setup: the result is true and `out.minter` is left as it was.
  if (keyHex.empty() && !unlocked) return true;
  ChainMinterSettings chain;
  chain.rpc = "http://127.0.0.1:8545";
  str("chainRpc", chain.rpc);
  if (own.contains("chainId") && own["chainId"].is_number_integer())
    chain.chainId = own["chainId"].get<long long>();
  // A key takes precedence when the file gives both a key and "minterUnlocked".
  if (keyHex.empty()) {
    chain.unlocked = true;
    // Both dereferences rely on `unlocked` having been set just above, since the two factories
    // then return a function in every case.
    out.minter = std::move(*MakeChainMinter(chain));
    // Only a local dev node's own account gives new wallets something to pay with.
    out.funder = std::move(*MakeStarterFunder(chain, StarterHoldings{}));
    return true;
  }
  auto key = sdk::FromHex(keyHex);
  if (!key || key->size() != 32) {
    error = "devserver.minterKey must be 64 hex digits";
    return false;
  }
  chain.minterKey = *key;
  // The right length is not enough: zero, or a number at or above the curve's order, is no valid
  // secp256k1 key. On this path no funder is set.
  auto minter = MakeChainMinter(chain);
  if (!minter) {
    error = "devserver.minterKey is not a usable key";
    return false;
  }
  out.minter = std::move(*minter);
  return true;
}

}  // namespace devserver
