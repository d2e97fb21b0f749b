/*
 * Connects the settings widgets to the sound player, the stored user settings and the login. Read
 * fills the widget references and Awake hangs the listeners on them, so Read has to come first.
 * Show copies the stored volumes into the toggles, a toggle change goes to Sound and the user
 * data, and Update keeps the open and closed tags in step. SignOut holds _locked while the logout
 * is under way; the Back, Contact and account handlers test it at the moment of the press.
 */
#include "screens/SettingUI.h"

#include "backend/Plarix.h"
#include "core/Sound.h"
#include "core/User.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "screens/PlarixMainUI.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

using screens::OnClick;

void SettingUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("MusicToggle", MusicToggle);
  fields.Get("MusicOpenTag", MusicOpenTag);
  fields.Get("MusicCloseTag", MusicCloseTag);
  fields.Get("SoundToggle", SoundToggle);
  fields.Get("SoundOpenTag", SoundOpenTag);
  fields.Get("SoundCloseTag", SoundCloseTag);
  fields.Get("ContactBtn", ContactBtn);
  fields.Get("SignOutBtn", SignOutBtn);
  fields.Get("AccountBtn", AccountBtn);
  fields.Get("VersionText", VersionText);
}

void SettingUI::Awake() {
  OnClick(BackBtn, [this] {
    if (!_locked) Close();
  });
  // A toggle knows only on and off, so the stored volume becomes exactly 1 or 0; a level in
  // between is overwritten by the first change.
  if (auto* music = MusicToggle.Get())
    music->onValueChanged.AddListener([](bool on) {
      const float v = on ? 1.0f : 0.0f;
      Sound::Instance()->SetMusicVolume(v);
      User::Instance()->SettingData().MusicVolume = v;
      User::Instance()->save();
    });
  if (auto* sound = SoundToggle.Get())
    sound->onValueChanged.AddListener([](bool on) {
      const float v = on ? 1.0f : 0.0f;
      Sound::Instance()->SetSoundVolume(v);
      User::Instance()->SettingData().SoundVolume = v;
      User::Instance()->save();
    });
  OnClick(ContactBtn, [this] {
    if (!_locked) OpenCommunityLink();
  });
  OnClick(AccountBtn, [this] {
    if (!_locked) UIRoot::Instance()->Open<PlarixMainUI>();
  });
  OnClick(SignOutBtn, [this] { SignOut(); });
}

void SettingUI::Show() {
  UIBase::Show();
  const UserSetting& s = User::Instance()->SettingData();
  // Without notifying: showing the stored state must not store or play anything.
  if (auto* music = MusicToggle.Get()) music->SetIsOnWithoutNotify(IsVolumeOn(s.MusicVolume));
  if (auto* sound = SoundToggle.Get()) sound->SetIsOnWithoutNotify(IsVolumeOn(s.SoundVolume));
  UpdateTags();
}

void SettingUI::Update() {
  UpdateTags();
}

// Runs on every frame, so a tag is switched only when its state differs from the toggle's, and the
// toggle listeners need not touch the tags.
void SettingUI::UpdateTags() {
  auto mark = [](const engine::Ref<engine::ui::Toggle>& toggle,
                 const engine::Ref<engine::GameObject>& on,
                 const engine::Ref<engine::GameObject>& off) {
    const auto* t = toggle.Get();
    if (!t) return;
    if (auto* o = on.Get(); o && o->activeSelf() != t->isOn()) o->SetActive(t->isOn());
    if (auto* o = off.Get(); o && o->activeSelf() == t->isOn()) o->SetActive(!t->isOn());
  };
  mark(MusicToggle, MusicOpenTag, MusicCloseTag);
  mark(SoundToggle, SoundOpenTag, SoundCloseTag);
}

void SettingUI::SignOut() {
  _locked = true;
  // The answer can arrive after this screen is destroyed, so the callback looks the screen up
  // through a ref instead of capturing this.
  auto self = ref<SettingUI>();
  StartRoutine(PlarixApi::Plarix::Logout([self](bool loggedOut) {
    SettingUI* ui = self.Get();
    if (!ui) return;
    ui->_locked = false;
    if (!loggedOut) engine::Log::Warning("settings: the sign-out did not end the login");
  }));
}
