#pragma once
// Registers the screens' component types with engine::Registry under their class names, so
// their layouts ("UI/<ClassName>") can carry them, and fills the run's hand-over hooks with the
// screens they open (the main menu when the run is ready, the pre-run check after a reload, the
// wallet address as the account of kept reports). Safe to call more than once.
void RegisterScreenComponents();
