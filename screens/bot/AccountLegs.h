#pragma once
// The tour's legs through the account screens of the main menu, taken after the shop's and the
// ranking's: the daily sign-in (today's day claimed when it can be), the asset records (the
// movements listed) and the withdrawal (estimate, confirm, the menu's balance back to 0).
//
// Each leg marks its step ("tasks", "records", "withdraw") true only when it saw the outcome on
// the screen, and names what it saw in the summary's tour. A screen that does not come or a
// message where none is expected fails the drive.
#include "screens/bot/Autoplay.h"

class TaskLeg : public AutoplayLeg {
 public:
  const char* name() const override { return "tasks"; }
  bool Step(AutoplayDriver& driver) override;

 private:
  int _phase = 0;
  int _day = -1;      // the cell claimed
  std::string _said;  // what the claim's answer said
};

class AssetsLeg : public AutoplayLeg {
 public:
  const char* name() const override { return "records"; }
  bool Step(AutoplayDriver& driver) override;

 private:
  int _phase = 0;
};

class WithdrawLeg : public AutoplayLeg {
 public:
  const char* name() const override { return "withdraw"; }
  bool Step(AutoplayDriver& driver) override;

 private:
  int _phase = 0;
  bool _filed = false;
};
