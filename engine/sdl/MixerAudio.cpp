/*
 * Plays audio sources and one-shots by turning their calls into SDL2_mixer channel operations. The
 * backend and its sources share one state object with the open flag, the loaded chunks, the list
 * of live sources and the channel reservations. Channels 0 to 15 are lent to sources, 16 to 31
 * carry one-shots. Closing the backend clears the open flag in that shared state, which is why
 * sources test it before they touch the mixer.
 */
#include "engine/sdl/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>

#include "engine/Log.h"

namespace engine::sdl {

namespace {
constexpr int kChannels = 32;
// Clamps to 0..1 and rounds to the mixer's 0..128 scale: 0.3 gives 38.4 + 0.5, cut to 38.
int ToMixVolume(float v) {
  return int(std::clamp(v, 0.f, 1.f) * MIX_MAX_VOLUME + 0.5f);
}
}  // namespace

class MixerSource;

struct MixerAudio::Shared {
  bool open = false;
  std::map<std::string, Mix_Chunk*> chunks;
  std::vector<MixerSource*> sources;
  std::vector<bool> reserved = std::vector<bool>(kChannels, false);

  Mix_Chunk* Chunk(const AudioClip& clip) {
    if (!open || clip.file.empty()) return nullptr;
    if (auto it = chunks.find(clip.file); it != chunks.end()) return it->second;
    Mix_Chunk* c = Mix_LoadWAV(clip.file.c_str());
    if (!c) Log::Error("Sound '" + clip.path + "' not loaded: " + Mix_GetError());
    // A failed load is stored as null too, so the file is neither tried nor logged again.
    chunks[clip.file] = c;
    return c;
  }
  // The lowest channel no source owns; one-shots then use the channels above the reserved ones.
  int TakeChannel() {
    for (int i = 0; i < kChannels / 2; ++i)
      if (!reserved[size_t(i)]) {
        reserved[size_t(i)] = true;
        return i;
      }
    // With 16 sources alive the next one gets -1: its Play does nothing, though its one-shots
    // still sound.
    return -1;
  }
};

class MixerSource : public AudioSource {
 public:
  explicit MixerSource(std::shared_ptr<MixerAudio::Shared> s) : shared_(std::move(s)) {
    channel_ = shared_->TakeChannel();
    shared_->sources.push_back(this);
  }
  ~MixerSource() override {
    if (shared_->open && channel_ >= 0) Mix_HaltChannel(channel_);
    // The channel becomes free for the next source, and leaving the list keeps Sync from calling a
    // destroyed one.
    if (channel_ >= 0) shared_->reserved[size_t(channel_)] = false;
    std::erase(shared_->sources, this);
  }

  void Play() override {
    if (!clip || channel_ < 0 || !shared_->open) return;
    Mix_Chunk* c = shared_->Chunk(*clip);
    if (!c) return;
    Mix_Volume(channel_, ToMixVolume(volume));
    // Playing on a busy channel replaces what is there, so Play restarts the clip from its
    // beginning.
    Mix_PlayChannel(channel_, c, loop ? -1 : 0);
    paused_ = false;
  }
  void Stop() override {
    if (shared_->open && channel_ >= 0) Mix_HaltChannel(channel_);
    paused_ = false;
  }
  void Pause() override {
    if (shared_->open && channel_ >= 0 && Mix_Playing(channel_)) {
      Mix_Pause(channel_);
      paused_ = true;
    }
  }
  bool isPlaying() const override {
    // Mix_Playing also counts paused channels, hence the separate flag. A global pause does not
    // set it.
    return shared_->open && channel_ >= 0 && Mix_Playing(channel_) && !paused_;
  }
  // When channels 16 to 31 are all busy the sound is dropped. Sync only adjusts a source's own
  // channel, so a one-shot keeps its starting volume.
  void PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale) override {
    if (!c || !shared_->open) return;
    Mix_Chunk* chunk = shared_->Chunk(*c);
    if (!chunk) return;
    // Find a free channel above the sources' ones first, so its volume is set before it plays.
    for (int ch = kChannels / 2; ch < kChannels; ++ch) {
      if (Mix_Playing(ch)) continue;
      Mix_Volume(ch, ToMixVolume(volume * volumeScale));
      Mix_PlayChannel(ch, chunk, 0);
      return;
    }
  }
  void Sync() {
    if (shared_->open && channel_ >= 0) Mix_Volume(channel_, ToMixVolume(volume));
  }
  // After a global resume: a source paused on its own stays paused.
  void KeepOwnPause() {
    if (paused_ && shared_->open && channel_ >= 0) Mix_Pause(channel_);
  }

 private:
  std::shared_ptr<MixerAudio::Shared> shared_;
  int channel_ = -1;
  bool paused_ = false;
};

MixerAudio::MixerAudio() : shared_(std::make_shared<Shared>()) {}

std::unique_ptr<MixerAudio> MixerAudio::Open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    Log::Warning(std::string("No audio device, playing silently: ") + SDL_GetError());
    return nullptr;
  }
  if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    Log::Warning(std::string("No audio device, playing silently: ") + Mix_GetError());
    // Undoes the init above, since no object exists yet whose destructor would.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  Mix_AllocateChannels(kChannels);
  std::unique_ptr<MixerAudio> a(new MixerAudio());
  a->shared_->open = true;
  return a;
}

MixerAudio::~MixerAudio() {
  if (!shared_->open) return;
  // Channels stop before their chunks are freed, and the chunks go before the device closes.
  Mix_HaltChannel(-1);
  for (auto& [file, c] : shared_->chunks)
    if (c) Mix_FreeChunk(c);
  shared_->chunks.clear();
  // Sources that outlive the backend stay silent from now on.
  shared_->open = false;
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

std::unique_ptr<AudioSource> MixerAudio::CreateSource() {
  return std::make_unique<MixerSource>(shared_);
}

void MixerAudio::Sync() {
  for (MixerSource* s : shared_->sources) s->Sync();
}

void MixerAudio::SetPaused(bool paused) {
  if (!shared_->open) return;
  if (paused)
    Mix_Pause(-1);
  else {
    Mix_Resume(-1);
    for (MixerSource* s : shared_->sources) s->KeepOwnPause();
  }
}

}  // namespace engine::sdl
