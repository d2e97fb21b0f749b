#pragma once
// A chain node on a loopback server whose answers the test writes: enough JSON-RPC for the
// SDK's holdings (one ERC-20 and one ERC-721 collection), fees, signing and the transaction
// list, plus files by path (metadata, pictures). Any call's answer can be replaced by raw text,
// so a test plays the hostile node the SDK must survive: nested a million deep, an id answered
// twice, a gas price a thousand times the chain's, another transaction hash.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/LoopbackServer.h"
#include "wallet/sdk/Hex.h"
#include "wallet/sdk/Transaction.h"

namespace wallettest {

class ScriptedNode {
 public:
  using Json = nlohmann::json;

  struct Script {
    int64_t chainId = 97;
    std::string token = "0x" + std::string(40, 'c');       // the ERC-20
    std::string collection = "0x" + std::string(40, 'd');  // the ERC-721
    std::string tokenBalance = "5000000000000000000";      // decimal base units
    std::vector<std::string> tokenUris;                    // NFT i has the id i + 1
    std::string gasPrice = "0x77359400";                   // eth_gasPrice: 2 gwei
    std::string baseFee = "0x3b9aca00";                    // of every recent block: 1 gwei
    std::string tip = "0x3b9aca00";                        // their priority fee percentiles
    bool feeHistory = true;                                // false: the method is unknown
    // eth_sendRawTransaction's answer; empty: the hash of what was sent.
    std::string sentHash;
    // Blocks 0..n-1 of eth_getBlockByNumber, as JSON texts; the head is the last one.
    std::vector<std::string> blocks;
    // The answer member of one call as raw text, replacing the scripted one; nothing: scripted.
    std::function<std::optional<std::string>(const std::string& method, const Json& params,
                                             const std::string& id)>
        answer;
    // The whole body of an RPC reply as raw text; nothing: the answers above.
    std::function<std::optional<std::string>(const Json& request)> body;
    std::map<std::string, testsupport::Reply> files;  // GET by path
  };

  ScriptedNode() : server_([this](const testsupport::RecordedRequest& r) { return Serve(r); }) {}

  bool ok() const { return server_.ok(); }
  std::string rpc() const { return server_.BaseUrl() + "/rpc"; }
  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  testsupport::LoopbackServer& server() { return server_; }

  // Changes the script between exchanges (the server answers on its own thread).
  void Configure(const std::function<void(Script&)>& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change(script_);
  }
  // Methods called so far, in order (a batch's calls one by one).
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // ABI words of answers.
  static std::string Word(const wallet::sdk::BigInt& v) {
    return wallet::sdk::ToHex(*wallet::sdk::Word(v));
  }
  static std::string Uint(const wallet::sdk::BigInt& v) { return "0x" + Word(v); }
  static std::string String(const std::string& text) {
    std::string hex = Word(32) + Word(text.size()) + wallet::sdk::ToHex(text);
    hex.append((64 - hex.size() % 64) % 64, '0');
    return "0x" + hex;
  }
  static std::string Member(const std::string& id, const std::string& resultText) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":)" + resultText + "}";
  }
  static std::string Error(const std::string& id, const std::string& message) {
    return R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":3,"message":")" + message +
           R"("}})";
  }

 private:
  testsupport::Reply Serve(const testsupport::RecordedRequest& r) {
    std::lock_guard<std::mutex> lock(mutex_);
    testsupport::Reply reply;
    if (r.method == "GET") {
      const auto f = script_.files.find(r.path);
      if (f != script_.files.end()) return f->second;
      reply.status = 404;
      return reply;
    }
    const Json request = Json::parse(r.body, nullptr, false);
    if (script_.body)
      if (auto raw = script_.body(request)) {
        reply.body = std::move(*raw);
        return reply;
      }
    if (request.is_array()) {
      reply.body = "[";
      for (const auto& call : request) {
        if (reply.body.size() > 1) reply.body += ",";
        reply.body += Answer(call);
      }
      reply.body += "]";
    } else {
      reply.body = Answer(request);
    }
    return reply;
  }

  std::string Answer(const Json& call) {
    const std::string method = call.value("method", "");
    const std::string id = call.contains("id") ? call["id"].dump() : "null";
    const Json params = call.value("params", Json::array());
    calls_.push_back(method);
    if (script_.answer)
      if (auto raw = script_.answer(method, params, id)) return *raw;
    auto result = [&](const Json& v) { return Member(id, v.dump()); };
    if (method == "eth_chainId") return result(wallet::sdk::Quantity(script_.chainId));
    if (method == "eth_getBalance") return result("0x0");
    if (method == "eth_gasPrice") return result(script_.gasPrice);
    if (method == "eth_getTransactionCount") return result("0x0");
    if (method == "eth_estimateGas") return result("0xc350");
    if (method == "eth_feeHistory") {
      if (!script_.feeHistory) return Error(id, "the method eth_feeHistory does not exist");
      const std::size_t blocks = params[0].get<std::size_t>();
      Json reward = Json::array();
      for (std::size_t i = 0; i < blocks; ++i)
        reward.push_back(Json::array({script_.tip}));  // one percentile asked for, or three
      if (params.size() > 2 && params[2].size() == 3)
        for (auto& b : reward) b = Json::array({script_.tip, script_.tip, script_.tip});
      return result({{"oldestBlock", "0x1"},
                     {"baseFeePerGas", Json(std::vector<std::string>(blocks + 1, script_.baseFee))},
                     {"gasUsedRatio", Json(std::vector<double>(blocks, 0.5))},
                     {"reward", reward}});
    }
    if (method == "eth_sendRawTransaction") {
      if (!script_.sentHash.empty()) return result(script_.sentHash);
      const auto raw = wallet::sdk::FromHex(params[0].get<std::string>());
      return result(wallet::sdk::TransactionHash(raw.value_or("")));
    }
    if (method == "eth_blockNumber")
      return result(wallet::sdk::Quantity(script_.blocks.empty() ? 0 : script_.blocks.size() - 1));
    if (method == "eth_getBlockByNumber") {
      const auto n = wallet::sdk::ParseQuantity(params[0].get<std::string>());
      if (!n || *n >= script_.blocks.size()) return result(nullptr);
      return Member(id, script_.blocks[static_cast<std::size_t>(*n)]);
    }
    if (method == "eth_getTransactionReceipt")
      return result({{"status", "0x1"}, {"gasUsed", "0x5208"}, {"effectiveGasPrice", "0x1"}});
    if (method == "eth_getTransactionByHash") return result(nullptr);
    if (method == "eth_call") return Call(id, params[0]);
    return Error(id, "the method " + method + " does not exist");
  }

  std::string Call(const std::string& id, const Json& call) {
    const std::string to = wallet::sdk::Lower(call.value("to", ""));
    const std::string data = call.value("data", "");
    const std::string selector = data.substr(0, 10);
    const std::string words = data.size() > 10 ? data.substr(10) : std::string();
    auto word = [&](std::size_t i) {
      return *wallet::sdk::ParseQuantity("0x" + words.substr(i * 64, 64));
    };
    auto result = [&](const std::string& hex) { return Member(id, Json(hex).dump()); };
    const bool nft = to == script_.collection;
    if (!nft && to != script_.token) return result("0x");  // no code there
    if (selector == "0x01ffc9a7")  // supportsInterface: ERC-20 without ERC-165 reverts
      return nft ? result(Uint(1)) : Error(id, "execution reverted");
    if (selector == "0x70a08231")  // balanceOf
      return result(Uint(nft ? wallet::sdk::BigInt(script_.tokenUris.size())
                             : *wallet::sdk::ParseDecimal(script_.tokenBalance)));
    if (selector == "0x313ce567") return result(Uint(18));                     // decimals
    if (selector == "0x95d89b41") return result(String(nft ? "KLN" : "VRT"));  // symbol
    if (selector == "0x06fdde03") return result(String(nft ? "Runners" : "Verite"));
    if (selector == "0x2f745c59") return result(Uint(word(1) + 1));  // tokenOfOwnerByIndex
    if (selector == "0xc87b56dd") {                                  // tokenURI
      const auto tokenId = word(0);
      if (tokenId < 1 || tokenId > script_.tokenUris.size())
        return Error(id, "execution reverted: no such token");
      return result(String(script_.tokenUris[static_cast<std::size_t>(tokenId - 1)]));
    }
    if (selector == "0xa9059cbb") return result(Uint(1));  // transfer
    return Error(id, "execution reverted");
  }

  mutable std::mutex mutex_;
  Script script_;
  std::vector<std::string> calls_;
  testsupport::LoopbackServer server_;  // last: it stops before the script goes
};

}  // namespace wallettest
