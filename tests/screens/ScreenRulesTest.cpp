// The screens' rules over backend and wallet answers, each checked against a table of cases.
#include <gtest/gtest.h>

#include "backend/Plarix.h"
#include "screens/ScreenRules.h"

namespace screens {
namespace {

using PlarixApi::PlarixResult;

// Builds a wallet entry the way the screens receive it. The only attribute set is "level", so
// entries made here get different bonuses from their level alone.
NftData Nft(const std::string& address, const std::string& tokenId, const std::string& level) {
  NftData n;
  n.address = address;
  n.tokenId = tokenId;
  n.name = "Runner #" + tokenId;
  NftAttribute a;
  a.trait_type = "level";
  a.value = level;
  n.data.attributes.push_back(a);
  return n;
}

// Each code goes through both rules. The PG codes for the season mean nothing at a game start, the
// PU codes nothing at the season check, and whatever a rule doesn't know, a missing answer
// included, ends in the busy tip.
TEST(ScreenRules, RefusalsPickTheirMessageByCode) {
  auto answer = [](const char* code) {
    auto r = std::make_shared<PlarixResult>();
    r->code = code;
    r->success = false;
    return r;
  };
  const Tip season{kSeasonNotStartedTip, true}, blocked{kBlockedTip, true}, busy{kBusyTip, false};
  const struct {
    const char* code;  // nullptr: no answer
    Tip atSeason;
    Tip atStart;
  } cases[] = {
      {"PG064", season, busy},  {"PG065", season, busy},  {"PG066", busy, busy},
      {"PU025", busy, blocked}, {"PU026", busy, blocked}, {"PC500", busy, busy},
      {"pg064", busy, busy},  // codes are exact
      {nullptr, busy, busy},
  };
  for (const auto& c : cases) {
    // A row without a code gives an empty pointer, so both rules are called with null and must
    // still return a tip.
    auto r = c.code ? answer(c.code) : nullptr;
    EXPECT_EQ(SeasonRefusalTip(r.get()), c.atSeason) << (c.code ? c.code : "null");
    EXPECT_EQ(GameStartRefusalTip(r.get()), c.atStart) << (c.code ? c.code : "null");
  }
}

TEST(ScreenRules, OnlyTheCharacterCollectionIsListedBestBonusFirst) {
  // The list is static and outlives a test, so entries left by another one are dropped before
  // bonuses are worked out.
  PlarixApi::Plarix::MurboConfigListResultDatas.clear();
  const std::vector<NftData> wallet = {
      Nft("0xAbC0000000000000000000000000000000000001", "7", "dash"),  // 0.5
      Nft("0x9990000000000000000000000000000000000009", "8", "epic"),  // other collection
      Nft("0xabc0000000000000000000000000000000000001", "9", "rare"),  // 3
      Nft("0xABC0000000000000000000000000000000000001", "3", "free"),  // 0
      Nft("0xdef0000000000000000000000000000000000002", "4", "dash"),  // second KLN address
  };
  // Addresses match whatever their letter case: the wallet's 0xAbC and 0xABC both meet 0xabc, and
  // 0xdef meets 0xDEF. Only token 8, at 0x999, drops out.
  auto list = CharacterNfts(wallet, {"0xabc0000000000000000000000000000000000001",
                                     "0xDEF0000000000000000000000000000000000002"});
  std::vector<std::string> ids;
  for (const auto& n : list) ids.push_back(n->tokenId);
  // Equal bonuses (7 and 4) keep the wallet's order.
  EXPECT_EQ(ids, (std::vector<std::string>{"9", "7", "4", "3"}));
  EXPECT_EQ(BonusText(list.front()->GetAddtion()), "300% BOUUS ADDED TO FINAL SCORE");
  // An empty collection lists nothing; it doesn't mean "no filter".
  EXPECT_TRUE(CharacterNfts(wallet, {}).empty());
}

// The bonus is a fraction shown as a percentage, with a decimal only where one is left after
// rounding: 0.125 gives 12.5, while 0.07 must not show its float error. Zero, negative and NaN
// share one text; NaN needs its own row because it compares false with any number.
TEST(ScreenRules, BonusTexts) {
  const struct {
    float bonus;
    const char* text;
  } cases[] = {
      {3.0f, "300% BOUUS ADDED TO FINAL SCORE"},
      {0.5f, "50% BOUUS ADDED TO FINAL SCORE"},
      {1.8f, "180% BOUUS ADDED TO FINAL SCORE"},
      {0.125f, "12.5% BOUUS ADDED TO FINAL SCORE"},
      {0.07f, "7% BOUUS ADDED TO FINAL SCORE"},  // 7.0000005 in single precision
      {0.0f, "NO BOUUS ADDED TO FINAL SCORE"},
      {-1.0f, "NO BOUUS ADDED TO FINAL SCORE"},
      {std::nanf(""), "NO BOUUS ADDED TO FINAL SCORE"},
  };
  for (const auto& c : cases) EXPECT_EQ(BonusText(c.bonus), c.text) << c.bonus;
}

// The portrait is the decimal id modulo 6, so 900 gives 00 and 2 gives 02. Text that isn't a
// decimal number falls back to 00: 0x1f is not read as 31, which would give 01. A badge keeps six
// characters whole, but cuts the long id to an ellipsis and its last five digits.
TEST(ScreenRules, EachNftIsToldApartByItsOwnTokenId) {
  const struct {
    const char* tokenId;
    const char* portrait;
    const char* badge;
  } cases[] = {
      {"1", "Nft/01", "#1"},
      {"2", "Nft/02", "#2"},
      {"6", "Nft/00", "#6"},
      {"900", "Nft/00", "#900"},
      {"123456", "Nft/00", "#123456"},
      // A uint256 id: the card by the whole number's remainder, the badge by its tail.
      {"115792089237316195423570985008687907853269984665640564039457584007913129639935", "Nft/03",
       "#\u202639935"},
      {"0x1f", "Nft/00", "#0x1f"},
      {"", "Nft/00", "#"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tokenId);
    EXPECT_EQ(PortraitOf(c.tokenId), c.portrait);
    EXPECT_EQ(TokenBadge(c.tokenId), c.badge);
  }
}

// The limit counts characters with the ellipsis as one, though it takes three bytes in UTF-8. The
// uuid keeps 19 in front and 10 behind, 19 + 1 + 10 = 30; with a limit of 4 it is 2 + 1 + 1. A
// text exactly at the limit stays whole.
TEST(ScreenRules, LongIdsKeepTheirEndsAroundAnEllipsis) {
  const struct {
    const char* text;
    size_t max;
    const char* shown;
  } cases[] = {
      {"player-1", 30, "player-1"},
      {"123456789012345678901234567890", 30, "123456789012345678901234567890"},
      // A uuid: 36 characters, 30 shown in all.
      {"0f8fad5b-d9cb-469f-a165-70867728950e", 30, "0f8fad5b-d9cb-469f-\u2026867728950e"},
      {"abcdefgh", 4, "ab\u2026h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ShortenMiddle(c.text, c.max), c.shown);
  }
}

TEST(ScreenRules, HoldingsReadInWholeTokensAndNftIds) {
  NFTsResultData h;
  EXPECT_EQ(HoldingsText(h), "nothing");
  TokenData vrt;
  vrt.decimals = 18;
  // With 18 decimals this is 199.5 tokens, which must read 199 and not round up to 200.
  vrt.amount = "199500000000000000000";
  vrt.symbol = "VRT";
  h.tokens.push_back(vrt);
  // The first pair fixes the element type of the list, which lets the others be bare braces.
  for (auto [symbol, id] : {std::pair{"KLN", "3"}, {"QPL", "1"}, {"QPL", "2"}}) {
    NftData n;
    n.symbol = symbol;
    n.tokenId = id;
    h.nfts.push_back(n);
  }
  EXPECT_EQ(HoldingsText(h), "VRT 199, KLN #3, QPL #1 #2") << "whole tokens, truncated";
}

TEST(ScreenRules, RunPropsTakeTheFirstEntryOfEachPropAndZeroForMissingOnes) {
  PlarixApi::PropsUserListResultData p;
  auto entry = [](int32_t id, int32_t amount) {
    PlarixApi::PropsData d;
    d.propsId = id;
    d.amount = amount;
    return d;
  };
  // 20001 appears twice: the first amount, 2, wins over 9 and over the sum 11. 30000 is no run
  // prop and is dropped, and the absent 20003 still gets a key with 0.
  p.list = {entry(20001, 2), entry(20002, 5), entry(20001, 9), entry(30000, 4)};
  EXPECT_EQ(RunPropsOf(p), (std::map<int32_t, int32_t>{{20001, 2}, {20002, 5}, {20003, 0}}));
  EXPECT_EQ(RunPropsOf({}), (std::map<int32_t, int32_t>{{20001, 0}, {20002, 0}, {20003, 0}}));
}

TEST(ScreenRules, BalanceShowsTheVrtEntryUnchanged) {
  // The first VRT entry wins and its text is passed on as it came, so the trailing zero of 100.50
  // survives.
  EXPECT_EQ(VRTBalanceText({{"QPL", "5"}, {"VRT", "100.50"}, {"VRT", "7"}}), "100.50");
  // Unlike addresses, symbols match by exact case.
  EXPECT_EQ(VRTBalanceText({{"QPL", "5"}, {"vrt", "3"}}), "0");
  EXPECT_EQ(VRTBalanceText({}), "0");
}

TEST(ScreenRules, EntranceSwitchesFollowThePlatform) {
  PlarixApi::ConfigureEntranceResultData d;
  d.android = {true, false, false};
  d.ios = {false, true, false};
  d.web = {false, false, true};
  const struct {
    engine::Platform platform;
    // Compared by address, so the rule has to return a pointer into `d` itself and not to a copy.
    // A platform value outside the enum's names gives null.
    const PlarixApi::ConfigureData* entry;
  } cases[] = {
      {engine::Platform::Android, &d.android},  {engine::Platform::Editor, &d.android},
      {engine::Platform::IPhonePlayer, &d.ios}, {engine::Platform::WebGL, &d.web},
      {engine::Platform::Desktop, &d.android},  {engine::Platform(99), nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(EntranceFor(d, c.platform), c.entry) << int(c.platform);
}

TEST(ScreenRules, GuideGeometry) {
  // The page is always 1080 wide in these cases and its height follows the screen's shape: 2560 *
  // 1080 / 1440 = 1920.
  EXPECT_EQ(GuidePageSize(1080, 2400).y, 2400.0f);
  EXPECT_EQ(GuidePageSize(1440, 2560).y, 1920.0f);
  EXPECT_EQ(GuidePageSize(540, 960).x, 1080.0f);

  // Four pages, each as wide as the view.
  auto pos = PagePositions(4, 4 * 1080.0f, 1080.0f);
  // Stops here on a wrong size, since the lines below index the vector. Positions are fractions of
  // the scrollable range, 4320 - 1080 = 3240, so page 1 sits at 1080 / 3240 = 1/3.
  ASSERT_EQ(pos.size(), 4u);
  EXPECT_FLOAT_EQ(pos[0], 0.0f);
  EXPECT_FLOAT_EQ(pos[1], 1.0f / 3);
  EXPECT_FLOAT_EQ(pos[2], 2.0f / 3);
  EXPECT_FLOAT_EQ(pos[3], 1.0f);
  // A single page that fills the view: nothing to scroll, no division by zero.
  EXPECT_EQ(PagePositions(1, 1080.0f, 1080.0f), std::vector<float>{0.0f});

  // The snap closes in from where it is and lands on the target once t reaches 1.
  float p = 0;
  p = SnapStep(p, 1, 0.25f);
  EXPECT_FLOAT_EQ(p, 0.25f);
  // Each step starts from the position reached so far, not from the first one: 0.25 + (1 - 0.25) *
  // 0.5 = 0.625.
  p = SnapStep(p, 1, 0.5f);
  EXPECT_FLOAT_EQ(p, 0.625f);  // faster than linear: 0.5 at t = 0.5 would be linear
  EXPECT_FLOAT_EQ(SnapStep(p, 1, 1.7f), 1.0f);
  // t is held between 0 and 1, so a negative one leaves the position where it was, just as 1.7
  // above lands on the target without passing it.
  EXPECT_FLOAT_EQ(SnapStep(0.4f, 0, -1), 0.4f);
}

}  // namespace
}  // namespace screens
