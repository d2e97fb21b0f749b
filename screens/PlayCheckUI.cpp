/*
 * Lets the player pick a character NFT and turns the pick into a run. Refresh asks the wallet for
 * its holdings, and FillList shows them and preselects the first; a click changes _selectedNFT,
 * and Update draws the tags from it. StartExchange requests the season, the game start and the
 * player's props in turn, each from the answer before it, and hands the results to the game world.
 * _locked makes Back, the market links, selection and a second start wait while that chain runs.
 */
#include "screens/PlayCheckUI.h"

#include "backend/Plarix.h"
#include "core/BuildSettings.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "run/EndlessGame.h"
#include "run/EndlessGamingUI.h"
#include "screens/GameMainUI.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCell.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using PlarixApi::Plarix;
using screens::OnClick;
using screens::SetShown;

namespace {

void ShowTip(const screens::Tip& tip) {
  if (auto* dialog = UIRoot::Instance()->Open<NormalTipUI>())
    dialog->SetTips(tip.text, tip.showJoin, nullptr);
}

// Takes a child name or a path such as "Badge/BadgeText"; null when either the child or its Text
// is missing, so a layout without it merely shows less.
engine::ui::Text* TextOf(engine::GameObject& cell, std::string_view child) {
  engine::GameObject* o = cell.Find(child);
  return o ? o->GetComponent<engine::ui::Text>() : nullptr;
}

}  // namespace

void PlayCheckUI::Read(engine::FieldReader& fields) {
  fields.Get("OkPanel", OkPanel);
  fields.Get("NoPanel", NoPanel);
  fields.Get("ScrollView", ScrollView);
  fields.Get("ValiDateBtn", ValiDateBtn);
  fields.Get("BackBtn", BackBtn);
  fields.Get("JoinBtn", JoinBtn);
  fields.Get("OpenseaBtn", OpenseaBtn);
  fields.Get("ElementBtn", ElementBtn);
  fields.Get("SogaBtn", SogaBtn);
  fields.Get("LeftBtn", LeftBtn);
  fields.Get("RightBtn", RightBtn);
  fields.Get("JoinBtnNo", JoinBtnNo);
  fields.Get("OpenseaBtnNo", OpenseaBtnNo);
  fields.Get("ElementBtnNo", ElementBtnNo);
  fields.Get("SogaBtnNo", SogaBtnNo);
  fields.Get("loading", loading);
}

void PlayCheckUI::Awake() {
  OnClick(BackBtn, [this] {
    if (_locked) return;
    Close();
    // Start hid the menu on the way here, so leaving has to open it again.
    UIRoot::Instance()->Open<GameMainUI>();
  });
  OnClick(ValiDateBtn, [this] { StartExchange(); });
  // Builds a click handler for one link field of the settings. The field is named by a member
  // pointer and read at the click, and the handler copies that pointer, so it can outlive this
  // function. One handler kind serves the button pairs of both panels.
  auto market = [this](std::string BuildSettings::*link) {
    return [this, link] {
      if (!_locked) screens::OpenLink(BuildSettings::Current().*link, this);
    };
  };
  for (auto* join : {&JoinBtn, &JoinBtnNo}) OnClick(*join, [] { OpenCommunityLink(); });
  for (auto* b : {&OpenseaBtn, &OpenseaBtnNo}) OnClick(*b, market(&BuildSettings::OpenseaLink));
  for (auto* b : {&ElementBtn, &ElementBtnNo}) OnClick(*b, market(&BuildSettings::ElementLink));
  for (auto* b : {&SogaBtn, &SogaBtnNo}) OnClick(*b, market(&BuildSettings::SogaLink));
}

void PlayCheckUI::Show() {
  UIBase::Show();
  // Drops the pick of an earlier showing, whose NFT may no longer be held. Until FillList picks a
  // new one, StartExchange ignores its button.
  _selectedNFT.reset();
  Refresh();
}

void PlayCheckUI::Refresh() {
  if (auto* l = loading.Get()) l->Show();
  // Neither panel shows while the wallet is asked, so the player is not told that there is no NFT
  // before the answer is in.
  SetShown(OkPanel, false);
  SetShown(NoPanel, false);
  if (auto* list = ScrollView.Get()) list->Clear();
  auto self = ref<PlayCheckUI>();
  WalletSDK::Instance()->GetTokensAndNFTs([self](std::shared_ptr<NFTsResult> holdings) {
    PlayCheckUI* ui = self.Get();
    // A closed or hidden screen takes no answer; otherwise a late failure would open the menu over
    // whatever the player has moved on to.
    if (!ui || !ui->isActiveAndEnabled()) return;
    if (auto* l = ui->loading.Get()) l->Hide();
    if (!holdings) {
      // No answer at all: the player may try again from the menu.
      engine::Log::Warning("pre-run check: the wallet gave no holdings");
      ui->Close();
      UIRoot::Instance()->Open<GameMainUI>();
      // Opened after the menu, which would otherwise come up later than the message.
      ShowTip({screens::kBusyTip, false});
      return;
    }
    // Only what CharacterNfts picks counts: a wallet with five NFTs of which none is picked ends
    // on NoPanel, just like an empty one.
    ui->FillList(screens::CharacterNfts(holdings->result.nfts, Plarix::KLNAddress));
  });
}

void PlayCheckUI::FillList(std::vector<std::shared_ptr<NftData>> nfts) {
  // The two panels are exact opposites: two NFTs show OkPanel, none shows NoPanel.
  SetShown(OkPanel, !nfts.empty());
  SetShown(NoPanel, nfts.empty());
  ScrollViewCtrl* list = ScrollView.Get();
  if (!list) return;
  // The callback fills one cell for one NFT; the parts it looks up by name are optional, and a
  // missing one is skipped.
  list->SetDatas<std::shared_ptr<NftData>>(
      nfts, [this](int index, ScrollViewCell* cell, const std::shared_ptr<NftData>& nft) {
        // The first NFT is preselected, so a run can be started without tapping a cell.
        if (index == 0) _selectedNFT = nft;
        // The handler keeps its own shared pointer to the NFT, so each cell selects the one it was
        // filled with.
        if (auto* button = cell->GetComponent<engine::ui::Button>())
          button->onClick.AddListener([this, nft] {
            if (!_locked) Select(nft);
          });
        engine::GameObject& root = cell->gameObject();
        if (auto* name = TextOf(root, "NameText")) name->text = nft->name;
        if (auto* dis = TextOf(root, "DisText")) dis->text = screens::BonusText(nft->GetAddtion());
        // Each NFT is told apart by its own token id, also while its picture is missing.
        if (auto* badge = TextOf(root, "Badge/BadgeText"))
          badge->text = screens::TokenBadge(nft->tokenId);
        engine::GameObject* icon = root.Find("Icon");
        auto* img = icon ? icon->GetComponent<engine::ui::Image>() : nullptr;
        if (!img) return;
        // The portrait for the token id is set first and the icon hidden; it appears when
        // ShowPicture calls back.
        img->spritePath = screens::PortraitOf(nft->tokenId);
        icon->SetActive(false);
        // The cell may be gone by the time the picture is ready, so the callback goes through a
        // handle.
        auto iconRef = icon->ref();
        screens::ShowPicture(*cell, *img, nft->image, [iconRef] {
          if (engine::GameObject* o = iconRef.Get()) o->SetActive(true);
        });
      });
}

void PlayCheckUI::Update() {
  // The selection tag follows the selected token id, cell by cell.
  ScrollViewCtrl* list = ScrollView.Get();
  if (!list) return;
  for (ScrollViewCell* cell : list->Cells()) {
    engine::GameObject* tag = cell->gameObject().Find("SelectTag");
    const auto* nft = cell->GetData<std::shared_ptr<NftData>>();
    if (!tag || !nft) continue;
    // Compares token ids, not pointers, so the tag does not depend on both sides being the same
    // object. With no selection each tag is off.
    const bool on = _selectedNFT && _selectedNFT->tokenId == (*nft)->tokenId;
    // This runs every frame, so the tag is touched only when its state changes.
    if (tag->activeSelf() != on) tag->SetActive(on);
  }
}

void PlayCheckUI::Select(std::shared_ptr<NftData> nft) {
  _selectedNFT = std::move(nft);
}

void PlayCheckUI::Unlock() {
  _locked = false;
}

void PlayCheckUI::StartExchange() {
  // Covers a second press during the chain as well as a press with nothing selected, such as on an
  // empty list.
  if (_locked || !_selectedNFT) return;
  _locked = true;
  if (auto* l = loading.Get()) l->Show();
  auto self = ref<PlayCheckUI>();
  Plarix::Instance()->Rquest<PlarixApi::SeasonCurrentResult>(
      PlarixApi::SeasonCurrentRquest{}, [self](std::shared_ptr<PlarixApi::SeasonCurrentResult> r1) {
        // Sent without a scope, as the season check outlives a hidden screen; a closed one
        // takes no answer.
        PlayCheckUI* ui = self.Get();
        if (!ui) return;
        if (auto* l = ui->loading.Get()) l->Hide();
        if (!Plarix::isSuccess(r1)) {
          // A refusal ends the chain here; without the unlock, Back and the start button would
          // stay dead.
          ui->Unlock();
          ShowTip(screens::SeasonRefusalTip(r1.get()));
          return;
        }
        // The same id goes into the announcement and later into the run data, so both speak of one
        // season.
        const std::string seasonId = std::to_string(r1->data.id);
        auto nft = ui->_selectedNFT;
        PlarixApi::GameStartRquest rq;
        rq.data.seasonId = seasonId;
        // Without a wallet login the request still goes out, with wallet and token unset.
        if (auto login = WalletSDK::Instance()->WalletRe()) {
          if (login->chain()) rq.data.wallet = login->chain()->public_address;
          rq.data.token = login->token;
        }
        rq.data.murboAddress = nft->tokenId;
        rq.data.contractAddress = nft->address;
        Plarix::Instance()->Rquest<PlarixApi::GameStartResult>(
            rq,
            [ui, seasonId, nft](std::shared_ptr<PlarixApi::GameStartResult> r) {
              if (!Plarix::isSuccess(r)) {
                ui->Unlock();
                ShowTip(screens::GameStartRefusalTip(r.get()));
                return;
              }
              // The backend's answer to the start is the token of this run; it is copied because
              // it has to last until the props have arrived.
              const std::string gameToken = r->data;
              auto self = ui->ref<PlayCheckUI>();
              Plarix::Instance()->Rquest<PlarixApi::PropsUserListResult>(
                  PlarixApi::PropsUserListRquest{},
                  [self, seasonId, gameToken,
                   nft](std::shared_ptr<PlarixApi::PropsUserListResult> p) {
                    PlayCheckUI* ui = self.Get();
                    if (!ui) return;
                    // The chain is over whichever way the props answer went, so the lock goes
                    // first. After a failure the screen stays open, and a new press begins again
                    // with the season request.
                    ui->Unlock();
                    if (!Plarix::isSuccess(p)) {
                      ShowTip({screens::kBusyTip, false});
                      return;
                    }
                    ui->Close();
                    // A new object for each run, so nothing of an earlier run's data carries over.
                    auto data = std::make_shared<EndlessGameRunTimeData>();
                    data->seasonId = seasonId;
                    data->gameToken = gameToken;
                    data->nft = nft;
                    data->PropsMap = screens::RunPropsOf(p->data);
                    UIRoot::Instance()->Open<EndlessGamingUI>();
                    if (GameWorld* world = GameWorld::Instance())
                      world->RuntimeData = data;
                    else
                      engine::Log::Warning("pre-run check: no game world to run in");
                  });
            },
            ui);
      });
}
