/*
 * Shows the logged-in account, opens the wallet's own pages and runs two queries that end in a
 * tip. Both the holdings button and StartGame begin with GetTokensAndNFTs; StartGame then asks for
 * the current season and announces the start, each request sent from the answer before it. These
 * callbacks capture nothing of the screen, so they do not need it to be still open.
 */
#include "screens/PlarixMainUI.h"

#include "backend/Plarix.h"
#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "screens/ScreenRules.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"
#include "wallet/WalletSDK.h"

using PlarixApi::Plarix;
using screens::OnClick;

namespace {

void ShowTip(const screens::Tip& tip) {
  if (auto* dialog = UIRoot::Instance()->Open<NormalTipUI>())
    dialog->SetTips(tip.text, tip.showJoin, nullptr);
}

}  // namespace

void PlarixMainUI::Read(engine::FieldReader& fields) {
  fields.Get("WalletBtn", WalletBtn);
  fields.Get("NFTBtn", NFTBtn);
  fields.Get("StartGameBtn", StartGameBtn);
  fields.Get("TransactionBtn", TransactionBtn);
  fields.Get("BackBtn", BackBtn);
  fields.Get("UUIDDisplay", UUIDDisplay);
  fields.Get("TokenDisplay", TokenDisplay);
}

void PlarixMainUI::Awake() {
  FillDisplays();
  OnClick(WalletBtn, [] {
    if (WalletCore* sdk = WalletSDK::Sdk()) sdk->OpenWalletHome(0);
  });
  OnClick(NFTBtn, [] {
    WalletSDK::Instance()->GetTokensAndNFTs([](std::shared_ptr<NFTsResult> holdings) {
      // Null means the query failed and gives the busy notice; a wallet that holds nothing is
      // still an answer and gets the holdings text.
      ShowTip(holdings ? screens::Tip{kHoldingsTip + screens::HoldingsText(holdings->result)}
                       : screens::Tip{screens::kBusyTip});
    });
  });
  OnClick(TransactionBtn, [] {
    auto login = WalletSDK::Instance()->WalletRe();
    WalletCore* sdk = WalletSDK::Sdk();
    // Without an SDK, a login or a chain account there is no address to open records for, and the
    // press does nothing.
    if (sdk && login && login->chain()) sdk->OpenTokenRecords(login->chain()->public_address);
  });
  OnClick(StartGameBtn, [this] { StartGame(); });
  OnClick(BackBtn, [this] { Close(); });
}

void PlarixMainUI::Show() {
  UIBase::Show();
  // Filled again at each showing, since the login may have changed since Awake.
  FillDisplays();
}

void PlarixMainUI::FillDisplays() {
  auto login = WalletSDK::Instance()->WalletRe();
  if (auto* uuid = UUIDDisplay.Get()) {
    uuid->readOnly = true;
    uuid->SetTextWithoutNotify(screens::ShortenMiddle(login ? login->uuid : "", kIdChars));
  }
  if (auto* token = TokenDisplay.Get()) {
    // Masked: the token is a secret and is never drawn in the clear.
    token->contentType = engine::ui::InputField::ContentType::Password;
    token->readOnly = true;
    token->SetTextWithoutNotify(login ? login->token : std::string());
  }
}

void PlarixMainUI::StartGame() {
  WalletSDK::Instance()->GetTokensAndNFTs([](std::shared_ptr<NFTsResult> holdings) {
    if (!holdings) {
      ShowTip({screens::kBusyTip});
      return;
    }
    // Stays empty for a wallet without NFTs: the start is still announced, with murboAddress and
    // contractAddress left as they are by default.
    std::optional<NftData> first;
    if (!holdings->result.nfts.empty()) first = holdings->result.nfts.front();
    Plarix::Instance()->Rquest<PlarixApi::SeasonCurrentResult>(
        PlarixApi::SeasonCurrentRquest{},
        [first](std::shared_ptr<PlarixApi::SeasonCurrentResult> r1) {
          if (!Plarix::isSuccess(r1)) {
            ShowTip(screens::SeasonRefusalTip(r1.get()));
            return;
          }
          // Read when the season answer arrives, so the announcement carries the login of that
          // moment; with none, wallet and token are left unset.
          auto login = WalletSDK::Instance()->WalletRe();
          PlarixApi::GameStartRquest rq;
          rq.data.seasonId = std::to_string(r1->data.id);
          if (login) {
            if (login->chain()) rq.data.wallet = login->chain()->public_address;
            rq.data.token = login->token;
          }
          if (first) {
            rq.data.murboAddress = first->tokenId;
            rq.data.contractAddress = first->address;
          }
          Plarix::Instance()->Rquest<PlarixApi::GameStartResult>(
              rq, [](std::shared_ptr<PlarixApi::GameStartResult> r) {
                ShowTip({Plarix::isSuccess(r) ? kAnnouncedTip : screens::kBusyTip});
              });
        });
  });
}
