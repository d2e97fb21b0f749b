/*
 * Read binds the two buttons and Awake gives them their clicks; a derived screen overriding either
 * must call it.
 */
#include "screens/CommunityNoticeUI.h"

#include "engine/Template.h"
#include "screens/ScreenParts.h"
#include "ui/NormalTipUI.h"

void CommunityNoticeUI::Read(engine::FieldReader& fields) {
  fields.Get("BackBtn", BackBtn);
  fields.Get("JoinBtn", JoinBtn);
}

void CommunityNoticeUI::Awake() {
  screens::OnClick(BackBtn, [this] { Close(); });
  screens::OnClick(JoinBtn, [] { OpenCommunityLink(); });
}
