// The service sets: deterministic stand-ins where a test must observe (headless, in memory), and
// the player's real ones for the window game.
#include "engine/Audio.h"
#include "engine/Browser.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Jobs.h"
#include "engine/Preferences.h"
#include "engine/Renderer.h"
#include "engine/Resources.h"
#include "engine/platform/FilePreferences.h"
#include "engine/platform/Platform.h"
#include "engine/platform/SecureStores.h"

namespace engine {

Services Services::Headless(const std::filesystem::path& dataDir,
                            const std::filesystem::path& resourcesDir) {
  Services s;
  s.input = std::make_unique<ScriptedInput>();
  s.audio = std::make_unique<RecordingAudio>();
  s.preferences = std::make_unique<FilePreferences>(dataDir);
  // Always the file here: headless runs must not depend on (or write into) a desktop keyring.
  s.secureStorage = std::make_unique<FileSecureStorage>(dataDir);
  s.http = MakeHttpClient();
  s.browser = std::make_unique<RecordingBrowser>();
  s.resources = std::make_unique<Resources>(resourcesDir);
  s.jobs = std::make_unique<FrameJobRunner>(FrameJobRunner::kUnbounded);
  return s;
}

Services Services::InMemory(const std::filesystem::path& resourcesDir) {
  Services s;
  s.input = std::make_unique<ScriptedInput>();
  s.audio = std::make_unique<RecordingAudio>();
  s.preferences = std::make_unique<MemoryPreferences>();
  s.secureStorage = std::make_unique<MemorySecureStorage>();
  s.http = MakeHttpClient();
  s.browser = std::make_unique<RecordingBrowser>();
  s.resources = std::make_unique<Resources>(resourcesDir);
  s.jobs = std::make_unique<FrameJobRunner>(FrameJobRunner::kUnbounded);
  return s;
}

Services Services::Desktop(const std::filesystem::path& dataDir,
                           const std::filesystem::path& resourcesDir) {
  Services s;
  s.input = std::make_unique<ScriptedInput>();
  s.audio = std::make_unique<RecordingAudio>();
  s.preferences = MakePreferences(dataDir);
  s.secureStorage = MakeSecureStorage(dataDir);
  s.http = MakeHttpClient();
  s.browser = MakeSystemBrowser();
  s.resources = std::make_unique<Resources>(resourcesDir);
  s.jobs = MakeJobRunner();
  return s;
}

}  // namespace engine
