#pragma once
// Season and game endpoints, and the run's result that travels enciphered in the end token.
#include <cstdint>
#include <string>
#include <vector>

#include "backend/protocol/PlarixRquest.h"

namespace PlarixApi {

// Error codes of these endpoints.
inline constexpr std::string_view kCodeSeasonNotStarted = "PG064";
// A different value from PG064, so a test for a season that has not started has to compare with
// both.
inline constexpr std::string_view kCodeSeasonNotStarted2 = "PG065";
inline constexpr std::string_view kCodeCheating = "PG066";
inline constexpr std::string_view kCodeAccountBlocked = "PU025";
inline constexpr std::string_view kCodeAccountBlocked2 = "PU026";

// The initialisers matter because a bare SeasonData would otherwise hold indeterminate numbers and
// flags. An id of 0 is therefore also what an unfilled record shows.
struct SeasonData {
  int64_t id = 0;
  std::string title;
  int64_t begTime = 0;
  int64_t endTime = 0;
  std::string images;
  int64_t createTime = 0;
  std::string chain;
  bool endStatus = false;
  bool status = false;
  PLARIX_FIELDS(SeasonData, id, title, begTime, endTime, images, createTime, chain, endStatus,
                status)
};

struct SeasonPageData {
  int64_t begTime = 0;
  int64_t endTime = 0;
  int64_t id = 0;
  PLARIX_FIELDS(SeasonPageData, begTime, endTime, id)
};

// count is a value of its own, not taken from list.size(), so loop over list and not up to count.
struct SeasonPageListResultData {
  int32_t count = 0;
  std::vector<SeasonPageData> list;
  PLARIX_FIELDS(SeasonPageListResultData, count, list)
};

struct SeasonRankData {
  int32_t topScore = 0;
  std::string wallet;
  PLARIX_FIELDS(SeasonRankData, topScore, wallet)
};

// rank is text, so convert it before comparing: as strings, "10" sorts before "9".
struct SeasonUserScoreDetailData {
  std::string rank;
  int32_t topScore = 0;
  std::string award;
  PLARIX_FIELDS(SeasonUserScoreDetailData, rank, topScore, award)
};

struct SeasonAwardData {
  int64_t id = 0;
  int64_t orderCount = 0;
  int64_t seasonId = 0;
  std::string vrtCount;
  PLARIX_FIELDS(SeasonAwardData, id, orderCount, seasonId, vrtCount)
};

struct GameStartRquestData {
  std::string seasonId;
  std::string wallet;
  std::string murboAddress;
  std::string token;
  std::string contractAddress;
  PLARIX_FIELDS(GameStartRquestData, seasonId, wallet, murboAddress, token, contractAddress)
};

struct GameEndProps {
  std::string propsId;
  int64_t useTime = 0;
  PLARIX_FIELDS(GameEndProps, propsId, useTime)
};

struct GameBlockAward {
  std::string id;
  int32_t count = 0;
  PLARIX_FIELDS(GameBlockAward, id, count)
};

struct GameBlock {
  std::string serial;
  std::vector<GameBlockAward> awards;
  PLARIX_FIELDS(GameBlock, serial, awards)
};

// Enciphered into the end token (AES::AESEncrypt); never sent in the clear.
struct GameEndRquestData {
  std::string seasonId;
  std::string gameToken;
  std::vector<GameEndProps> props;
  int64_t runTime = 0;
  int64_t totalAwardsScore = 0;
  // Stored beside its parts and not computed here, so whoever fills the record keeps them in step.
  // The devserver bench, for example, gets it from FinalScore with a distanceScore of 19,999 and a
  // totalAwardsScore of 120.
  int64_t totalScore = 0;
  int64_t distance = 0;
  int64_t distanceScore = 0;
  int64_t awardsCount = 0;
  std::vector<GameBlock> blocks;
  PLARIX_FIELDS(GameEndRquestData, seasonId, gameToken, props, runTime, totalAwardsScore,
                totalScore, distance, distanceScore, awardsCount, blocks)
};

struct ConfigureData {
  bool checkin = false;
  bool ranking = false;
  bool shop = false;
  PLARIX_FIELDS(ConfigureData, checkin, ranking, shop)
};

// The request has no platform field and the answer holds all three sets, so the caller picks the
// one for its platform.
struct ConfigureEntranceResultData {
  ConfigureData ios;
  ConfigureData android;
  ConfigureData web;
  PLARIX_FIELDS(ConfigureEntranceResultData, ios, android, web)
};

struct SeasonCurrentResult : ResultOf<SeasonData> {};
struct SeasonPageListResult : ResultOf<SeasonPageListResultData> {};
struct SeasonRankResult : ResultOf<std::vector<SeasonRankData>> {};
struct SeasonUserScoreDetailResult : ResultOf<SeasonUserScoreDetailData> {};
// The player's best total score in the season.
struct SeasonUserScoreTopResult : ResultOf<int64_t> {};
struct SeasonAwardResult : ResultOf<std::vector<SeasonAwardData>> {};
// The game token of the run.
struct GameStartResult : ResultOf<std::string> {};
struct GameEndResult : ResultOf<int32_t> {};
struct ConfigureEntranceResult : ResultOf<ConfigureEntranceResultData> {};

struct SeasonCurrentRquest : RquestRecord<SeasonCurrentRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:current";
  using Result = SeasonCurrentResult;
  PLARIX_NO_FIELDS
};

struct SeasonPageListRquest : RquestRecord<SeasonPageListRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:pageList";
  using Result = SeasonPageListResult;
  int32_t pageStart = 0;
  int32_t pageSize = 0;
  PLARIX_FIELDS(SeasonPageListRquest, pageStart, pageSize)
};

// For season 2 and 100 rows the query is seasonId=2&pageSize=100. With no start field, later rows
// can only be reached by asking for a larger page.
struct SeasonRankRquest : RquestRecord<SeasonRankRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:rank";
  using Result = SeasonRankResult;
  std::string seasonId;
  int32_t pageSize = 0;
  PLARIX_FIELDS(SeasonRankRquest, seasonId, pageSize)
};

struct SeasonUserScoreDetailRquest : RquestRecord<SeasonUserScoreDetailRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:userScoreDetail";
  using Result = SeasonUserScoreDetailResult;
  std::string seasonId;
  PLARIX_FIELDS(SeasonUserScoreDetailRquest, seasonId)
};

// Names no player, so the Authorization header has to tell the backend whose score is meant.
struct SeasonUserScoreTopRquest : RquestRecord<SeasonUserScoreTopRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:userScoreTop";
  using Result = SeasonUserScoreTopResult;
  std::string seasonId;
  PLARIX_FIELDS(SeasonUserScoreTopRquest, seasonId)
};

struct SeasonAwardItemRquest : RquestRecord<SeasonAwardItemRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/season:awardItem";
  using Result = SeasonAwardResult;
  std::string seasonId;
  PLARIX_FIELDS(SeasonAwardItemRquest, seasonId)
};

// A JSON post: the body is `data`, written as JSON. It carries the wallet login's token, and
// the answer's `data` is the game token of the run.
struct GameStartRquest : RquestRecord<GameStartRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/game:start";
  using Result = GameStartResult;
  GameStartRquestData data;
  std::optional<std::string> Json() const override { return WriteJson(data); }
  std::string_view secretAnswerMember() const override { return "data"; }
  PLARIX_FIELDS(GameStartRquest, data)
};

struct GameEndRquest : RquestRecord<GameEndRquest, RquestMod::Post> {
  static constexpr std::string_view Path = "/game:end";
  using Result = GameEndResult;
  // GameEndRquestData as JSON, then AES, then Base64. Base64 can hold '+' and '=', which have
  // meanings of their own in a form, so the value must be percent-encoded when the body is built.
  std::string endToken;
  PLARIX_FIELDS(GameEndRquest, endToken)
};

struct ConfigureEntranceRquest : RquestRecord<ConfigureEntranceRquest, RquestMod::Get> {
  static constexpr std::string_view Path = "/configure:entrance";
  using Result = ConfigureEntranceResult;
  PLARIX_NO_FIELDS
};

}  // namespace PlarixApi
