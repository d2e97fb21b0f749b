#pragma once
// A season notice: Back closes it, Join opens the community link. No flow of the game opens it;
// the screen manager opens it by type.
#include "screens/CommunityNoticeUI.h"

class SeasonTipsUI : public CommunityNoticeUI {};
