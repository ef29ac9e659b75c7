// Reads YUV4MPEG2 video one frame at a time from a file descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture.h"

struct Y4mStreamInfo {
  int width = 0;
  int height = 0;
  int64_t rateNum = 25;
  int64_t rateDen = 1;
  std::string chromaTag = "420jpeg";  // the C tag without its C
  // The range the header names; limited when it names none.
  CodeRange range = CodeRange::Limited;
  bool rangeStated = false;
  // The pixel aspect the header's A tag gives; 0:0 when it gives none.
  int64_t pixelAspectNum = 0;
  int64_t pixelAspectDen = 0;
  // The header's I tag: 'p' progressive, 't' top field first, 'b' bottom
  // field first, 'm' mixed, '?' when not stated.
  char interlace = '?';
  // Where the capture came from: the container FFmpeg's libraries found
  // and its codecs ("" for a YUV4MPEG2 stream read directly), and what
  // times the frames: "frame rate" (each frame one period after the one
  // before) or "timestamps" (the container's).
  std::string container;
  std::string videoCodec;
  std::string audioCodec;
  std::string timestamps = "frame rate";
};

// Largest frame side accepted: 8K (8192x4320 and 7680x4320) and no more, the
// largest the tools make. A frame's planes also grow only as its bytes
// arrive, so a header alone cannot claim the memory of a frame.
constexpr int kMaxY4mSide = 8192;

// Takes 8-bit 4:2:0 (jpeg, mpeg2, paldv siting), 4:2:2, 4:4:4 and mono
// streams, the forms ffmpeg writes. Only one frame is held at a time.
class Y4mReader {
 public:
  explicit Y4mReader(int fd) : fd_(fd) {}
  // A stream whose first bytes, `head`, were read from fd already.
  Y4mReader(int fd, std::string head) : fd_(fd), buffer_(std::move(head)) {}

  // Reads and checks the stream header; false with a message in *error.
  bool readHeader(std::string* error);
  const Y4mStreamInfo& info() const { return info_; }

  // Reads the next frame into *picture (its buffers are reused). False at
  // the end of the stream; *error is set when a frame header is malformed.
  // A stream that ends inside a frame (a capture stopped mid-write) ends
  // there, with endedInsideFrame() true.
  //
  // With lumaRows (one entry per line, non-zero for a line wanted), only
  // those luma lines are read and the chroma planes not at all: the rest
  // of the picture keeps what it held (the planes keep their sizes). What
  // is passed over is not copied where the input allows (spliced away from
  // a pipe, sought past in a file).
  bool readFrame(Picture* picture, std::string* error, const std::vector<char>* lumaRows = nullptr);
  bool endedInsideFrame() const { return endedInsideFrame_; }

 private:
  bool readLine(std::string* line, std::size_t maxBytes);
  bool readExact(uint8_t* out, std::size_t bytes);
  bool readPlane(std::vector<uint8_t>* plane, std::size_t bytes);
  bool readRows(std::vector<uint8_t>* plane, const std::vector<char>& rows, std::size_t rowBytes);
  bool skip(std::size_t bytes);
  int fillBuffer();

  int fd_;
  Y4mStreamInfo info_;
  int chromaWidth_ = 0;
  int chromaHeight_ = 0;
  ChromaSiting siting_ = ChromaSiting::Centred;
  std::string buffer_;
  std::size_t head_ = 0;
  bool eof_ = false;
  bool endedInsideFrame_ = false;
  // How bytes are passed over: spliced into /dev/null (a pipe), sought past
  // (a file), or read into scratch; found at the first skip.
  enum class SkipBy { Unknown, Splice, Seek, Read } skipBy_ = SkipBy::Unknown;
  int null_ = -1;
  std::vector<uint8_t> scratch_;

 public:
  ~Y4mReader();
  Y4mReader(const Y4mReader&) = delete;
  Y4mReader& operator=(const Y4mReader&) = delete;
};
