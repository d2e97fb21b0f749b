#pragma once
// The pre-run check between the main menu and a ranked run: the player's NFTs of the character
// collection, best bonus first and preselected, and on confirmation the start exchange (season,
// game start with the chosen NFT, props). Only when all three succeed does it install a new
// run record in the game world and open the in-run HUD. Without an NFT of the collection the
// second panel points to the marketplaces.
//
// Browsing -> starting (_locked from the confirm press until an answer fails or the props
// answer arrives) -> closed (the run begins) or browsing again with the same selection. While
// locked, Back, the marketplace buttons and the cells do nothing; Join still works.
#include <functional>
#include <memory>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/LoadingUI.h"
#include "ui/ScrollViewCtrl.h"
#include "ui/UIBase.h"
#include "wallet/NftData.h"

struct EndlessGameRunTimeData;

class PlayCheckUI : public UIBase {
 public:
  engine::Ref<engine::GameObject> OkPanel;
  engine::Ref<engine::GameObject> NoPanel;
  engine::Ref<ScrollViewCtrl> ScrollView;
  engine::Ref<engine::ui::Button> ValiDateBtn, BackBtn, JoinBtn, OpenseaBtn, ElementBtn, SogaBtn,
      LeftBtn, RightBtn;
  engine::Ref<engine::ui::Button> JoinBtnNo, OpenseaBtnNo, ElementBtnNo, SogaBtnNo;
  engine::Ref<LoadingUI> loading;

  void Awake() override;
  void Show() override;
  void Update() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }

  void Refresh();
  void Select(std::shared_ptr<NftData> nft);
  void StartExchange();

  const std::shared_ptr<NftData>& selected() const { return _selectedNFT; }
  bool locked() const { return _locked; }

 private:
  void FillList(std::vector<std::shared_ptr<NftData>> nfts);
  void Unlock();
  std::shared_ptr<NftData> _selectedNFT;
  bool _locked = false;
};
