// Demuxes and decodes a capture with libavformat and libavcodec, frames to 8-bit planes, sound to
// tone onsets.
#include "media_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "wav_onsets.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int kIoBufferBytes = 1 << 16;
// A live input that sends nothing for this long has ended (microseconds).
constexpr const char* kNetworkReadTimeout = "10000000";
// Sound timestamps off the samples counted by less than this are rounding
// (a container's millisecond ticks); a gap wider is filled with silence, a
// gap wider than kLongestFill skipped.
constexpr double kTimestampSlackSec = 0.010;
// At 48000 samples a second this bounds the silence fed to the onset finder for one gap at 480000
// zeros, one call each. Past it, takeSound moves the sound's clock instead and feeds nothing.
constexpr double kLongestFillSec = 10.0;

// av_strerror writes a generic text for a code it does not know, so the result can go into a
// message as it is.
std::string avError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// The 8-bit planar form a decoded format is taken in: the same chroma
// planes at 8 bits, or 4:4:4 for RGB and the rarer subsamplings.
AVPixelFormat planarFormat(AVPixelFormat format) {
  // The result decides both the copy path in convert and the chroma tag in setUp. Ten-bit 4:2:0
  // and NV12 both have chroma shifts of 1 and 1 and so become YUV420P; 16-bit grey, with one
  // component, becomes GRAY8. A format without a descriptor, such as AV_PIX_FMT_NONE, falls to
  // 4:4:4.
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d == nullptr) return AV_PIX_FMT_YUV444P;
  // RGB and palette formats are kept out of this test, because a low component count in them does
  // not mean the picture is grey.
  if ((d->flags & AV_PIX_FMT_FLAG_RGB) == 0 && (d->flags & AV_PIX_FMT_FLAG_PAL) == 0 &&
      d->nb_components <= 2)
    return AV_PIX_FMT_GRAY8;
  if ((d->flags & AV_PIX_FMT_FLAG_RGB) != 0 || (d->flags & AV_PIX_FMT_FLAG_PAL) != 0)
    return AV_PIX_FMT_YUV444P;
  // The shifts are powers of two: 1 is half the luma's size, 0 the same size. A quarter-width
  // chroma plane has a shift of 2, matches none of these lines and is scaled up to 4:4:4 below.
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 1) return AV_PIX_FMT_YUV420P;
  if (d->log2_chroma_w == 1 && d->log2_chroma_h == 0) return AV_PIX_FMT_YUV422P;
  if (d->log2_chroma_w == 0 && d->log2_chroma_h == 1) return AV_PIX_FMT_YUV440P;
  return AV_PIX_FMT_YUV444P;
}

// The 8-bit planar formats read as they are (the J forms are the same
// planes in full range).
AVPixelFormat sameLayout(AVPixelFormat format) {
  // convert compares this result with planarFormat's: when they are equal the planes are copied as
  // they stand, otherwise they go through the scaler. NV12 comes back as itself, which is not
  // YUV420P, so it is converted.
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
      return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
      return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ440P:
      return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ444P:
      return AV_PIX_FMT_YUV444P;
    default:
      return format;
  }
}

// sameLayout changes the J forms and no others, so a changed format is one whose name alone states
// full range, even if the stream's range field says nothing.
bool isFullRangeFormat(AVPixelFormat format) { return sameLayout(format) != format; }

// Takes a format planarFormat has returned. In 4:2:0 a siting that is unstated, or neither left
// nor top left, gets the centred tag, just as convert falls back to ChromaSiting::Centred.
std::string chromaTagOf(AVPixelFormat planar, AVChromaLocation location) {
  switch (planar) {
    case AV_PIX_FMT_GRAY8:
      return "mono";
    case AV_PIX_FMT_YUV420P:
      // As ffmpeg writes the Y4M chroma tag for the same siting.
      return location == AVCHROMA_LOC_LEFT      ? "420mpeg2"
             : location == AVCHROMA_LOC_TOPLEFT ? "420paldv"
                                                : "420jpeg";
    case AV_PIX_FMT_YUV422P:
      return "422";
    case AV_PIX_FMT_YUV440P:
      return "440";
    default:
      return "444";
  }
}

}  // namespace

bool isNetworkAddress(const std::string& path) {
  const std::size_t colon = path.find("://");
  if (colon == std::string::npos || colon == 0) return false;
  // The cast to unsigned char is needed: std::isalnum is undefined for the negative values a plain
  // char can hold.
  return std::all_of(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// Holds the library objects so that a failure at any step of opening leaves one place to free
// them. The pointers start null and are filled as openInput, setUp and the first frames need them.
struct MediaReader::State {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  // Read by the callback in openDescriptor and not closed by the destructor here.
  int fd = -1;
  const volatile std::sig_atomic_t* stop = nullptr;
  // Bytes given to openDescriptor beside the descriptor, handed to the demuxer before anything is
  // read from it; headAt is how many have gone out.
  std::string head;
  std::size_t headAt = 0;
  AVCodecContext* video = nullptr;
  AVCodecContext* audio = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  AVFrame* soundFrame = nullptr;
  SwsContext* scaler = nullptr;
  SwrContext* resampler = nullptr;
  // The sample format the resampler was built for; takeSound builds a new one when a frame comes
  // in another.
  int resamplerFormat = -1;
  double startSec = 0;  // the capture's common start
  bool ended = false;   // no more packets
  double lastFrameSec = 0;
  bool anyFrame = false;
  // Stands in for a missing timestamp: such a frame is placed one period after the last. setUp
  // replaces the value with the capture's own rate.
  double periodSec = 0.04;

  // Sound.
  std::unique_ptr<OnsetFinder> finder;
  std::vector<double> found;   // onsets as the finder gives them
  std::vector<double> onsets;  // on the frames' clock
  double lagSec = 0;           // the onset rule's lag at the sound's rate
  // One decoded sound frame as doubles, channel after channel: with 1024 samples and two channels,
  // the second channel starts at index 1024.
  std::vector<double> samples;
  // Taken from the stream's parameters, corrected by the first decoded frame, then fixed, since
  // the finder counts time in samples at this rate.
  int rate = 0;
  // Set in the same step that creates the finder, so the finder can be used without a null test
  // once this is true.
  bool soundStarted = false;
  double soundStartSec = 0;
  double shiftSec = 0;  // the sound's skips over gaps too long to fill

  // The free functions accept null, so a half-built state is freed the same way as a complete one.
  // The format context goes before io, which it points to.
  ~State() {
    avcodec_free_context(&video);
    avcodec_free_context(&audio);
    av_packet_free(&packet);
    av_frame_free(&frame);
    av_frame_free(&soundFrame);
    sws_freeContext(scaler);
    swr_free(&resampler);
    avformat_close_input(&format);
    // With AVFMT_FLAG_CUSTOM_IO the format context leaves its io to the caller. The buffer is
    // freed through io because libavformat may have put another in place of the one first
    // allocated.
    if (io != nullptr) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

MediaReader::MediaReader() : s_(std::make_unique<State>()) {}
MediaReader::~MediaReader() = default;

int MediaReader::sampleRate() const { return s_->rate; }

bool MediaReader::open(const std::string& path, std::string* error) {
  const bool network = isNetworkAddress(path);
  // The "file:" prefix makes the rest of the name a plain path; without it, a file name with a
  // colon in it could be taken for a protocol and its address.
  return openInput(network ? path : "file:" + path, !network, error);
}

// For input that is already open and partly read: head is what was read from it, and the demuxer
// must see those bytes first to recognise the format.
bool MediaReader::openDescriptor(int fd, std::string head, std::string* error) {
  s_->fd = fd;
  // The pointer is copied here and again in openInput, so stop_ has to be set before opening for a
  // blocked read to notice it.
  s_->stop = stop_;
  s_->head = std::move(head);
  // The buffer must come from av_malloc, as libavformat may free or replace it.
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferBytes));
  if (buffer == nullptr) throw std::bad_alloc();
  s_->io = avio_alloc_context(
      buffer, kIoBufferBytes, 0, s_.get(),
      [](void* opaque, uint8_t* out, int size) -> int {
        auto* s = static_cast<State*>(opaque);
        // A call returns bytes of the head or of the descriptor, not both. With 100 bytes of head
        // left and room for 65536 it returns 100, and the next call reads the descriptor.
        if (s->headAt < s->head.size()) {
          const std::size_t n =
              std::min<std::size_t>(static_cast<std::size_t>(size), s->head.size() - s->headAt);
          std::memcpy(out, s->head.data() + s->headAt, n);
          s->headAt += n;
          return static_cast<int>(n);
        }
        // A signal makes read fail with EINTR. That is retried unless the stop flag is set, so a
        // signal that does not ask to stop costs no data. End of input must be reported as
        // AVERROR_EOF, not as 0.
        for (;;) {
          const ssize_t got = ::read(s->fd, out, static_cast<std::size_t>(size));
          if (got > 0) return static_cast<int>(got);
          if (got == 0) return AVERROR_EOF;
          if (errno != EINTR) return AVERROR(errno);
          if (s->stop != nullptr && *s->stop != 0) return AVERROR_EXIT;
        }
      },
      nullptr, nullptr);
  // The context did not take the buffer over, so it is freed here before the throw.
  if (s_->io == nullptr) {
    av_free(buffer);
    throw std::bad_alloc();
  }
  // There is no seek callback, and this tells the demuxers to read straight through.
  s_->io->seekable = 0;
  return openInput("", false, error);
}

bool MediaReader::openInput(const std::string& url, bool file, std::string* error) {
  // The libraries' own log lines would interleave with the report: what
  // they say that matters comes back as errors and counts.
  av_log_set_level(AV_LOG_QUIET);
  s_->format = avformat_alloc_context();
  if (s_->format == nullptr) throw std::bad_alloc();
  // Must be in place before avformat_open_input, which would otherwise try to open the url, empty
  // in this case, by itself.
  if (s_->io != nullptr) {
    s_->format->pb = s_->io;
    s_->format->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // libavformat calls this while it waits on input; a nonzero answer ends the wait with
  // AVERROR_EXIT, which readFrame treats as a stop and not as a fault.
  s_->format->interrupt_callback.callback = [](void* flag) -> int {
    return flag != nullptr && *static_cast<const volatile std::sig_atomic_t*>(flag) != 0;
  };
  s_->format->interrupt_callback.opaque =
      const_cast<void*>(static_cast<const volatile void*>(stop_));
  AVDictionary* options = nullptr;
  if (file) {
    // A file is read as the one file it is: a playlist or a concatenation
    // inside it opens nothing else.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
  } else if (s_->io == nullptr) {
    // The timeout is in microseconds, so 10 seconds. The second option lets a UDP input go on
    // after its receive buffer overflows, losing packets and not the whole capture. Options the
    // protocol does not know stay in the dictionary, freed below.
    av_dict_set(&options, "rw_timeout", kNetworkReadTimeout, 0);
    av_dict_set(&options, "overrun_nonfatal", "1", 0);
  }
  const int opened = avformat_open_input(&s_->format, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    // avformat_open_input frees the context it fails on.
    s_->format = nullptr;
    *error = "not a capture FFmpeg's libraries can read (" + avError(opened) +
             "): give a video file (MP4, MKV, MOV, MPEG-TS, MXF, NUT, Y4M...)";
    return false;
  }
  return setUp(error);
}

bool MediaReader::setUp(std::string* error) {
  AVFormatContext* f = s_->format;
  // Some containers state size, rate or sample format nowhere but in the coded data, so packets
  // are probed here before the stream parameters are read.
  if (const int found = avformat_find_stream_info(f, nullptr); found < 0) {
    *error = "cannot read the streams of the capture (" + avError(found) + ")";
    return false;
  }
  videoIndex_ = av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (videoIndex_ < 0) {
    *error = std::string("the ") + f->iformat->name + " capture holds no video stream";
    return false;
  }
  // Passing the video stream as the related one prefers sound from the same programme when a
  // transport stream carries several. Without sound the index is negative, which no packet's
  // stream index equals.
  audioIndex_ = av_find_best_stream(f, AVMEDIA_TYPE_AUDIO, -1, videoIndex_, nullptr, 0);
  // Discarded streams are dropped in the demuxer, so readFrame gets no packets it would have to
  // skip.
  for (unsigned i = 0; i < f->nb_streams; ++i) {
    if (static_cast<int>(i) != videoIndex_ && static_cast<int>(i) != audioIndex_)
      f->streams[i]->discard = AVDISCARD_ALL;
  }
  // On failure the context may already be allocated: setUp frees the sound's itself and leaves the
  // video's to the State destructor.
  const auto openDecoder = [&](int index, AVCodecContext** context) -> bool {
    const AVCodecParameters* par = f->streams[index]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) {
      *error = std::string("no decoder for the capture's ") + avcodec_get_name(par->codec_id) +
               " stream";
      return false;
    }
    *context = avcodec_alloc_context3(codec);
    if (*context == nullptr) throw std::bad_alloc();
    avcodec_parameters_to_context(*context, par);
    (*context)->pkt_timebase = f->streams[index]->time_base;
    // As many threads as the machine has: decoding is most of the work.
    (*context)->thread_count = 0;
    if (const int r = avcodec_open2(*context, codec, nullptr); r < 0) {
      *error = std::string("cannot open the ") + codec->name + " decoder (" + avError(r) + ")";
      return false;
    }
    return true;
  };
  if (!openDecoder(videoIndex_, &s_->video)) return false;
  if (audioIndex_ >= 0 && !openDecoder(audioIndex_, &s_->audio)) {
    // A capture whose sound cannot be decoded is still measured as picture.
    avcodec_free_context(&s_->audio);
    // From here the capture is handled as one without sound. The error text openDecoder wrote is
    // cleared, since opening goes on to succeed.
    f->streams[audioIndex_]->discard = AVDISCARD_ALL;
    audioIndex_ = -1;
    error->clear();
  }
  s_->packet = av_packet_alloc();
  s_->frame = av_frame_alloc();
  s_->soundFrame = av_frame_alloc();
  if (s_->packet == nullptr || s_->frame == nullptr || s_->soundFrame == nullptr)
    throw std::bad_alloc();
  // start_time counts in AV_TIME_BASE units, microseconds: 1400000 gives 1.4 seconds. Picture and
  // sound both have this subtracted, so they share one zero and their offset is kept.
  s_->startSec = f->start_time != AV_NOPTS_VALUE ? f->start_time / double(AV_TIME_BASE) : 0.0;

  AVStream* st = f->streams[videoIndex_];
  const AVCodecParameters* par = st->codecpar;
  info_.width = par->width;
  info_.height = par->height;
  // The size set here is also the one readFrame holds decoded frames to.
  if (info_.width <= 0 || info_.height <= 0 || info_.width > kMaxY4mSide ||
      info_.height > kMaxY4mSide) {
    *error = "the capture's frame size " + std::to_string(par->width) + "x" +
             std::to_string(par->height) + " is not taken: give 1 to " +
             std::to_string(kMaxY4mSide) + " pixels a side";
    return false;
  }
  AVRational rate = av_guess_frame_rate(f, st, nullptr);
  // A stream with no usable rate is taken as 25 frames a second, which also keeps the division for
  // the period from a zero. A rate of 30000/1001 gives about 0.03337 seconds.
  if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
  info_.rateNum = rate.num;
  info_.rateDen = rate.den;
  s_->periodSec = static_cast<double>(rate.den) / rate.num;
  const auto format = static_cast<AVPixelFormat>(par->format);
  info_.chromaTag = chromaTagOf(planarFormat(format), par->chroma_location);
  // When neither the stream nor the format states a range, both fields keep their defaults, so
  // rangeStated tells a stated range from an assumed one.
  if (par->color_range == AVCOL_RANGE_JPEG || isFullRangeFormat(format)) {
    info_.range = CodeRange::Full;
    info_.rangeStated = true;
  } else if (par->color_range == AVCOL_RANGE_MPEG) {
    info_.range = CodeRange::Limited;
    info_.rangeStated = true;
  }
  const AVRational aspect = av_guess_sample_aspect_ratio(f, st, nullptr);
  if (aspect.num > 0 && aspect.den > 0) {
    info_.pixelAspectNum = aspect.num;
    info_.pixelAspectDen = aspect.den;
  }
  switch (par->field_order) {
    case AV_FIELD_PROGRESSIVE:
      info_.interlace = 'p';
      break;
    case AV_FIELD_TT:
    case AV_FIELD_TB:
      info_.interlace = 't';
      break;
    case AV_FIELD_BB:
    case AV_FIELD_BT:
      info_.interlace = 'b';
      break;
    default:
      info_.interlace = '?';
  }
  info_.container = f->iformat->name;
  info_.videoCodec = avcodec_get_name(par->codec_id);
  if (audioIndex_ >= 0) {
    info_.audioCodec = avcodec_get_name(f->streams[audioIndex_]->codecpar->codec_id);
    s_->rate = s_->audio->sample_rate;
    // Without a rate, samples cannot be turned into seconds, so the sound is dropped. The freed
    // context is null again, which readFrame tests before it drains the sound.
    if (s_->rate <= 0) {
      avcodec_free_context(&s_->audio);
      audioIndex_ = -1;
      info_.audioCodec.clear();
    }
  }
  info_.timestamps = "timestamps";
  return true;
}

int64_t MediaReader::samplesDecoded() const { return s_->finder ? s_->finder->samplesTaken() : 0; }

// Minus infinity until sound has arrived, which compares as earlier than any frame time.
// Afterwards it is the start, plus the gaps skipped, plus the samples taken: 1.0 + 0 + 96000 /
// 48000 is 3.0 seconds.
double MediaReader::soundReachedSec() const {
  if (!s_->soundStarted) return -HUGE_VAL;
  return s_->soundStartSec + s_->shiftSec +
         static_cast<double>(s_->finder->samplesTaken()) / s_->rate;
}

// The swap leaves the stored list empty, so an onset is handed out once.
std::vector<double> MediaReader::takeOnsets() {
  std::vector<double> out;
  out.swap(s_->onsets);
  return out;
}

// Empties the sound decoder after a packet is sent and feeds the samples to the onset finder,
// keeping the finder's sample count in step with the timestamps. Draining is passed once, after
// the null packet, to let the finder close what it still holds.
void MediaReader::takeSound(bool draining) {
  State& s = *s_;
  AVFrame* f = s.soundFrame;
  for (;;) {
    const int r = avcodec_receive_frame(s.audio, f);
    // EAGAIN means the decoder wants another packet, EOF that it has been flushed; neither is an
    // error.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) break;
    if (r < 0) {
      ++decodeErrors_;
      break;
    }
    // The stream's parameters can state another rate than the decoder delivers. Until sound has
    // started nothing depends on the old value, so the decoded one wins.
    if (f->sample_rate != s.rate && !s.soundStarted) s.rate = f->sample_rate;
    if (f->sample_rate != s.rate || f->nb_samples <= 0 || f->ch_layout.nb_channels <= 0) {
      // The sound changed its rate mid-capture: what follows is not timed.
      av_frame_unref(f);
      continue;
    }
    // The conversion changes the sample format to planar double and nothing else: rate and
    // channels are the same on both sides, so the sample count holds and no delay is added to the
    // onsets.
    if (s.resampler == nullptr || s.resamplerFormat != f->format) {
      swr_free(&s.resampler);
      if (swr_alloc_set_opts2(&s.resampler, &f->ch_layout, AV_SAMPLE_FMT_DBLP, f->sample_rate,
                              &f->ch_layout, static_cast<AVSampleFormat>(f->format), f->sample_rate,
                              0, nullptr) < 0 ||
          swr_init(s.resampler) < 0) {
        // swr_free sets the pointer to null, so the next frame tries to build the resampler again.
        swr_free(&s.resampler);
        av_frame_unref(f);
        continue;
      }
      s.resamplerFormat = f->format;
    }
    const AVRational tb = s.format->streams[audioIndex_]->time_base;
    const int64_t pts = f->best_effort_timestamp;
    const int64_t taken = s.finder ? s.finder->samplesTaken() : 0;
    const double expected = s.soundStartSec + s.shiftSec + static_cast<double>(taken) / s.rate;
    // Without a timestamp the frame is taken to follow on directly from the samples counted so
    // far.
    const double at = pts != AV_NOPTS_VALUE ? pts * av_q2d(tb) - s.startSec : expected;
    if (!s.soundStarted) {
      s.soundStarted = true;
      s.soundStartSec = at;
      s.finder = std::make_unique<OnsetFinder>(s.rate, &s.found);
      s.lagSec = onsetLagSec(s.rate);
    }
    int skip = 0;
    // Worked out anew and not from expected, because the first frame has just set soundStartSec;
    // for that frame the gap is 0.
    const double gap = at - (s.soundStartSec + s.shiftSec +
                             static_cast<double>(s.finder->samplesTaken()) / s.rate);
    if (gap > kLongestFillSec) {
      // The finder's count stays as it is and the shift carries the jump: after a gap of 12
      // seconds, later onsets are placed 12 seconds further on.
      s.shiftSec += gap;
    } else if (gap > kTimestampSlackSec) {
      // Zeros keep the count true to the clock: a gap of 0.05 seconds at 48000 is 2400 of them. An
      // onset found meanwhile is collected with this frame's.
      for (int64_t i = std::llround(gap * s.rate); i > 0; --i) s.finder->take(0.0);
    } else if (gap < -kTimestampSlackSec) {
      // Sound that overlaps what came: its first samples are the past.
      skip = static_cast<int>(std::min<int64_t>(std::llround(-gap * s.rate), f->nb_samples));
    }
    // The output is planar, so the plane pointers point into one buffer, nb_samples doubles apart.
    const int channels = f->ch_layout.nb_channels;
    s.samples.resize(static_cast<std::size_t>(f->nb_samples) * channels);
    std::vector<uint8_t*> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
      planes[static_cast<std::size_t>(c)] = reinterpret_cast<uint8_t*>(
          s.samples.data() + static_cast<std::size_t>(c) * f->nb_samples);
    const int got = swr_convert(s.resampler, planes.data(), f->nb_samples,
                                const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
    // Indexes below got lie in the first plane, so the finder hears the first channel alone. After
    // an overlap of 0.02 seconds at 48000, skip is 960 and a 1024-sample frame gives its last 64.
    for (int i = skip; i < got; ++i) s.finder->take(s.samples[static_cast<std::size_t>(i)]);
    // Each onset on the frames' clock, moved back by the rule's lag.
    for (const double onset : s.found)
      s.onsets.push_back(onset + s.soundStartSec + s.shiftSec - s.lagSec);
    s.found.clear();
    av_frame_unref(f);
  }
  if (draining && s.finder) {
    // An onset the finder was still holding comes out here and goes through the same clock sum as
    // the others.
    s.finder->finish();
    for (const double onset : s.found)
      s.onsets.push_back(onset + s.soundStartSec + s.shiftSec - s.lagSec);
    s.found.clear();
  }
}

// Fills the picture from the decoded frame by one of three ways: chosen luma lines, whole planes,
// or the scaler. False means no scaler could be made, and readFrame counts the frame as an error
// and goes on.
bool MediaReader::convert(Picture* picture, const std::vector<char>* lumaRows) {
  State& s = *s_;
  const AVFrame* f = s.frame;
  const auto format = static_cast<AVPixelFormat>(f->format);
  const AVPixelFormat planar = planarFormat(format);
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(planar);
  picture->width = f->width;
  picture->height = f->height;
  if (planar == AV_PIX_FMT_GRAY8) {
    picture->chromaWidth = picture->chromaHeight = 0;
  } else {
    // Rounded up, so an odd size keeps its last chroma sample: 1919 luma pixels at half width give
    // 960.
    picture->chromaWidth = AV_CEIL_RSHIFT(f->width, d->log2_chroma_w);
    picture->chromaHeight = AV_CEIL_RSHIFT(f->height, d->log2_chroma_h);
  }
  picture->siting = ChromaSiting::Centred;
  if (planar == AV_PIX_FMT_YUV420P) {
    if (f->chroma_location == AVCHROMA_LOC_LEFT) picture->siting = ChromaSiting::Left;
    if (f->chroma_location == AVCHROMA_LOC_TOPLEFT) picture->siting = ChromaSiting::TopLeft;
  }
  const std::size_t lumaBytes = static_cast<std::size_t>(f->width) * f->height;
  const std::size_t chromaBytes =
      static_cast<std::size_t>(picture->chromaWidth) * picture->chromaHeight;
  // Resizing to the same size leaves the contents alone, which the chosen-lines copy relies on
  // when a Picture is used again.
  picture->luma.resize(lumaBytes);
  picture->cb.resize(chromaBytes);
  picture->cr.resize(chromaBytes);
  uint8_t* planes[4] = {picture->luma.data(), picture->cb.data(), picture->cr.data(), nullptr};
  int strides[4] = {f->width, picture->chromaWidth, picture->chromaWidth, 0};
  if (sameLayout(format) == planar && lumaRows != nullptr &&
      lumaRows->size() == static_cast<std::size_t>(f->height)) {
    // Only the luma lines wanted: the rest keeps what it held.
    for (int y = 0; y < f->height; ++y) {
      if ((*lumaRows)[static_cast<std::size_t>(y)] == 0) continue;
      std::memcpy(planes[0] + static_cast<std::size_t>(y) * strides[0],
                  f->data[0] + static_cast<std::ptrdiff_t>(y) * f->linesize[0],
                  static_cast<std::size_t>(f->width));
    }
    return true;
  }
  // The frame's lines may be padded, so the copy goes by linesize while the picture's own rows are
  // packed at exactly its width.
  if (sameLayout(format) == planar) {
    av_image_copy_plane(planes[0], strides[0], f->data[0], f->linesize[0], f->width, f->height);
    if (chromaBytes > 0) {
      for (int p = 1; p <= 2; ++p)
        av_image_copy_plane(planes[p], strides[p], f->data[p], f->linesize[p], picture->chromaWidth,
                            picture->chromaHeight);
    }
    return true;
  }
  // Deeper or packed forms to the same planes at 8 bits, the values kept in
  // the range and matrix they are in.
  s.scaler = sws_getCachedContext(s.scaler, f->width, f->height, format, f->width, f->height,
                                  planar, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
  if (s.scaler == nullptr) return false;
  const int full = f->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
  const int* table = sws_getCoefficients(SWS_CS_ITU601);
  // The same table and range on both sides means no change of matrix or range between YUV forms.
  // Brightness 0, with contrast and saturation at 1 << 16, is 1.0 in 16.16 fixed point, so the
  // values are not adjusted.
  sws_setColorspaceDetails(s.scaler, table, full, table, full, 0, 1 << 16, 1 << 16);
  sws_scale(s.scaler, f->data, f->linesize, 0, f->height, planes, strides);
  return true;
}

// Takes what the video decoder has ready before reading more, and feeds sound packets to takeSound
// as they turn up between the video's. Returns false both at the end and on failure; error is
// written on failure alone.
bool MediaReader::readFrame(Picture* picture, double* timeSec, std::string* error,
                            const std::vector<char>* lumaRows) {
  State& s = *s_;
  for (;;) {
    const int r = avcodec_receive_frame(s.video, s.frame);
    if (r == 0) {
      const bool sized = s.frame->width == info_.width && s.frame->height == info_.height;
      if (!sized || !convert(picture, lumaRows)) {
        // A change of size mid-capture is not followed: the frames of the
        // size the capture started with are measured.
        ++decodeErrors_;
        av_frame_unref(s.frame);
        continue;
      }
      // The time comes from the timestamp less the common start, or one period after the last
      // frame. A first frame with no timestamp is put at 0, not at one period.
      const int64_t pts = s.frame->best_effort_timestamp;
      const double at = pts != AV_NOPTS_VALUE
                            ? pts * av_q2d(s.format->streams[videoIndex_]->time_base) - s.startSec
                            : s.lastFrameSec + s.periodSec;
      *timeSec = s.anyFrame || pts != AV_NOPTS_VALUE ? at : 0.0;
      s.lastFrameSec = *timeSec;
      s.anyFrame = true;
      av_frame_unref(s.frame);
      return true;
    }
    // Reached once the null packet sent below has been followed by the decoder's last held frames.
    if (r == AVERROR_EOF) return false;
    if (r != AVERROR(EAGAIN)) {
      // Damaged data costs a count and not the capture; other decoder errors end the reading.
      if (r == AVERROR_INVALIDDATA) {
        ++decodeErrors_;
        continue;
      }
      *error = "cannot decode the video (" + avError(r) + ")";
      return false;
    }
    if (s.ended) return false;
    // Once stopped, no more is read: the frames the decoders hold come out.
    const bool stopped = stop_ != nullptr && *stop_ != 0;
    const int read = stopped ? AVERROR_EXIT : av_read_frame(s.format, s.packet);
    if (read < 0) {
      // Reading ends once, whatever the cause. The null packets put the decoders into draining,
      // and the loop goes back to collect the frames they hold, so a broken input still gives what
      // came before the break, with endWarning_ set.
      s.ended = true;
      if (read != AVERROR_EOF && read != AVERROR_EXIT && !stopped)
        endWarning_ = "the capture cannot be read to its end (" + avError(read) + ")";
      avcodec_send_packet(s.video, nullptr);
      if (s.audio != nullptr) {
        avcodec_send_packet(s.audio, nullptr);
        takeSound(true);
      }
      continue;
    }
    if (s.packet->stream_index == videoIndex_) {
      // The loop gets here after the decoder answered EAGAIN, so it has room for this packet. A
      // refused packet is counted and the reading goes on.
      const int sent = avcodec_send_packet(s.video, s.packet);
      if (sent < 0 && sent != AVERROR(EAGAIN)) ++decodeErrors_;
    } else if (s.packet->stream_index == audioIndex_) {
      if (avcodec_send_packet(s.audio, s.packet) < 0) ++decodeErrors_;
      // Emptied after each packet so that the sound decoder can accept the next one.
      takeSound(false);
    }
    // The packet is used again for the next read, so its data has to be released first, also when
    // it belonged to neither stream.
    av_packet_unref(s.packet);
  }
}
