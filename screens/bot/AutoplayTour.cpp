#include "screens/bot/Autoplay.h"

// Each screen of the main menu adds its leg here, in the order the tour takes them.
std::vector<std::unique_ptr<AutoplayLeg>> MakeAutoplayTour() {
  std::vector<std::unique_ptr<AutoplayLeg>> tour;
  return tour;
}
