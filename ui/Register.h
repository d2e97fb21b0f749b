#pragma once
// Registers the screen framework's component types with engine::Registry under their class
// names ("UIRoot", "LoadingUI", "NormalTipUI", "ScrollViewCtrl", "ScrollViewCell"), so layouts
// and scenes can use them. Safe to call more than once.
void RegisterUiFrameworkComponents();
