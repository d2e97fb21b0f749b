#pragma once
// The settings screen: music and sound switches (applied at once and saved), the community
// link, an entry to the account screen, and sign-out. Sign-out locks Back, Contact and the
// account entry until the logout ends; a successful logout has already started the reload of
// "AppInit", whose screen manager replaces this one; a failed one leaves the screen usable.
#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class SettingUI : public UIBase {
 public:
  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::Toggle> MusicToggle;
  engine::Ref<engine::GameObject> MusicOpenTag, MusicCloseTag;
  engine::Ref<engine::ui::Toggle> SoundToggle;
  engine::Ref<engine::GameObject> SoundOpenTag, SoundCloseTag;
  engine::Ref<engine::ui::Button> ContactBtn;
  engine::Ref<engine::ui::Button> SignOutBtn;
  engine::Ref<engine::ui::Button> AccountBtn;  // opens PlarixMainUI
  engine::Ref<engine::ui::Text> VersionText;

  void Awake() override;
  void Show() override;
  void Update() override;
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }

  void SignOut();
  bool locked() const { return _locked; }

 private:
  void UpdateTags();
  bool _locked = false;
};
