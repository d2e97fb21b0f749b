#pragma once
// Audio: clips loaded by resource path and sources that play them. The real backend is
// SDL2_mixer (engine/sdl); headless runs and tests use the recording backend, which keeps a
// journal of what would have been heard.
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct AudioClip {
  std::string path;  // resource path, e.g. "Sound/eat"
  std::string file;  // file on disk
  float lengthSeconds = 0;
};

class AudioSource {
 public:
  virtual ~AudioSource() = default;
  std::shared_ptr<AudioClip> clip;
  bool loop = false;
  float volume = 1;         // 0..1
  virtual void Play() = 0;  // (re)starts `clip`
  virtual void Stop() = 0;
  virtual void Pause() = 0;
  virtual bool isPlaying() const = 0;
  // Plays `c` once over whatever is playing, at volume * volumeScale.
  virtual void PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale = 1) = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;
  virtual std::unique_ptr<AudioSource> CreateSource() = 0;
};

// What the recording backend heard, in order. Play without a clip records nothing; Stop and Pause
// are recorded only when they silence something.
struct AudioEvent {
  enum Kind { Play, Stop, Pause, OneShot } kind;
  std::string clip;  // resource path
  float volume = 0;  // effective volume
  bool loop = false;
};

class RecordingAudio : public Audio {
 public:
  RecordingAudio();
  ~RecordingAudio() override;
  RecordingAudio(const RecordingAudio&) = delete;
  RecordingAudio& operator=(const RecordingAudio&) = delete;

  // Sources may outlive this backend (objects destroyed after the services): they then record
  // nothing.
  std::unique_ptr<AudioSource> CreateSource() override;
  std::vector<AudioEvent> events;

 private:
  std::shared_ptr<RecordingAudio*> self_;
};

}  // namespace engine
