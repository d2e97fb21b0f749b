// Paid reports proven on a chain: a JSON-RPC node on loopback that the test scripts answers
// the service's receipt and block reads, so each case is one transfer the chain may hold.
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "devserver/EvmTransaction.h"
#include "devserver/PaymentCheck.h"
#include "devserver/StoreEndpoints.h"
#include "engine/Log.h"
#include "tests/devserver/ShopFixture.h"

namespace devserver::testing {
namespace {

using namespace PlarixApi;
using nlohmann::json;

// Proves payments and withdrawals against a scripted chain node that runs inside the test.
// Configure starts the node and points the service at it, Mine and SetHead decide what the chain
// holds, and RunChores makes the service ask. A test therefore first places an order or a
// withdrawal, then mines a receipt under its hash, then runs the chores and reads the stored
// state. Receipts, head block and sent transactions are shared between the node's threads and the
// test, with a mutex around the node's and the helpers' access.
const std::string kVrtContract = "0x" + std::string(39, '0') + "a";
const std::string kFakeToken = "0x" + std::string(39, '0') + "b";
const std::string kQplContract = "0x" + std::string(39, '0') + "c";
const std::string kKlnContract = "0x" + std::string(39, '0') + "d";

// An indexed address fills a 32-byte topic, padded on the left: 24 zeros and the 40 digits left
// after dropping 0x make 64.
std::string Topic(const std::string& address) {
  return "0x" + std::string(24, '0') + address.substr(2);
}
// The first topic of an event log is the Keccak-256 hash of the event's signature, which is how a
// reader recognises a transfer.
std::string TransferTopic() {
  const Hash32 h = Keccak256("Transfer(address,address,uint256)");
  return "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
}
// An ERC-20 transfer log of `whole` tokens.
json TokenTransfer(const std::string& contract, const std::string& from, const std::string& to,
                   const std::string& whole) {
  // The amount is not indexed, so it stands in the data as one 32-byte word of base units: "10"
  // becomes 10 * 10^18.
  return {{"address", contract},
          {"topics", {TransferTopic(), Topic(from), Topic(to)}},
          {"data", "0x" + *BaseUnitsWord(whole)}};
}
json NftTransfer(const std::string& contract, const std::string& from, const std::string& to,
                 int tokenId) {
  // An NFT transfer has the same signature hash as a token transfer. The difference is that the
  // token id is indexed, which gives four topics instead of three and leaves the data empty.
  return {{"address", contract},
          {"topics",
           {TransferTopic(), Topic(from), Topic(to), "0x" + *TokenIdWord(std::to_string(tokenId))}},
          {"data", "0x"}};
}

class StorePaymentTest : public ShopService {
 protected:
  // SetUp calls this after it has made dir_ and before it builds the service, so the node must be
  // listening and the deployment file written by the time it returns.
  void Configure(ServerSettings& s) override {
    node_.Post("/", [this](const httplib::Request& req, httplib::Response& res) {
      const json rq = json::parse(req.body, nullptr, false);
      json answer = {{"jsonrpc", "2.0"}, {"id", rq.value("id", 1)}};
      const std::string method = rq.value("method", "");
      // The handler runs on the node's threads while the test thread calls Mine and SetHead.
      std::lock_guard lock(mutex_);
      if (method == "eth_chainId") {
        // 0x61 is 97, the chainId written to the deployment file below.
        answer["result"] = "0x61";
      } else if (method == "eth_blockNumber") {
        // Quantities are hex in this protocol: block 100 is answered as 0x64.
        answer["result"] = "0x" + (std::stringstream() << std::hex << head_).str();
      } else if (method == "eth_getTransactionReceipt") {
        auto it = receipts_.find(rq["params"][0].get<std::string>());
        // A null result is how a node answers for a transaction that is not mined, so a hash never
        // passed to Mine looks like one still on its way.
        answer["result"] = it == receipts_.end() ? json(nullptr) : it->second;
      } else if (method == "eth_getTransactionCount") {
        answer["result"] = "0x" + std::to_string(sent_.size());
      } else if (method == "eth_gasPrice") {
        answer["result"] = "0x3b9aca00";
      } else if (method == "eth_sendRawTransaction") {
        const std::string raw = rq["params"][0];
        sent_.push_back(raw);
        // A transaction's hash is the Keccak-256 of its signed bytes, so the answer is the id
        // under which its receipt is later asked for.
        const Hash32 h = Keccak256(*FromHex(raw));
        answer["result"] =
            "0x" + ToHex(std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
      } else {
        answer["error"] = {{"code", -32601}, {"message", "no such method"}};
      }
      res.set_content(answer.dump(), "application/json");
    });
    const int port = node_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: connections wait in the backlog until the loop runs.
    nodeThread_ = std::thread([this] { node_.listen_after_bind(); });
    const auto file = dir_ / "deployment.json";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // service opens it. It needs the port, hence the bind above. kFakeToken is left out on
    // purpose: it must be a contract the service does not know.
    std::ofstream(file) << json{
        {"rpc", "http://127.0.0.1:" + std::to_string(port)},
        {"chainId", 97},
        {"VRT", kVrtContract},
        {"KLN", {kKlnContract}},
        {"QPL", {kQplContract}},
        {"QPLC",
         json::array()}}.dump();
    s.chainContracts = file.string();
    // Kept in a member as well, so that a test can check the key never reaches the log.
    payerKey_ = *RandomHex(32);
    s.payerKey = payerKey_;
    // The block of the transaction counts as the first confirmation: with the head at 100, block
    // 99 has two and block 100 has one.
    s.confirmations = 2;
  }
  // The service goes first, since it is the node's client. Then the node stops, which ends its
  // loop and lets the join return; a thread still joinable when destroyed would end the program.
  void TearDown() override {
    ShopService::TearDown();
    node_.stop();
    // A skipped test (no PostgreSQL) never started the node.
    if (nodeThread_.joinable()) nodeThread_.join();
  }

  // A mined receipt at block `block` with these logs.
  void Mine(const std::string& hash, std::int64_t block, json logs, bool success = true) {
    // Mining the same hash again replaces the receipt. The hash is the lookup key as text, so it
    // must be spelled as the service sends it.
    std::lock_guard lock(mutex_);
    receipts_[hash] = {{"transactionHash", hash},
                       {"status", success ? "0x1" : "0x0"},
                       {"blockNumber", "0x" + (std::stringstream() << std::hex << block).str()},
                       {"logs", std::move(logs)}};
  }
  void SetHead(std::int64_t block) {
    std::lock_guard lock(mutex_);
    head_ = block;
  }

  // Leaves the order reported but unproven. Nothing is booked until the test mines this receipt
  // and runs the chores.
  std::int64_t Order(const Player& p, std::int32_t propsId, std::int32_t quantity,
                     const char* asset, const std::string& receipt) {
    StoreOrderCreateRquest create;
    create.propsId = propsId;
    create.quantity = quantity;
    create.asset = asset;
    auto created = Send(create, p.bearer);
    EXPECT_TRUE(created.ok()) << created.body.dump();
    const std::int64_t id = created.data()["order"]["orderId"];
    StoreOrderPaidRquest paid;
    paid.orderId = std::int32_t(id);
    paid.chain = "bsc-testnet";
    paid.receipt = receipt;
    EXPECT_TRUE(Send(paid, p.bearer).ok());
    return id;
  }
  std::int64_t Status(std::int64_t id) {
    return Int("SELECT status FROM shop_orders WHERE id = " + std::to_string(id));
  }
  // The sum over no rows is NULL, which COALESCE turns into 0, so a player without the item counts
  // as having none.
  std::int64_t Props(const Player& p, int propsId) {
    return Int("SELECT COALESCE(SUM(amount), 0) FROM user_props WHERE props_id = " +
               std::to_string(propsId) + " AND user_id = " + std::to_string(p.id));
  }
  std::string Payee() {
    return service_->WithDb([](Db& db) {
      Stmt s(db, "SELECT address FROM shop_payees WHERE chain = 'bsc-testnet'");
      s.Step();
      return s.Text(0);
    });
  }
  // Pads the decimal digits to 64 places, so each number gives a hash of its own: Hash(21) is 62
  // zeros and 21 after the 0x.
  static std::string Hash(int n) {
    std::string digits = std::to_string(n);
    return "0x" + std::string(64 - digits.size(), '0') + digits;
  }

  httplib::Server node_;
  std::thread nodeThread_;
  std::mutex mutex_;
  std::map<std::string, json> receipts_;
  std::int64_t head_ = 100;
  std::vector<std::string> sent_;  // raw transactions, in order
  std::string payerKey_;
};

DEVSERVER_ON_EACH_STORE(StorePaymentTest);

TEST_P(StorePaymentTest, OnlyAConfirmedTransferOfThePriceFromTheWalletToThePayeeBooks) {
  engine::LogCapture log;
  Player p = NewPlayer("pay-1");
  Player other = NewPlayer("pay-2");
  const std::string payee = Payee();
  // The helmet costs 10 VRT.
  struct Case {
    const char* what;
    json logs;
    bool success;
    std::int64_t status;
  } cases[] = {
      {"someone else's transfer",
       {TokenTransfer(kVrtContract, other.address, payee, "10")},
       true,
       kOrderUnpaid},
      {"a smaller amount",
       {TokenTransfer(kVrtContract, p.address, payee, "9.999")},
       true,
       kOrderUnpaid},
      {"a larger amount",
       {TokenTransfer(kVrtContract, p.address, payee, "11")},
       true,
       kOrderUnpaid},
      {"to another address",
       {TokenTransfer(kVrtContract, p.address, other.address, "10")},
       true,
       kOrderUnpaid},
      {"another token", {TokenTransfer(kFakeToken, p.address, payee, "10")}, true, kOrderUnpaid},
      {"a failed transaction",
       {TokenTransfer(kVrtContract, p.address, payee, "10")},
       false,
       kOrderUnpaid},
      {"the price, among other logs",
       {TokenTransfer(kFakeToken, p.address, payee, "10"),
        TokenTransfer(kVrtContract, p.address, payee, "10")},
       true,
       kOrderFinished},
  };
  int n = 0;
  // Each case gets an order and a hash of its own and is settled before the next begins. A mined
  // transfer that does not match closes its order at once, with no clock step, unlike a
  // transaction not yet mined.
  for (const Case& c : cases) {
    const std::string hash = Hash(++n);
    const std::int64_t id = Order(p, 20002, 1, "VRT", hash);
    Mine(hash, 99, c.logs, c.success);  // two blocks: enough
    service_->RunChores();
    EXPECT_EQ(Status(id), c.status) << c.what;
  }
  // Six cases end unpaid and one is booked, so exactly one helmet may be there.
  EXPECT_EQ(Props(p, 20002), 1);
  EXPECT_TRUE(log.Contains("not paid: no transfer of the price"));
  EXPECT_FALSE(log.Contains(p.bearer));
}

TEST_P(StorePaymentTest, APaymentWaitsForItsBlockAndConfirmationsWithinTheCheckTime) {
  Player p = NewPlayer("pay-3");
  const std::string hash = Hash(7);
  const std::int64_t id = Order(p, 20001, 1, "VRT", hash);
  service_->RunChores();  // not mined
  EXPECT_EQ(Status(id), kOrderPaidPending);
  // Mined in the head block itself, so 100 - 100 + 1 = 1 confirmation; moving the head to 101
  // makes it two.
  Mine(hash, 100, {TokenTransfer(kVrtContract, p.address, Payee(), "30")});
  service_->RunChores();  // one block of two
  EXPECT_EQ(Status(id), kOrderPaidPending);
  EXPECT_EQ(Props(p, 20001), 0);
  SetHead(101);
  service_->RunChores();
  EXPECT_EQ(Status(id), kOrderFinished);
  EXPECT_EQ(Props(p, 20001), 1);

  // A transaction the chain never shows leaves its order unpaid once the time is up.
  const std::int64_t lost = Order(p, 20001, 1, "VRT", Hash(8));
  // One millisecond short of the limit the order still waits; the next step reaches the limit
  // exactly and closes it.
  now_ += settings_.paidCheckMs - 1;
  service_->RunChores();
  EXPECT_EQ(Status(lost), kOrderPaidPending);
  now_ += 1;
  service_->RunChores();
  EXPECT_EQ(Status(lost), kOrderUnpaid);
  EXPECT_EQ(Props(p, 20001), 1);
}

TEST_P(StorePaymentTest, AnNftOfTheCollectionPaysOneOrderOnly) {
  Player p = NewPlayer("pay-4");
  const std::string payee = Payee();
  const std::int64_t first = Order(p, 20001, 5, "QPL", Hash(21));
  Mine(Hash(21), 90, {NftTransfer(kQplContract, p.address, payee, 4)});
  // The same NFT shown again by another transaction (sent back and forth), and an NFT of
  // another collection.
  const std::int64_t again = Order(p, 20001, 5, "QPL", Hash(22));
  // The hash is new, so the check for used receipts lets it through. Only a record of NFT 4 having
  // paid already can refuse it.
  Mine(Hash(22), 91, {NftTransfer(kQplContract, p.address, payee, 4)});
  const std::int64_t foreign = Order(p, 20001, 5, "QPL", Hash(23));
  // The contract is in the deployment file, but under KLN, and token 5 has not been used, so it is
  // the collection alone that rules this payment out.
  Mine(Hash(23), 91, {NftTransfer(kKlnContract, p.address, payee, 5)});
  // All three orders are settled in one run, so the NFT spent by the first must already count when
  // the second is checked.
  service_->RunChores();
  EXPECT_EQ(Status(first), kOrderFinished);
  EXPECT_EQ(Status(again), kOrderUnpaid);
  EXPECT_EQ(Status(foreign), kOrderUnpaid);
  EXPECT_EQ(Props(p, 20001), 5);
}

// Transaction hashes are public. A receipt is used only by the order it paid, of the account
// whose wallet sent it: someone else's claim of it, refuted on chain, keeps nobody out, and a
// buyer whose order closed unpaid (proven too late) can pay another order with it.
TEST_P(StorePaymentTest, AReceiptIsUsedOnlyByTheOrderItPaid) {
  engine::LogCapture log;
  Player buyer = NewPlayer("pay-6");
  Player thief = NewPlayer("pay-7");
  const std::string payee = Payee();
  const std::string hash = Hash(31);
  Mine(hash, 90, {TokenTransfer(kVrtContract, buyer.address, payee, "10")});
  const std::int64_t stolen = Order(thief, 20002, 1, "VRT", hash);  // reported first
  const std::int64_t own = Order(buyer, 20002, 1, "VRT", hash);
  EXPECT_EQ(Status(own), kOrderPaidPending);
  service_->RunChores();
  EXPECT_EQ(Status(stolen), kOrderUnpaid);
  EXPECT_EQ(Status(own), kOrderFinished);
  EXPECT_EQ(Props(buyer, 20002), 1);
  EXPECT_EQ(Props(thief, 20002), 0);
  // Once it paid, nobody reports it again, the buyer neither.
  for (const Player* p : {&thief, &buyer}) {
    StoreOrderCreateRquest create;
    create.propsId = 20002;
    create.quantity = 1;
    create.asset = "VRT";
    StoreOrderPaidRquest paid;
    paid.orderId = Send(create, p->bearer).data()["order"]["orderId"];
    paid.chain = "bsc-testnet";
    paid.receipt = hash;
    EXPECT_EQ(Send(paid, p->bearer).code(), codes::kUsed);
  }

  // Reported before it was mined and closed unpaid when the check time ran out: the same
  // transaction, mined since, pays the buyer's next order.
  const std::string late = Hash(32);
  const std::int64_t expired = Order(buyer, 20001, 1, "VRT", late);
  now_ += settings_.paidCheckMs;
  service_->RunChores();
  ASSERT_EQ(Status(expired), kOrderUnpaid);
  Mine(late, 95, {TokenTransfer(kVrtContract, buyer.address, payee, "30")});
  const std::int64_t retried = Order(buyer, 20001, 1, "VRT", late);
  service_->RunChores();
  EXPECT_EQ(Status(retried), kOrderFinished);
  EXPECT_EQ(Props(buyer, 20001), 1);
  EXPECT_FALSE(log.Contains(buyer.bearer));
  EXPECT_FALSE(log.Contains(thief.bearer));
}

// Two of one buyer's orders claiming one transaction at once (reports racing, or on two
// instances) book it once: the first, and the other closes unpaid.
TEST_P(StorePaymentTest, OneTransferBooksOneOrderWhenTwoClaimItAtOnce) {
  engine::LogCapture log;
  Player p = NewPlayer("pay-8");
  const std::string hash = Hash(41);
  const std::int64_t first = Order(p, 20002, 1, "VRT", hash);
  const std::int64_t second = Order(p, 20002, 1, "VRT", Hash(42));
  // As if both reports had passed the check before either was written.
  Sql("UPDATE shop_orders SET receipt = '" + hash + "' WHERE id = " + std::to_string(second));
  Mine(hash, 90, {TokenTransfer(kVrtContract, p.address, Payee(), "10")});
  service_->RunChores();
  EXPECT_EQ(Status(first), kOrderFinished);
  EXPECT_EQ(Status(second), kOrderUnpaid);
  EXPECT_EQ(Props(p, 20002), 1);
  EXPECT_TRUE(log.Contains("order " + std::to_string(second) +
                           " not paid: the transaction paid another order"));
}

TEST_P(StorePaymentTest, AWithdrawalIsPaidOutOnceAndAFailedTransferCreditsBack) {
  engine::LogCapture log;
  Player p = NewPlayer("pay-5");
  // The request repeats the four values of the estimate in this order. A failed ASSERT here leaves
  // only the lambda, not the test.
  auto withdraw = [&] {
    AssetEstimateRquest estimate;
    estimate.asset = "VRT";
    auto e = Send(estimate, p.bearer).data();
    AssetWithdrawRquest rq;
    rq.data = {e["asset"], e["amount"], e["fee"], e["wallet"]};
    ASSERT_TRUE(Send(rq, p.bearer).ok());
  };
  // Reads the newest withdrawal only, as text, which is why the first one's hash is saved below
  // before a second is made.
  auto row = [&](const char* column) {
    return service_->WithDb([&](Db& db) {
      Stmt s(db, std::string("SELECT ") + column + " FROM withdrawals ORDER BY id DESC LIMIT 1");
      s.Step();
      return s.Text(0);
    });
  };
  const std::string to =
      ToHex(*Erc20TransferData(p.address, *BaseUnitsWord("48")));  // 50 less the fee of 2

  Credit(p, 50);
  withdraw();
  service_->RunChores();
  ASSERT_EQ(sent_.size(), 1u);
  // Signing does not hide the call data, so recipient and amount can be found in the raw hex. The
  // transaction itself goes to the token contract, checked next.
  EXPECT_NE(sent_[0].find(to), std::string::npos);
  EXPECT_NE(sent_[0].find(kVrtContract.substr(2)), std::string::npos);
  const std::string hash = row("transaction_id");
  EXPECT_EQ(row("status"), "1");
  // Not on chain yet: the same signed transfer again, not a second one.
  service_->RunChores();
  ASSERT_EQ(sent_.size(), 2u);
  // Identical bytes mean the same nonce, and a chain accepts a nonce once, so sending again cannot
  // pay twice.
  EXPECT_EQ(sent_[1], sent_[0]);
  // The receipt has no logs: for a payout its status and confirmations decide.
  Mine(hash, 99, json::array());
  service_->RunChores();
  EXPECT_EQ(row("status"), "2");
  EXPECT_EQ(Balance(p), 0);

  // A transfer that fails on chain gives the amount back, with a ledger row of its own.
  Credit(p, 30);
  withdraw();
  service_->RunChores();
  ASSERT_EQ(sent_.size(), 3u);
  Mine(row("transaction_id"), 99, json::array(), false);
  service_->RunChores();
  EXPECT_EQ(row("status"), "3");
  // The whole 30 comes back, the fee included, and no new transfer is sent for it.
  EXPECT_EQ(Balance(p), 30);
  EXPECT_EQ(sent_.size(), 3u);
  AssetsRecordRquest page;
  page.pageStart = 1;
  page.pageSize = 20;
  auto records = Send(page, p.bearer);
  ASSERT_TRUE(records.ok());
  // Newest first: the credit back stands before the withdrawal it undoes, and both rows stay in
  // the ledger.
  EXPECT_EQ(records.data()["list"][0]["amount"], "30");
  EXPECT_EQ(records.data()["list"][1]["amount"], "-30");
  EXPECT_EQ(records.data()["list"][1]["transactionId"], row("transaction_id"));
  AssetswithdrawListRquest list;
  EXPECT_EQ(Send(list, p.bearer).data()["list"][1]["transactionId"], hash);
  EXPECT_FALSE(log.Contains(payerKey_));
  EXPECT_FALSE(log.Contains(sent_[0]));
}

// One token is 10^18 base units, written as 64 hex digits. Digits beyond the eighteenth decimal
// are cut, not rounded: 1.9 base units give 1. Signs, exponents and a point without digits on both
// sides are refused.
TEST(BaseUnitsWord, WholeTokensToEighteenDecimals) {
  struct Case {
    const char* amount;
    std::optional<std::string> word;
  } cases[] = {
      {"1", std::string(48, '0') + "0de0b6b3a7640000"},
      {"0.1", std::string(49, '0') + "16345785d8a0000"},
      {"0.0000000000000000019", std::string(63, '0') + "1"},
      {"0", std::string(64, '0')},
      {"", std::nullopt},
      {"1.", std::nullopt},
      {"-1", std::nullopt},
      {".5", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(BaseUnitsWord(c.amount), c.word) << c.amount;
}

}  // namespace
}  // namespace devserver::testing
