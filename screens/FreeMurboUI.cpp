/*
 * Runs the claim of a free NFT and swaps between the offer and its two outcomes. Refresh sets the
 * offer on each Show, Claim sends the request, and AccessInfo replaces the offer with the outcome.
 * While the answer is awaited, islocked makes the claim, join and close clicks do nothing.
 */
#include "screens/FreeMurboUI.h"

#include "backend/Plarix.h"
#include "core/User.h"
#include "engine/Template.h"
#include "screens/GuideUI.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

using PlarixApi::Plarix;
using screens::OnClick;
using screens::SetShown;

void FreeMurboUI::Read(engine::FieldReader& fields) {
  fields.Get("main", main);
  fields.Get("tipSuccess", tipSuccess);
  fields.Get("tipFail", tipFail);
  fields.Get("image", image);
  fields.Get("CloseBtn", CloseBtn);
  fields.Get("ClaimBtn", ClaimBtn);
  fields.Get("JoiinBtn", JoiinBtn);
  fields.Get("loading", loading);
}

void FreeMurboUI::Awake() {
  OnClick(ClaimBtn, [this] { Claim(); });
  OnClick(JoiinBtn, [this] {
    if (!islocked) OpenCommunityLink();
  });
  OnClick(CloseBtn, [this] { OnClose(); });
}

void FreeMurboUI::Show() {
  UIBase::Show();
  Refresh();
}

void FreeMurboUI::Refresh() {
  if (auto* m = main.Get()) m->SetActive(true);
  if (auto* s = tipSuccess.Get()) s->SetActive(false);
  if (auto* f = tipFail.Get()) f->SetActive(false);
}

// Called once the screen is open, as the picture's address comes from the caller. The loading sign
// stands in for the hidden image until ShowPicture calls back.
void FreeMurboUI::ShowIcon(const std::string& url) {
  engine::ui::Image* img = image.Get();
  if (!img) return;
  if (auto* l = loading.Get()) l->Show();
  SetShown(image, false);
  // Without a picture of the free NFT the card of the layout stands in for it.
  screens::ShowPicture(*this, *img, url, [this] {
    if (auto* l = loading.Get()) l->Hide();
    SetShown(image, true);
  });
}

void FreeMurboUI::AccessInfo(bool isSuccess) {
  if (auto* m = main.Get()) m->SetActive(false);
  if (auto* s = tipSuccess.Get()) s->SetActive(isSuccess);
  if (auto* f = tipFail.Get()) f->SetActive(!isSuccess);
}

// The lock is taken before the request, so a second tap sends no second claim. Any answer, failed
// or not, releases it.
void FreeMurboUI::Claim() {
  if (islocked) return;
  islocked = true;
  Plarix::Instance()->Rquest<PlarixApi::AssetReceiveMurboResult>(
      PlarixApi::AssetReceiveMurboRquest{},
      [this](std::shared_ptr<PlarixApi::AssetReceiveMurboResult> r) {
        islocked = false;
        AccessInfo(Plarix::isSuccess(r));
      },
      this);
}

void FreeMurboUI::OnClose() {
  if (islocked) return;
  User* user = User::Instance();
  // The flag is cleared and saved once the guide is opened, so the next close skips it.
  if (user->SettingData().isMoveGuide) {
    UIRoot::Instance()->Open<GuideUI>();
    user->SettingData().isMoveGuide = false;
    user->save();
  }
  Close();
}
