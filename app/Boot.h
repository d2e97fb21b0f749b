#pragma once
// Start-up of the game: settings, services, component types, the first scene, the frame loop.
#include <string>

#include "app/Options.h"

// Registers every component type of every layer with the engine's registry (idempotent).
void RegisterAllComponents();

// Runs the game as the options say; returns the process exit code (0 on a clean quit, non-zero
// with a one-line error on stderr when something needed is missing).
int RunGame(const AppOptions& options);
