/*
 * Fills the leaderboard through a chain of answers: the season list picks index 0, and from there
 * or from a Left or Right step the season shown goes through RefreshRankList. That writes the
 * dates and sends two requests, answered in FillRank and OnStanding in either order, so neither
 * handler relies on the other. seasonIndex and seasonID are shared along the chain and have to be
 * set before RefreshRankList, because its standing request reads seasonID and not the argument.
 */
#include "screens/RankUI.h"

#include "backend/Plarix.h"
#include "backend/PlarixUtility.h"
#include "engine/Template.h"
#include "screens/RewardOverviewUI.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIRoot.h"

using PlarixApi::Plarix;
using screens::OnClick;

void RankUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("ViewRewardBtn", ViewRewardBtn);
  fields.Get("LeftBtn", LeftBtn);
  fields.Get("RightBtn", RightBtn);
  fields.Get("TimeText", TimeText);
  fields.Get("MyRankText", MyRankText);
  fields.Get("HighestRecordText", HighestRecordText);
  fields.Get("ScrollView", ScrollView);
}

void RankUI::Awake() {
  OnClick(BackBtn, [this] { Close(); });
  OnClick(ViewRewardBtn, [this] {
    if (auto* rewards = UIRoot::Instance()->Open<RewardOverviewUI>()) {
      // The id goes in before Refresh, which asks for nothing while the id is empty.
      rewards->seasonID = std::to_string(seasonID);
      rewards->Refresh();
    }
  });
  OnClick(LeftBtn, [this] { LeftBtnCallback(); });
  OnClick(RightBtn, [this] { RightBtnCallback(); });
}

void RankUI::Show() {
  UIBase::Show();
  GetRankList();
}

void RankUI::GetRankList() {
  // Emptied before asking, so Left and Right, which check their index against the size, do nothing
  // until the new list is in.
  seasonPageDatas.clear();
  PlarixApi::SeasonPageListRquest rq;
  rq.pageStart = 0;
  rq.pageSize = kSeasonPageSize;
  // This request has no host component, unlike the two in RefreshRankList, so its callback must
  // not capture `this`: it resolves the Ref and gives up when that yields null.
  auto self = ref<RankUI>();
  Plarix::Instance()->Rquest<PlarixApi::SeasonPageListResult>(
      rq, [self](std::shared_ptr<PlarixApi::SeasonPageListResult> r) {
        RankUI* ui = self.Get();
        if (!ui || !Plarix::isSuccess(r)) return;
        ui->seasonPageDatas = r->data.list;
        ui->GetCurrentRank();
      });
}

void RankUI::GetCurrentRank() {
  if (auto* t = TimeText.Get()) t->text.clear();
  // With an empty list the id also becomes 0, so OnStanding drops an answer still under way for a
  // season with another id.
  seasonIndex = 0;
  if (seasonPageDatas.empty()) {
    // Nothing to rank yet: say so rather than ask for a season that does not exist.
    seasonID = 0;
    if (auto* t = TimeText.Get()) t->text = kNoSeasonText;
    if (auto* list = ScrollView.Get()) list->Clear();
    screens::SetShown(ViewRewardBtn, false);
    return;
  }
  screens::SetShown(ViewRewardBtn, true);
  const auto& first = seasonPageDatas.front();
  seasonID = first.id;
  RefreshRankList(first.id, first.begTime, first.endTime);
}

std::string RankUI::SeasonTimeText(int64_t begTime, int64_t endTime) {
  using PlarixApi::PlarixUtility;
  return PlarixUtility::CovertMillisecondToDateStr(begTime, "d") + " - " +
         PlarixUtility::CovertMillisecondToDateStr(endTime, "d");
}

std::string RankUI::ShortWallet(const std::string& wallet) {
  // For example "0x1234567890ab", 14 characters, becomes "0x123...890ab".
  if (wallet.size() <= 10) return wallet;
  return wallet.substr(0, 5) + "..." + wallet.substr(wallet.size() - 5);
}

void RankUI::RefreshRankList(int64_t season, int64_t begTime, int64_t endTime) {
  if (auto* t = TimeText.Get()) t->text = SeasonTimeText(begTime, endTime);
  PlarixApi::SeasonRankRquest rq;
  rq.seasonId = std::to_string(season);
  rq.pageSize = kRankPageSize;
  // Only the latest season's leaderboard may fill the list.
  if (_rankRequest) StopRoutine(_rankRequest);
  _rankRequest = Plarix::Instance()->Rquest<PlarixApi::SeasonRankResult>(
      rq, [this](std::shared_ptr<PlarixApi::SeasonRankResult> r) { FillRank(r); }, this);

  PlarixApi::SeasonUserScoreDetailRquest mine;
  mine.seasonId = std::to_string(seasonID);
  // The season asked for is captured by value when the request is sent, since seasonID may have
  // moved on when the answer comes.
  Plarix::Instance()->Rquest<PlarixApi::SeasonUserScoreDetailResult>(
      mine,
      [this, asked = seasonID](std::shared_ptr<PlarixApi::SeasonUserScoreDetailResult> r) {
        OnStanding(asked, r);
      },
      this);
}

// Stepping from season 7 to 6 before 7 has answered compares 7 with 6 and drops the answer; after
// a return to 7 the same answer is shown.
void RankUI::OnStanding(int64_t season,
                        const std::shared_ptr<PlarixApi::SeasonUserScoreDetailResult>& r) {
  // The standing of a season stepped away from would sit beside another season's board.
  if (season != seasonID || !Plarix::isSuccess(r)) return;
  if (auto* t = MyRankText.Get()) t->text = "MY RANKING: " + r->data.rank;
  if (auto* t = HighestRecordText.Get())
    t->text = "HIGHEST RECORD:" + std::to_string(r->data.topScore);
}

void RankUI::FillRank(const std::shared_ptr<PlarixApi::SeasonRankResult>& r) {
  // Reset on success and failure alike, so the next RefreshRankList does not try to stop a
  // finished request.
  _rankRequest = {};
  ScrollViewCtrl* list = ScrollView.Get();
  // Cleared before the answer is checked, so a failed or empty one leaves no rows of the previous
  // season under the new dates.
  if (list) list->Clear();
  if (!Plarix::isSuccess(r)) {
    if (auto* tip = UIRoot::Instance()->Open<NormalTipUI>())
      tip->SetTips(std::string(NormalTipUI::kServerBusy), false, nullptr);
    return;
  }
  if (!list || r->data.empty()) return;
  list->SetDatas<PlarixApi::SeasonRankData>(
      r->data, [](int index, ScrollViewCell* cell, const PlarixApi::SeasonRankData& row) {
        engine::GameObject& root = cell->gameObject();
        const char* badges[] = {"1st", "2st", "3st"};
        // All three badges are set either way, so the result does not depend on what the cell
        // showed before: row 0 shows only "1st", row 3 shows none.
        for (int b = 0; b < 3; ++b)
          if (engine::GameObject* badge = root.Find(badges[b])) badge->SetActive(index == b);
        // The place is the row's position in the answer plus one, so it is right only when the
        // rows come in rank order.
        screens::SetChildText(root, "RankingText", std::to_string(index + 1));
        screens::SetChildText(root, "FractioText", std::to_string(row.topScore));
        screens::SetChildText(root, "GamePlayerText", ShortWallet(row.wallet));
      });
}

void RankUI::LeftBtnCallback() {
  // With three seasons the index stops at 2, as 2 + 1 reaches the size.
  if (seasonIndex + 1 >= static_cast<int32_t>(seasonPageDatas.size())) return;
  ++seasonIndex;
  const auto& s = seasonPageDatas[static_cast<size_t>(seasonIndex)];
  seasonID = s.id;
  RefreshRankList(s.id, s.begTime, s.endTime);
}

void RankUI::RightBtnCallback() {
  // The upper check matters after GetRankList has emptied the list while the index is still, say,
  // 2: stepping to 1 would read past the end.
  if (seasonIndex <= 0 || seasonIndex >= static_cast<int32_t>(seasonPageDatas.size())) return;
  --seasonIndex;
  const auto& s = seasonPageDatas[static_cast<size_t>(seasonIndex)];
  seasonID = s.id;
  RefreshRankList(s.id, s.begTime, s.endTime);
}
