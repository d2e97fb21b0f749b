/*
 * Binds the base notice's fields, then its own list.
 */
#include "screens/MyRewardUI.h"

#include "engine/Template.h"

void MyRewardUI::Read(engine::FieldReader& fields) {
  CommunityNoticeUI::Read(fields);
  fields.Get("ScrollView", ScrollView);
}
