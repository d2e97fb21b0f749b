#pragma once
// The base of every screen: a component on the root object of the screen's layout. Screens are
// shown, hidden and closed through the screen manager (ui/UIRoot.h) and override Show() to
// refresh their contents, calling the base Show() first.
#include "engine/Object.h"

namespace engine::ui {
class Button;
}

class UIBase : public engine::Component {
 public:
  // The button the Back key (Esc) presses while this screen is the topmost one shown; none for
  // a screen without a way back. See UIRoot::PressBack.
  virtual engine::ui::Button* BackButton() const { return nullptr; }

  // Activates the screen's object: it is drawn and takes the pointer.
  virtual void Show();
  // Deactivates the screen's object; it stays under the manager with all its state.
  virtual void Hide();
  // Destroys the screen's object and everything under it at the end of the current frame.
  // Until then the screen is still found by the manager.
  virtual void Close();
};
