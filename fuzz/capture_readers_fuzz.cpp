// Fuzz target for the verifier's readers of a capture: any bytes as a YUV4MPEG2 stream and as a
// WAV file, with the properties every result must keep.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "wav_onsets.h"
#include "y4m_reader.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// The bytes as a file the readers can take by descriptor, read from the start.
int fileOf(const uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("capture", MFD_CLOEXEC);
  require(fd >= 0);
  for (std::size_t done = 0; done < size;) {
    const ssize_t wrote = ::write(fd, data + done, size - done);
    require(wrote > 0);
    done += static_cast<std::size_t>(wrote);
  }
  require(::lseek(fd, 0, SEEK_SET) == 0);
  return fd;
}

void readY4m(const uint8_t* data, std::size_t size) {
  const int fd = fileOf(data, size);
  Y4mReader reader(fd);
  std::string error;
  if (reader.readHeader(&error)) {
    const Y4mStreamInfo& info = reader.info();
    require(info.width > 0 && info.width <= kMaxY4mSide);
    require(info.height > 0 && info.height <= kMaxY4mSide);
    require(info.rateNum > 0 && info.rateDen > 0);
    // Any size the header names is read: the planes grow only with the
    // bytes that come, which the fuzzer's memory limit watches.
    Picture picture;
    for (int frames = 0; frames < 8 && reader.readFrame(&picture, &error); ++frames) {
      require(picture.luma.size() == static_cast<std::size_t>(info.width) * info.height);
      require(picture.cb.size() == picture.cr.size());
      require(picture.cb.size() ==
              static_cast<std::size_t>(picture.chromaWidth) * picture.chromaHeight);
    }
  } else {
    require(!error.empty());
  }
  ::close(fd);
}

void readWav(const uint8_t* data, std::size_t size) {
  const int fd = fileOf(data, size);
  WavOnsets onsets;
  std::string error;
  if (readWavOnsets(fd, &onsets, &error)) {
    require(onsets.sampleRate > 0 && onsets.channels > 0 && onsets.samples >= 0);
    double last = -1;
    for (const double onset : onsets.onsetsSec) {
      require(std::isfinite(onset) && onset > last);
      last = onset;
    }
  } else {
    require(!error.empty());
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  readY4m(data, size);
  readWav(data, size);
  return 0;
}
