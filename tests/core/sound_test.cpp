/*
 * Drives the sound, vibration and analytics singletons on top of the CoreWorld fixture and checks
 * what comes out at the far end: recorded audio events, calls on a substituted vibrator service,
 * and whether the analytics service has started. The vibration and analytics tests call Boot with
 * a platform before they fetch the singleton, since the expected result depends on it. A
 * LogCapture is created ahead of the call whose log line it looks for.
 */
#include "core/Sound.h"

#include <gtest/gtest.h>

#include "CoreWorld.h"
#include "core/AnalyticsHelper.h"
#include "core/Vibrator.h"

namespace {

using engine::AudioEvent;

class SoundTest : public CoreWorld {};

TEST_F(SoundTest, EffectsPlayOnceScaledByTheEffectVolume) {
  Sound* sound = Sound::Instance();
  sound->PlaySound("Sound/eat", 1);
  sound->SetSoundVolume(0.5f);
  sound->PlaySound("Sound/end", 1);
  sound->SetSoundVolume(0);
  sound->PlaySound("Sound/eat", 1);
  const auto& ev = audio().events;
  // A volume of 0 still records a one-shot event, so three calls give three events. Each keeps the
  // volume in force when it was played: 1 by default, then 0.5, then 0.
  ASSERT_EQ(ev.size(), 3u);
  for (const auto& e : ev) EXPECT_EQ(e.kind, AudioEvent::OneShot);
  EXPECT_EQ(ev[0].clip, "Sound/eat");
  EXPECT_FLOAT_EQ(ev[0].volume, 1);
  EXPECT_EQ(ev[1].clip, "Sound/end");
  EXPECT_FLOAT_EQ(ev[1].volume, 0.5f);
  EXPECT_FLOAT_EQ(ev[2].volume, 0);
}

TEST_F(SoundTest, MusicLoopsFromTheStartAndAnEmptyPathStopsIt) {
  Sound* sound = Sound::Instance();
  sound->SetMusicVolume(1);
  sound->SetBGM("Sound/background");
  ASSERT_FALSE(audio().events.empty());
  // This reference points into the event list, so it is read only before the next SetBGM call,
  // which adds an event and may move the elements.
  const AudioEvent& play = audio().events.back();
  EXPECT_EQ(play.kind, AudioEvent::Play);
  EXPECT_EQ(play.clip, "Sound/background");
  EXPECT_TRUE(play.loop);
  EXPECT_TRUE(sound->bgmSource()->isPlaying());

  sound->SetBGM("");
  EXPECT_EQ(audio().events.back().kind, AudioEvent::Stop);
  EXPECT_FALSE(sound->bgmSource()->isPlaying());
  EXPECT_EQ(sound->bgmSource()->clip, nullptr);
}

TEST_F(SoundTest, MissingClipPlaysNothingAndSaysSo) {
  engine::LogCapture log;
  Sound::Instance()->PlaySound("Sound/nothing-here", 1);
  EXPECT_TRUE(audio().events.empty());
  EXPECT_TRUE(log.Contains("Sound/nothing-here"));
}

class RecordingVibrator : public VibratorService {
 public:
  std::vector<int64_t> calls;
  void vibrate(int64_t ms) override { calls.push_back(ms); }
};

class VibratorTest : public CoreWorld {
 protected:
  void SetUp() override {
    CoreWorld::SetUp();
    saved_ = Vibrator::SystemService();
    // SystemService() gives access to the stored factory itself, so assigning here replaces it for
    // the whole process. The lambda captures this fixture, so TearDown must put saved_ back before
    // the fixture is destroyed.
    Vibrator::SystemService() = [this] {
      ++fetched;
      return service;
    };
  }
  void TearDown() override {
    Vibrator::SystemService() = saved_;
    CoreWorld::TearDown();
  }
  std::shared_ptr<RecordingVibrator> service = std::make_shared<RecordingVibrator>();
  int fetched = 0;

 private:
  std::function<std::shared_ptr<VibratorService>()> saved_;
};

TEST_F(VibratorTest, AndroidVibratesForTheNamedTimeUnlessMuted) {
  Boot(engine::Platform::Android);
  Vibrator* v = Vibrator::Instance();
  v->Vibrate(Vibration::LONG);
  v->Vibrate(Vibration::SHORT);
  v->mute(true);
  v->Vibrate(Vibration::VERY_LONG);
  // LONG gives 500 and SHORT gives 100; the muted VERY_LONG call adds no entry.
  EXPECT_EQ(service->calls, (std::vector<int64_t>{500, 100}));
  EXPECT_EQ(fetched, 1);  // the system service is fetched once and kept
}

TEST_F(VibratorTest, OtherPlatformsNeverReachTheAndroidService) {
  struct Case {
    engine::Platform platform;
    bool logged;
  } cases[] = {{engine::Platform::Desktop, true}, {engine::Platform::IPhonePlayer, false}};
  for (const Case& c : cases) {
    Boot(c.platform);
    engine::LogCapture log;
    Vibrator::Instance()->Vibrate(Vibration::MEDIUM);
    EXPECT_EQ(log.Contains("device vibration"), c.logged);
  }
  EXPECT_TRUE(service->calls.empty());
  EXPECT_EQ(fetched, 0);
}

class AnalyticsTest : public CoreWorld {};

TEST_F(AnalyticsTest, AndroidStartsAtOnce) {
  Boot(engine::Platform::Android);
  EXPECT_FALSE(AnalyticsService::IsInitialized());
  AnalyticsHelper::Instance();
  EXPECT_TRUE(AnalyticsService::IsInitialized());
}

TEST_F(AnalyticsTest, IosWaitsForTheTrackingAnswerWhateverItIs) {
  for (TrackingAnswer answer : {TrackingAnswer::Denied, TrackingAnswer::Authorized,
                                TrackingAnswer::Restricted, TrackingAnswer::NotDetermined}) {
    Boot(engine::Platform::IPhonePlayer);
    AnalyticsHelper::Instance();
    // Stepping on without an answer must leave the request pending and the service unstarted.
    Step(3);
    EXPECT_FALSE(AnalyticsService::IsInitialized());
    EXPECT_TRUE(AnalyticsService::TrackingRequestPending());
    AnalyticsService::AnswerTrackingRequest(answer);
    EXPECT_TRUE(AnalyticsService::IsInitialized()) << int(answer);
  }
}

}  // namespace
