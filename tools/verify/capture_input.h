// Opens a capture of any kind (YUV4MPEG2 read directly, anything else through FFmpeg's libraries)
// and gives its frames with their times.
#pragma once

#include <cmath>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "media_reader.h"
#include "picture.h"
#include "y4m_reader.h"

class CaptureInput {
 public:
  CaptureInput() = default;
  ~CaptureInput();
  CaptureInput(const CaptureInput&) = delete;
  CaptureInput& operator=(const CaptureInput&) = delete;

  // Opens path: "-" for standard input, a network address, or a file. A
  // stream that starts "YUV4MPEG2" is read directly; anything else is
  // probed by FFmpeg's libraries. False with a message in *error.
  bool open(const std::string& path, bool stdinClosed, std::string* error,
            const volatile std::sig_atomic_t* stopFlag = nullptr);
  const Y4mStreamInfo& info() const { return media_ ? media_->info() : y4m_->info(); }
  // The capture carries its own sound (in its container).
  bool hasSound() const { return media_ && media_->hasSound(); }
  int sampleRate() const { return media_ ? media_->sampleRate() : 0; }

  // The next frame and its time in seconds: the container's timestamp, or
  // for YUV4MPEG2 its count at the frame rate. False at the end or once the
  // stop flag is set (after the frames already decoded); *error is set when
  // the capture cannot be read on. With lumaRows, only the luma lines
  // wanted are taken into the picture (see Y4mReader::readFrame); a
  // container's frames are still decoded whole.
  bool readFrame(Picture* picture, double* timeSec, std::string* error,
                 const std::vector<char>* lumaRows = nullptr);
  // Why the capture ended before its end ("" when it did not).
  std::string endWarning() const;
  // The tone onsets of the capture's own sound found since the last call.
  std::vector<double> takeOnsets() { return media_ ? media_->takeOnsets() : std::vector<double>{}; }
  // Pictures and sound a damaged stream did not let the decoders make.
  int64_t decodeErrors() const { return media_ ? media_->decodeErrors() : 0; }
  double soundReachedSec() const { return media_ ? media_->soundReachedSec() : -HUGE_VAL; }
  int64_t samplesDecoded() const { return media_ ? media_->samplesDecoded() : 0; }

 private:
  std::unique_ptr<Y4mReader> y4m_;
  std::unique_ptr<MediaReader> media_;
  int64_t frames_ = 0;
  int fd_ = -1;
  const volatile std::sig_atomic_t* stop_ = nullptr;
};
