#include "screens/bot/Autoplay.h"
#include "screens/bot/RankLeg.h"

// Each screen of the main menu adds its leg here, in the order the tour takes them.
std::vector<std::unique_ptr<AutoplayLeg>> MakeAutoplayTour() {
  std::vector<std::unique_ptr<AutoplayLeg>> tour;
  // The shop's leg goes first, before the ranking.
  tour.push_back(MakeRankLeg());
  return tour;
}
