#include "screens/bot/AccountLegs.h"
#include "screens/bot/Autoplay.h"
#include "screens/bot/RankLeg.h"

// The legs, each in a file of its own.
std::unique_ptr<AutoplayLeg> MakeShopLeg();

// Each screen of the main menu adds its leg here, in the order the tour takes them.
std::vector<std::unique_ptr<AutoplayLeg>> MakeAutoplayTour() {
  std::vector<std::unique_ptr<AutoplayLeg>> tour;
  tour.push_back(MakeShopLeg());
  tour.push_back(MakeRankLeg());
  // The account screens come last, after the shop and the ranking: the sign-in's reward shows
  // in the records and is part of the balance the withdrawal takes.
  tour.push_back(std::make_unique<TaskLeg>());
  tour.push_back(std::make_unique<AssetsLeg>());
  tour.push_back(std::make_unique<WithdrawLeg>());
  return tour;
}
