#pragma once
// The rules the screens apply to what the backend and the wallet answer, as plain functions so
// they are checked without a scene: which refusal shows which message, which NFTs a run may use
// and in which order, how a bonus reads, how an NFT is told apart, the props a run starts with, the
// balance shown, the entrance switches of the running platform and the guide pager's geometry.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backend/protocol/Records.h"
#include "engine/Math.h"
#include "engine/Services.h"
#include "wallet/NftData.h"
#include "wallet/WalletRecords.h"

namespace screens {

// Messages of the common dialog, exactly as the player reads them.
inline constexpr const char* kBusyTip = "The server is busy. Please try again later.";
inline constexpr const char* kSeasonNotStartedTip =
    "The new season has not started yet, so the game cannot be played temporarily. For official "
    "information, please join the community.";
inline constexpr const char* kBlockedTip =
    "Your account has been blocked because you cheated in the game for many times. If you have "
    "any questions, please join the community to learn more.";

struct Tip {
  std::string text;
  bool showJoin = false;
  bool operator==(const Tip&) const = default;
};

// A season answer that is not a success (null included): PG064 and PG065 mean no season runs.
Tip SeasonRefusalTip(const PlarixApi::PlarixResult* answer);
// A game-start answer that is not a success: PU025 and PU026 mean the account is blocked.
Tip GameStartRefusalTip(const PlarixApi::PlarixResult* answer);

// The NFTs of the character collection (addresses compared lower-cased), highest bonus first;
// equal bonuses keep the wallet's order.
std::vector<std::shared_ptr<NftData>> CharacterNfts(const std::vector<NftData>& nfts,
                                                    const std::vector<std::string>& klnAddresses);

// "300% BOUUS ADDED TO FINAL SCORE" for 3; "NO BOUUS ADDED TO FINAL SCORE" for 0 or less. The
// percentage is computed in single precision and written with up to 7 significant digits.
std::string BonusText(float bonus);

// The placeholder portrait an NFT shows until, or instead of, its own picture: one of the six
// cards "Nft/00" to "Nft/05", picked by the token id (a decimal of any length; any other id
// gets the first), so that neighbouring tokens look different.
std::string PortraitOf(std::string_view tokenId);
// The badge beside an NFT's portrait: "#" and its token id; an id longer than 6 characters
// shows "#…" and its last 5.
std::string TokenBadge(std::string_view tokenId);

// `text` whole when it has at most `maxChars` characters (bytes, for the ASCII ids it is for),
// else its start and end around an ellipsis, `maxChars` in all: an id never cut mid-glyph.
std::string ShortenMiddle(std::string_view text, size_t maxChars);

// A wallet's holdings in one line: each token in whole units, then each collection's NFTs by
// id ("VRT 190, KLN #3, QPL #1 #2"); "nothing" when it holds none.
std::string HoldingsText(const NFTsResultData& holdings);

// Prop counts of a new run: 20002 helmet, 20003 magnet, 20001 rocket, each the amount of the
// first entry with that id, 0 without one.
std::map<int32_t, int32_t> RunPropsOf(const PlarixApi::PropsUserListResultData& props);

// The main token's balance text: the "VRT" entry's balance unchanged, else "0".
std::string VRTBalanceText(const std::vector<PlarixApi::AssetsBlanceData>& balances);

// The entrance switches for the running platform: android for Android, the editor and the
// desktop, ios for iPhone, web for a web player; nothing for any other platform.
const PlarixApi::ConfigureData* EntranceFor(const PlarixApi::ConfigureEntranceResultData& data,
                                            engine::Platform platform);

// Size of a guide page: the screen's aspect ratio at a reference width of 1080.
engine::Vec2 GuidePageSize(int screenWidth, int screenHeight);

// Normalised horizontal scroll position of each of `count` pages laid side by side in content
// `contentWidth` wide, seen through a view `viewWidth` wide: view × i / (content − view). When
// the content is no wider than the view there is nothing to scroll and every page sits at 0.
std::vector<float> PagePositions(int count, float contentWidth, float viewWidth);

// One frame of the pager's snap: `t` (time since the turn began × speed) clamped to [0, 1], the
// position moves that fraction of the way from where it is to the target.
float SnapStep(float current, float target, float t);

}  // namespace screens
