// The miranoxsrc element: the card's pictures and sound as a GStreamer source, and the plugin.
//
// miranoxsrc is a bin of two base sources that share one headless run of the
// program (a CardSession): the video source behind the always pad "video",
// and the sound source behind the request pad "audio". Each is a plain
// GstBaseSrc, so negotiation, live clock waits, latency, num-buffers,
// flushing seeks and state changes are GStreamer's own; the two read the one
// timeline independently, each at its own pace, and the session moves the
// program on as far as the one further ahead asks.
#include <gst/audio/audio.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/square_synth.h"
#include "card_session.h"
#include "frame_size.h"
#include "key_script.h"
#include "machine/machine_clock.h"
#include "miranox.h"
#include "navigation_keys.h"
#include "platform.h"
#include "speaker_audio.h"
#include "time_arguments.h"
#include "video_packer.h"

#ifndef MIRANOX_VERSION
#define MIRANOX_VERSION "0"
#endif

GST_DEBUG_CATEGORY_STATIC(miranox_debug);
#define GST_CAT_DEFAULT miranox_debug

namespace {

constexpr int kDefaultSamplesPerBuffer = 1024;

// --- The bin's shared part ----------------------------------------------------

struct SourceShared {
  std::mutex mutex;
  // Properties.
  std::string top, bottom, clock, frequency;
  std::string start;  // empty: the local time at the start
  std::string keys;   // a key script
  std::optional<double> levelDbfs;
  std::string ident;
  bool live = false;
  int numBuffers = -1;
  int samplesPerBuffer = kDefaultSamplesPerBuffer;
  bool stateMessages = true;

  // While running.
  std::unique_ptr<CardSession> session;
  std::vector<ScriptedKey> earlyKeys;      // typed before the run started
  std::optional<GstClockTime> liveOrigin;  // running time of the run's time 0
  FrameRate frameRate;                     // the video's, once negotiated
  bool frameRateKnown = false;
  int64_t videoPositionMicros = 0;  // the next frame's time
};

}  // namespace

// --- Type declarations ---------------------------------------------------------

G_BEGIN_DECLS
#define MIRANOX_TYPE_SRC (miranox_src_get_type())
G_DECLARE_FINAL_TYPE(MiranoxSrc, miranox_src, MIRANOX, SRC, GstBin)
#define MIRANOX_TYPE_VIDEO_SRC (miranox_video_src_get_type())
G_DECLARE_FINAL_TYPE(MiranoxVideoSrc, miranox_video_src, MIRANOX, VIDEO_SRC, GstBaseSrc)
#define MIRANOX_TYPE_AUDIO_SRC (miranox_audio_src_get_type())
G_DECLARE_FINAL_TYPE(MiranoxAudioSrc, miranox_audio_src, MIRANOX, AUDIO_SRC, GstBaseSrc)
G_END_DECLS

struct _MiranoxSrc {
  GstBin parent;
  SourceShared* shared;
  GstElement* video;
  GstElement* audio;  // null until the audio pad is requested
  GstPad* videoPad;
  GstPad* audioPad;
};

namespace {

// A live source waits on the pipeline clock itself, in create, until a
// buffer's running time comes; base sources leave its timestamps alone then.
struct LiveWait {
  std::mutex mutex;
  GstClockID id = nullptr;
  bool unlocked = false;
};

// False when the wait was cut short (a flush or a state change).
bool waitForRunningTime(GstElement* source, LiveWait& wait, GstClockTime runningTime) {
  GstClock* clock = gst_element_get_clock(source);
  if (clock == nullptr) return true;
  GstClockID id =
      gst_clock_new_single_shot_id(clock, gst_element_get_base_time(source) + runningTime);
  gst_object_unref(clock);
  {
    std::lock_guard lock(wait.mutex);
    if (wait.unlocked) {
      gst_clock_id_unref(id);
      return false;
    }
    wait.id = id;
  }
  const GstClockReturn result = gst_clock_id_wait(id, nullptr);
  {
    std::lock_guard lock(wait.mutex);
    wait.id = nullptr;
  }
  gst_clock_id_unref(id);
  return result != GST_CLOCK_UNSCHEDULED;
}

void unlockWait(LiveWait& wait, bool unlocked) {
  std::lock_guard lock(wait.mutex);
  wait.unlocked = unlocked;
  if (unlocked && wait.id != nullptr) gst_clock_id_unschedule(wait.id);
}

struct VideoState {
  GstVideoInfo info;
  std::optional<VideoPacker> packer;
  FrameRate rate;
  int64_t nextFrame = 0;
  bool restartAt = true;  // tell the session where the frames start
  std::shared_ptr<const Framebuffer> lastScreen;
  GstBuffer* lastBuffer = nullptr;
  LiveWait live;
};

struct AudioState {
  GstAudioInfo info;
  std::optional<SquareSynth> synth;
  std::optional<double> gain;
  int64_t nextSample = 0;
  int64_t seekSample = 0;
  std::size_t nextChange = 0;
  std::vector<float> block;
  std::vector<SpeakerChange> changes;
  LiveWait live;
};

}  // namespace

struct _MiranoxVideoSrc {
  GstBaseSrc parent;
  MiranoxSrc* owner;
  VideoState* state;
};

struct _MiranoxAudioSrc {
  GstBaseSrc parent;
  MiranoxSrc* owner;
  AudioState* state;
};

G_DEFINE_TYPE(MiranoxSrc, miranox_src, GST_TYPE_BIN)
G_DEFINE_TYPE(MiranoxVideoSrc, miranox_video_src, GST_TYPE_BASE_SRC)
G_DEFINE_TYPE(MiranoxAudioSrc, miranox_audio_src, GST_TYPE_BASE_SRC)

namespace {

// --- The session, shared by both sources -----------------------------------------

// The running session, started at the first source's first need; null with
// an error posted when it cannot start.
CardSession* ensureSession(MiranoxSrc* self, GstElement* asking) {
  SourceShared& shared = *self->shared;
  std::lock_guard lock(shared.mutex);
  if (shared.session) return shared.session.get();
  CardSessionSettings settings;
  // The arguments up to the last one set; an empty one before it takes the
  // card's default, as an empty word on the command line does.
  std::vector<std::string> words = {shared.top, shared.bottom, shared.clock, shared.frequency};
  while (!words.empty() && words.back().empty()) words.pop_back();
  const ProgramArguments program = argumentsFromUtf8(words);
  for (const std::string& warning : program.warnings)
    GST_ELEMENT_WARNING(asking, RESOURCE, SETTINGS, ("%s", warning.c_str()), (nullptr));
  settings.args = program.words;
  settings.start = systemLocalDateTime();
  if (!shared.start.empty() && !parseStartTime(shared.start, &settings.start)) {
    GST_ELEMENT_ERROR(
        asking, RESOURCE, SETTINGS,
        ("bad start '%s': give 'YYYY-MM-DD HH:MM:SS[.hh]'", shownInMessage(shared.start).c_str()),
        (nullptr));
    return nullptr;
  }
  std::string error;
  if (!parseKeyScript(shared.keys, &settings.keys, &error)) {
    GST_ELEMENT_ERROR(asking, RESOURCE, SETTINGS, ("%s", error.c_str()), (nullptr));
    return nullptr;
  }
  settings.keys.insert(settings.keys.end(), shared.earlyKeys.begin(), shared.earlyKeys.end());
  shared.earlyKeys.clear();
  if (shared.live) {
    settings.runAheadMicros = 0;
    settings.keepPast = false;
  }
  if (shared.stateMessages) {
    GstElement* bin = GST_ELEMENT(self);
    const bool live = shared.live;
    settings.onState = [bin, live, &shared](const std::string& json, int64_t atMicros) {
      const GstClockTime at = static_cast<GstClockTime>(atMicros) * GST_USECOND;
      GstClockTime running = at;
      if (live) {
        std::lock_guard lock(shared.mutex);
        if (shared.liveOrigin) running += *shared.liveOrigin;
      }
      gst_element_post_message(
          bin, gst_message_new_element(
                   GST_OBJECT(bin), gst_structure_new("state", "json", G_TYPE_STRING, json.c_str(),
                                                      "time", G_TYPE_UINT64, at, "running-time",
                                                      G_TYPE_UINT64, running, nullptr)));
    };
  }
  auto session = std::make_unique<CardSession>(std::move(settings));
  if (session->busy()) {
    GST_ELEMENT_ERROR(asking, RESOURCE, BUSY,
                      ("another miranoxsrc is running in this process: only one can run at a time"),
                      (nullptr));
    return nullptr;
  }
  shared.session = std::move(session);
  return shared.session.get();
}

CardSession* currentSession(MiranoxSrc* self) {
  std::lock_guard lock(self->shared->mutex);
  return self->shared->session.get();
}

// In a live run, the running time of the run's time 0: the first source to
// run sets it.
GstClockTime liveOrigin(MiranoxSrc* self, GstElement* source) {
  std::lock_guard lock(self->shared->mutex);
  if (!self->shared->liveOrigin) {
    GstClockTime origin = 0;
    if (GstClock* clock = gst_element_get_clock(source)) {
      const GstClockTime now = gst_clock_get_time(clock);
      const GstClockTime base = gst_element_get_base_time(source);
      origin = now > base ? now - base : 0;
      gst_object_unref(clock);
    }
    self->shared->liveOrigin = origin;
  }
  return *self->shared->liveOrigin;
}

// Keys typed now: at the live clock's position, or at the next frame's time.
void typeKeys(MiranoxSrc* self, const std::vector<ScriptedKey>& keys) {
  SourceShared& shared = *self->shared;
  std::unique_lock lock(shared.mutex);
  if (!shared.session) {
    shared.earlyKeys.insert(shared.earlyKeys.end(), keys.begin(), keys.end());
    return;
  }
  int64_t at = shared.videoPositionMicros;
  if (shared.live && shared.liveOrigin) {
    if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(self))) {
      const GstClockTime now = gst_clock_get_time(clock);
      const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
      const GstClockTime origin = base + *shared.liveOrigin;
      at = now > origin ? static_cast<int64_t>((now - origin) / GST_USECOND) : 0;
      gst_object_unref(clock);
    }
  }
  CardSession* session = shared.session.get();
  lock.unlock();
  session->typeKeys(keys, at);
}

// --- The video source ----------------------------------------------------------------

constexpr const char* kVideoCaps =
    "video/x-raw, format = (string) { I420, Y444, NV12, RGB, BGRx, v210, I420_10LE }, "
    "width = (int) [ 640, 7680 ], height = (int) [ 480, 4320 ], "
    "framerate = (fraction) [ 1/1000000, 1000/1 ], pixel-aspect-ratio = (fraction) 1/1, "
    "interlace-mode = (string) progressive";

GstStaticPadTemplate videoTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kVideoCaps));
GstStaticPadTemplate binVideoTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kVideoCaps));

std::optional<PixelFormat> pixelFormat(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_I420:
      return PixelFormat::I420;
    case GST_VIDEO_FORMAT_Y444:
      return PixelFormat::Y444;
    case GST_VIDEO_FORMAT_NV12:
      return PixelFormat::NV12;
    case GST_VIDEO_FORMAT_RGB:
      return PixelFormat::RGB;
    case GST_VIDEO_FORMAT_BGRx:
      return PixelFormat::BGRx;
    case GST_VIDEO_FORMAT_v210:
      return PixelFormat::V210;
    case GST_VIDEO_FORMAT_I420_10LE:
      return PixelFormat::I420_10LE;
    default:
      return std::nullopt;
  }
}

GstClockTime frameTime(const FrameRate& rate, int64_t k) {
  return gst_util_uint64_scale(static_cast<guint64>(k), rate.den * GST_SECOND,
                               static_cast<guint64>(rate.num));
}

GstCaps* videoFixate(GstBaseSrc* /*src*/, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  caps = gst_caps_truncate(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "width", kScreenWidth);
  gst_structure_fixate_field_nearest_int(s, "height", kScreenHeight);
  gst_structure_fixate_field_nearest_fraction(s, "framerate", 25, 1);
  gst_structure_fixate_field(s, "format");
  int height = kScreenHeight;
  gst_structure_get_int(s, "height", &height);
  const char* format = gst_structure_get_string(s, "format");
  const bool rgb = format != nullptr && (g_str_equal(format, "RGB") || g_str_equal(format, "BGRx"));
  if (!gst_structure_has_field(s, "colorimetry")) {
    GstVideoColorimetry colorimetry{};
    if (rgb) {
      gst_video_colorimetry_from_string(&colorimetry, GST_VIDEO_COLORIMETRY_SRGB);
    } else {
      // BT.601 up to 576 lines, BT.709 above, limited range: what encoders
      // and players take a frame of that height for.
      gst_video_colorimetry_from_string(
          &colorimetry, height > 576 ? GST_VIDEO_COLORIMETRY_BT709 : GST_VIDEO_COLORIMETRY_BT601);
    }
    gchar* text = gst_video_colorimetry_to_string(&colorimetry);
    gst_structure_set(s, "colorimetry", G_TYPE_STRING, text, nullptr);
    g_free(text);
  } else {
    gst_structure_fixate_field(s, "colorimetry");
  }
  if (!gst_structure_has_field(s, "chroma-site") && !rgb)
    gst_structure_set(s, "chroma-site", G_TYPE_STRING, "jpeg", nullptr);
  return gst_caps_fixate(caps);
}

gboolean videoSetCaps(GstBaseSrc* src, GstCaps* caps) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  VideoState& state = *self->state;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) return FALSE;
  const std::optional<PixelFormat> format = pixelFormat(GST_VIDEO_INFO_FORMAT(&info));
  if (!format || info.fps_n <= 0 || info.fps_d <= 0) return FALSE;
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  const bool halfWidth = *format == PixelFormat::I420 || *format == PixelFormat::NV12 ||
                         *format == PixelFormat::V210 || *format == PixelFormat::I420_10LE;
  const bool halfHeight = halfWidth && *format != PixelFormat::V210;
  if ((halfWidth && width % 2 != 0) || (halfHeight && height % 2 != 0)) {
    GST_ELEMENT_ERROR(
        src, CORE, NEGOTIATION,
        ("%dx%d is odd: %s needs an even width%s", width, height,
         gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), halfHeight ? " and height" : ""),
        (nullptr));
    return FALSE;
  }
  Range range = Range::Limited;
  Matrix matrix = defaultMatrix(height);
  if (*format != PixelFormat::RGB && *format != PixelFormat::BGRx) {
    range = info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255 ? Range::Full : Range::Limited;
    switch (info.colorimetry.matrix) {
      case GST_VIDEO_COLOR_MATRIX_BT601:
        matrix = Matrix::Bt601;
        break;
      case GST_VIDEO_COLOR_MATRIX_BT709:
        matrix = Matrix::Bt709;
        break;
      case GST_VIDEO_COLOR_MATRIX_UNKNOWN:
        break;
      default:
        GST_WARNING_OBJECT(src, "only the BT.601 and BT.709 matrices are made");
        return FALSE;
    }
  }
  const FrameRate rate{info.fps_n, info.fps_d};
  const bool rateChanged = rate.num != state.rate.num || rate.den != state.rate.den;
  state.info = info;
  state.packer.emplace(*format, range, matrix, fitLayout(width, height));
  if (rateChanged) {
    // The same time, in frames of the new rate.
    const GstClockTime at = frameTime(state.rate, state.nextFrame);
    state.nextFrame = static_cast<int64_t>(
        gst_util_uint64_scale_ceil(at, static_cast<guint64>(rate.num), rate.den * GST_SECOND));
    state.rate = rate;
  }
  state.restartAt = true;
  gst_clear_buffer(&state.lastBuffer);
  state.lastScreen.reset();
  {
    std::lock_guard lock(self->owner->shared->mutex);
    self->owner->shared->frameRate = rate;
    self->owner->shared->frameRateKnown = true;
  }
  return TRUE;
}

// A pool of frames for downstream that offers none (a fakesink, a queue):
// buffers come back to it rather than being mapped afresh every frame.
gboolean videoDecideAllocation(GstBaseSrc* /*src*/, GstQuery* query) {
  GstCaps* caps = nullptr;
  gst_query_parse_allocation(query, &caps, nullptr);
  GstVideoInfo info;
  if (caps == nullptr || !gst_video_info_from_caps(&info, caps)) return FALSE;
  GstBufferPool* pool = nullptr;
  guint size = 0, min = 0, max = 0;
  const bool offered = gst_query_get_n_allocation_pools(query) > 0;
  if (offered) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
  if (pool == nullptr) {
    pool = gst_video_buffer_pool_new();
    size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&info));
    min = std::max<guint>(min, 2);
  }
  size = std::max<guint>(size, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_set_config(pool, config);
  if (offered) {
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  } else {
    gst_query_add_allocation_pool(query, pool, size, min, max);
  }
  gst_object_unref(pool);
  return TRUE;
}

gboolean videoStart(GstBaseSrc* src) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  self->state->nextFrame = 0;
  self->state->restartAt = true;
  return TRUE;
}

gboolean videoStop(GstBaseSrc* src) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  if (CardSession* session = currentSession(self->owner)) session->videoStop();
  gst_clear_buffer(&self->state->lastBuffer);
  self->state->lastScreen.reset();
  return TRUE;
}

gboolean videoIsSeekable(GstBaseSrc* src) { return !MIRANOX_VIDEO_SRC(src)->owner->shared->live; }

gboolean videoDoSeek(GstBaseSrc* src, GstSegment* segment) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  VideoState& state = *self->state;
  segment->time = segment->start;
  const guint64 start = segment->start;
  state.nextFrame = static_cast<int64_t>(gst_util_uint64_scale_ceil(
      start, static_cast<guint64>(state.rate.num), state.rate.den * GST_SECOND));
  state.restartAt = true;
  return TRUE;
}

// A source's waits (the clock's, the session's) cut short, or allowed again.
gboolean unlockSource(MiranoxSrc* owner, LiveWait& live, bool video, bool unlocked) {
  unlockWait(live, unlocked);
  if (CardSession* session = currentSession(owner)) session->setFlushing(video, unlocked);
  return TRUE;
}

gboolean videoUnlock(GstBaseSrc* src) {
  return unlockSource(MIRANOX_VIDEO_SRC(src)->owner, MIRANOX_VIDEO_SRC(src)->state->live, true,
                      true);
}

gboolean videoUnlockStop(GstBaseSrc* src) {
  return unlockSource(MIRANOX_VIDEO_SRC(src)->owner, MIRANOX_VIDEO_SRC(src)->state->live, true,
                      false);
}

gboolean videoQuery(GstBaseSrc* src, GstQuery* query) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && self->state->packer) {
    // A live frame goes out at its own time and is shown one frame later.
    const GstClockTime frame = frameTime(self->state->rate, 1);
    gst_query_set_latency(query, gst_base_src_is_live(src), frame, frame);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(miranox_video_src_parent_class)->query(src, query);
}

gboolean videoEvent(GstBaseSrc* src, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION &&
      gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_KEY_PRESS) {
    const gchar* name = nullptr;
    if (gst_navigation_event_parse_key_event(event, &name) && name != nullptr) {
      std::string key = name;
      // Sinks name the key itself: with Shift held, a letter is a capital.
      GstNavigationModifierType modifiers = GST_NAVIGATION_MODIFIER_NONE;
      if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z' &&
          gst_navigation_event_parse_modifier_state(event, &modifiers) &&
          (modifiers & GST_NAVIGATION_MODIFIER_SHIFT_MASK) != 0) {
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
      }
      if (const std::optional<ScriptedKey> typed = keyFromNavigationName(key)) {
        typeKeys(MIRANOX_VIDEO_SRC(src)->owner, {*typed});
      }
    }
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(miranox_video_src_parent_class)->event(src, event);
}

GstFlowReturn videoCreate(GstBaseSrc* src, guint64 /*offset*/, guint /*size*/, GstBuffer** out) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  VideoState& state = *self->state;
  if (!state.packer) return GST_FLOW_NOT_NEGOTIATED;
  CardSession* session = ensureSession(self->owner, GST_ELEMENT(src));
  if (session == nullptr) return GST_FLOW_ERROR;
  const int64_t k = state.nextFrame;
  const GstClockTime at = frameTime(state.rate, k);
  if (GST_CLOCK_TIME_IS_VALID(src->segment.stop) && at >= src->segment.stop) return GST_FLOW_EOS;
  if (state.restartAt) {
    session->videoStart(state.rate, k);
    state.restartAt = false;
  }
  std::shared_ptr<const Framebuffer> screen;
  switch (session->videoFrame(k, &screen)) {
    case CardSession::Wait::Flushing:
      return GST_FLOW_FLUSHING;
    case CardSession::Wait::End:
      return GST_FLOW_EOS;
    case CardSession::Wait::Ready:
      break;
  }
  GstBuffer* buffer = nullptr;
  if (screen == state.lastScreen && state.lastBuffer != nullptr) {
    // The screen did not change: the same pixels, shared, with new times.
    buffer = gst_buffer_copy(state.lastBuffer);
  } else {
    const GstFlowReturn allocated = GST_BASE_SRC_CLASS(miranox_video_src_parent_class)
                                        ->alloc(src, 0, GST_VIDEO_INFO_SIZE(&state.info), &buffer);
    if (allocated != GST_FLOW_OK) return allocated;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &state.info, buffer, GST_MAP_WRITE)) {
      gst_buffer_unref(buffer);
      GST_ELEMENT_ERROR(src, RESOURCE, WRITE, ("cannot map a video buffer"), (nullptr));
      return GST_FLOW_ERROR;
    }
    std::array<PlaneView, 3> planes{};
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame) && p < 3; ++p) {
      planes[p] = {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)),
                   GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)};
    }
    state.packer->pack(*screen, planes);
    gst_video_frame_unmap(&frame);
    gst_clear_buffer(&state.lastBuffer);
    state.lastBuffer = gst_buffer_ref(buffer);
    state.lastScreen = screen;
  }
  const GstClockTime next = frameTime(state.rate, k + 1);
  GstClockTime origin = 0;
  if (gst_base_src_is_live(src)) origin = liveOrigin(self->owner, GST_ELEMENT(src));
  if (gst_base_src_is_live(src) && !waitForRunningTime(GST_ELEMENT(src), state.live, origin + at)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_FLUSHING;
  }
  GST_BUFFER_PTS(buffer) = origin + at;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  GST_BUFFER_DURATION(buffer) = next - at;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(k);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(k + 1);
  GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
  state.nextFrame = k + 1;
  {
    std::lock_guard lock(self->owner->shared->mutex);
    self->owner->shared->videoPositionMicros = static_cast<int64_t>(next / GST_USECOND);
  }
  *out = buffer;
  return GST_FLOW_OK;
}

// --- The audio source ------------------------------------------------------------

constexpr const char* kAudioCaps =
    "audio/x-raw, format = (string) { S16LE, F32LE }, rate = (int) { 48000, 44100 }, "
    "channels = (int) [ 1, 2 ], layout = (string) interleaved";

GstStaticPadTemplate audioTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kAudioCaps));
GstStaticPadTemplate binAudioTemplate =
    GST_STATIC_PAD_TEMPLATE("audio", GST_PAD_SRC, GST_PAD_REQUEST, GST_STATIC_CAPS(kAudioCaps));

GstCaps* audioFixate(GstBaseSrc* /*src*/, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  caps = gst_caps_truncate(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "rate", 48000);
  gst_structure_fixate_field_nearest_int(s, "channels", 1);
  gst_structure_fixate_field(s, "format");
  int channels = 1;
  gst_structure_get_int(s, "channels", &channels);
  if (channels == 2 && !gst_structure_has_field(s, "channel-mask")) {
    gst_structure_set(s, "channel-mask", GST_TYPE_BITMASK, guint64{0x3}, nullptr);
  }
  return gst_caps_fixate(caps);
}

// The synthesizer from sample 0, fed again from the first speaker change.
void resetSynth(AudioState& state, const SourceShared& shared) {
  const int rate = GST_AUDIO_INFO_RATE(&state.info);
  state.synth.emplace(rate);
  state.nextChange = 0;
  state.gain.reset();
  if (shared.levelDbfs) {
    state.gain = std::pow(10.0, (*shared.levelDbfs - defaultLevelDbfs(rate)) / 20.0);
  }
}

gboolean audioSetCaps(GstBaseSrc* src, GstCaps* caps) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  AudioState& state = *self->state;
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
  const int oldRate = state.synth ? GST_AUDIO_INFO_RATE(&state.info) : 0;
  state.info = info;
  if (oldRate != GST_AUDIO_INFO_RATE(&info)) {
    // The same time in samples of the new rate.
    if (oldRate != 0)
      state.seekSample = static_cast<int64_t>(gst_util_uint64_scale_ceil(
          static_cast<guint64>(state.nextSample), GST_AUDIO_INFO_RATE(&info), oldRate));
    resetSynth(state, *self->owner->shared);
  }
  return TRUE;
}

gboolean audioStart(GstBaseSrc* src) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  self->state->nextSample = 0;
  self->state->seekSample = 0;
  self->state->synth.reset();
  return TRUE;
}

gboolean audioStop(GstBaseSrc* /*src*/) { return TRUE; }

gboolean audioIsSeekable(GstBaseSrc* src) { return !MIRANOX_AUDIO_SRC(src)->owner->shared->live; }

gboolean audioDoSeek(GstBaseSrc* src, GstSegment* segment) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  AudioState& state = *self->state;
  segment->time = segment->start;
  const int rate = state.synth ? GST_AUDIO_INFO_RATE(&state.info) : 48000;
  state.seekSample =
      static_cast<int64_t>(gst_util_uint64_scale_ceil(segment->start, rate, GST_SECOND));
  return TRUE;
}

gboolean audioUnlock(GstBaseSrc* src) {
  return unlockSource(MIRANOX_AUDIO_SRC(src)->owner, MIRANOX_AUDIO_SRC(src)->state->live, false,
                      true);
}

gboolean audioUnlockStop(GstBaseSrc* src) {
  return unlockSource(MIRANOX_AUDIO_SRC(src)->owner, MIRANOX_AUDIO_SRC(src)->state->live, false,
                      false);
}

gboolean audioQuery(GstBaseSrc* src, GstQuery* query) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && self->state->synth) {
    const GstClockTime block =
        gst_util_uint64_scale(static_cast<guint64>(self->owner->shared->samplesPerBuffer),
                              GST_SECOND, GST_AUDIO_INFO_RATE(&self->state->info));
    gst_query_set_latency(query, gst_base_src_is_live(src), block, block);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(miranox_audio_src_parent_class)->query(src, query);
}

// The first microsecond at or after sample n.
int64_t sampleMicros(int64_t n, int rate) {
  return static_cast<int64_t>((static_cast<__int128>(n) * 1'000'000 + rate - 1) / rate);
}

// Feeds the synthesizer every change it needs to render up to sample `end`;
// the end of the run may come first: *end then moves to its sample.
CardSession::Wait feedChanges(CardSession* session, AudioState& state, int64_t* end) {
  const int rate = GST_AUDIO_INFO_RATE(&state.info);
  const int64_t micros = sampleMicros(*end + SquareSynth::kLookaheadSamples + 1, rate) + 1;
  state.changes.clear();
  int64_t endMicros = 0;
  const CardSession::Wait wait =
      session->speakerChanges(micros, state.nextChange, &state.changes, &endMicros);
  if (wait == CardSession::Wait::Flushing) return wait;
  for (const SpeakerChange& change : state.changes)
    state.synth->schedule(state.synth->sampleAtMicros(change.atMicros), change.divisor);
  state.nextChange += state.changes.size();
  if (wait == CardSession::Wait::End) *end = std::min(*end, state.synth->sampleAtMicros(endMicros));
  return wait;
}

GstFlowReturn audioCreate(GstBaseSrc* src, guint64 /*offset*/, guint /*size*/, GstBuffer** out) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  AudioState& state = *self->state;
  SourceShared& shared = *self->owner->shared;
  if (!state.synth) return GST_FLOW_NOT_NEGOTIATED;
  CardSession* session = ensureSession(self->owner, GST_ELEMENT(src));
  if (session == nullptr) return GST_FLOW_ERROR;
  const int rate = GST_AUDIO_INFO_RATE(&state.info);
  // A seek back starts the synthesizer again; one forward renders up to it.
  if (state.seekSample < state.synth->position()) resetSynth(state, shared);
  while (state.synth->position() < state.seekSample) {
    int64_t end = std::min<int64_t>(state.seekSample, state.synth->position() + 4096);
    const CardSession::Wait wait = feedChanges(session, state, &end);
    if (wait == CardSession::Wait::Flushing) return GST_FLOW_FLUSHING;
    const int count = static_cast<int>(end - state.synth->position());
    if (count <= 0) return GST_FLOW_EOS;
    state.block.resize(static_cast<std::size_t>(count));
    state.synth->render(state.block.data(), count);
  }
  const int64_t first = state.synth->position();
  int64_t end = first + shared.samplesPerBuffer;
  // num-buffers ends the sound with the last frame.
  {
    std::lock_guard lock(shared.mutex);
    if (shared.numBuffers >= 0 && shared.frameRateKnown) {
      const __int128 lastMicros = static_cast<__int128>(shared.numBuffers) * shared.frameRate.den *
                                  1'000'000 / shared.frameRate.num;
      end = std::min(end, state.synth->sampleAtMicros(static_cast<int64_t>(lastMicros)));
    }
  }
  const GstClockTime firstTime =
      gst_util_uint64_scale(static_cast<guint64>(first), GST_SECOND, rate);
  if (GST_CLOCK_TIME_IS_VALID(src->segment.stop) && firstTime >= src->segment.stop)
    return GST_FLOW_EOS;
  if (GST_CLOCK_TIME_IS_VALID(src->segment.stop)) {
    end = std::min(
        end, static_cast<int64_t>(gst_util_uint64_scale_ceil(src->segment.stop, rate, GST_SECOND)));
  }
  if (end <= first) return GST_FLOW_EOS;
  if (feedChanges(session, state, &end) == CardSession::Wait::Flushing) return GST_FLOW_FLUSHING;
  const int count = static_cast<int>(end - first);
  if (count <= 0) return GST_FLOW_EOS;
  state.block.resize(static_cast<std::size_t>(count));
  state.synth->render(state.block.data(), count);
  state.seekSample = end;

  const int channels = GST_AUDIO_INFO_CHANNELS(&state.info);
  const bool f32 = GST_AUDIO_INFO_FORMAT(&state.info) == GST_AUDIO_FORMAT_F32LE;
  const gsize bytes = static_cast<gsize>(count) * channels * (f32 ? 4 : 2);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  for (int i = 0; i < count; ++i) {
    double v = state.block[static_cast<std::size_t>(i)];
    if (state.gain) v *= *state.gain;
    v = std::clamp(v, -1.0, 1.0);
    for (int c = 0; c < channels; ++c) {
      const std::size_t at = static_cast<std::size_t>(i) * channels + c;
      if (f32) {
        const float f = static_cast<float>(v);
        std::memcpy(map.data + 4 * at, &f, 4);
      } else {
        const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        const auto u = static_cast<uint16_t>(s);
        map.data[2 * at] = static_cast<uint8_t>(u & 0xFF);
        map.data[2 * at + 1] = static_cast<uint8_t>(u >> 8);
      }
    }
  }
  gst_buffer_unmap(buffer, &map);
  GstClockTime origin = 0;
  if (gst_base_src_is_live(src)) origin = liveOrigin(self->owner, GST_ELEMENT(src));
  const GstClockTime endTime = gst_util_uint64_scale(static_cast<guint64>(end), GST_SECOND, rate);
  if (gst_base_src_is_live(src) &&
      !waitForRunningTime(GST_ELEMENT(src), state.live, origin + firstTime)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_FLUSHING;
  }
  GST_BUFFER_PTS(buffer) = origin + firstTime;
  GST_BUFFER_DURATION(buffer) = endTime - firstTime;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(first);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(end);
  *out = buffer;
  return GST_FLOW_OK;
}

// --- The bin ---------------------------------------------------------------------

enum {
  PROP_0,
  PROP_TOP,
  PROP_BOTTOM,
  PROP_CLOCK,
  PROP_FREQUENCY,
  PROP_START,
  PROP_KEYS,
  PROP_LEVEL,
  PROP_IDENT,
  PROP_IS_LIVE,
  PROP_NUM_BUFFERS,
  PROP_SAMPLES_PER_BUFFER,
  PROP_STATE_MESSAGES,
};

enum { SIGNAL_TYPE_KEYS, SIGNAL_COUNT };
guint signals[SIGNAL_COUNT];

void applyLive(MiranoxSrc* self) {
  const bool live = self->shared->live;
  gst_base_src_set_live(GST_BASE_SRC(self->video), live);
  if (self->audio != nullptr) gst_base_src_set_live(GST_BASE_SRC(self->audio), live);
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  auto* self = MIRANOX_SRC(object);
  SourceShared& shared = *self->shared;
  std::lock_guard lock(shared.mutex);
  const auto text = [value] {
    const gchar* s = g_value_get_string(value);
    return std::string(s != nullptr ? s : "");
  };
  switch (id) {
    case PROP_TOP:
      shared.top = text();
      break;
    case PROP_BOTTOM:
      shared.bottom = text();
      break;
    case PROP_CLOCK:
      shared.clock = text();
      break;
    case PROP_FREQUENCY:
      shared.frequency = text();
      break;
    case PROP_START:
      shared.start = text();
      break;
    case PROP_KEYS:
      shared.keys = text();
      break;
    case PROP_LEVEL:
      shared.levelDbfs = g_value_get_double(value);
      break;
    case PROP_IDENT:
      shared.ident = text();
      break;
    case PROP_IS_LIVE:
      shared.live = g_value_get_boolean(value);
      applyLive(self);
      break;
    case PROP_NUM_BUFFERS:
      shared.numBuffers = g_value_get_int(value);
      g_object_set(self->video, "num-buffers", shared.numBuffers, nullptr);
      break;
    case PROP_SAMPLES_PER_BUFFER:
      shared.samplesPerBuffer = g_value_get_int(value);
      break;
    case PROP_STATE_MESSAGES:
      shared.stateMessages = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  auto* self = MIRANOX_SRC(object);
  SourceShared& shared = *self->shared;
  std::lock_guard lock(shared.mutex);
  switch (id) {
    case PROP_TOP:
      g_value_set_string(value, shared.top.c_str());
      break;
    case PROP_BOTTOM:
      g_value_set_string(value, shared.bottom.c_str());
      break;
    case PROP_CLOCK:
      g_value_set_string(value, shared.clock.c_str());
      break;
    case PROP_FREQUENCY:
      g_value_set_string(value, shared.frequency.c_str());
      break;
    case PROP_START:
      g_value_set_string(value, shared.start.c_str());
      break;
    case PROP_KEYS:
      g_value_set_string(value, shared.keys.c_str());
      break;
    case PROP_LEVEL:
      g_value_set_double(value, shared.levelDbfs.value_or(defaultLevelDbfs(48000)));
      break;
    case PROP_IDENT:
      g_value_set_string(value, shared.ident.c_str());
      break;
    case PROP_IS_LIVE:
      g_value_set_boolean(value, shared.live);
      break;
    case PROP_NUM_BUFFERS:
      g_value_set_int(value, shared.numBuffers);
      break;
    case PROP_SAMPLES_PER_BUFFER:
      g_value_set_int(value, shared.samplesPerBuffer);
      break;
    case PROP_STATE_MESSAGES:
      g_value_set_boolean(value, shared.stateMessages);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
  }
}

gboolean typeKeysSignal(MiranoxSrc* self, const gchar* script) {
  std::vector<ScriptedKey> keys;
  std::string error;
  if (script == nullptr || !parseKeyScript(script, &keys, &error)) {
    GST_WARNING_OBJECT(self, "%s", error.c_str());
    return FALSE;
  }
  typeKeys(self, keys);
  return TRUE;
}

GstPad* requestPad(GstElement* element, GstPadTemplate* templ, const gchar* /*name*/,
                   const GstCaps* /*caps*/) {
  auto* self = MIRANOX_SRC(element);
  if (self->audio != nullptr) return nullptr;
  auto* audio = GST_ELEMENT(g_object_new(MIRANOX_TYPE_AUDIO_SRC, "name", "audio", nullptr));
  MIRANOX_AUDIO_SRC(audio)->owner = self;
  gst_base_src_set_live(GST_BASE_SRC(audio), self->shared->live);
  gst_bin_add(GST_BIN(self), audio);
  self->audio = GST_ELEMENT(gst_object_ref(audio));
  GstPad* target = gst_element_get_static_pad(audio, "src");
  GstPad* pad = gst_ghost_pad_new_from_template("audio", target, templ);
  gst_object_unref(target);
  if (GST_STATE(element) > GST_STATE_READY) gst_pad_set_active(pad, TRUE);
  gst_element_add_pad(element, pad);
  self->audioPad = pad;
  gst_element_sync_state_with_parent(audio);
  return pad;
}

void releasePad(GstElement* element, GstPad* pad) {
  auto* self = MIRANOX_SRC(element);
  if (pad != self->audioPad) return;
  GstElement* audio = self->audio;
  self->audio = nullptr;
  self->audioPad = nullptr;
  gst_element_remove_pad(element, pad);
  // At the bin's end its children may be gone already.
  if (GST_OBJECT_PARENT(audio) == GST_OBJECT(self)) {
    gst_element_set_state(audio, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(self), audio);
  }
  gst_object_unref(audio);
}

GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  auto* self = MIRANOX_SRC(element);
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(miranox_src_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    std::unique_ptr<CardSession> session;
    {
      std::lock_guard lock(self->shared->mutex);
      session = std::move(self->shared->session);
      self->shared->liveOrigin.reset();
      self->shared->videoPositionMicros = 0;
    }
    session.reset();  // stops the program's thread
  }
  return result;
}

void finalize(GObject* object) {
  auto* self = MIRANOX_SRC(object);
  delete self->shared;
  G_OBJECT_CLASS(miranox_src_parent_class)->finalize(object);
}

}  // namespace

// --- Class set-up --------------------------------------------------------------------

static void miranox_video_src_class_init(MiranoxVideoSrcClass* klass) {
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &videoTemplate);
  gst_element_class_set_static_metadata(element, "MIRANOX card pictures", "Source/Video",
                                        "The pictures of a miranoxsrc", "MIRANOX");
  auto* base = GST_BASE_SRC_CLASS(klass);
  base->fixate = videoFixate;
  base->set_caps = videoSetCaps;
  base->decide_allocation = videoDecideAllocation;
  base->start = videoStart;
  base->stop = videoStop;
  base->is_seekable = videoIsSeekable;
  base->do_seek = videoDoSeek;
  base->unlock = videoUnlock;
  base->unlock_stop = videoUnlockStop;
  base->query = videoQuery;
  base->event = videoEvent;
  base->create = videoCreate;
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    auto* self = MIRANOX_VIDEO_SRC(object);
    gst_clear_buffer(&self->state->lastBuffer);
    delete self->state;
    G_OBJECT_CLASS(miranox_video_src_parent_class)->finalize(object);
  };
}

static void miranox_video_src_init(MiranoxVideoSrc* self) {
  self->state = new VideoState();
  gst_video_info_init(&self->state->info);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static void miranox_audio_src_class_init(MiranoxAudioSrcClass* klass) {
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &audioTemplate);
  gst_element_class_set_static_metadata(element, "MIRANOX card sound", "Source/Audio",
                                        "The sound of a miranoxsrc", "MIRANOX");
  auto* base = GST_BASE_SRC_CLASS(klass);
  base->fixate = audioFixate;
  base->set_caps = audioSetCaps;
  base->start = audioStart;
  base->stop = audioStop;
  base->is_seekable = audioIsSeekable;
  base->do_seek = audioDoSeek;
  base->unlock = audioUnlock;
  base->unlock_stop = audioUnlockStop;
  base->query = audioQuery;
  base->create = audioCreate;
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    delete MIRANOX_AUDIO_SRC(object)->state;
    G_OBJECT_CLASS(miranox_audio_src_parent_class)->finalize(object);
  };
}

static void miranox_audio_src_init(MiranoxAudioSrc* self) {
  self->state = new AudioState();
  gst_audio_info_init(&self->state->info);
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}

static void miranox_src_class_init(MiranoxSrcClass* klass) {
  auto* object = G_OBJECT_CLASS(klass);
  object->set_property = setProperty;
  object->get_property = getProperty;
  object->finalize = finalize;
  const auto flags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  const auto text = [&](guint id, const char* name, const char* blurb) {
    g_object_class_install_property(object, id, g_param_spec_string(name, name, blurb, "", flags));
  };
  text(PROP_TOP, "top",
       "The top caption (UTF-8; a '~' stands for a blank), as the card's first argument");
  text(PROP_BOTTOM, "bottom", "The bottom caption, as the card's second argument");
  text(PROP_CLOCK, "clock", "The clock argument: '-' starts the card with the clock off");
  text(PROP_FREQUENCY, "frequency", "The test tone's frequency in Hz, as the fourth argument");
  text(PROP_START, "start",
       "Local date and time at the run's start, 'YYYY-MM-DD HH:MM:SS[.hh]' (empty: now); "
       "a live run's card clock then runs on from it with the pipeline clock");
  text(PROP_KEYS, "keys",
       "Key script typed from the start, e.g. 't +1.5 <F1>' (see miranox-render --keys); "
       "keys at run time: the type-keys action signal, or key presses in a video sink's window");
  text(PROP_IDENT, "ident",
       "Reserved for a station ident; the card has no ident yet, so it is stored and unused");
  g_object_class_install_property(
      object, PROP_LEVEL,
      g_param_spec_double("level", "level",
                          "Peak level of the sound in dBFS, the edges' overshoot included (unset: "
                          "the synthesizer's own level, about -10.6 dBFS)",
                          kMinLevelDbfs, kMaxLevelDbfs, defaultLevelDbfs(48000), flags));
  g_object_class_install_property(
      object, PROP_IS_LIVE,
      g_param_spec_boolean("is-live", "is-live",
                           "Run on the pipeline clock in real time; otherwise as fast as "
                           "downstream takes the frames, with timestamps from the start",
                           FALSE, flags));
  g_object_class_install_property(
      object, PROP_NUM_BUFFERS,
      g_param_spec_int("num-buffers", "num-buffers",
                       "Video frames to send before the end of stream (-1: no end); the sound "
                       "ends with the last frame",
                       -1, G_MAXINT, -1, flags));
  g_object_class_install_property(object, PROP_SAMPLES_PER_BUFFER,
                                  g_param_spec_int("samples-per-buffer", "samples-per-buffer",
                                                   "Samples in each buffer of the audio pad", 1,
                                                   48000, kDefaultSamplesPerBuffer, flags));
  g_object_class_install_property(
      object, PROP_STATE_MESSAGES,
      g_param_spec_boolean("state-messages", "state-messages",
                           "Post an element message 'state' (field json: the state record "
                           "miranox-render --state writes; time, running-time) at each change",
                           TRUE, flags));
  signals[SIGNAL_TYPE_KEYS] = g_signal_new_class_handler(
      "type-keys", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), G_CALLBACK(typeKeysSignal),
      nullptr, nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);

  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_add_static_pad_template(element, &binVideoTemplate);
  gst_element_class_add_static_pad_template(element, &binAudioTemplate);
  gst_element_class_set_static_metadata(
      element, "MIRANOX test card", "Source/Video/Audio",
      "The MIRANOX television test card with its clock and its sound, as video and audio",
      "MIRANOX developers");
  element->request_new_pad = requestPad;
  element->release_pad = releasePad;
  element->change_state = changeState;
}

static void miranox_src_init(MiranoxSrc* self) {
  self->shared = new SourceShared();
  self->audio = nullptr;
  self->audioPad = nullptr;
  self->video = GST_ELEMENT(g_object_new(MIRANOX_TYPE_VIDEO_SRC, "name", "video", nullptr));
  MIRANOX_VIDEO_SRC(self->video)->owner = self;
  gst_bin_add(GST_BIN(self), self->video);
  GstPad* target = gst_element_get_static_pad(self->video, "src");
  GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "video");
  self->videoPad = gst_ghost_pad_new_from_template("video", target, templ);
  gst_object_unref(target);
  gst_element_add_pad(GST_ELEMENT(self), self->videoPad);
}

static gboolean plugin_init(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(miranox_debug, "miranox", 0, "MIRANOX test card");
  return gst_element_register(plugin, "miranoxsrc", GST_RANK_NONE, MIRANOX_TYPE_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, miranox,
                  "The MIRANOX television test card as a GStreamer source", plugin_init,
                  MIRANOX_VERSION, "MIT/X11", "miranox", "https://github.com/miranox")
