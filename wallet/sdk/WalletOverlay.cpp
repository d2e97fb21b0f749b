/*
 * Builds the wallet's screens from engine widgets and runs the loads and the token transfer behind
 * them. Open creates a canvas with an OverlayView on its root, fills in the view's members for the
 * chosen kind and connects the buttons; the view's Start then picks the routine that loads the
 * content. Each routine waits on the wallet's calls and writes what it learned into the status or
 * body text. CurrentRoot holds the one open screen, which Open replaces, Close destroys and Forget
 * closes when its wallet goes away. Amounts pass between typed text and integer base units through
 * ParseTokenAmount and FormatTokenAmount.
 */
#include "wallet/sdk/WalletOverlay.h"

#include <nlohmann/json.hpp>

#include "backend/Plarix.h"
#include "engine/Log.h"
#include "engine/ui/Layout.h"
#include "engine/ui/Widgets.h"
#include "wallet/WalletSDK.h"
#include "wallet/sdk/Hex.h"
#include "wallet/sdk/LocalWallet.h"

namespace wallet::sdk {

namespace {

using namespace engine;
using namespace engine::ui;
using Json = nlohmann::json;

// One palette and type scale for the wallet's screens.
constexpr Color kShade{0, 0, 0, 0.8f};
constexpr Color kPanel{0.11f, 0.12f, 0.16f, 1};
constexpr Color kField{0.2f, 0.22f, 0.28f, 1};
constexpr Color kAccent{0.2f, 0.55f, 0.95f, 1};
constexpr Color kQuiet{0.32f, 0.34f, 0.4f, 1};
constexpr Color kTextColor{0.95f, 0.96f, 1, 1};
constexpr int kTitleSize = 64;
constexpr int kBodySize = 42;

// Anchors and pivot all sit at the middle, so `center` is an offset from the parent's centre. In
// the 1240 high panel, whose edges are at 620 and -620, a 130 high button at -530 spans -465 to
// -595 and stays inside.
GameObject* Element(GameObject* parent, const char* name, Vec2 center, Vec2 size) {
  GameObject* o = GameObject::Create(name, parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->anchorMin = rt->anchorMax = {0.5f, 0.5f};
  rt->pivot = {0.5f, 0.5f};
  rt->anchoredPosition = center;
  rt->sizeDelta = size;
  return o;
}

Text* Label(GameObject* parent, const char* name, Vec2 center, Vec2 size, int fontSize,
            std::string text, TextAlignment alignment = TextAlignment::Center) {
  auto* t = Element(parent, name, center, size)->AddComponent<Text>();
  t->fontSize = fontSize;
  t->color = kTextColor;
  t->alignment = alignment;
  t->supportRichText = false;  // addresses and node messages are shown as they are
  t->text = std::move(text);
  return t;
}

Button* MakeButton(GameObject* parent, const char* name, Vec2 center, const char* caption,
                   Color color) {
  GameObject* o = Element(parent, name, center, {380, 130});
  o->AddComponent<Image>()->color = color;
  auto* b = o->AddComponent<Button>();
  Label(o, "Caption", {0, 0}, {380, 130}, kBodySize, caption);
  return b;
}

InputField* MakeField(GameObject* parent, const char* name, Vec2 center, std::string value,
                      const char* hint) {
  GameObject* o = Element(parent, name, center, {880, 120});
  o->AddComponent<Image>()->color = kField;
  auto* field = o->AddComponent<InputField>();
  // 30 units fit a whole address (42 characters) inside the field.
  auto* text = Label(o, "Text", {0, 0}, {840, 120}, 30, "", TextAlignment::Left);
  auto* hintText = Label(o, "Placeholder", {0, 0}, {840, 120}, 30, hint, TextAlignment::Left);
  hintText->color = {0.6f, 0.62f, 0.7f, 1};
  // The field draws through these two child labels, so they are linked before the starting value
  // is set.
  field->textComponent = text->ref<Text>();
  field->placeholder = hintText->ref<Graphic>();
  field->SetTextWithoutNotify(std::move(value));
  return field;
}

// Keeps the first 8 and last 6 characters: a 66-character transaction hash becomes "0x", six
// digits, three dots and six digits, 17 characters in all. Texts of up to 14 characters stay
// whole.
std::string Short(const std::string& hex) {
  return hex.size() > 14 ? hex.substr(0, 8) + "..." + hex.substr(hex.size() - 6) : hex;
}

// The message of a failed call's error record, or its text.
std::string Reason(const WalletCallResult& r) {
  // Data that does not parse as an error record is taken as the message itself.
  const auto error = PlarixApi::ParseRecord<WalletCallError>(r.data);
  return error ? error->Message : r.data;
}

// The component on the overlay's root that holds the screen's state. Which widget pointers are set
// depends on `kind`: receiver, amount and confirm exist on the send screen only, so the code that
// uses them must stay limited to that kind.
class OverlayView : public Component {
 public:
  // Borrowed, not owned. Open sets it and Forget clears it, which is why the button handlers test
  // it before use.
  LocalWallet* wallet = nullptr;
  WalletOverlay::Kind kind = WalletOverlay::Kind::Home;
  std::string token;
  Text* status = nullptr;
  Text* body = nullptr;
  InputField* receiver = nullptr;
  InputField* amount = nullptr;
  Button* confirm = nullptr;
  int decimals = 18;

  // Open assigns the members after AddComponent returns, so this relies on running later than
  // that; with `wallet` still null it would load nothing.
  void Start() override {
    if (!wallet) return;
    if (kind == WalletOverlay::Kind::Home) StartRoutine(LoadBalances());
    if (kind == WalletOverlay::Kind::Records) StartRoutine(LoadRecords());
    if (kind == WalletOverlay::Kind::Send) StartRoutine(LoadDecimals());
  }

  void Copy() {
    const std::string address = wallet ? wallet->CurrentAddress() : std::string();
    // A missing clipboard hook, a forgotten wallet and an empty address all end in the same
    // message.
    if (WalletOverlay::CopyToClipboard && !address.empty()) {
      WalletOverlay::CopyToClipboard(address);
      status->text = "Address copied";
    } else {
      status->text = "Copying is not available here";
    }
  }

  void Confirm() {
    // The button's interactable flag doubles as the lock on sending: SendSteps clears it while a
    // transfer is under way, and a press in that time is dropped here.
    if (!wallet || !confirm->interactable) return;
    StartRoutine(SendSteps());
  }

 private:
  engine::Routine LoadBalances() {
    using PlarixApi::Plarix;
    std::vector<std::string> tokens;
    // VRTAddress may be unset and is then left out, while the other three are lists that may each
    // add several tokens or none.
    if (Plarix::VRTAddress) tokens.push_back(*Plarix::VRTAddress);
    for (const auto* list : {&Plarix::KLNAddress, &Plarix::QPLAddress, &Plarix::QPLCAddress})
      tokens.insert(tokens.end(), list->begin(), list->end());
    const std::string owner = wallet->CurrentAddress();
    if (owner.empty()) {
      body->text = "No wallet is logged in";
      co_return;
    }
    body->text = "Loading balances...";
    WalletCallResult answer;
    // The callback only stores the answer in this routine's own local; the result is judged after
    // the wait.
    co_await wallet->TokensAndNFTs(owner, tokens, [&](WalletCallResult r) { answer = r; });
    std::shared_ptr<NFTsResult> holdings;
    if (answer.isSuccess && !answer.data.empty())
      co_await WalletSDK::ReadHoldings(answer.data, holdings);
    if (!answer.isSuccess) {
      body->text = "Balances are not available: " + Reason(answer);
      co_return;
    }
    std::string lines;
    if (holdings) {
      // The native coin is counted in units of 10^-18, hence the fixed 18, while each token below
      // brings its own decimals. An amount that does not parse is shown as 0.
      lines = "BNB  " + FormatTokenAmount(ParseDecimal(holdings->result.native).value_or(0), 18);
      for (const auto& t : holdings->result.tokens)
        lines += "\n" + t.symbol + "  " +
                 FormatTokenAmount(ParseDecimal(t.amount).value_or(0), int(t.decimals));
      // A vector rather than a map keeps the symbols in the order they first appear. NFTs with the
      // symbols A, B, A give "A  2 NFTs" and then "B  1 NFT".
      std::vector<std::pair<std::string, int>> counts;
      for (const auto& n : holdings->result.nfts) {
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == n.symbol; });
        if (it == counts.end())
          counts.push_back({n.symbol, 1});
        else
          ++it->second;
      }
      for (const auto& [symbol, count] : counts)
        lines += "\n" + symbol + "  " + std::to_string(count) + (count == 1 ? " NFT" : " NFTs");
    }
    body->text = lines.empty() ? "No balances" : lines;
  }

  engine::Routine LoadRecords() {
    const std::string owner = wallet->CurrentAddress();
    if (owner.empty()) {
      body->text = "No wallet is logged in";
      co_return;
    }
    body->text = "Loading records...";
    WalletCallResult answer;
    co_await wallet->TransactionsOf(owner, [&](WalletCallResult r) { answer = r; });
    if (!answer.isSuccess) {
      body->text = "Records are not available: " + Reason(answer);
      co_return;
    }
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and so leads to an empty list.
    const auto list = Json::parse(answer.data, nullptr, false);
    std::string lines;
    int shown = 0;
    if (list.is_object() && list["result"].is_array()) {
      for (const auto& t : list["result"]) {
        // The count goes up before the test, so eight entries are shown and the ninth ends the
        // loop.
        if (++shown > 8) break;
        // Only this side is lower-cased, so the comparison below relies on CurrentAddress
        // returning lower case. A transfer to oneself is listed as sent, since the sender alone
        // decides.
        const std::string from = Lower(t.value("from", ""));
        // States 3 and 4 are final; any other value, including the 0 used when the member is
        // missing, is shown as pending.
        const int64_t state = t.value("status", int64_t(0));
        lines += std::string(lines.empty() ? "" : "\n") +
                 (from == owner ? "Sent  " : "Received  ") + Short(t.value("hash", "")) + "  " +
                 (state == 3   ? "Confirmed"
                  : state == 4 ? "Failed"
                               : "Pending");
      }
    }
    body->text = lines.empty() ? "No transactions yet" : lines;
  }

  engine::Routine LoadDecimals() {
    const std::string owner = wallet->CurrentAddress();
    if (owner.empty() || !IsAddress(token)) {
      status->text = owner.empty() ? "No wallet is logged in" : "Unknown token";
      // Nothing on this screen enables the button again after this, because SendSteps, which
      // could, is reached only through Confirm.
      confirm->interactable = false;
      co_return;
    }
    WalletCallResult answer;
    // The balance query for this single token also returns its decimals, so one call serves both
    // the balance line and the amount parsing.
    std::vector<std::string> tokens = {token};
    co_await wallet->TokensAndNFTs(owner, tokens, [&](WalletCallResult r) { answer = r; });
    const auto holdings = answer.isSuccess && !answer.data.empty()
                              ? PlarixApi::ParseRecord<NFTsResult>(answer.data)
                              : nullptr;
    if (holdings && !holdings->result.tokens.empty()) {
      const auto& t = holdings->result.tokens[0];
      // SendSteps scales the typed amount by this value: at 6 decimals "1.5" becomes 1500000 base
      // units.
      decimals = int(t.decimals);
      body->text = "Balance  " + FormatTokenAmount(ParseDecimal(t.amount).value_or(0), decimals) +
                   " " + t.symbol;
    }
  }

  // Runs the transfer in a fixed order, as each step feeds the next: the encoded call data, the
  // gas estimate for that data, the gas price, then signing and sending. A step that reports
  // failure ends the routine through `finish`, which shows the reason and enables the button
  // again, so a retry starts over from the fields.
  engine::Routine SendSteps() {
    confirm->interactable = false;
    auto finish = [&](std::string text) {
      status->text = std::move(text);
      confirm->interactable = true;
    };
    // The receiver and amount are read once, before the first wait, so edits made while the
    // transfer runs do not change it.
    const std::string to = receiver->text();
    const auto units = ParseTokenAmount(amount->text(), decimals);
    if (!IsAddress(to) || !units || *units == 0) {
      finish("Enter a receiver address and an amount");
      co_return;
    }
    status->text = "Sending...";
    const std::string from = wallet->CurrentAddress();
    WalletCallResult r;
    // All the wallet calls below write into the same `r`, so it holds the latest answer only. What
    // a later step needs, such as callData and gasLimit, is copied out before the next call.
    auto keep = [&](WalletCallResult a) { r = std::move(a); };
    co_await wallet->Erc20TransferData(token, to, *units, keep);
    const auto data = r.isSuccess ? Json::parse(r.data, nullptr, false) : Json();
    if (!data.is_object() || !data["result"].is_string()) {
      finish("The transfer failed: " + Reason(r));
      co_return;
    }
    const std::string callData = data["result"];
    const std::string noValue = "0x0";  // named: GCC cannot keep a literal across co_await
    co_await wallet->EstimateGas(from, token, noValue, callData, keep);
    const auto gas = r.isSuccess ? Json::parse(r.data, nullptr, false) : Json();
    if (!gas.is_object() || !gas["result"].is_string()) {
      finish("The transfer failed: " + Reason(r));
      co_return;
    }
    const std::string gasLimit = gas["result"];
    co_await wallet->SuggestedGasFees(keep);
    const auto gasPrice = r.isSuccess ? GasPriceFromFees(r.data) : std::nullopt;
    if (!gasPrice) {
      finish("The transfer failed: " + Reason(r));
      co_return;
    }
    MyEthereumTransaction tx;
    tx.from = from;
    // The transaction goes to the token's contract and carries no coin. The receiver and the
    // amount travel inside callData.
    tx.to = token;
    tx.data = callData;
    tx.gasLimit = gasLimit;
    tx.gasPrice = *gasPrice;
    tx.value = "0x0";
    tx.type = "0x0";
    tx.chainId = walletfmt::ChainIdText(wallet->chainId());
    co_await wallet->SignAndSend(TransactionText(tx), keep);
    if (!r.isSuccess) {
      finish("The transfer failed: " + Reason(r));
      co_return;
    }
    status->text = "Sent. Transaction " + Short(r.data);
    confirm->interactable = false;  // sent once; a second transfer needs a new screen
  }
};

// A function-local static is created on first use, so it does not depend on the order in which
// globals are initialised.
Ref<GameObject>& CurrentRoot() {
  static Ref<GameObject> root;
  return root;
}

}  // namespace

std::optional<BigNumber> ParseTokenAmount(std::string_view text, int decimals) {
  // These limits bound the digit string built below to 157 characters: at most 80 typed ones and
  // 77 added zeros.
  if (text.empty() || text.size() > 80 || decimals < 0 || decimals > 77) return std::nullopt;
  const auto point = text.find('.');
  std::string whole(text.substr(0, point));
  std::string fraction = point == std::string_view::npos ? "" : std::string(text.substr(point + 1));
  // A lone "." is refused, while "5." and ".5" pass. Digits beyond the token's precision are
  // refused rather than rounded, so the amount sent is never different from the one typed.
  if ((whole.empty() && fraction.empty()) || fraction.size() > std::size_t(decimals))
    return std::nullopt;
  fraction.append(std::size_t(decimals) - fraction.size(), '0');
  // Dropping the point after padding multiplies by 10^decimals without any floating point: "12.5"
  // at 6 decimals joins "12" and "500000" into 12500000. Stray characters and a second point are
  // still in the string here and are left to ParseDecimal.
  const std::string digits = (whole.empty() ? "0" : whole) + fraction;
  return walletfmt::ParseDecimal(digits);
}

std::string FormatTokenAmount(const BigNumber& units, int decimals, int fraction) {
  if (decimals <= 0) return units.str();
  BigNumber scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const BigNumber whole = units / scale;
  std::string rest = BigNumber(units % scale).str();
  // The remainder loses its leading zeros as a number and gets them back here. With 6 decimals
  // 50000 units leave "50000", padded to "050000", which ends as "0.05"; without the padding it
  // would read 0.5.
  rest.insert(0, std::size_t(decimals) - rest.size(), '0');
  // Cuts instead of rounding, so a balance is never shown higher than it is: 1.99999 becomes
  // "1.9999", and an amount below the last shown digit reads "0". The min keeps resize from
  // lengthening the string when the token has fewer decimals than `fraction`.
  rest.resize(std::size_t(std::min(fraction, decimals)));
  while (!rest.empty() && rest.back() == '0') rest.pop_back();
  return rest.empty() ? whole.str() : whole.str() + "." + rest;
}

engine::GameObject* WalletOverlay::Current() {
  GameObject* root = CurrentRoot().Get();
  // A root already marked for destruction counts as closed, even though the reference can still
  // reach it.
  return root && !root->pendingDestroy() ? root : nullptr;
}

void WalletOverlay::Close() {
  if (GameObject* root = Current()) GameObject::Destroy(root);
  CurrentRoot() = {};
}

void WalletOverlay::Forget(LocalWallet& wallet) {
  GameObject* root = Current();
  if (!root) return;
  auto* view = root->GetComponent<OverlayView>();
  // A screen that belongs to another wallet stays open.
  if (view && view->wallet == &wallet) {
    // Cleared before closing because the root may outlive the Destroy call for a while; Start,
    // Copy and Confirm all check this pointer.
    view->wallet = nullptr;
    Close();
  }
}

void WalletOverlay::Open(LocalWallet& wallet, Kind kind, std::string tokenAddress,
                         std::string receiver, std::string amountText) {
  if (!World::HasCurrent()) {
    Log::Error("wallet: no world to show the wallet's screen in");
    return;
  }
  // Has to come before the new root is stored, since Close destroys whatever CurrentRoot refers to
  // and then resets it.
  Close();
  GameObject* root = GameObject::Create("WalletOverlay");
  root->AddComponent<Canvas>()->sortingOrder = kSortingOrder;
  CurrentRoot() = root->ref();
  // The shade takes every press, so nothing of the app behind reacts while the wallet is open.
  GameObject* shade = GameObject::Create("Shade", root);
  shade->AddComponent<RectTransform>()->Stretch();
  shade->AddComponent<Image>()->color = kShade;
  GameObject* panel = Element(root, "Panel", {0, 0}, {980, 1240});
  panel->AddComponent<Image>()->color = kPanel;

  auto* view = root->AddComponent<OverlayView>();
  view->wallet = &wallet;
  view->kind = kind;
  view->token = std::move(tokenAddress);
  // Indexed by the value of `kind`, so the order must match the Kind enum: Home, Send, Records.
  const char* titles[] = {"Wallet", "Send tokens", "Token records"};
  Label(panel, "Title", {0, 540}, {900, 100}, kTitleSize, titles[int(kind)]);
  view->status = Label(panel, "Status", {0, -400}, {900, 100}, 36, "");
  // On the send screen this button moves left to make room for Confirm. At -220 and 220, each 380
  // wide, the two leave a gap of 60 between them.
  Button* close = MakeButton(panel, kind == Kind::Send ? "CancelBtn" : "CloseBtn",
                             {kind == Kind::Send ? -220.f : 0.f, -530},
                             kind == Kind::Send ? "Cancel" : "Close", kQuiet);
  close->onClick.AddListener([] { WalletOverlay::Close(); });

  switch (kind) {
    case Kind::Home: {
      Label(panel, "Address", {0, 420}, {900, 80}, 34, wallet.CurrentAddress());
      Button* copy = MakeButton(panel, "CopyBtn", {0, 300}, "Copy", kAccent);
      // Capturing the raw `view` pointer works because the view and the button belong to the same
      // root and go away together.
      copy->onClick.AddListener([view] { view->Copy(); });
      view->body = Label(panel, "Balances", {0, -100}, {880, 520}, 48, "", TextAlignment::Top);
      break;
    }
    case Kind::Send: {
      Label(panel, "ReceiverLabel", {0, 440}, {880, 60}, 34, "Receiver", TextAlignment::Left);
      view->receiver = MakeField(panel, "Receiver", {0, 360}, std::move(receiver), "0x...");
      Label(panel, "AmountLabel", {0, 250}, {880, 60}, 34, "Amount", TextAlignment::Left);
      view->amount = MakeField(panel, "Amount", {0, 170}, std::move(amountText), "0");
      view->body = Label(panel, "Balances", {0, 40}, {880, 80}, 36, "");
      view->confirm = MakeButton(panel, "ConfirmBtn", {220, -530}, "Confirm", kAccent);
      view->confirm->onClick.AddListener([view] { view->Confirm(); });
      break;
    }
    case Kind::Records:
      view->body = Label(panel, "Records", {0, 20}, {900, 820}, 38, "", TextAlignment::Top);
      break;
  }
}

}  // namespace wallet::sdk
