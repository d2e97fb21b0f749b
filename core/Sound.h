#pragma once
// Background music (a looping source) and one-shot sound effects (a second source), played from
// the app's audio resources ("Sound/background", "Sound/end", "Sound/eat").
#include <memory>
#include <string>

#include "core/MonoSingleton.h"
#include "engine/Audio.h"

class Sound : public MonoSingleton<Sound> {
 public:
  void Awake() override;  // creates the two sources

  // Plays the clip once on the effect source, scaled by `volume` and the source's volume. Plays
  // may overlap. A path naming no clip plays nothing (logged).
  void PlaySound(const std::string& resourcesPath, float volume = 1);
  // Makes the clip the music and starts it from the beginning, looping. A path naming no clip
  // ("" included) leaves the music without a clip, which stops it.
  void SetBGM(const std::string& bgmResourcesPath);
  void SetSoundVolume(float v);
  void SetMusicVolume(float v);

  engine::AudioSource* bgmSource() const { return _bgmSource.get(); }
  engine::AudioSource* soundSource() const { return _soundSource.get(); }

 private:
  std::shared_ptr<engine::AudioClip> LoadClip(const std::string& path) const;

  std::unique_ptr<engine::AudioSource> _bgmSource;
  std::unique_ptr<engine::AudioSource> _soundSource;
};
