#include "screens/bot/Autoplay.h"

// The legs, each in a file of its own.
std::unique_ptr<AutoplayLeg> MakeShopLeg();

// Each screen of the main menu adds its leg here, in the order the tour takes them.
std::vector<std::unique_ptr<AutoplayLeg>> MakeAutoplayTour() {
  std::vector<std::unique_ptr<AutoplayLeg>> tour;
  tour.push_back(MakeShopLeg());
  return tour;
}
