/*
 * Audio that makes no sound: sources append what they are told to do to the event list of the
 * RecordingAudio that created them. They share a small cell holding its address, which its
 * destructor sets to null, so a source may outlive it and then records nothing.
 */
#include "engine/Audio.h"

namespace engine {

namespace {

class RecordingSource : public AudioSource {
 public:
  explicit RecordingSource(std::shared_ptr<RecordingAudio*> audio) : audio_(std::move(audio)) {}

  void Play() override {
    if (!clip) return;  // nothing to play, nothing heard
    playing_ = true;
    Record({AudioEvent::Play, clip->path, volume, loop});
  }
  void Stop() override {
    // Stopping an idle source leaves no event, so a second Stop() in a row is not recorded.
    if (!playing_ && !paused_) return;
    playing_ = paused_ = false;
    Record({AudioEvent::Stop, clip ? clip->path : "", volume, loop});
  }
  void Pause() override {
    if (!playing_) return;
    playing_ = false;
    paused_ = true;
    Record({AudioEvent::Pause, clip ? clip->path : "", volume, loop});
  }
  bool isPlaying() const override { return playing_; }
  void PlayOneShot(std::shared_ptr<AudioClip> c, float volumeScale) override {
    if (!c) return;
    // Leaves playing_ alone, so isPlaying() ignores one-shots. Volume 0.5 with scale 0.5 is
    // recorded as 0.25.
    Record({AudioEvent::OneShot, c->path, volume * volumeScale, false});
  }

 private:
  void Record(AudioEvent e) {
    if (*audio_) (*audio_)->events.push_back(std::move(e));
  }

  std::shared_ptr<RecordingAudio*> audio_;
  bool playing_ = false;
  bool paused_ = false;
};

}  // namespace

RecordingAudio::RecordingAudio() : self_(std::make_shared<RecordingAudio*>(this)) {}

RecordingAudio::~RecordingAudio() {
  *self_ = nullptr;
}

std::unique_ptr<AudioSource> RecordingAudio::CreateSource() {
  return std::make_unique<RecordingSource>(self_);
}

}  // namespace engine
