#pragma once
// The common message dialog through which every part of the game reports a failure or a notice.
// Open it through the manager and then set its text; since Open returns the dialog that is
// already there, there is at most one, and a second message replaces the text, the Join
// button's visibility and the close action of the first.
//
//   UIRoot::Instance()->Open<NormalTipUI>()->SetTips(NormalTipUI::kServerBusy, false, nullptr);
//
// Back closes the dialog and then runs the close action, if any. Join opens the community link
// of the build settings in the system browser and leaves the dialog open.
#include <functional>
#include <string>
#include <string_view>

#include "engine/Ref.h"
#include "engine/ui/Widgets.h"
#include "ui/UIBase.h"

class NormalTipUI : public UIBase {
 public:
  // The messages several parts of the game show.
  static constexpr std::string_view kServerBusy = "The server is busy. Please try again later.";
  static constexpr std::string_view kNetworkAbnormal =
      "Your network is abnormal. Please try again later.";
  static constexpr std::string_view kSeasonNotStarted =
      "The new season has not started yet, so the game cannot be played temporarily. For "
      "official information, please join the community.";
  static constexpr std::string_view kAccountBlocked =
      "Your account has been blocked because you cheated in the game for many times. If you have "
      "any questions, please join the community to learn more.";

  engine::Ref<engine::ui::Button> BackBtn;
  engine::Ref<engine::ui::Button> JoinBtn;
  engine::Ref<engine::ui::Text> TipsText;
  std::function<void()> closeAction;

  void Awake() override;
  void Show() override { UIBase::Show(); }
  void Read(engine::FieldReader& fields) override;
  engine::ui::Button* BackButton() const override { return BackBtn.Get(); }

  void SetTips(std::string str, bool isShowJoin, std::function<void()> ac);

  // What Back does: close, then the close action.
  void OnBack();

 private:
  float _backX = 0;  // Back's place beside Join, from the layout
};

// Opens the community invite link of the build settings in the system browser; false when there
// is no browser service or it refused. Shared by every Join button.
bool OpenCommunityLink();
