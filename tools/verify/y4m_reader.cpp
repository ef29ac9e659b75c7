// YUV4MPEG2 stream header and frames, read straight into the picture's planes.
#include "y4m_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

constexpr std::size_t kChunkBytes = 1 << 16;
constexpr std::size_t kMaxHeaderBytes = 4096;
constexpr std::size_t kFirstPlaneBytes = 1 << 20;

// Takes digits only, from 1 up to limit, and leaves *value alone on failure. Ten digits at most
// keep the sum far from overflowing 64 bits.
bool parsePositive(const std::string& text, int64_t limit, int64_t* value) {
  if (text.empty() || text.size() > 10) return false;
  int64_t result = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
  }
  if (result < 1 || result > limit) return false;
  *value = result;
  return true;
}

}  // namespace

// Bilinear blend of the four pixels around a point, in units where pixel centres are whole
// numbers. Points outside the picture take the value at its nearest edge.
double Picture::lumaSample(double x, double y) const {
  x = std::clamp(x, 0.0, static_cast<double>(width - 1));
  y = std::clamp(y, 0.0, static_cast<double>(height - 1));
  // Held one short of the last column so that x1 is a real neighbour: at x = 3 in a width of 4, x0
  // is 2, x1 is 3 and fx is 1. A width of 1 makes both columns 0.
  const int x0 = std::min(static_cast<int>(x), width - 2 < 0 ? 0 : width - 2);
  const int y0 = std::min(static_cast<int>(y), height - 2 < 0 ? 0 : height - 2);
  const int x1 = std::min(x0 + 1, width - 1);
  const int y1 = std::min(y0 + 1, height - 1);
  const double fx = x - x0;
  const double fy = y - y0;
  const double top = lumaAt(x0, y0) * (1 - fx) + lumaAt(x1, y0) * fx;
  const double bottom = lumaAt(x0, y1) * (1 - fx) + lumaAt(x1, y1) * fx;
  return top * (1 - fy) + bottom * fy;
}

double Picture::chromaCentreX(int i) const {
  if (chromaWidth == width) return i;
  // Halved across: a centred sample lies between its two columns.
  return siting == ChromaSiting::Centred ? 2.0 * i + 0.5 : 2.0 * i;
}

// Only TopLeft puts chroma on a luma line; Left siting is still midway between two lines
// vertically, so row 3 lies at 6.5.
double Picture::chromaCentreY(int j) const {
  if (chromaHeight == height) return j;
  return siting == ChromaSiting::TopLeft ? 2.0 * j : 2.0 * j + 0.5;
}

// Appends one read's worth to the buffer and returns its size, or 0 with eof_ set at the end or on
// an error. Dropping the used front first keeps the buffer small but shifts its contents, so
// offsets found earlier no longer hold.
int Y4mReader::fillBuffer() {
  if (head_ > 0) {
    buffer_.erase(0, head_);
    head_ = 0;
  }
  const std::size_t old = buffer_.size();
  buffer_.resize(old + kChunkBytes);
  ssize_t got;
  do {
    got = ::read(fd_, buffer_.data() + old, kChunkBytes);
  } while (got < 0 && errno == EINTR);
  // Trims the room made for a full chunk to what really came.
  buffer_.resize(old + (got > 0 ? static_cast<std::size_t>(got) : 0));
  if (got <= 0) eof_ = true;
  return got > 0 ? static_cast<int>(got) : 0;
}

// Takes one line and its newline out of the buffer. On failure the bytes stay there, which lets
// readFrame tell a clean end from a cut header.
bool Y4mReader::readLine(std::string* line, std::size_t maxBytes) {
  for (;;) {
    const std::size_t newline = buffer_.find('\n', head_);
    if (newline != std::string::npos) {
      if (newline - head_ > maxBytes) return false;
      line->assign(buffer_, head_, newline - head_);
      head_ = newline + 1;
      return true;
    }
    // Input with no newline is given up once more than maxBytes is waiting, so it cannot fill
    // memory.
    if (buffer_.size() - head_ > maxBytes || eof_) return false;
    if (fillBuffer() == 0) return false;
  }
}

bool Y4mReader::readExact(uint8_t* out, std::size_t bytes) {
  // An empty plane (a monochrome stream's chroma) has no storage to copy into.
  if (bytes == 0) return true;
  // Reading a header line usually pulls in the start of the frame too, so those bytes are used up
  // first; the rest goes from the descriptor straight into the plane without a second copy.
  const std::size_t buffered = std::min(bytes, buffer_.size() - head_);
  if (buffered > 0) std::memcpy(out, buffer_.data() + head_, buffered);
  head_ += buffered;
  std::size_t done = buffered;
  while (done < bytes) {
    const ssize_t got = ::read(fd_, out + done, bytes - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

Y4mReader::~Y4mReader() {
  // Only the /dev/null descriptor belongs to the reader; fd_ is left open for whoever passed it
  // in.
  if (null_ >= 0) ::close(null_);
}

bool Y4mReader::skip(std::size_t bytes) {
  // Buffered bytes come before whatever the descriptor gives next, so they must go first or the
  // skip would land too far on.
  const std::size_t buffered = std::min(bytes, buffer_.size() - head_);
  head_ += buffered;
  bytes -= buffered;
  if (skipBy_ == SkipBy::Unknown) {
    struct stat st {};
    // The fallback for other kinds of input, for a failed fstat and for a /dev/null that will not
    // open.
    skipBy_ = SkipBy::Read;
    if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
      null_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
      if (null_ >= 0) skipBy_ = SkipBy::Splice;
    } else if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
      skipBy_ = SkipBy::Seek;
    }
  }
  while (bytes > 0) {
    ssize_t got = -1;
    if (skipBy_ == SkipBy::Splice) {
      got = ::splice(fd_, nullptr, null_, nullptr, bytes, SPLICE_F_MOVE);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        // Bytes still to pass are unchanged by the failed call, so the loop carries on by reading,
        // and later skips do the same.
        skipBy_ = SkipBy::Read;
        continue;
      }
    } else if (skipBy_ == SkipBy::Seek) {
      // Past the end of the file is an end inside the frame.
      const off_t at = ::lseek(fd_, 0, SEEK_CUR);
      struct stat st {};
      if (at < 0 || ::fstat(fd_, &st) != 0) {
        skipBy_ = SkipBy::Read;
        continue;
      }
      const off_t left = st.st_size - at;
      // A seek beyond the end would succeed, so the step is cut to what the file holds. Skipping
      // 1000 bytes with 600 left seeks 600, then finds a step of 0 and reports the end.
      const std::size_t step = std::min<std::size_t>(bytes, left > 0 ? left : 0);
      if (step > 0 && ::lseek(fd_, static_cast<off_t>(step), SEEK_CUR) < 0) {
        skipBy_ = SkipBy::Read;
        continue;
      }
      got = static_cast<ssize_t>(step);
    } else {
      // Scratch never exceeds 1 MiB, however much is to be passed over.
      scratch_.resize(std::min<std::size_t>(bytes, kFirstPlaneBytes));
      got = ::read(fd_, scratch_.data(), std::min(bytes, scratch_.size()));
      if (got < 0 && errno == EINTR) continue;
    }
    if (got <= 0) {
      eof_ = true;
      return false;
    }
    bytes -= static_cast<std::size_t>(got);
  }
  return true;
}

// Needs a plane already sized for all rows. With rows 0 0 1 1 1 0 of 100 bytes it skips 200, reads
// 300 to offset 200 and skips 100.
bool Y4mReader::readRows(std::vector<uint8_t>* plane, const std::vector<char>& rows,
                         std::size_t rowBytes) {
  // Runs of wanted lines read at once, runs of others passed over at once.
  const std::size_t height = rows.size();
  std::size_t y = 0;
  while (y < height) {
    std::size_t end = y;
    while (end < height && (rows[end] != 0) == (rows[y] != 0)) ++end;
    const std::size_t bytes = (end - y) * rowBytes;
    if (rows[y] != 0 ? !readExact(plane->data() + y * rowBytes, bytes) : !skip(bytes)) return false;
    y = end;
  }
  return true;
}

bool Y4mReader::readPlane(std::vector<uint8_t>* plane, std::size_t bytes) {
  // A plane of the size already held (every frame after the first) is read
  // in place; otherwise it grows with what arrives, doubling from 1 MiB.
  if (plane->size() >= bytes) {
    plane->resize(bytes);
    return readExact(plane->data(), bytes);
  }
  plane->clear();
  std::size_t done = 0;
  while (done < bytes) {
    // A 5 MiB plane grows in steps of 1, 1, 2 and 1 MiB, each filled before the next is allocated.
    const std::size_t step = std::min(bytes - done, std::max(done, kFirstPlaneBytes));
    plane->resize(done + step);
    if (!readExact(plane->data() + done, step)) return false;
    done += step;
  }
  return true;
}

bool Y4mReader::readHeader(std::string* error) {
  std::string line;
  if (!readLine(&line, kMaxHeaderBytes) || line.rfind("YUV4MPEG2", 0) != 0) {
    *error = "not a YUV4MPEG2 stream (it must start with 'YUV4MPEG2')";
    return false;
  }
  std::istringstream fields(line.substr(9));
  std::string field;
  int64_t width = 0;
  int64_t height = 0;
  while (fields >> field) {
    const char tag = field[0];
    const std::string value = field.substr(1);
    // Parsed against a limit far above kMaxY4mSide, so that W10000 is reported as too large below
    // and not as a bad number.
    if ((tag == 'W' || tag == 'H') &&
        !parsePositive(value, 1000000000, tag == 'W' ? &width : &height)) {
      *error = std::string("bad frame ") + (tag == 'W' ? "width" : "height") + " '" + value + "'";
      return false;
    }
    if ((tag == 'W' || tag == 'H') && (tag == 'W' ? width : height) > kMaxY4mSide) {
      *error = std::string("a frame ") + (tag == 'W' ? "width" : "height") + " of " + value +
               " is past the largest taken, " + std::to_string(kMaxY4mSide) + " (8K)";
      return false;
    }
    if (tag == 'F') {
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos ||
          !parsePositive(value.substr(0, colon), 1000000000, &info_.rateNum) ||
          !parsePositive(value.substr(colon + 1), 1000000000, &info_.rateDen)) {
        *error = "bad frame rate '" + value + "'";
        return false;
      }
    }
    if (tag == 'C') info_.chromaTag = value;
    if (tag == 'A') {
      // 0:0 (unknown) and anything malformed leave square pixels assumed.
      const std::size_t colon = value.find(':');
      int64_t num = 0, den = 0;
      // Both halves go into locals first, so a pair with one bad half leaves the stored aspect
      // untouched.
      if (colon != std::string::npos && parsePositive(value.substr(0, colon), 1000000, &num) &&
          parsePositive(value.substr(colon + 1), 1000000, &den)) {
        info_.pixelAspectNum = num;
        info_.pixelAspectDen = den;
      }
    }
    if (tag == 'I' && value.size() == 1 && std::strchr("ptbm", value[0]) != nullptr)
      info_.interlace = value[0];
    if (tag == 'X' && value.rfind("COLORRANGE=", 0) == 0) {
      info_.rangeStated = true;
      // Any COLORRANGE value other than FULL counts as limited, and as stated.
      info_.range = value == "COLORRANGE=FULL" ? CodeRange::Full : CodeRange::Limited;
    }
  }
  // parsePositive never yields 0, so 0 here means the tag was absent.
  if (width == 0 || height == 0) {
    *error = "the header gives no frame size";
    return false;
  }
  info_.width = static_cast<int>(width);
  info_.height = static_cast<int>(height);
  const std::string& c = info_.chromaTag;
  if (c == "420jpeg" || c == "420" || c == "420mpeg2" || c == "420paldv") {
    // Odd sizes round up: a width of 5 has 3 chroma columns, the last covering a single luma
    // column.
    chromaWidth_ = (info_.width + 1) / 2;
    chromaHeight_ = (info_.height + 1) / 2;
    siting_ = c == "420mpeg2"   ? ChromaSiting::Left
              : c == "420paldv" ? ChromaSiting::TopLeft
                                : ChromaSiting::Centred;
  } else if (c == "422") {
    chromaWidth_ = (info_.width + 1) / 2;
    chromaHeight_ = info_.height;
  } else if (c == "444") {
    chromaWidth_ = info_.width;
    chromaHeight_ = info_.height;
  } else if (c == "mono") {
    // Empty chroma planes need no special case later: reading or skipping 0 bytes succeeds.
    chromaWidth_ = chromaHeight_ = 0;
  } else {
    *error = "chroma format C" + c + " is not taken: give 8-bit 4:2:0, 4:2:2, 4:4:4 or mono";
    return false;
  }
  return true;
}

// A false return has three meanings: *error set for a bad header, endedInsideFrame_ set for a cut
// frame, neither for a clean end. *error is not cleared here, so the caller must pass it in empty.
bool Y4mReader::readFrame(Picture* picture, std::string* error, const std::vector<char>* lumaRows) {
  std::string line;
  if (!readLine(&line, kMaxHeaderBytes)) {
    // A clean end has nothing left in the buffer; leftover bytes without a newline are a cut
    // header.
    if (!(eof_ && buffer_.size() == head_)) *error = "a frame header is malformed";
    return false;
  }
  if (line.rfind("FRAME", 0) != 0) {
    *error = "a frame header is malformed (no 'FRAME')";
    return false;
  }
  picture->width = info_.width;
  picture->height = info_.height;
  picture->chromaWidth = chromaWidth_;
  picture->chromaHeight = chromaHeight_;
  picture->siting = siting_;
  const std::size_t lumaBytes = static_cast<std::size_t>(info_.width) * info_.height;
  const std::size_t chromaBytes = static_cast<std::size_t>(chromaWidth_) * chromaHeight_;
  // Lines are passed over only in planes already of their size (held from
  // a whole frame before).
  const bool partial = lumaRows != nullptr &&
                       lumaRows->size() == static_cast<std::size_t>(info_.height) &&
                       picture->luma.size() == lumaBytes && picture->cb.size() == chromaBytes &&
                       picture->cr.size() == chromaBytes;
  // The first frame fails the size test and is read whole, even with lumaRows given. Later ones
  // skip both chroma planes as one run, as they follow the luma directly: 1036800 bytes for
  // 1920x1080 in 4:2:0.
  const bool ok =
      partial ? readRows(&picture->luma, *lumaRows, static_cast<std::size_t>(info_.width)) &&
                    skip(2 * chromaBytes)
              : readPlane(&picture->luma, lumaBytes) && readPlane(&picture->cb, chromaBytes) &&
                    readPlane(&picture->cr, chromaBytes);
  if (!ok) {
    // The picture may now hold lines of two frames, so its contents should not be used after this.
    endedInsideFrame_ = true;
    return false;
  }
  return true;
}
