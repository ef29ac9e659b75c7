// miranoxsrc's video source: the card's frames in the negotiated raw format, at their times.
#include <gst/video/navigation.h>
#include <gst/video/video.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "frame_size.h"
#include "navigation_keys.h"
#include "source_parts.h"
#include "video_packer.h"

// Produces the card's pictures as a GStreamer base source. Negotiation fixes the format and builds
// the packer; after that each create call takes the next frame number, derives its time from the
// rate, fetches the screen from the shared session and packs it into a buffer. Start, seek and new
// caps only move the frame number and set a flag, which the next create call passes on to the
// session. Properties and the position shared with the bin are accessed under its mutex, apart
// from the live flag. In a live run create also waits for the frame's time before handing it out.
#define GST_CAT_DEFAULT miranox_debug

namespace {

struct VideoState {
  GstVideoInfo info;
  std::optional<VideoPacker> packer;
  FrameRate rate;
  // Counted in frames of the current rate, so it has to be converted whenever the rate changes.
  int64_t nextFrame = 0;
  bool restartAt = true;  // tell the session where the frames start
  // Compared by address with the next screen. Holding a reference keeps that address from being
  // reused for a different picture.
  std::shared_ptr<const Framebuffer> lastScreen;
  // An owned reference to the buffer packed from lastScreen; the two are set and cleared together,
  // except that frames with an ident leave lastScreen null.
  GstBuffer* lastBuffer = nullptr;
  LiveWait live;
  std::optional<IdentPicture> ident;  // at the negotiated size
};

}  // namespace

struct _MiranoxVideoSrc {
  GstBaseSrc parent;
  MiranoxSrc* owner;
  // Held by pointer because GObject allocates the instance as plain memory and runs no C++
  // constructors; init creates it and finalize deletes it.
  VideoState* state;
};

G_DEFINE_TYPE(MiranoxVideoSrc, miranox_video_src, GST_TYPE_BASE_SRC)

namespace {

constexpr const char* kVideoCaps =
    "video/x-raw, format = (string) { I420, Y444, NV12, RGB, BGRx, v210, I420_10LE }, "
    "width = (int) [ 640, 7680 ], height = (int) [ 480, 4320 ], "
    "framerate = (fraction) [ 1/1000000, 1000/1 ], pixel-aspect-ratio = (fraction) 1/1, "
    "interlace-mode = (string) progressive";

GstStaticPadTemplate videoTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kVideoCaps));

// Formats without a packer counterpart give nullopt, which makes videoSetCaps refuse the caps.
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

// Computed from the frame number each time instead of adding up durations, so rounding does not
// build up. At 30000/1001, frame 1 is at 33366666 ns and frame 3 at exactly 100100000 ns.
GstClockTime frameTime(const FrameRate& rate, int64_t k) {
  return gst_util_uint64_scale(static_cast<guint64>(k), rate.den * GST_SECOND,
                               static_cast<guint64>(rate.num));
}

// Picks the allowed values nearest to the card's own screen size and 25 frames per second. Height
// and format are settled first because the default colorimetry depends on both.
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
  // Filled in only when the caps leave it out, so a peer's own choice stands.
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
  // "jpeg" siting puts chroma midway between the pixels, which is where a mean of neighbouring
  // pixels belongs. RGB has no chroma to place.
  if (!gst_structure_has_field(s, "chroma-site") && !rgb)
    gst_structure_set(s, "chroma-site", G_TYPE_STRING, "jpeg", nullptr);
  return gst_caps_fixate(caps);
}

// Checks everything that can be refused before touching the state, so rejected caps leave the
// previous format and packer in place.
gboolean videoSetCaps(GstBaseSrc* src, GstCaps* caps) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  VideoState& state = *self->state;
  GstVideoInfo info;
  if (!gst_video_info_from_caps(&info, caps)) return FALSE;
  const std::optional<PixelFormat> format = pixelFormat(GST_VIDEO_INFO_FORMAT(&info));
  if (!format || info.fps_n <= 0 || info.fps_d <= 0) return FALSE;
  const int width = GST_VIDEO_INFO_WIDTH(&info);
  const int height = GST_VIDEO_INFO_HEIGHT(&info);
  // Formats that share one chroma sample between two pixels of a row; all of them but v210 also
  // share it between two rows.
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
  // For the RGB formats these defaults stay and have no effect on the pixels, since packRgb uses
  // neither.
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
      // Caps that name no matrix keep the default chosen from the height.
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
  state.ident.emplace(fitLayout(width, height));
  if (rateChanged) {
    // The same time, in frames of the new rate.
    const GstClockTime at = frameTime(state.rate, state.nextFrame);
    // Rounded up so that the new frame is not earlier than the time already reached. Going from 25
    // to 30 frames per second, frame 1 at 40 ms is 1.2 new frames and becomes frame 2.
    state.nextFrame = static_cast<int64_t>(
        gst_util_uint64_scale_ceil(at, static_cast<guint64>(rate.num), rate.den * GST_SECOND));
    state.rate = rate;
  }
  // The session has to hear the new rate and frame number before it is asked for another frame.
  state.restartAt = true;
  // The kept buffer has the old size and format; without this an unchanged screen would send it
  // out again under the new caps.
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
  // An offer may be listed without a pool. The pool made below then replaces that entry, while
  // with no entry at all it is added as a new one.
  const bool offered = gst_query_get_n_allocation_pools(query) > 0;
  if (offered) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
  if (pool == nullptr) {
    pool = gst_video_buffer_pool_new();
    size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&info));
    // Two at least, because lastBuffer still holds one while the next is being filled.
    min = std::max<guint>(min, 2);
  }
  size = std::max<guint>(size, static_cast<guint>(GST_VIDEO_INFO_SIZE(&info)));
  GstStructure* config = gst_buffer_pool_get_config(pool);
  gst_buffer_pool_config_set_params(config, caps, size, min, max);
  // With video meta agreed, the pool may attach the real strides and offsets to its buffers.
  if (gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr))
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
  gst_buffer_pool_set_config(pool, config);
  if (offered) {
    gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
  } else {
    gst_query_add_allocation_pool(query, pool, size, min, max);
  }
  // The query keeps its own reference, so the one held here is given up in both cases.
  gst_object_unref(pool);
  return TRUE;
}

gboolean videoStart(GstBaseSrc* src) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  self->state->nextFrame = 0;
  self->state->restartAt = true;
  return TRUE;
}

// Drops the kept picture as well, so nothing of this run is reused in the next one.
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

// Called from another thread to get create out of its waits, both on the clock and in the session;
// videoUnlockStop allows them again.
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
  // Before negotiation there is no frame rate to answer from, so the base class replies.
  if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY && self->state->packer) {
    // A live frame goes out at its own time and is shown one frame later.
    const GstClockTime frame = frameTime(self->state->rate, 1);
    gst_query_set_latency(query, gst_base_src_is_live(src), frame, frame);
    return TRUE;
  }
  return GST_BASE_SRC_CLASS(miranox_video_src_parent_class)->query(src, query);
}

// Key presses are consumed here even when the name maps to no key; other events go to the base
// class.
gboolean videoEvent(GstBaseSrc* src, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION &&
      gst_navigation_event_get_type(event) == GST_NAVIGATION_EVENT_KEY_PRESS) {
    const gchar* name = nullptr;
    if (gst_navigation_event_parse_key_event(event, &name) && name != nullptr) {
      std::string key = name;
      // Sinks name the key itself: with Shift held, a letter is a capital.
      GstNavigationModifierType modifiers = GST_NAVIGATION_MODIFIER_NONE;
      // Only a single lower-case letter is changed: "a" with Shift becomes "A", while names such
      // as "space" or "F1" pass as they are.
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

// Makes one frame. Its number is advanced only at the very end, so a call that is flushed or fails
// leaves the same frame to be made next time.
GstFlowReturn videoCreate(GstBaseSrc* src, guint64 /*offset*/, guint /*size*/, GstBuffer** out) {
  auto* self = MIRANOX_VIDEO_SRC(src);
  VideoState& state = *self->state;
  if (!state.packer) return GST_FLOW_NOT_NEGOTIATED;
  CardSession* session = ensureSession(self->owner, GST_ELEMENT(src));
  if (session == nullptr) return GST_FLOW_ERROR;
  const int64_t k = state.nextFrame;
  const GstClockTime at = frameTime(state.rate, k);
  // The segment's stop is exclusive: a frame starting exactly there is no longer sent.
  if (GST_CLOCK_TIME_IS_VALID(src->segment.stop) && at >= src->segment.stop) return GST_FLOW_EOS;
  // Must come before videoFrame, and happens once after each start, seek or caps change.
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
  // The ident changes every frame: no buffer is shared with the one before.
  bool ident = false;
  {
    // Read anew for each frame, as the property may change during a run; the lock is released
    // before the slow work of drawing and waiting.
    std::lock_guard<std::mutex> lock(self->owner->shared->mutex);
    ident = self->owner->shared->ident;
  }
  if (ident && state.ident && state.ident->shown()) {
    const int64_t startMicros = microsOfDay(session->start());
    IdentText text;
    text.framesPerSecond = static_cast<double>(state.rate.num) / state.rate.den;
    // The frame time is in nanoseconds and the ident counts microseconds: frame 25 at 25 frames
    // per second lies 1000000 past the start.
    state.ident->draw(
        text, identFrameAt(k, startMicros + static_cast<int64_t>(at / 1000), text.framesPerSecond));
  } else {
    // Cleared when there is no ident to show, so that unchanged screens can share their pixels
    // again.
    ident = false;
  }
  GstBuffer* buffer = nullptr;
  if (!ident && screen == state.lastScreen && state.lastBuffer != nullptr) {
    // The screen did not change: the same pixels, shared, with new times.
    buffer = gst_buffer_copy(state.lastBuffer);
  } else {
    // Goes through the base class's alloc so that the buffer comes from the negotiated pool.
    const GstFlowReturn allocated = GST_BASE_SRC_CLASS(miranox_video_src_parent_class)
                                        ->alloc(src, 0, GST_VIDEO_INFO_SIZE(&state.info), &buffer);
    if (allocated != GST_FLOW_OK) return allocated;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &state.info, buffer, GST_MAP_WRITE)) {
      // The buffer has not been handed on yet, so it must be released here.
      gst_buffer_unref(buffer);
      GST_ELEMENT_ERROR(src, RESOURCE, WRITE, ("cannot map a video buffer"), (nullptr));
      return GST_FLOW_ERROR;
    }
    // Entries past the format's plane count stay null; the RGB formats and v210 use only the
    // first.
    std::array<PlaneView, 3> planes{};
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame) && p < 3; ++p) {
      planes[p] = {static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p)),
                   GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p)};
    }
    state.packer->pack(*screen, planes, ident ? &*state.ident : nullptr);
    gst_video_frame_unmap(&frame);
    gst_clear_buffer(&state.lastBuffer);
    state.lastBuffer = gst_buffer_ref(buffer);
    // Null after an ident frame, so the first frame without one is packed afresh and does not keep
    // the old ident pixels.
    state.lastScreen = ident ? nullptr : screen;
  }
  const GstClockTime next = frameTime(state.rate, k + 1);
  GstClockTime origin = 0;
  if (gst_base_src_is_live(src)) origin = liveOrigin(self->owner, GST_ELEMENT(src));
  // The wait comes after packing, so the work is already done when the frame is due. If it is cut
  // short, the finished buffer is dropped.
  if (gst_base_src_is_live(src) && !waitForRunningTime(GST_ELEMENT(src), state.live, origin + at)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_FLUSHING;
  }
  GST_BUFFER_PTS(buffer) = origin + at;
  GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
  // Taken as the difference to the next frame's time, so frames join without gaps: at 30000/1001,
  // frame 0 lasts 33366666 ns and frame 1 lasts 33366667 ns.
  GST_BUFFER_DURATION(buffer) = next - at;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(k);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(k + 1);
  // A copied buffer brings along the flags of the one it was made from, so an old discontinuity
  // mark is removed.
  GST_BUFFER_FLAG_UNSET(buffer, GST_BUFFER_FLAG_DISCONT);
  state.nextFrame = k + 1;
  {
    // The end of this frame, in microseconds, is published for the rest of the bin as the next
    // frame's time.
    std::lock_guard lock(self->owner->shared->mutex);
    self->owner->shared->videoPositionMicros = static_cast<int64_t>(next / GST_USECOND);
  }
  *out = buffer;
  return GST_FLOW_OK;
}

}  // namespace

// Uses the same caps as the inner source's pad, so both offer the same formats.
GstStaticPadTemplate miranoxVideoPadTemplate =
    GST_STATIC_PAD_TEMPLATE("video", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kVideoCaps));

// The owner is stored without taking a reference and must outlive the source. It is set only after
// construction, so init cannot use it.
GstElement* newVideoSource(MiranoxSrc* owner) {
  auto* video = GST_ELEMENT(g_object_new(MIRANOX_TYPE_VIDEO_SRC, "name", "video", nullptr));
  MIRANOX_VIDEO_SRC(video)->owner = owner;
  return video;
}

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
  // The kept buffer is released before the state that points to it, and the base class's finalize
  // runs last because it frees the instance.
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
  // Base sources count in bytes by default; create and seek need segment positions in nanoseconds.
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
