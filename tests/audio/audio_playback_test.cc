/*
 * Tests audio from decoding to output. The decoder must accept the synthesized speech and reject
 * non-audio bytes, and AudioPlayback must write every decoded sample to an output and report the
 * end once to its delegate. LMAudioPlayer fetches, caches, plays and removes files while toggling
 * a speaker control. GatedOutput blocks writes until released so a test can interrupt mid-sound,
 * and DeadOutput refuses to open. The session test drives AudioSession through lifecycle and route
 * events, and the last test plays through a PulseAudio daemon it spawns and reaps itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "audio/audio_fixture.h"
#include "lum/audio/lm_audio_configuration.h"
#include "lum/audio/lm_audio_player.h"
#include "lum/platform/app_lifecycle.h"
#include "lum/platform/audio_decoder.h"
#include "lum/platform/audio_output.h"
#include "lum/platform/audio_playback.h"
#include "lum/platform/audio_session.h"
#include "lum/platform/log.h"
#include "lum/store/lm_user_info_store.h"

extern char** environ;

namespace lum {
namespace {

namespace fs = std::filesystem;
using test::ScriptedResponse;

// Counts how a playback ended.
struct Listener : AudioPlaybackDelegate {
  // Atomic so that the test thread can read these while the delegate updates them.
  std::atomic<int> finishes{0};
  std::atomic<bool> success{false};
  void playbackDidFinish(AudioPlayback&, bool successfully) override {
    success = successfully;
    ++finishes;
  }
};

class AudioPlaybackTest : public test::AudioTest {
 protected:
  // Creates the parent folders, writes the fixture MP3 and returns the path, so the call can be
  // passed straight in as an argument.
  std::string writeMP3(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << mp3_;
    return path;
  }
};

TEST_F(AudioPlaybackTest, RealSpeechDecodesAndGarbageDoesNot) {
  Error error;
  auto decoded = AudioDecoder::decodeBytes(mp3_, true, &error);
  ASSERT_TRUE(decoded) << describe(error);
  EXPECT_GT(decoded->sampleRate, 0);
  EXPECT_GE(decoded->channels, 1);
  EXPECT_GT(decoded->duration(), 0.2);
  EXPECT_LT(decoded->duration(), 5.0);
  // Samples are interleaved: one per channel per frame.
  EXPECT_EQ(static_cast<int64_t>(decoded->samples.size()), decoded->frames * decoded->channels);

  struct Case {
    std::string name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"html", "<!DOCTYPE html><html><body>404 not found</body></html>"},
      {"zeros", std::string(8192, '\0')},
      {"header only", mp3_.substr(0, 4)},
      {"json", R"({"status_code":0,"data":null})"},
  };
  for (const auto& c : cases) {
    // Every failure must leave an error in the decoder's domain; the same error object is reused,
    // so each case overwrites it.
    EXPECT_FALSE(AudioDecoder::decodeBytes(c.bytes, false, &error)) << c.name;
    EXPECT_EQ(error.domain, kAudioDecoderErrorDomain) << c.name;
  }
  EXPECT_FALSE(AudioDecoder::isValidAudioFile(dir_.file("absent.mp3")));
  EXPECT_TRUE(AudioDecoder::isValidAudioFile(writeMP3(dir_.file("speech.mp3"))));
}

TEST_F(AudioPlaybackTest, SilentOutputReceivesEverySampleOfTheSound) {
  auto output = std::make_shared<SilentAudioOutput>();
  Error error;
  auto playback = AudioPlayback::create(writeMP3(dir_.file("speech.mp3")), output, &error);
  ASSERT_TRUE(playback) << describe(error);
  auto listener = std::make_shared<Listener>();
  playback->setDelegate(listener);
  // An empty OptionalError means playback started.
  ASSERT_FALSE(playback->play());
  // Runs the main queue while waiting for the delegate's single report.
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return listener->finishes > 0; }));
  EXPECT_TRUE(listener->success);
  EXPECT_EQ(listener->finishes, 1);
  EXPECT_EQ(output->sampleRate(), playback->audio().sampleRate);
  EXPECT_EQ(output->samplesWritten(), static_cast<int64_t>(playback->audio().samples.size()));
  // Duration equals the seconds written, within floating-point tolerance.
  EXPECT_NEAR(output->secondsWritten(), playback->duration(), 1e-9);
  EXPECT_EQ(playback->framesPlayed(), playback->audio().frames);
  EXPECT_FALSE(playback->isPlaying());
}

// Holds every write until released, so a test can act while the sound plays.
class GatedOutput : public SilentAudioOutput {
 public:
  // Each write raises waiting_ and then blocks until release(); open_ is never reset, so after
  // release every write passes straight through.
  OptionalError write(const int16_t* samples, size_t count) override {
    std::unique_lock<std::mutex> lock(mu_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
    --waiting_;
    return SilentAudioOutput::write(samples, count);
  }
  void release() {
    std::lock_guard<std::mutex> lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // False if no write arrives within 20 seconds.
  bool waitForWriter() {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int waiting_ = 0;
};

// An output with no device behind it.
class DeadOutput : public SilentAudioOutput {
 public:
  // Every open fails, as if no device existed.
  OptionalError open(long, int) override {
    return Error::make(kAudioOutputErrorDomain, kAudioOutputUnavailable, "no device");
  }
};

class LMAudioPlayerTest : public AudioPlaybackTest {
 protected:
  // The factory hands out the same output each time, so the test can inspect what was written.
  std::shared_ptr<LMAudioPlayer> makePlayer(std::shared_ptr<AudioOutput> output) {
    auto player = LMAudioPlayer::create([output] { return output; });
    player->setSpeakerBtn(button_);
    return player;
  }
  // True once at least the given number of states was recorded and the last one enabled the
  // button, which marks the end of that play.
  bool buttonEndsEnabledAfter(size_t states) {
    return waitFor([&] { return button_->states().size() >= states && button_->states().back(); });
  }
  std::shared_ptr<test::RecordingControl> button_ = std::make_shared<test::RecordingControl>();
};

TEST_F(LMAudioPlayerTest, AWordIsFetchedPlayedAndTheButtonFollows) {
  service_.on("GET", "/us/hello.mp3", audio());
  auto output = std::make_shared<SilentAudioOutput>();
  auto player = makePlayer(output);
  LMVocabulary hello;
  hello.audio_name = "hello";
  hello.audio_addresses = {{"us", {"https://audio1.lumio.test/us/hello.mp3"}}};
  player->playAudioWithVocabulary(hello);
  // Starting disables the button and finishing re-enables it: two states.
  ASSERT_TRUE(buttonEndsEnabledAfter(2));
  EXPECT_EQ(button_->states(), (std::vector<bool>{false, true}));
  EXPECT_GT(output->secondsWritten(), 0.2);
  EXPECT_TRUE(LMAudioStoreUS::sharedStore()->isLocalAudioExistForAudioName("hello"));
  // The session was prepared for playback.
  auto session = AudioSession::shared();
  EXPECT_EQ(session->category(), AudioSessionCategory::Playback);
  EXPECT_EQ(session->outputOverride(), AudioSessionPortOverride::Speaker);
  EXPECT_TRUE(session->isActive());

  // A second play is answered from disk.
  player->playAudioWithVocabulary(hello);
  ASSERT_TRUE(buttonEndsEnabledAfter(4));
  // Still one request: the stored file answered the second play.
  EXPECT_EQ(service_.requestCount(), 1u);
}

TEST_F(LMAudioPlayerTest, NothingHappensWithoutTheAccentsAddresses) {
  // With this user and audio setting, the us-only word below plays nothing; the second word has no
  // audio_name and plays nothing either.
  ASSERT_TRUE(LMUserInfoStore::setCurrentUserId(1));
  ASSERT_TRUE(LMUserInfoStore::setAudioSetting(2));
  auto player = makePlayer(std::make_shared<SilentAudioOutput>());
  LMVocabulary usOnly;
  usOnly.audio_name = "hello";
  usOnly.audio_addresses = {{"us", {"https://audio1.lumio.test/us/hello.mp3"}}};
  player->playAudioWithVocabulary(usOnly);
  LMVocabulary nameless;
  nameless.audio_addresses = {{"uk", {"https://audio1.lumio.test/uk/hello.mp3"}}};
  player->playAudioWithVocabulary(nameless);
  // An empty sync waits for everything already queued on the player, and draining the main queue
  // flushes whatever that work posted back, so an empty state list means nothing ever started.
  player->queue()->sync([] {});
  MainQueue::shared()->drain();
  EXPECT_TRUE(button_->states().empty());
  EXPECT_EQ(service_.requestCount(), 0u);
}

TEST_F(LMAudioPlayerTest, ADamagedStoredFileIsRemovedAndAGoodOneKeptWithoutOutput) {
  auto store = LMAudioStoreUS::sharedStore();
  const std::string damaged = store->storeFilePathForAudioName("damaged");
  fs::create_directories(store->directoryPathForStoreFile());
  std::ofstream(damaged, std::ios::binary) << "<html>not audio</html>";
  auto player = makePlayer(std::make_shared<SilentAudioOutput>());
  // HTML in the store folder fails to decode; the player deletes it and re-enables the button.
  player->playWithAudioPath(damaged);
  ASSERT_TRUE(buttonEndsEnabledAfter(1));
  EXPECT_FALSE(fs::exists(damaged));

  // A file outside the audio folder is never removed, damaged or not.
  const std::string outside = dir_.file("outside.mp3");
  std::ofstream(outside, std::ios::binary) << "garbage";
  player->playWithAudioPath(outside);
  ASSERT_TRUE(buttonEndsEnabledAfter(2));
  EXPECT_TRUE(fs::exists(outside));

  // No output device: the good file stays.
  const std::string good = writeMP3(store->storeFilePathForAudioName("good"));
  // A second player on the same button, so its states follow the first two.
  auto silentless = makePlayer(std::make_shared<DeadOutput>());
  silentless->playWithAudioPath(good);
  ASSERT_TRUE(buttonEndsEnabledAfter(3));
  EXPECT_TRUE(fs::exists(good));
  // Each failed play only re-enabled the button; none disabled it first.
  EXPECT_EQ(button_->states(), (std::vector<bool>{true, true, true}));
}

TEST_F(LMAudioPlayerTest, AnInterruptionPausesAndItsEndResumes) {
  auto output = std::make_shared<GatedOutput>();
  auto player = makePlayer(output);
  const std::string path = writeMP3(LMAudioStoreUS::sharedStore()->storeFilePathForAudioName("gated"));
  // Captures log lines so that the interruption handler's message can be checked.
  LogCapture log;
  player->playWithAudioPath(path);
  // The sound is now mid-write, held at the gate.
  ASSERT_TRUE(output->waitForWriter());
  ASSERT_TRUE(waitFor([&] { return button_->states().size() == 1; }));
  EXPECT_FALSE(button_->states().back());

  // Beginning an interruption pauses playback and re-enables the button.
  AudioSession::shared()->interruption(true);
  ASSERT_TRUE(waitFor([&] { return button_->states().size() == 2; }));
  EXPECT_TRUE(button_->states().back());
  EXPECT_TRUE(log.contains("audioPlayerBeginInterruption"));
  ASSERT_TRUE(player->audioPlayer());
  EXPECT_FALSE(player->audioPlayer()->isPlaying());

  // Ending it resumes playback and disables the button again.
  AudioSession::shared()->interruption(false);
  ASSERT_TRUE(waitFor([&] { return button_->states().size() == 3; }));
  EXPECT_FALSE(button_->states().back());
  // Only now can the held write and the remaining writes complete.
  output->release();
  ASSERT_TRUE(buttonEndsEnabledAfter(4));
  auto decoded = AudioDecoder::decodeFile(path, false);
  ASSERT_TRUE(decoded);
  // Every frame was written exactly once despite the pause, so resuming neither restarted nor
  // skipped.
  EXPECT_EQ(output->framesWritten(), decoded->frames);
}

TEST_F(LMAudioPlayerTest, SessionPolicyFollowsTheAppAndTheRoute) {
  auto session = AudioSession::shared();
  auto configuration = LMAudioConfiguration::defaultConfiguration();
  // Solo-ambient at start becomes play-and-record with duck-others and default-to-speaker.
  EXPECT_EQ(session->category(), AudioSessionCategory::PlayAndRecord);
  EXPECT_EQ(session->categoryOptions(), 2u | 8u);
  EXPECT_TRUE(session->isActive());
  EXPECT_EQ(session->lastActivationOptions(), 1u);

  // Entering the background deactivates the session.
  AppLifecycle::post(AppLifecycleEvent::didEnterBackground);
  EXPECT_FALSE(session->isActive());
  // Route changes in the background change nothing.
  session->routeChanged(kAudioSessionRouteChangeOldDeviceUnavailable, {AudioSessionPort::BuiltInReceiver});
  EXPECT_EQ(session->outputOverride(), AudioSessionPortOverride::None);

  // Ambient with another app playing sets up the return: the category becomes playback with option
  // 2 only, and the session stays inactive.
  session->setCategory(AudioSessionCategory::Ambient, 0);
  session->setOtherAudioPlaying(true);
  AppLifecycle::post(AppLifecycleEvent::willEnterForeground);
  EXPECT_EQ(session->category(), AudioSessionCategory::Playback);
  EXPECT_EQ(session->categoryOptions(), 2u);
  EXPECT_FALSE(session->isActive());  // another app plays

  // In the foreground, losing the receiver routes output to the speaker, and newly attached
  // headphones clear the override.
  session->routeChanged(kAudioSessionRouteChangeOldDeviceUnavailable, {AudioSessionPort::BuiltInReceiver});
  EXPECT_EQ(session->outputOverride(), AudioSessionPortOverride::Speaker);
  session->routeChanged(kAudioSessionRouteChangeNewDeviceAvailable, {AudioSessionPort::Headphones});
  EXPECT_EQ(session->outputOverride(), AudioSessionPortOverride::None);

  // Before playback with headphones: no override.
  configuration->prepareAudioSession();
  EXPECT_EQ(session->outputOverride(), AudioSessionPortOverride::None);
  EXPECT_TRUE(session->isActive());
  configuration->prepareForRecord();
  EXPECT_EQ(session->category(), AudioSessionCategory::PlayAndRecord);

  // The threshold is 0.001: anything below it counts as muted, and 0.001 itself does not.
  const std::pair<float, bool> volumes[] = {{0.0f, true}, {0.0005f, true}, {0.00099f, true}, {0.001f, false},
                                            {0.5f, false}, {1.0f, false}};
  for (const auto& [volume, muted] : volumes) {
    session->setOutputVolume(volume);
    EXPECT_EQ(configuration->isSoundMuted(), muted) << volume;
    // The reported volume is exactly the one set.
    EXPECT_FLOAT_EQ(configuration->systemSoundVolune(), volume);
  }
}

// Plays through a real PulseAudio daemon with a null sink, started here.
TEST_F(AudioPlaybackTest, PlaysThroughAPulseAudioNullSink) {
  const std::string runtime = dir_.file("pulse");
  fs::create_directories(runtime);
  const std::string socket = runtime + "/native";
  const std::string server = "unix:" + socket;
  // The daemon runs in the foreground, never exits when idle, and loads a null sink plus a unix
  // socket with anonymous auth inside the temp dir.
  std::vector<std::string> args = {"pulseaudio",
                                   "--daemonize=no",
                                   "--exit-idle-time=-1",
                                   "--disallow-exit",
                                   "--use-pid-file=no",
                                   "--system=no",
                                   "-n",
                                   "--load=module-null-sink",
                                   "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket};
  // argv and envp point into args and envText, which must outlive the spawn.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A minimal environment keeps the daemon's runtime files inside the temp dir.
  std::vector<std::string> envText = {"HOME=" + runtime, "XDG_RUNTIME_DIR=" + runtime, "PULSE_RUNTIME_PATH=" + runtime,
                                      "PATH=/usr/bin:/bin"};
  std::vector<char*> envp;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The daemon's stdout and stderr go to /dev/null.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "pulseaudio", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // A daemon that cannot be spawned skips the test instead of failing it.
  if (rc != 0) GTEST_SKIP() << "pulseaudio cannot start here: " << std::strerror(rc);
  // Kills and reaps the daemon on every way out of the test, including the skips and failed
  // assertions below.
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
    }
  } reaper{pid};
  // Polls the server until it answers, for up to 10 seconds.
  const bool up = MainQueue::shared()->runUntil([&] { return PulseAudioOutput::serverAnswers(server); },
                                               std::chrono::seconds(10));
  if (!up) {
    Log::line("audio test: the PulseAudio daemon did not answer at ", server, "; skipping");
    GTEST_SKIP() << "the PulseAudio daemon did not answer";
  }
  auto output = std::make_shared<PulseAudioOutput>(server);
  Error error;
  auto playback = AudioPlayback::create(writeMP3(dir_.file("speech.mp3")), output, &error);
  ASSERT_TRUE(playback) << describe(error);
  auto listener = std::make_shared<Listener>();
  playback->setDelegate(listener);
  ASSERT_FALSE(playback->play());
  ASSERT_TRUE(MainQueue::shared()->runUntil([&] { return listener->finishes > 0; }, std::chrono::seconds(20)));
  EXPECT_TRUE(listener->success);
  // Every decoded sample reached the daemon.
  EXPECT_EQ(output->samplesWritten(), static_cast<int64_t>(playback->audio().samples.size()));
}

}  // namespace
}  // namespace lum
