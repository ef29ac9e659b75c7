// Reads a capture in any container FFmpeg's libraries open: its frames as pictures, its sound's
// tone onsets, both on the timestamps' clock.
#pragma once

#include <csignal>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture.h"
#include "y4m_reader.h"

// The first bytes of a YUV4MPEG2 stream: anything else is given to
// FFmpeg's libraries, which decide what it is by probing it.
constexpr std::string_view kY4mMagic = "YUV4MPEG2";

// True for an address FFmpeg's libraries open over a network
// ("udp://127.0.0.1:5000", "srt://...", "rtp://..."): a word with "://".
bool isNetworkAddress(const std::string& path);

class MediaReader {
 public:
  MediaReader();
  ~MediaReader();
  MediaReader(const MediaReader&) = delete;
  MediaReader& operator=(const MediaReader&) = delete;

  // Opens a file (only as a file: no protocol in its name is followed, and
  // the container may open no other file or address) or a network address.
  bool open(const std::string& path, std::string* error);
  // Opens a stream on a descriptor (standard input) whose first bytes,
  // read already to tell its kind, are `head`.
  bool openDescriptor(int fd, std::string head, std::string* error);

  // A flag that, once set (by a stop signal), ends a read that waits for
  // a live input; set before open().
  void setStopFlag(const volatile std::sig_atomic_t* flag) { stop_ = flag; }

  // The video stream as the verifier takes it, with the container's name,
  // the codecs and "timestamps" as the source of the times.
  const Y4mStreamInfo& info() const { return info_; }
  bool hasSound() const { return audioIndex_ >= 0; }
  int sampleRate() const;

  // Decodes the next video frame into *picture (8-bit planes, its buffers
  // reused) and its time, in seconds from the capture's common start (the
  // earliest stream's first timestamp). The sound read on the way is
  // searched for tone onsets. False at the end, with *error set when the
  // video cannot be decoded; an input that fails before its end (a cut
  // file, a network read that timed out) ends there, with endWarning() set.
  // With lumaRows (one entry per line, non-zero for a line wanted), an
  // 8-bit planar frame gives only those luma lines; the rest of the
  // picture keeps what it held.
  bool readFrame(Picture* picture, double* timeSec, std::string* error,
                 const std::vector<char>* lumaRows = nullptr);
  // Pictures the decoder could not make (a damaged stream), passed over.
  int64_t decodeErrors() const { return decodeErrors_; }
  const std::string& endWarning() const { return endWarning_; }

  // The tone onsets found since the last call, in seconds on the frames'
  // clock, moved back by the onset lag, and the samples decoded so far.
  std::vector<double> takeOnsets();
  int64_t samplesDecoded() const;
  // How far the sound has been decoded, in seconds on the frames' clock
  // (-infinity before its first sample).
  double soundReachedSec() const;

 private:
  struct State;
  bool openInput(const std::string& url, bool file, std::string* error);
  bool setUp(std::string* error);
  void takeSound(bool draining);
  bool convert(Picture* picture, const std::vector<char>* lumaRows);

  std::unique_ptr<State> s_;
  const volatile std::sig_atomic_t* stop_ = nullptr;
  Y4mStreamInfo info_;
  int videoIndex_ = -1;
  int audioIndex_ = -1;
  int64_t decodeErrors_ = 0;
  std::string endWarning_;
};
