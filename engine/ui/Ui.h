#pragma once
// The engine's UI module in one include. Every type is in namespace engine::ui.
//
//   Layout.h         RectTransform, Canvas (1080 x 1920 reference, matches the screen width)
//   RichText.h       colour markup and line breaks into runs for the renderer
//   Widgets.h        Text, Image, RectMask, Selectable, Button, Toggle, ToggleGroup, InputField,
//                    ScrollRect, and PointerHandler for any component that takes the pointer
//   PointerRouter.h  hit testing and delivery of the pointer, once a frame in the input phase
//   Register.h       RegisterUiComponents() for layouts written as templates
#include "engine/ui/Layout.h"
#include "engine/ui/PointerRouter.h"
#include "engine/ui/Register.h"
#include "engine/ui/RichText.h"
#include "engine/ui/Widgets.h"
