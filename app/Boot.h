#pragma once
// Start-up of the game: settings, services, component types, the first scene, the frame loop.
#include <filesystem>
#include <string>

#include "app/Options.h"
#include "engine/Services.h"

// Only a person playing in a window (no --headless, --screenshot or --bot) uses the player's own
// files, keyring and browser; tests, bots, demos and screenshots must leave them untouched.
bool IsPlayersGame(const AppOptions& options);
// The player's set (Services::Desktop under dataDir) for the player's game, else the in-memory
// one. Input, audio and renderer are the front end's to install.
engine::Services ServicesFor(const AppOptions& options, const std::filesystem::path& dataDir,
                             const std::filesystem::path& resourcesDir);

// Registers every component type of every layer with the engine's registry (idempotent).
void RegisterAllComponents();

// Runs the game as the options say; returns the process exit code (0 on a clean quit, non-zero
// with a one-line error on stderr when something needed is missing).
int RunGame(const AppOptions& options);
