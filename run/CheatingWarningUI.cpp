/*
 * Wires three optional buttons to their actions; the two that reload the run scene close this
 * window first and differ only in the flag passed to ReloadRunScene.
 */
#include "run/CheatingWarningUI.h"

#include "engine/Template.h"
#include "run/RunHandOver.h"
#include "ui/NormalTipUI.h"

void CheatingWarningUI::Read(engine::FieldReader& f) {
  f.Get("JoinBtn", JoinBtn);
  f.Get("ReplayBtn", ReplayBtn);
  f.Get("BackBtn", BackBtn);
}

void CheatingWarningUI::Awake() {
  if (JoinBtn) JoinBtn->onClick.AddListener([] { OpenCommunityLink(); });
  if (ReplayBtn)
    ReplayBtn->onClick.AddListener([this] {
      Close();
      RunHandOver::ReloadRunScene(true);
    });
  if (BackBtn)
    BackBtn->onClick.AddListener([this] {
      Close();
      RunHandOver::ReloadRunScene(false);
    });
}
