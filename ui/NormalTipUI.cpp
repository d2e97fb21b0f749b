#include "ui/NormalTipUI.h"

#include "core/BuildSettings.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Services.h"
#include "engine/Template.h"
#include "engine/ui/Layout.h"

bool OpenCommunityLink() {
  if (!engine::World::HasCurrent()) return false;
  engine::Browser* browser = engine::World::Current().services().browser.get();
  if (!browser) {
    engine::Log::Warning("no browser service to open the community link");
    return false;
  }
  return browser->OpenURL(BuildSettings::Current().CommunityLink);
}

void NormalTipUI::Awake() {
  if (auto* back = BackBtn.Get())
    if (auto* rt = back->gameObject().GetComponent<engine::ui::RectTransform>())
      _backX = rt->anchoredPosition.x;
  if (auto* back = BackBtn.Get()) back->onClick.AddListener([this] { OnBack(); });
  if (auto* join = JoinBtn.Get()) join->onClick.AddListener([] { OpenCommunityLink(); });
}

void NormalTipUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("JoinBtn", JoinBtn);
  fields.Get("TipsText", TipsText);
}

void NormalTipUI::SetTips(std::string str, bool isShowJoin, std::function<void()> ac) {
  if (auto* text = TipsText.Get()) text->text = std::move(str);
  if (auto* join = JoinBtn.Get()) join->gameObject().SetActive(isShowJoin);
  // Alone, Back sits in the middle; beside Join, where the layout put it.
  if (auto* back = BackBtn.Get())
    if (auto* rt = back->gameObject().GetComponent<engine::ui::RectTransform>())
      rt->anchoredPosition.x = isShowJoin ? _backX : 0.0f;
  closeAction = std::move(ac);
}

void NormalTipUI::OnBack() {
  // The action may load a scene or open another dialog: it runs after the close, from a copy.
  auto action = closeAction;
  Close();
  if (action) action();
}
