/*
 * Wires the notice's buttons in Awake: Join gets its own listener, Replay and Back share
 * RunHandOver::ReloadOnClick and differ by its flag.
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
  RunHandOver::ReloadOnClick(ReplayBtn, this, true);
  RunHandOver::ReloadOnClick(BackBtn, this, false);
}
