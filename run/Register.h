#pragma once
// Registers the run's component types with engine::Registry under their class names.
void RegisterRunComponents();
