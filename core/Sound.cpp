/*
 * Plays music and effects through two sources that Awake creates from the world's audio service.
 * Until Awake has run, or without that service, both sources are null and the other methods do
 * nothing. Paths become clips in LoadClip, which both PlaySound and SetBGM use.
 */
#include "core/Sound.h"

#include "engine/Log.h"
#include "engine/Resources.h"
#include "engine/Services.h"

void Sound::Awake() {
  MonoSingleton::Awake();
  engine::Audio* audio = gameObject().world().services().audio.get();
  if (!audio) {
    engine::Log::Error("Sound: no audio service; the game is silent");
    return;
  }
  _bgmSource = audio->CreateSource();
  _soundSource = audio->CreateSource();
  if (_bgmSource) _bgmSource->loop = true;
  if (_soundSource) _soundSource->loop = false;
}

// Null means either an empty path or one the resources cannot resolve. The callers tell these
// apart themselves where it matters for the log.
std::shared_ptr<engine::AudioClip> Sound::LoadClip(const std::string& path) const {
  if (path.empty()) return nullptr;
  auto file = gameObject().world().resources().AudioClipPath(path);
  if (!file) return nullptr;
  auto clip = std::make_shared<engine::AudioClip>();
  clip->path = path;
  clip->file = file->string();
  return clip;
}

void Sound::PlaySound(const std::string& resourcesPath, float volume) {
  if (!_soundSource) return;
  auto clip = LoadClip(resourcesPath);
  if (!clip) {
    engine::Log::Warning("Sound: no clip at \"" + resourcesPath + "\"");
    return;
  }
  _soundSource->PlayOneShot(std::move(clip), volume);
}

void Sound::SetBGM(const std::string& bgmResourcesPath) {
  if (!_bgmSource) return;
  // The old clip is replaced even when loading fails, so the source never keeps a clip that was
  // not asked for.
  _bgmSource->clip = LoadClip(bgmResourcesPath);
  if (_bgmSource->clip) {
    _bgmSource->Play();
  } else {
    // An empty path is the normal way to stop the music, so it logs nothing.
    if (!bgmResourcesPath.empty())
      engine::Log::Warning("Sound: no clip at \"" + bgmResourcesPath + "\"; music stopped");
    _bgmSource->Stop();
  }
}

void Sound::SetSoundVolume(float v) {
  if (_soundSource) _soundSource->volume = v;
}

void Sound::SetMusicVolume(float v) {
  if (_bgmSource) _bgmSource->volume = v;
}
