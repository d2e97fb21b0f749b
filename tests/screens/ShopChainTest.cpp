// The shop on a real local chain, as the player meets it: a fresh e-mail account (its wallet
// funded by the dev node at registration), our wallet SDK, the reference backend with the
// chain's deployment, and purchases pressed in the shop. The backend books an item only once it
// has read the payment from the chain; paid reports that the chain does not bear out book
// nothing.
#include <nlohmann/json.hpp>
#include <sstream>

#include "devserver/AccountEndpoints.h"
#include "devserver/ChainMinter.h"
#include "screens/ShopUI.h"
#include "tests/screens/ChainRpc.h"
#include "tests/screens/ScreensFixture.h"
#include "tests/screens/ShopCells.h"
#include "tests/wallet/ChainProcess.h"
#include "ui/ScrollViewCell.h"
#include "wallet/sdk/LocalWallet.h"

namespace screentest {
namespace {

using nlohmann::json;
using PlarixApi::Plarix;

const BigNumber kVrt("1000000000000000000");  // one VRT in base units

// Lowercases text so that hex addresses from the wallet and from the deployment compare equal
// whatever letter case each source uses. The cast keeps a negative char out of std::tolower, where
// it would be undefined.
std::string Lower(std::string text) {
  for (char& ch : text) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// One chain process serves the whole suite, while SetUp logs in and reads the wallet address anew
// for each test. Chain state therefore carries over from test to test, so the payee's balance is
// compared with a reading taken beforehand and not with a fixed number.
class ShopOnChain : public ScreensWorld {
 protected:
  // Without a local node chain_ stays null, and SetUp then skips each test.
  static void SetUpTestSuite() {
    if (!wallettest::ChainProcess::Available()) return;
    // The directory comes first because the process is given its path, and ConfigureServer later
    // names contracts.json inside it.
    chainDir_ = std::make_unique<testsupport::TempDir>();
    chain_ =
        std::make_unique<wallettest::ChainProcess>(chainDir_->path(), std::vector<std::string>{});
  }
  static void TearDownTestSuite() {
    // The process ends before the directory it was given is released.
    chain_.reset();
    chainDir_.reset();
  }

  void ConfigureServer(devserver::ServerSettings& s) override {
    // Leaves the settings as they are when there is no running chain, the same condition under
    // which SetUp skips.
    if (!chain_ || !chain_->ok()) return;
    s.chainContracts = (chainDir_->path() / "contracts.json").string();
    s.choresIntervalMs = 0;  // the test runs the payment checks itself
  }

  void SetUp() override {
    ScreensWorld::SetUp();
    // GTEST_SKIP returns from SetUp, so everything below may rely on a running chain and on
    // contracts().
    if (!chain_ || !chain_->ok()) GTEST_SKIP() << "no local node (scripts/setup)";
    rpc_ = contracts()["rpc"];
    BuildSettings::Current().WalletRpcAddress = rpc_;
    WalletSDK::SetCore(std::make_shared<wallet::sdk::LocalWallet>());
    WalletSDK::Instance()->Init();
    devserver::ChainMinterSettings node;
    node.rpc = rpc_;
    node.unlocked = true;
    devserver::AccountSettings account;
    account.funder = *devserver::MakeStarterFunder(node, devserver::StarterHoldings{});
    // The funder has to be registered before LogIn, since the new wallet receives its starter
    // holdings at registration.
    devserver::SetAccountSettings(*service_, account);
    LogIn();
    wallet_address_ = WalletSDK::Instance()->WalletRe()->chain()->public_address;
    auto list = Ask<PlarixApi::ContractAddressListResult>(PlarixApi::ContractAddressListRquest{});
    ASSERT_TRUE(Plarix::isSuccess(list));
    // The client's contract addresses come from the backend's answer, as they would for a player,
    // and not straight from the deployment file.
    Plarix::AddContractAddresses(list->data);
    root_ = Manager();
  }
  void TearDown() override {
    // gtest runs TearDown after a skipped or failed SetUp too, hence the null test. The settings
    // are dropped while service_ can still be dereferenced, before the base class tears down.
    if (service_) devserver::ForgetAccountSettings(*service_);
    ScreensWorld::TearDown();
  }

  static const json& contracts() { return chain_->contracts(); }
  std::string payee() const { return contracts()["payee"]; }
  std::string vrt() const { return contracts()["VRT"]; }

  // Turns the callback interface into a plain call by stepping the world until the answer arrives.
  // The result is null if none came within StepUntil's limit, so callers test it before reading
  // data.
  template <class R>
  std::shared_ptr<R> Ask(const PlarixApi::PlarixRquest& rq) {
    std::shared_ptr<R> out;
    bool done = false;
    Plarix::Instance()->Rquest<R>(rq, [&](std::shared_ptr<R> r) {
      out = std::move(r);
      done = true;
    });
    EXPECT_TRUE(StepUntil([&] { return done; }));
    return out;
  }

  // An eth_call's result word as an integer.
  BigNumber CallWord(const std::string& to, const std::string& data) {
    json r = Rpc(rpc_, "eth_call", {{{"to", to}, {"data", data}}, "latest"});
    // An error reply has no "result" and becomes -1, which cannot be mistaken for a balance.
    return r.contains("result") ? BigNumber(r["result"].get<std::string>()) : BigNumber(-1);
  }
  BigNumber VrtOf(const std::string& address) {
    // The call data is the four-byte selector of ERC-20's balanceOf(address) followed by the
    // address as one word.
    return CallWord(vrt(), "0x70a08231" + Word(address));
  }
  std::string OwnerOf(const std::string& collection, const std::string& tokenId) {
    const BigNumber owner = CallWord(collection, "0x6352211e" + Word(BigNumber(tokenId)));
    std::ostringstream out;
    out << std::hex << owner;
    std::string text = out.str();
    // Streaming the number as hex drops its leading zeros, so they are put back up to the 40
    // digits of an address: a 38-digit result gets "00" in front. The digits are lowercase, which
    // matters to the string comparisons in the tests.
    return "0x" + std::string(40 - text.size(), '0') + text;
  }

  // A VRT transfer of `units` from the player's wallet, signed and sent by the wallet SDK.
  std::string SendVrt(const std::string& to, const BigNumber& units) {
    auto built = WalletSDK::Instance()->GetEVMTransacionUnsupportEip1559(to, vrt(), units);
    EXPECT_TRUE(StepUntil([&] { return built->Done(); }));
    EXPECT_TRUE(built->ok()) << built->error;
    WalletCallResult sent;
    bool done = false;
    // The coroutine lambda captures nothing and takes what it needs as parameters. Captures would
    // live in the temporary lambda, which is gone once this statement ends, while parameters are
    // kept in the coroutine's own frame. `sent` and `done` are references to the locals that the
    // wait below keeps alive.
    WalletSDK::Instance()->StartRoutine(
        [](std::string tx, WalletCallResult& out, bool& d) -> engine::Routine {
          co_await WalletSDK::Sdk()->SignAndSend(tx, [&](WalletCallResult r) {
            out = std::move(r);
            d = true;
          });
        }(built->value.value_or(""), sent, done));
    EXPECT_TRUE(StepUntil([&] { return done; }));
    EXPECT_TRUE(sent.isSuccess) << sent.data;
    return sent.data;
  }

  // Opens the shop, presses `button` of item `propsId` in `list` and waits for the outcome.
  ShopUI* Purchase(engine::Ref<ScrollViewCtrl> ShopUI::*list, int64_t propsId,
                   std::string_view button) {
    ShopUI* shop = root_->Open<ShopUI>();
    // `list` is a pointer to member, so one helper serves both the buy list and the exchange
    // lists. Cells appear only once the catalogue has arrived.
    EXPECT_TRUE(shop && StepUntil([&] { return !((*shop).*list)->Cells().empty(); }));
    ScrollViewCell* cell = CellOf(((*shop).*list).Get(), propsId);
    EXPECT_TRUE(cell && Tap(cell->gameObject().Find(button)));
    EXPECT_TRUE(StepUntil(
        [&] {
          // The purchase is over when the notice shows and the loading overlay is gone. The limit
          // is 60 seconds at 60 frames a second, beyond the 35 seconds after which the shop
          // reports an unconfirmed payment anyway.
          return shop->Tips->gameObject().activeSelf() && !shop->loading->gameObject().activeSelf();
        },
        60 * 60));
    EXPECT_EQ(shop->Tips->TipsText->text, ShopUI::kPaid);
    return shop;
  }

  // Gives how many of the item the player owns according to the backend: 0 when the item is not in
  // the list, -1 when the request failed.
  int64_t Props(int64_t propsId) {
    auto props = Ask<PlarixApi::PropsUserListResult>(PlarixApi::PropsUserListRquest{});
    if (!Plarix::isSuccess(props)) return -1;
    for (const auto& p : props->data.list)
      if (p.propsId == propsId) return p.amount;
    return 0;
  }
  std::string OrderStatus(int64_t orderId) {
    return ServerText("SELECT status FROM shop_orders WHERE id = " + std::to_string(orderId));
  }
  // Makes an order without the shop's screen, so that a test can pair it with a receipt of its
  // choice.
  int32_t CreateOrder(int32_t propsId, int32_t quantity, const char* asset) {
    PlarixApi::StoreOrderCreateRquest rq;
    rq.propsId = propsId;
    rq.quantity = quantity;
    rq.asset = asset;
    auto r = Ask<PlarixApi::StoreOrderCreateResult>(rq);
    EXPECT_TRUE(Plarix::isSuccess(r));
    return r ? r->data.order.orderId : 0;
  }
  // Hands back refusals as well as successes; the caller judges the answer.
  std::shared_ptr<PlarixApi::StoreOrderPaidResult> ReportPaid(int32_t orderId,
                                                              const std::string& receipt) {
    PlarixApi::StoreOrderPaidRquest rq;
    rq.orderId = orderId;
    rq.receipt = receipt;
    return Ask<PlarixApi::StoreOrderPaidResult>(rq);
  }

  static inline std::unique_ptr<testsupport::TempDir> chainDir_;
  static inline std::unique_ptr<wallettest::ChainProcess> chain_;
  std::string rpc_;
  std::string wallet_address_;
  UIRoot* root_ = nullptr;
};

TEST_F(ShopOnChain, AFreshAccountBuysAnItemWithVrtAndTheBackendBooksItFromTheChain) {
  ASSERT_EQ(VrtOf(wallet_address_), 100 * kVrt) << "the starter holdings of a new wallet";
  // Registering again is no new account: nothing more is sent.
  ASSERT_TRUE(PlarixApi::PlarixNet::ClearToken());
  LogIn();
  ASSERT_EQ(VrtOf(wallet_address_), 100 * kVrt);
  // Read now because earlier tests on the same chain may already have paid this address.
  const BigNumber payeeBefore = VrtOf(payee());
  const int64_t helmets = Props(20002);

  Purchase(&ShopUI::ShopList, 20002, "BuyBtn");
  EXPECT_EQ(VrtOf(wallet_address_), 90 * kVrt);
  EXPECT_EQ(VrtOf(payee()), payeeBefore + 10 * kVrt);
  EXPECT_EQ(ServerText("SELECT payee FROM shop_orders"), payee()) << "the deployment's payee";
  EXPECT_EQ(Props(20002), helmets) << "nothing booked before the chain is read";

  // The shop's report alone books nothing. This pass reads the payment from the chain, moves the
  // order to status 2 and adds the item.
  service_->RunChores();
  EXPECT_EQ(ServerText("SELECT status FROM shop_orders"), "2");
  EXPECT_EQ(Props(20002), helmets + 1);
}

TEST_F(ShopOnChain, AnExchangeMovesTheQplNftToThePayee) {
  std::shared_ptr<NFTsResult> held;
  bool done = false;
  WalletSDK::Instance()->GetTokensAndNFTs([&](std::shared_ptr<NFTsResult> r) {
    held = std::move(r);
    done = true;
  });
  ASSERT_TRUE(StepUntil([&] { return done; }));
  ASSERT_TRUE(held);
  const std::string qpl = Lower(contracts()["QPL"][0]);
  std::string tokenId;
  // Ids that are not decimal are passed over, since OwnerOf builds a BigNumber from the id.
  for (const auto& nft : held->result.nfts)
    if (walletfmt::ParseDecimal(nft.tokenId) && Lower(nft.address) == qpl) tokenId = nft.tokenId;
  ASSERT_FALSE(tokenId.empty()) << "the starter QPL NFT";
  // Proves the wallet owns the token at the start, so the payee's ownership after the purchase
  // shows a real move.
  ASSERT_EQ(OwnerOf(qpl, tokenId), wallet_address_);
  const int64_t rockets = Props(20001);

  Purchase(&ShopUI::QPLExList, 20001, "ExchangeBtn");
  EXPECT_EQ(OwnerOf(qpl, tokenId), payee());
  service_->RunChores();
  EXPECT_EQ(ServerText("SELECT currency || ' ' || status FROM shop_orders"), "QPL 2");
  // One exchange of item 20001 yields five pieces.
  EXPECT_EQ(Props(20001), rockets + 5);
}

TEST_F(ShopOnChain, PaidReportsThatTheChainDoesNotBearOutBookNothing) {
  const int64_t helmets = Props(20002);
  // Someone else's transfer of exactly the price to the payee: the dev account pays.
  const std::string dev = contracts()["dev"];
  // The node itself signs for the dev account here. The data is ERC-20's
  // transfer(address,uint256): the selector, then the payee and the 10 VRT as one word each.
  const json other = Rpc(
      rpc_, "eth_sendTransaction",
      {{{"from", dev}, {"to", vrt()}, {"data", "0xa9059cbb" + Word(payee()) + Word(10 * kVrt)}}});
  ASSERT_TRUE(other.contains("result")) << other.dump();
  const std::string smaller = SendVrt(payee(), 9 * kVrt);
  // Both transfers come from the buyer and go to the right payee, so the amount is the only
  // difference between them.
  const std::string exact = SendVrt(payee(), 10 * kVrt);

  struct Case {
    const char* name;
    std::string receipt;
    const char* status;  // after the payment check: 4 unpaid, 2 booked
  };
  const Case cases[] = {
      {"someone else's transfer", other["result"], "4"},
      {"a smaller amount", smaller, "4"},
      {"the buyer's exact payment", exact, "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t order = CreateOrder(20002, 1, "VRT");
    // The report is accepted in all three cases, even for a bad receipt. The verdict falls in
    // RunChores, which compares the receipt with the chain.
    ASSERT_TRUE(Plarix::isSuccess(ReportPaid(order, c.receipt)));
    service_->RunChores();
    EXPECT_EQ(OrderStatus(order), c.status);
  }
  EXPECT_EQ(Props(20002), helmets + 1) << "only the exact payment booked";

  // The receipt that booked an order cannot pay another.
  const int32_t again = CreateOrder(20002, 1, "VRT");
  // A reused receipt is turned away at the report itself, unlike the bad receipts above. The order
  // keeps status 0, and the payment check that follows changes nothing.
  auto refused = ReportPaid(again, exact);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->success);
  EXPECT_EQ(refused->code, "PC409");
  service_->RunChores();
  EXPECT_EQ(OrderStatus(again), "0");
  EXPECT_EQ(Props(20002), helmets + 1);
}

}  // namespace
}  // namespace screentest
