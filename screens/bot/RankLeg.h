#pragma once
// The tour's ranking leg (RankLeg.cpp).
#include <memory>

#include "screens/bot/Autoplay.h"

std::unique_ptr<AutoplayLeg> MakeRankLeg();
