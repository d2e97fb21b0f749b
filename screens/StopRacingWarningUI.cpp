/*
 * Wires the notice's two buttons: Read fetches them from the fields, then Awake attaches closing
 * and the community link.
 */
#include "screens/StopRacingWarningUI.h"

#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"

void StopRacingWarningUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("JoinBtn", JoinBtn);
}

void StopRacingWarningUI::Awake() {
  screens::OnClick(BackBtn, [this] { Close(); });
  screens::OnClick(JoinBtn, [] { OpenCommunityLink(); });
}
