// The screen manager over real layouts: finding, loading, showing, hiding and closing screens
// by class, the message dialog, the waiting overlay, and the newest manager replacing the old.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/BuildSettings.h"
#include "engine/Browser.h"
#include "engine/Log.h"
#include "engine/Template.h"
#include "tests/ui/UiFixture.h"
#include "ui/LoadingUI.h"
#include "ui/NormalTipUI.h"
#include "ui/UIRoot.h"

namespace {

// A screen with state of its own, to tell a reused object from a fresh one.
class AlphaUI : public UIBase {
 public:
  int shows = 0;
  int value = 0;
  void Show() override {
    UIBase::Show();
    ++shows;
  }
};
class BetaUI : public UIBase {};
class MissingUI : public UIBase {};

class ScreenManager : public UiFrameworkWorld {
 protected:
  void SetUp() override {
    UiFrameworkWorld::SetUp();
    engine::Registry::Add<AlphaUI>("AlphaUI");
    engine::Registry::Add<BetaUI>("BetaUI");
    Write("UI/AlphaUI", R"({"name": "AlphaUI", "components": [{"type": "AlphaUI"}]})");
    // A screen that carries another screen's component on a child.
    Write("UI/BetaUI", R"({"name": "BetaUI", "components": [{"type": "BetaUI"}],
      "children": [{"name": "Inner", "components": [{"type": "AlphaUI"}]},
                   {"name": "Loading", "template": "UI/LoadingUI"}]})");
    Write("Scenes/WithScreens",
          R"({"objects": [{"name": "Screens", "components": [{"type": "UIRoot"}]}]})");
    Write("Scenes/Plain", R"({"objects": [{"name": "Nothing"}]})");
  }
};

TEST_F(ScreenManager, OpenFindsOrLoadsOneObjectAndShowsItEachTime) {
  UIRoot* root = UIRoot::Instance();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->gameObject().name(), "UIRoot");
  EXPECT_NE(root->GetComponent<engine::ui::Canvas>(), nullptr);

  AlphaUI* a = root->Open<AlphaUI>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->gameObject().parent(), &root->gameObject());
  EXPECT_EQ(root->Open<AlphaUI>(), a);
  EXPECT_EQ(a->shows, 2);
  EXPECT_EQ(root->gameObject().children().size(), 1u);

  // A newer screen is the last child: drawn above the first.
  BetaUI* b = root->Open<BetaUI>();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(root->gameObject().children().back(), &b->gameObject());
}

TEST_F(ScreenManager, HiddenComesBackWithItsStateClosedComesBackNew) {
  UIRoot* root = UIRoot::Instance();
  AlphaUI* a = root->Open<AlphaUI>();
  a->value = 42;
  EXPECT_EQ(root->Hide<AlphaUI>(), a);
  EXPECT_FALSE(a->gameObject().activeSelf());
  EXPECT_EQ(root->FindUI<AlphaUI>(), a);  // hidden screens are found
  AlphaUI* again = root->Open<AlphaUI>();
  EXPECT_EQ(again, a);
  EXPECT_EQ(again->value, 42);
  EXPECT_TRUE(a->gameObject().activeSelf());

  auto life = a->gameObject().ref();
  EXPECT_EQ(root->Close<AlphaUI>(), a);
  // Until the end of the frame the closed screen is still there.
  EXPECT_EQ(root->FindUI<AlphaUI>(), a);
  Frame();
  EXPECT_FALSE(life);
  EXPECT_EQ(root->FindUI<AlphaUI>(), nullptr);
  AlphaUI* fresh = root->Open<AlphaUI>();
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->value, 0);
  EXPECT_EQ(fresh->shows, 1);
}

TEST_F(ScreenManager, NestedScreensAreNotFoundAndMissingOnesGiveNothing) {
  UIRoot* root = UIRoot::Instance();
  ASSERT_NE(root->Open<BetaUI>(), nullptr);
  EXPECT_EQ(root->FindUI<AlphaUI>(), nullptr);  // only the Beta screen's child carries one
  EXPECT_EQ(root->Close<AlphaUI>(), nullptr);
  EXPECT_EQ(root->Hide<AlphaUI>(), nullptr);
  EXPECT_EQ(root->gameObject().children().size(), 1u);

  engine::LogCapture log;
  EXPECT_EQ(root->Open<MissingUI>(), nullptr);
  EXPECT_TRUE(log.Contains("MissingUI"));
  // A layout whose root lacks the class leaves nothing behind.
  EXPECT_EQ(root->LoadUI<AlphaUI>("UI/BetaUI"), nullptr);
  EXPECT_EQ(root->gameObject().children().size(), 1u);
}

TEST_F(ScreenManager, CloseAllClosesEveryScreenButOverlaysOnlyHide) {
  UIRoot* root = UIRoot::Instance();
  root->Open<AlphaUI>();
  BetaUI* b = root->Open<BetaUI>();
  auto* loading = b->gameObject().Find("Loading")->GetComponent<LoadingUI>();
  ASSERT_NE(loading, nullptr);
  loading->Show();
  auto overlay = loading->gameObject().ref();
  root->CloseAll();
  EXPECT_TRUE(overlay);
  EXPECT_FALSE(loading->gameObject().activeSelf());
  Frame();
  EXPECT_TRUE(root->gameObject().children().empty());
}

TEST_F(ScreenManager, TheNewestManagerWinsAndTheOldOneSurvivesPlainLoads) {
  UIRoot* first = UIRoot::Instance();
  first->Open<AlphaUI>();
  auto firstLife = first->gameObject().ref();

  // A scene without a manager: the manager and its screens survive the load.
  ASSERT_TRUE(world->LoadScene("Plain"));
  Frame();
  ASSERT_TRUE(firstLife);
  EXPECT_EQ(UIRoot::Instance(), first);
  EXPECT_NE(first->FindUI<AlphaUI>(), nullptr);

  // A scene with its own manager replaces the surviving one and every screen under it.
  ASSERT_TRUE(world->LoadScene("WithScreens"));
  Frame();
  EXPECT_FALSE(firstLife);
  UIRoot* second = UIRoot::Instance();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->gameObject().name(), "UIRoot");
  EXPECT_EQ(second->FindUI<AlphaUI>(), nullptr);
  EXPECT_EQ(world->FindObjectsOfType<UIRoot>(true).size(), 1u);

  // Destroying the manager takes its screens along.
  second->Open<AlphaUI>();
  auto screen = second->FindUI<AlphaUI>()->gameObject().ref();
  engine::GameObject::Destroy(second);
  Frame();
  Frame();
  EXPECT_FALSE(screen);
}

TEST_F(ScreenManager, ASecondMessageReplacesTheFirstInOneDialog) {
  UIRoot* root = UIRoot::Instance();
  std::vector<std::string> journal;
  NormalTipUI* tip = root->Open<NormalTipUI>();
  ASSERT_NE(tip, nullptr);
  tip->SetTips("first", true, [&] { journal.push_back("first action"); });
  NormalTipUI* second = root->Open<NormalTipUI>();
  EXPECT_EQ(second, tip);
  second->SetTips("second", false, [&] {
    // The dialog is already closing when its action runs.
    journal.push_back(tip->gameObject().pendingDestroy() ? "second action after close"
                                                         : "second action before close");
  });
  EXPECT_EQ(root->gameObject().children().size(), 1u);
  EXPECT_EQ(tip->TipsText->text, "second");
  EXPECT_FALSE(tip->JoinBtn->gameObject().activeSelf());
  // Alone, Back moves to the middle; with Join again, back beside it.
  auto* backRt = tip->BackBtn->gameObject().GetComponent<engine::ui::RectTransform>();
  EXPECT_FLOAT_EQ(backRt->anchoredPosition.x, 0.f);
  tip->SetTips("second", true, nullptr);
  EXPECT_LT(backRt->anchoredPosition.x, -100.f);
  tip->SetTips("second", false, [&] {
    journal.push_back(tip->gameObject().pendingDestroy() ? "second action after close"
                                                         : "second action before close");
  });

  tip->BackBtn->Click();
  EXPECT_EQ(journal, std::vector<std::string>{"second action after close"});
  Frame();
  EXPECT_EQ(root->FindUI<NormalTipUI>(), nullptr);

  // Without an action, Back only closes.
  NormalTipUI* plain = root->Open<NormalTipUI>();
  plain->SetTips("plain", false, nullptr);
  plain->BackBtn->Click();
  Frame();
  EXPECT_EQ(root->FindUI<NormalTipUI>(), nullptr);
  EXPECT_EQ(journal.size(), 1u);
}

// The Back key presses the Back button of the screen on top only where a click would reach it,
// and says whether it pressed one: a button that cannot be clicked is not pressed.
TEST_F(ScreenManager, BackPressesTheTopScreensBackButtonOnlyWhereAClickWouldReachIt) {
  UIRoot* root = UIRoot::Instance();
  const struct {
    const char* why;
    std::function<void(NormalTipUI&)> spoil;
  } cases[] = {
      {"not interactable", [](NormalTipUI& t) { t.BackBtn->interactable = false; }},
      {"hidden", [](NormalTipUI& t) { t.BackBtn->gameObject().SetActive(false); }},
      {"nothing in the way", [](NormalTipUI&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    NormalTipUI* tip = root->Open<NormalTipUI>();
    ASSERT_NE(tip, nullptr);
    tip->SetTips("a message", false, nullptr);
    Frame();
    const auto ref = tip->ref<NormalTipUI>();
    c.spoil(*tip);
    Frame();
    const bool clickable = std::string_view(c.why) == "nothing in the way";
    EXPECT_EQ(root->PressBack(), clickable);
    Frame();
    EXPECT_EQ(ref.Get() == nullptr, clickable) << "the dialog closes only when Back was pressed";
    if (NormalTipUI* left = ref.Get()) left->Close();
    Frame();
  }
}

TEST_F(ScreenManager, JoinOpensTheCommunityLinkAndLeavesTheDialogOpen) {
  BuildSettings saved = BuildSettings::Current();
  BuildSettings::Current().CommunityLink = "http://127.0.0.1:9/links/community-test";
  NormalTipUI* tip = UIRoot::Instance()->Open<NormalTipUI>();
  tip->SetTips(std::string(NormalTipUI::kSeasonNotStarted), true, nullptr);
  EXPECT_TRUE(tip->JoinBtn->gameObject().activeSelf());
  tip->JoinBtn->Click();
  Frame();
  auto* browser = dynamic_cast<engine::RecordingBrowser*>(services->browser.get());
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->opened, std::vector<std::string>{"http://127.0.0.1:9/links/community-test"});
  EXPECT_NE(UIRoot::Instance()->FindUI<NormalTipUI>(), nullptr);
  EXPECT_TRUE(tip->gameObject().activeInHierarchy());
  BuildSettings::Current() = saved;
}

TEST_F(ScreenManager, LoadingOverlayStepsEveryThreeHundredthsAndOnlyHidesOnClose) {
  Write("UI/TenFrames", R"({"name": "TenFrames", "components": [
    {"type": "LoadingUI", "loadingImage": {"ref": "Pic", "component": "Image"},
     "loadImages": ["F/0","F/1","F/2","F/3","F/4","F/5","F/6","F/7","F/8","F/9"]}],
    "children": [{"name": "Pic", "components": [{"type": "Image"}]}]})");
  engine::GameObject* obj = engine::GameObject::Instantiate("UI/TenFrames");
  ASSERT_NE(obj, nullptr);
  auto* loading = obj->GetComponent<LoadingUI>();
  auto* image = obj->Find("Pic")->GetComponent<engine::ui::Image>();
  loading->SetEnabled(false);  // driven by hand, not by the frame
  loading->Show();
  EXPECT_EQ(image->spritePath, "F/0");
  struct Step {
    float dt;
    const char* frame;
  };
  // 0.03 s a frame, not 1/30; at 0.30 s (index 10) the cycle restarts and the overshoot goes.
  const Step steps[] = {{0.029f, "F/0"}, {0.002f, "F/1"},     {0.2f, "F/7"},
                        {0.06f, "F/9"},  {0.0100001f, "F/0"}, {0.031f, "F/1"}};
  for (const auto& s : steps) {
    loading->UpdateAni(s.dt);
    EXPECT_EQ(image->spritePath, s.frame) << "after +" << s.dt;
  }
  loading->UpdateAni(0.3f);
  EXPECT_EQ(image->spritePath, "F/0");
  EXPECT_FLOAT_EQ(loading->timing(), 0.f);
  loading->UpdateAni(0.1f);
  loading->ResetAni();
  EXPECT_EQ(image->spritePath, "F/0");

  auto life = obj->ref();
  loading->Close();
  Frame();
  EXPECT_TRUE(life);
  EXPECT_FALSE(obj->activeSelf());
}

}  // namespace
