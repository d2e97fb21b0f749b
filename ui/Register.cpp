/*
 * One call fills the engine's registry with the UI component types, pairing each with a string key
 * spelled like its class.
 */
#include "ui/Register.h"

#include "engine/Template.h"
#include "ui/LoadingUI.h"
#include "ui/NormalTipUI.h"
#include "ui/ScrollViewCtrl.h"
#include "ui/UIRoot.h"

void RegisterUiFrameworkComponents() {
  using engine::Registry;
  Registry::Add<UIRoot>("UIRoot");
  Registry::Add<LoadingUI>("LoadingUI");
  Registry::Add<NormalTipUI>("NormalTipUI");
  Registry::Add<ScrollViewCtrl>("ScrollViewCtrl");
  Registry::Add<ScrollViewCell>("ScrollViewCell");
}
