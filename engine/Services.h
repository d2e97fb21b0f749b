#pragma once
// The services a world runs on. Each one is a small interface with a real implementation and a
// deterministic one for tests; see each header. A World built without a Services set gets an
// empty one: no input, HTTP, audio or storage, and resources from ENDLESS_RESOURCES_DIR. Pass
// Services::Headless() or Services::InMemory() for the deterministic set, Services::Desktop()
// for the player's.
#include <filesystem>
#include <memory>
#include <string>

namespace engine {

class Input;          // engine/Input.h: pointer position, touch count, scripted pointer
class Audio;          // engine/Audio.h: clips and sources; SDL2_mixer or recording backend
class Preferences;    // engine/Preferences.h: strings by key in a file, flushed on save
class SecureStorage;  // engine/SecureStorage.h: Secret Service, else a 0600 file
class HttpClient;     // engine/Http.h: libcurl multi, polled once a frame
class Browser;        // engine/Browser.h: xdg-open with an argument vector
class Resources;      // engine/Resources.h: templates, text, audio clips, pictures by path
class Renderer;       // engine/Renderer.h: draws the world; none headless
class JobRunner;      // engine/Jobs.h: work off the frame (worker threads, or frame slices)

enum class Platform { Android, IPhonePlayer, WebGL, Editor, Desktop };
// A platform played with the keyboard and the mouse (the arrow keys and WASD steer, jump and
// slide there), not with a finger on the screen.
inline bool KeysAndMouse(Platform p) {
  return p == Platform::Desktop || p == Platform::Editor;
}

struct Services {
  std::unique_ptr<Input> input;
  std::unique_ptr<Audio> audio;
  std::unique_ptr<Preferences> preferences;
  std::unique_ptr<SecureStorage> secureStorage;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<Browser> browser;
  std::unique_ptr<Resources> resources;
  std::unique_ptr<Renderer> renderer;  // null headless
  std::unique_ptr<JobRunner> jobs;     // null: jobs run at once (engine/Jobs.h)
  Platform platform = Platform::Desktop;
  int screenWidth = 1080;
  int screenHeight = 1920;

  Services();
  ~Services();
  Services(Services&&) noexcept;
  Services& operator=(Services&&) noexcept;

  // Deterministic set for tests and headless runs: scripted input, recording audio, file
  // preferences and secure storage under dataDir, real HTTP client, recording browser,
  // resources from resourcesDir, jobs run on the frame thread at the start of the next frame.
  static Services Headless(const std::filesystem::path& dataDir,
                           const std::filesystem::path& resourcesDir = ENDLESS_RESOURCES_DIR);
  // The same deterministic set with preferences and secure storage in memory: nothing is read
  // from or written to disk. Bots, demos, screenshot runs and the executable's headless mode.
  static Services InMemory(const std::filesystem::path& resourcesDir = ENDLESS_RESOURCES_DIR);
  // The player's set for the real window game: file preferences under dataDir, the desktop's
  // Secret Service (else the 0600 file under dataDir), the system browser, real HTTP, the build's
  // job runner (worker threads where there are threads). Input,
  // audio and renderer are the front end's (FrontEnd::Install); until then scripted / recording.
  static Services Desktop(const std::filesystem::path& dataDir,
                          const std::filesystem::path& resourcesDir = ENDLESS_RESOURCES_DIR);
};

}  // namespace engine
