/*
 * Turns backend and wallet records, screen sizes and scroll positions into the texts, lists and
 * numbers the screens show. The functions keep no state of their own, so they can be called in any
 * order. Input that does not fit gives a fallback instead of an error, such as the busy tip for a
 * null answer or "?" for a token amount that cannot be parsed.
 */
#include "screens/ScreenRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "wallet/BigNumber.h"

namespace screens {

namespace {

std::string Lower(std::string s) {
  // The cast is needed because tolower is undefined for negative values, which a plain char can
  // hold for bytes above 127.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool HasCode(const PlarixApi::PlarixResult* answer, std::initializer_list<const char*> codes) {
  if (!answer) return false;
  for (const char* c : codes)
    if (answer->code == c) return true;
  return false;
}

}  // namespace

Tip SeasonRefusalTip(const PlarixApi::PlarixResult* answer) {
  if (HasCode(answer, {"PG064", "PG065"})) return {kSeasonNotStartedTip, true};
  return {kBusyTip, false};
}

Tip GameStartRefusalTip(const PlarixApi::PlarixResult* answer) {
  if (HasCode(answer, {"PU025", "PU026"})) return {kBlockedTip, true};
  return {kBusyTip, false};
}

std::vector<std::shared_ptr<NftData>> CharacterNfts(const std::vector<NftData>& nfts,
                                                    const std::vector<std::string>& klnAddresses) {
  std::vector<std::string> kln;
  for (const auto& a : klnAddresses) kln.push_back(Lower(a));
  struct Entry {
    std::shared_ptr<NftData> nft;
    float bonus;
  };
  std::vector<Entry> kept;
  for (const auto& nft : nfts) {
    if (std::find(kln.begin(), kln.end(), Lower(nft.address)) == kln.end()) continue;
    // A copy keeps the result valid after the wallet's list changes. The bonus is read once here
    // and stored, so the sort does not ask for it in each comparison.
    auto copy = std::make_shared<NftData>(nft);
    kept.push_back({copy, copy->GetAddtion()});
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Entry& a, const Entry& b) { return a.bonus > b.bonus; });
  std::vector<std::shared_ptr<NftData>> out;
  for (auto& e : kept) out.push_back(std::move(e.nft));
  return out;
}

std::string BonusText(float bonus) {
  std::string head = "NO";
  if (bonus > 0) {
    // For example 0.125 gives "12.5%". Seven digits hide the rounding residue of single precision,
    // so 0.15 reads "15%".
    const float percent = bonus * 100.0f;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", double(percent));
    head = std::string(buf) + "%";
  }
  return head + " BOUUS ADDED TO FINAL SCORE";
}

std::string PortraitOf(std::string_view tokenId) {
  constexpr int kPortraits = 6;
  // The remainder is carried digit by digit, so an id too long for an integer type cannot
  // overflow: "27" goes 2, then (20 + 7) % 6 = 3, giving "Nft/03".
  int rest = 0;
  for (char c : tokenId) {
    if (c < '0' || c > '9') return "Nft/00";
    rest = (rest * 10 + (c - '0')) % kPortraits;
  }
  if (tokenId.empty()) return "Nft/00";
  return "Nft/0" + std::to_string(rest);
}

std::string TokenBadge(std::string_view tokenId) {
  constexpr size_t kWhole = 6, kTail = 5;
  // Six characters stay whole because an ellipsis and five characters would be no shorter;
  // "1234567" becomes "#…34567".
  if (tokenId.size() <= kWhole) return "#" + std::string(tokenId);
  return "#\u2026" + std::string(tokenId.substr(tokenId.size() - kTail));
}

std::string ShortenMiddle(std::string_view text, size_t maxChars) {
  // Below 3 there is no room for both ends and the ellipsis, so the text comes back whole even
  // when it is longer than `maxChars`.
  if (text.size() <= maxChars || maxChars < 3) return std::string(text);
  // Two thirds of the room left by the ellipsis go to the start: for 12 that is 7 in front and 4
  // behind.
  const size_t head = (maxChars - 1) * 2 / 3, tail = maxChars - 1 - head;
  return std::string(text.substr(0, head)) + "\u2026" +
         std::string(text.substr(text.size() - tail));
}

std::string HoldingsText(const NFTsResultData& holdings) {
  std::string text;
  auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  for (const TokenData& t : holdings.tokens) {
    // The division drops the fraction: "1500" with 3 decimals shows 1. The range check also keeps
    // a negative count of decimals from becoming a huge exponent in the unsigned cast.
    const auto units = walletfmt::ParseDecimal(t.amount);
    std::string whole = "?";
    if (units && t.decimals >= 0 && t.decimals <= 77)
      whole =
          BigNumber(*units / boost::multiprecision::pow(BigNumber(10), unsigned(t.decimals))).str();
    add(t.symbol + " " + whole);
  }
  // The map orders the collections by symbol, not as the wallet lists them; the ids within one
  // keep the wallet's order.
  std::map<std::string, std::string> nfts;
  for (const NftData& n : holdings.nfts) nfts[n.symbol] += " #" + n.tokenId;
  for (const auto& [symbol, ids] : nfts) add(symbol + ids);
  return text.empty() ? "nothing" : text;
}

std::map<int32_t, int32_t> RunPropsOf(const PlarixApi::PropsUserListResultData& props) {
  std::map<int32_t, int32_t> out;
  for (int32_t id : {20002, 20003, 20001}) {
    auto it = std::find_if(props.list.begin(), props.list.end(),
                           [id](const PlarixApi::PropsData& p) { return p.propsId == id; });
    // Each of the three ids gets an entry even when its amount is 0, so a reader of the map finds
    // them all.
    out[id] = it == props.list.end() ? 0 : it->amount;
  }
  return out;
}

std::string VRTBalanceText(const std::vector<PlarixApi::AssetsBlanceData>& balances) {
  for (const auto& b : balances)
    if (b.asset == "VRT") return b.balance;
  return "0";
}

// The result points into `data` and is valid only as long as that is; callers have to handle null.
const PlarixApi::ConfigureData* EntranceFor(const PlarixApi::ConfigureEntranceResultData& data,
                                            engine::Platform platform) {
  switch (platform) {
    // The switches know the phones and the web only. The desktop game is the editor's machine
    // and pays with the same local wallet as a phone, so it takes the phone's switches;
    // without them it would hide the shop, the ranking and the tasks for good.
    case engine::Platform::Android:
    case engine::Platform::Editor:
    case engine::Platform::Desktop:
      return &data.android;
    case engine::Platform::IPhonePlayer:
      return &data.ios;
    case engine::Platform::WebGL:
      return &data.web;
    default:
      return nullptr;
  }
}

engine::Vec2 GuidePageSize(int screenWidth, int screenHeight) {
  // A 720 × 1280 screen gives 1080 × 1920. A width of zero or less gives height 0 instead of a
  // division by zero.
  if (screenWidth <= 0) return {1080, 0};
  return {1080, float(screenHeight) * 1080.0f / float(screenWidth)};
}

std::vector<float> PagePositions(int count, float contentWidth, float viewWidth) {
  std::vector<float> out;
  // Three pages in content 3000 wide, seen through a view of 1000, leave 2000 to scroll and sit at
  // 0, 0.5 and 1.
  const float scroll = contentWidth - viewWidth;
  for (int i = 0; i < count; ++i) out.push_back(scroll > 0 ? viewWidth * float(i) / scroll : 0);
  return out;
}

float SnapStep(float current, float target, float t) {
  // Without the clamp a late frame would overshoot. The step starts from the current position, so
  // from 0 towards 1 a `t` of 0.25 gives 0.25, a following 0.5 gives 0.625, and 1 lands on the
  // target.
  t = std::clamp(t, 0.0f, 1.0f);
  return current + t * (target - current);
}

}  // namespace screens
