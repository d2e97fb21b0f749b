#pragma once
// The notice that racing is stopped: Back closes it, Join opens the community link. No flow of
// the game opens it; the screen manager opens it by type.
#include "screens/CommunityNoticeUI.h"

class StopRacingWarningUI : public CommunityNoticeUI {};
