#pragma once
// Registers the run's component types with engine::Registry under their class names.
void RegisterRunComponents();
// Those and the engine's physics and UI types: all a run scene is built from. The first call
// registers them; later ones return at once.
void RegisterRunSceneComponents();
