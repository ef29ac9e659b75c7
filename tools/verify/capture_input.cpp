// A capture's kind told from its first bytes, and its frames read by the reader for that kind.
#include "capture_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Reads up to `bytes` from fd (fewer at its end).
std::string readHead(int fd, std::size_t bytes) {
  std::string head(bytes, '\0');
  std::size_t done = 0;
  while (done < bytes) {
    const ssize_t got = ::read(fd, head.data() + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  head.resize(done);
  return head;
}

}  // namespace

CaptureInput::~CaptureInput() {
  if (fd_ > STDIN_FILENO) ::close(fd_);
}

bool CaptureInput::open(const std::string& path, bool stdinClosed, std::string* error,
                        const volatile std::sig_atomic_t* stopFlag) {
  stop_ = stopFlag;
  if (path != "-" && isNetworkAddress(path)) {
    media_ = std::make_unique<MediaReader>();
    media_->setStopFlag(stopFlag);
    return media_->open(path, error);
  }
  if (path == "-" && stdinClosed) {
    *error = "cannot read standard input: it is closed";
    return false;
  }
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
      *error = "cannot open '" + path + "': " + std::strerror(errno);
      return false;
    }
  }
  std::string head = readHead(fd_, kY4mMagic.size());
  // A file is read again from its start; a pipe keeps the bytes read.
  const bool rewound = fd_ != STDIN_FILENO && ::lseek(fd_, 0, SEEK_SET) == 0;
  if (head.empty() || head == kY4mMagic.substr(0, head.size())) {
    y4m_ = std::make_unique<Y4mReader>(fd_, rewound ? std::string() : std::move(head));
    return y4m_->readHeader(error);
  }
  media_ = std::make_unique<MediaReader>();
  media_->setStopFlag(stopFlag);
  if (rewound) {
    // A file is opened by name, so that the container can seek in it.
    ::close(fd_);
    fd_ = -1;
    return media_->open(path, error);
  }
  return media_->openDescriptor(fd_, std::move(head), error);
}

bool CaptureInput::readFrame(Picture* picture, double* timeSec, std::string* error,
                             const std::vector<char>* lumaRows) {
  if (media_) return media_->readFrame(picture, timeSec, error, lumaRows);
  if (stop_ != nullptr && *stop_ != 0) return false;
  if (!y4m_->readFrame(picture, error, lumaRows)) return false;
  const Y4mStreamInfo& i = y4m_->info();
  *timeSec = static_cast<double>(frames_++) * static_cast<double>(i.rateDen) /
             static_cast<double>(i.rateNum);
  return true;
}

std::string CaptureInput::endWarning() const {
  if (media_) return media_->endWarning();
  return y4m_->endedInsideFrame() ? "the stream ends inside frame " + std::to_string(frames_) : "";
}
