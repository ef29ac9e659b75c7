// Streaming the run's frames and speaker, in virtual time or paced by the wall clock.
#include "media_streams.h"

#include <poll.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>

#include "gfx/graphics.h"
#include "platform.h"
#include "stop_signals.h"

namespace {

timespec toTimespec(int64_t nanos) {
  return {static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
}

constexpr int kBlockSamples = 4096;
// How far a reader of a real-time pipe may fall behind: 4 s of 4:4:4 video.
constexpr std::size_t kMaxQueuedBytes = 100u << 20;

}  // namespace

MediaStreams::MediaStreams(const StreamOptions& options, StreamFile* y4m, StreamFile* wav)
    : options_(options),
      y4m_(y4m),
      wav_(wav),
      ident_(options.layout),
      typedKeys_(options.realtime ? options.keysFd : -1),
      progress_(options.progress, options.lengthMicros, y4m != nullptr) {
  // Only the outputs asked for are made: a run without a WAV never builds
  // the synthesizer's tables, one without a Y4M never allocates a frame.
  if (y4m_ != nullptr)
    frames_.emplace(options.chroma, options.range, options.matrix, options.layout);
  // In real time the sound goes out every 10 ms, so that a reader of both
  // streams never waits long for the one while the other fills.
  if (wav_ != nullptr) {
    audio_.emplace(options.sampleRate, options.realtime ? options.sampleRate / 100 : kBlockSamples,
                   options.levelDbfs);
  }
  if (options_.realtime) {
    for (StreamFile* file : {y4m_, wav_}) {
      if (file != nullptr) file->queueWhenBlocked(kMaxQueuedBytes);
    }
  }
  if (y4m_ != nullptr && !y4m_->write(y4mHeader(options_.frameRate, options_.chroma, options_.range,
                                                options_.layout))) {
    stopped_ = true;
  }
  if (wav_ != nullptr) {
    const uint64_t bytes =
        options_.lengthMicros
            ? static_cast<uint64_t>(wavFrameBytes(options_.channels)) *
                  static_cast<uint64_t>(audio_->sampleAtMicros(*options_.lengthMicros))
            : kMaxWavDataBytes;
    if (!wav_->write(wavHeader(options_.sampleRate, options_.channels, bytes))) stopped_ = true;
  }
  // A write that blocks when a stop signal comes (a reader busy elsewhere)
  // still finishes what it writes, so the output ends on a whole frame; a
  // reader that takes nothing for kStopWaitSeconds more does not hold the
  // run for good.
  const std::string why = "the reader took too little in the " + std::to_string(kStopWaitSeconds) +
                          " s after the stop signal";
  if (y4m_ != nullptr) y4m_->setGiveUp(stopWaitRanOut, why);
  if (wav_ != nullptr) wav_->setGiveUp(stopWaitRanOut, why);
}

int64_t MediaStreams::frameMicros(int64_t k) const {
  const __int128 scaled = static_cast<__int128>(k) * options_.frameRate.den * 1'000'000;
  return static_cast<int64_t>(scaled / options_.frameRate.num);
}

bool MediaStreams::frameBefore(int64_t k, int64_t micros) const {
  return static_cast<__int128>(k) * options_.frameRate.den * 1'000'000 <
         static_cast<__int128>(micros) * options_.frameRate.num;
}

int64_t MediaStreams::frameAt(int64_t micros) const {
  const FrameRate rate = options_.frameRate;
  return static_cast<int64_t>(static_cast<__int128>(micros) * rate.num /
                              (static_cast<__int128>(rate.den) * 1'000'000));
}

const IdentPicture* MediaStreams::identOf(int64_t number, int64_t micros) {
  if (!options_.ident || !ident_.shown()) return nullptr;
  const FrameRate rate = options_.frameRate;
  if (options_.identHubLine) options_.identText.hub = options_.identHubLine();
  options_.identText.framesPerSecond = static_cast<double>(rate.num) / rate.den;
  ident_.draw(options_.identText, identFrameAt(number, options_.startMicrosOfDay + micros,
                                               options_.identText.framesPerSecond));
  return &ident_;
}

std::string_view MediaStreams::makeFrame() {
  const IdentPicture* ident =
      options_.ident ? identOf(nextFrame_, frameMicros(nextFrame_)) : nullptr;
  return frames_->frame(framebuffer(), ident);
}

void MediaStreams::checkStop() {
  if (stopSignalled()) {
    stoppedBySignal_ = true;
    stopped_ = true;
  }
  if (stopped_) throw RunStopped{};
}

void MediaStreams::started(HeadlessPlatform& headless) {
  headless_ = &headless;
  typedKeys_.attach(headless);
  if (options_.realtime) {
    headless.onWallWait = [this](int64_t timeoutNanos) { waitOnDescriptors(timeoutNanos); };
    if (options_.onKeyRead) {
      headless.onKeyRead = [earlier = std::move(headless.onKeyRead),
                            later = options_.onKeyRead](const KeyRead& read) {
        if (earlier) earlier(read);
        later(read.code);
      };
    }
  }
}

void MediaStreams::continueWithNextRun() {
  runStartMicros_ = coveredMicros_;
  if (audio_) audio_->change(runStartMicros_, 0);
}

void MediaStreams::advance(int64_t runFromMicros, int64_t runToMicros) {
  checkStop();
  const int64_t fromMicros = runStartMicros_ + runFromMicros;
  const int64_t toMicros = runStartMicros_ + runToMicros;
  if (y4m_ != nullptr) {
    while (frameBefore(nextFrame_, toMicros)) {
      const std::string_view frame = makeFrame();
      if (options_.realtime) {
        const __int128 dueNanos = static_cast<__int128>(nextFrame_) * options_.frameRate.den *
                                  1'000'000'000 / options_.frameRate.num;
        coveredMicros_ = std::clamp(frameMicros(nextFrame_), fromMicros, toMicros);
        headless_->holdUntil(static_cast<int64_t>(dueNanos) - runStartMicros_ * 1000);
        checkStop();
      }
      if (!sendFrame(frame)) {
        stopped_ = true;
        coveredMicros_ = std::clamp(frameMicros(nextFrame_), fromMicros, toMicros);
        throw RunStopped{};
      }
      ++nextFrame_;
      // A stop signal during the write (a reader that was slow to take it)
      // ends the run after this whole frame.
      if (stopSignalled()) {
        coveredMicros_ = std::clamp(frameMicros(nextFrame_), fromMicros, toMicros);
        checkStop();
      }
    }
  }
  if (wav_ != nullptr) {
    audio_->renderUpTo(toMicros, &samples_);
    writeAudio();
  }
  if (options_.realtime) {
    // The backend now holds the time until the wall clock reaches toMicros;
    // a stop meanwhile leaves the outputs complete up to the next frame.
    coveredMicros_ = fromMicros;
    if (y4m_ != nullptr) coveredMicros_ = std::clamp(frameMicros(nextFrame_), fromMicros, toMicros);
  } else {
    coveredMicros_ = toMicros;
  }
  progress_.show(toMicros, nextFrame_, false);
}

bool MediaStreams::sendFrame(std::string_view frame) {
  // A frame that repeats the one before goes into a pipe without a copy:
  // most frames of the card repeat (the clock changes once a second), and
  // the reader then takes them at the rate it can read, not at the rate of
  // the copying into the pipe and out again.
  if (frames_->repeated() && y4m_->canHandPages()) {
    frames_->frameHandedOver();
    return y4m_->handPages(frame);
  }
  return y4m_->write(frame);
}

void MediaStreams::speakerChanged(const SpeakerChange& change) {
  if (wav_ != nullptr) audio_->change(runStartMicros_ + change.atMicros, change.divisor);
}

void MediaStreams::writeAudio() {
  if (samples_.empty()) return;
  const auto channels = static_cast<std::size_t>(options_.channels);
  const auto frameBytes = static_cast<uint64_t>(wavFrameBytes(options_.channels));
  std::string bytes(samples_.size() * frameBytes, '\0');
  for (std::size_t i = 0; i < samples_.size(); ++i) {
    const auto value = static_cast<uint16_t>(samples_[i]);
    for (std::size_t channel = 0; channel < channels; ++channel) {
      bytes[(i * channels + channel) * 2] = static_cast<char>(value & 0xFF);
      bytes[(i * channels + channel) * 2 + 1] = static_cast<char>(value >> 8);
    }
  }
  samples_.clear();
  const uint64_t limit = std::min(options_.wavLimitBytes, maxWavDataBytes(options_.channels));
  const bool full = wavDataBytes_ + bytes.size() > limit;
  if (full) bytes.resize((limit - wavDataBytes_) / frameBytes * frameBytes);
  wavDataBytes_ += bytes.size();
  if (!wav_->write(bytes)) {
    stopped_ = true;
    throw RunStopped{};
  }
  if (full && !wavFull_) {
    wavFull_ = true;
    std::fprintf(stderr,
                 "miranox-render: the WAV holds no more (%llu s at %d Hz): the run ends here\n",
                 static_cast<unsigned long long>(limit / frameBytes / options_.sampleRate),
                 options_.sampleRate);
  }
  if (wavFull_) {
    stopped_ = true;
    throw RunStopped{};
  }
}

void MediaStreams::waitOnDescriptors(int64_t timeoutNanos) {
  if ((y4m_ != nullptr && y4m_->failed()) || (wav_ != nullptr && wav_->failed())) stopped_ = true;
  checkStop();
  if (options_.onWallWait) options_.onWallWait(*headless_);
  std::array<pollfd, 3> watched{};
  std::size_t count = 0;
  // While kMaxWaitingTypedKeys keys wait for their moment, standard input is
  // left unread: the writer waits instead of the run's memory growing.
  if (typedKeys_.wantsInput()) watched[count++] = {typedKeys_.fd(), POLLIN, 0};
  for (StreamFile* file : {y4m_, wav_}) {
    if (file != nullptr && file->queuedFd() >= 0) watched[count++] = {file->queuedFd(), POLLOUT, 0};
  }
  const timespec timeout = toTimespec(timeoutNanos);
  if (ppoll(watched.data(), count, &timeout, nullptr) <= 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    if (watched[i].revents == 0) continue;
    if (watched[i].events == POLLIN) {
      typedKeys_.read();
    } else {
      for (StreamFile* file : {y4m_, wav_}) {
        if (file != nullptr && file->queuedFd() == watched[i].fd) file->flushQueued();
      }
    }
  }
}

bool MediaStreams::finish(int64_t endMicros) {
  const int64_t end = std::max(runStartMicros_ + endMicros, coveredMicros_);
  if (y4m_ != nullptr) {
    while (!y4m_->failed() && frameBefore(nextFrame_, end)) {
      if (!sendFrame(makeFrame())) break;
      ++nextFrame_;
    }
    if (!y4m_->close()) errors_.push_back(y4m_->error());
  }
  if (wav_ != nullptr) {
    if (!wav_->failed()) {
      audio_->finish(end, &samples_);
      try {
        writeAudio();
      } catch (const RunStopped&) {
      }
      if (wav_->canRewriteStart()) {
        wav_->rewriteStart(wavHeader(options_.sampleRate, options_.channels, wavDataBytes_));
      }
    }
    if (!wav_->close()) errors_.push_back(wav_->error());
  }
  progress_.show(end, nextFrame_, true);
  return errors_.empty();
}
