#pragma once
// Audio through SDL2_mixer. Every source has a channel of its own (its clip plays there, looped
// or once); one-shots take any free channel. Volumes are applied when a sound starts and again
// every frame (Sync), since callers change `volume` as a plain field.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/Audio.h"

struct Mix_Chunk;

namespace engine::sdl {

class MixerAudio : public Audio {
 public:
  // Opens the audio device; nullptr (one log line) when there is none.
  static std::unique_ptr<MixerAudio> Open();
  ~MixerAudio() override;
  MixerAudio(const MixerAudio&) = delete;
  MixerAudio& operator=(const MixerAudio&) = delete;

  std::unique_ptr<AudioSource> CreateSource() override;
  void Sync();
  // Pauses everything (window in the background) and resumes it.
  void SetPaused(bool paused);

  struct Shared;

 private:
  MixerAudio();
  std::shared_ptr<Shared> shared_;
};

}  // namespace engine::sdl
