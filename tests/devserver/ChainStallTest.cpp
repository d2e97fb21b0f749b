// Game starts checked on a chain whose node stalls: a JSON-RPC node on loopback that holds its
// ownerOf answers until the test lets them go. The starts wait for the node; other players'
// writes do not.
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "devserver/ChainClient.h"
#include "tests/devserver/ShopFixture.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;
using nlohmann::json;

const std::string kKlnContract = "0x" + std::string(39, '0') + "d";

class ChainStall : public ShopService {
 protected:
  void Configure(ServerSettings& s) override {
    node_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      const json rq = json::parse(req.body, nullptr, false);
      json answer = {{"jsonrpc", "2.0"}, {"id", rq.value("id", 1)}};
      const std::string method = rq.value("method", "");
      if (method == "eth_chainId") {
        answer["result"] = "0x61";
      } else if (method == "eth_call") {
        const std::string data = rq["params"][0].value("data", "");
        std::unique_lock lock(mutex_);
        if (data.starts_with("0x6352211e")) {  // ownerOf(uint256)
          ++ownerCalls_;
          stalled_.notify_all();
          // Held while the test keeps the node stalled (bounded: the client gives up first).
          release_.wait_for(lock, std::chrono::seconds(8), [this] { return !stall_; });
          answer["result"] = "0x" + std::string(24, '0') + owner_.substr(2);
        } else {  // tokenURI: no metadata on this chain
          answer["error"] = {{"code", 3}, {"message", "execution reverted"}};
        }
      } else {
        answer["error"] = {{"code", -32601}, {"message", "no such method"}};
      }
      res.set_content(answer.dump(), "application/json");
    });
    const int port = node_.bind_to_any_port("127.0.0.1");
    nodeThread_ = std::thread([this] { node_.listen_after_bind(); });
    const auto file = dir_ / "deployment.json";
    std::ofstream(file) << json{
        {"rpc", "http://127.0.0.1:" + std::to_string(port)},
        {"chainId", 97},
        {"VRT", "0x" + std::string(39, '0') + "a"},
        {"KLN", {kKlnContract}},
        {"QPL", json::array()},
        {"QPLC",
         json::array()}}.dump();
    s.chainContracts = file.string();
  }
  void TearDown() override {
    Release();
    ShopService::TearDown();
    node_.stop();
    if (nodeThread_.joinable()) nodeThread_.join();
  }

  void Stall(const std::string& owner) {
    std::lock_guard lock(mutex_);
    stall_ = true;
    owner_ = owner;
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      stall_ = false;
    }
    release_.notify_all();
  }
  // Waits (bounded) until the node holds `n` ownerOf calls in all.
  bool Holding(int n) {
    std::unique_lock lock(mutex_);
    return stalled_.wait_for(lock, std::chrono::seconds(10), [&] { return ownerCalls_ >= n; });
  }
  int OwnerCalls() {
    std::lock_guard lock(mutex_);
    return ownerCalls_;
  }

  Reply Start(const Player& p, const std::string& tokenId) {
    GameStartRquest rq;
    rq.data = {std::to_string(kSeasonId), p.address, tokenId,
               *MakeLoginToken(p.key, "bsc-testnet", "start-" + p.address, now_), kKlnContract};
    return Send(rq, p.bearer);
  }
  // A player whose login uuid matches what Start signs.
  Player Starter() {
    Player p;
    p.key = *FromHex(*RandomHex(32));
    p.address = *AddressOfKey(p.key);
    RegisterRquest rq;
    rq.uuid = "start-" + p.address;
    rq.token = *MakeLoginToken(p.key, "bsc-testnet", rq.uuid, now_);
    auto r = Send(rq, "");
    EXPECT_TRUE(r.ok()) << r.body.dump();
    p.bearer = r.data().value("token", "");
    return p;
  }

  httplib::Server node_;
  std::thread nodeThread_;
  std::mutex mutex_;
  std::condition_variable stalled_, release_;
  bool stall_ = false;
  int ownerCalls_ = 0;
  std::string owner_ = "0x" + std::string(40, '0');
};

DEVSERVER_ON_EACH_STORE(ChainStall);

TEST_P(ChainStall, StartsWaitingOnTheNodeHoldUpNoOtherWrite) {
  Player a = Starter();
  Stall(a.address);
  std::vector<std::thread> starts;
  std::vector<Reply> started(5);
  for (int i = 0; i < 5; ++i)
    starts.emplace_back([&, i] { started[std::size_t(i)] = Start(a, std::to_string(40 + i)); });
  const bool waiting = Holding(1);

  // Another player's writes while the starts wait on the node. Each would wait for the chain's
  // time-out (3 s) if a start held the writer or the store: the client gives up sooner.
  Reply registered, refreshed;
  if (waiting) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(2, 0);
    RegisterRquest reg;
    const std::string key = *FromHex(*RandomHex(32));
    reg.uuid = "bystander";
    reg.token = *MakeLoginToken(key, "bsc-testnet", reg.uuid, now_);
    registered = ReadReply(client.Post("/bogsprint/v1/user:register", EncodeQuery(reg.datas()),
                                       "application/x-www-form-urlencoded"));
    const std::string bearer = registered.ok() ? registered.data().value("token", "") : "";
    refreshed = ReadReply(client.Post("/bogsprint/v1/user:refreshToken", ClientHeaders(bearer), "",
                                      "application/json"));
  }
  // The five starts wait on the node side by side, not one after another.
  const bool allWaiting = waiting && Holding(5);
  Release();
  for (auto& t : starts) t.join();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(registered.ok()) << registered.raw;
  EXPECT_TRUE(refreshed.ok()) << refreshed.raw;
  EXPECT_TRUE(allWaiting);
  for (const Reply& r : started) EXPECT_TRUE(r.ok()) << r.raw;
  EXPECT_EQ(OwnerCalls(), 5);

  // The confirmed owner is kept for a moment: the next start of that NFT does not ask again.
  EXPECT_TRUE(Start(a, "40").ok());
  EXPECT_EQ(OwnerCalls(), 5);
  // An NFT of another wallet is refused, from the chain's answer and from the kept one.
  Stall("0x" + std::string(39, '0') + "9");
  Release();
  EXPECT_EQ(Start(a, "50").code(), codes::kForbidden);
  EXPECT_EQ(Start(a, "50").code(), codes::kForbidden);
  EXPECT_EQ(OwnerCalls(), 6);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM games"), 6);
}

TEST_P(ChainStall, ANodeThatNeverAnswersFailsTheStartAlone) {
  Player a = Starter();
  Stall(a.address);
  auto r = Start(a, "41");  // the node holds it past the client's time-out
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.code(), codes::kInternal);
  EXPECT_EQ(Int("SELECT COUNT(*) FROM games"), 0);
}

}  // namespace
}  // namespace devserver::testing
