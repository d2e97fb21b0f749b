#pragma once
// Registers the screens' component types with engine::Registry under their class names, so
// their layouts ("UI/<ClassName>") can carry them. Safe to call more than once.
void RegisterScreenComponents();
