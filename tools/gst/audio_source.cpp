// miranoxsrc's sound source: the speaker as PCM samples on the card's timeline.
#include <gst/audio/audio.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "audio/square_synth.h"
#include "source_parts.h"
#include "speaker_audio.h"

// Turns a session's list of speaker divisor changes into timestamped PCM buffers, inside a
// GStreamer base source. Accepted caps build the synthesizer, and buffer creation is refused until
// then. Each buffer first catches the synthesizer up with any pending seek, then bounds the block,
// feeds it the changes it needs, renders, scales and converts. The synthesizer's own position is
// the read cursor: seeks only record a target sample, and the next buffer compares the two. Rate,
// frame limit and liveness come from the owner's shared settings.
#define GST_CAT_DEFAULT miranox_debug

namespace {

struct AudioState {
  GstAudioInfo info;
  // Empty until caps are accepted and again after a start; several callbacks use it as the test
  // for a known rate.
  std::optional<SquareSynth> synth;
  // A linear factor on each sample; empty leaves the synthesizer's level as it is.
  std::optional<double> gain;
  int64_t nextSample = 0;
  // The sample the next buffer must begin at. It equals the synthesizer's position during unbroken
  // playback, so a difference means a seek.
  int64_t seekSample = 0;
  // How many of the session's changes have been scheduled so far; the next request starts from
  // this index.
  std::size_t nextChange = 0;
  std::vector<float> block;
  std::vector<SpeakerChange> changes;
  LiveWait live;
};

}  // namespace

struct _MiranoxAudioSrc {
  GstBaseSrc parent;
  MiranoxSrc* owner;
  // Held by pointer because GObject allocates the instance as plain memory and runs no C++
  // constructors; init creates it and finalize deletes it.
  AudioState* state;
};

G_DEFINE_TYPE(MiranoxAudioSrc, miranox_audio_src, GST_TYPE_BASE_SRC)

namespace {

constexpr const char* kAudioCaps =
    "audio/x-raw, format = (string) { S16LE, F32LE }, rate = (int) { 48000, 44100 }, "
    "channels = (int) [ 1, 2 ], layout = (string) interleaved";

GstStaticPadTemplate audioTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(kAudioCaps));

GstCaps* audioFixate(GstBaseSrc* /*src*/, GstCaps* caps) {
  caps = gst_caps_make_writable(caps);
  caps = gst_caps_truncate(caps);
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gst_structure_fixate_field_nearest_int(s, "rate", 48000);
  gst_structure_fixate_field_nearest_int(s, "channels", 1);
  gst_structure_fixate_field(s, "format");
  int channels = 1;
  gst_structure_get_int(s, "channels", &channels);
  // Stereo gets an explicit layout: bits 0 and 1 are front left and front right.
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
    // Decibels relative to the level the synthesizer has by default at this rate: 6 dB below it
    // gives 10^(-6/20), about 0.5.
    state.gain = std::pow(10.0, (*shared.levelDbfs - defaultLevelDbfs(rate)) / 20.0);
  }
}

gboolean audioSetCaps(GstBaseSrc* src, GstCaps* caps) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  AudioState& state = *self->state;
  GstAudioInfo info;
  if (!gst_audio_info_from_caps(&info, caps)) return FALSE;
  // Read before the info is overwritten. Without a synthesizer it is 0, which differs from any
  // accepted rate, so the first caps always build one; a change of format or channels alone keeps
  // the running sound.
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

// Only notes the target; audioCreate does the moving. Rounding up picks the first sample not
// before the start: 1 ms at 44100 Hz is 44.1, so sample 45.
gboolean audioDoSeek(GstBaseSrc* src, GstSegment* segment) {
  auto* self = MIRANOX_AUDIO_SRC(src);
  AudioState& state = *self->state;
  segment->time = segment->start;
  const int rate = state.synth ? GST_AUDIO_INFO_RATE(&state.info) : 48000;
  state.seekSample =
      static_cast<int64_t>(gst_util_uint64_scale_ceil(segment->start, rate, GST_SECOND));
  return TRUE;
}

// audioCreate can be waiting for speaker changes or for the clock; either wait, when interrupted,
// makes it return GST_FLOW_FLUSHING.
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
  // One buffer's length needs a negotiated rate, so before that the base class answers. 480
  // samples at 48000 Hz report 10 ms.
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
  // Rounds up, so sample 1 at 48000 Hz (20.83 us) gives 21. The 128-bit product keeps long runs
  // from overflowing.
  return static_cast<int64_t>((static_cast<__int128>(n) * 1'000'000 + rate - 1) / rate);
}

// Feeds the synthesizer every change it needs to render up to sample `end`;
// the end of the run may come first: *end then moves to its sample.
CardSession::Wait feedChanges(CardSession* session, AudioState& state, int64_t* end) {
  const int rate = GST_AUDIO_INFO_RATE(&state.info);
  // The synthesizer looks ahead of the samples it renders, so changes beyond the block's end are
  // needed too; the extra sample and microsecond are margin against rounding.
  const int64_t micros = sampleMicros(*end + SquareSynth::kLookaheadSamples + 1, rate) + 1;
  state.changes.clear();
  int64_t endMicros = 0;
  const CardSession::Wait wait =
      session->speakerChanges(micros, state.nextChange, &state.changes, &endMicros);
  // Returns before anything is scheduled or counted, so a later call asks for the same changes
  // again.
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
    // Skipped sound is rendered and dropped in pieces, which bounds the block and lets a flush in
    // between: from 0 to 10000 goes 4096, 4096, 1808.
    int64_t end = std::min<int64_t>(state.seekSample, state.synth->position() + 4096);
    const CardSession::Wait wait = feedChanges(session, state, &end);
    if (wait == CardSession::Wait::Flushing) return GST_FLOW_FLUSHING;
    const int count = static_cast<int>(end - state.synth->position());
    // The run ended before the seek target.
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
      // Frames times frame duration: 50 frames at 25/1 end at 2,000,000 us, about sample 96000 at
      // 48000 Hz.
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
    // The stop is exclusive, and rounding up keeps a sample that starts just before it.
    end = std::min(
        end, static_cast<int64_t>(gst_util_uint64_scale_ceil(src->segment.stop, rate, GST_SECOND)));
  }
  if (end <= first) return GST_FLOW_EOS;
  // Comes after the other bounds, since it may shorten the block once more; the count is taken
  // only afterwards.
  if (feedChanges(session, state, &end) == CardSession::Wait::Flushing) return GST_FLOW_FLUSHING;
  const int count = static_cast<int>(end - first);
  if (count <= 0) return GST_FLOW_EOS;
  state.block.resize(static_cast<std::size_t>(count));
  state.synth->render(state.block.data(), count);
  // Keeps the next call continuous, so it neither resets nor skips.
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
    // Gain can push a sample past full scale, which would not fit 16 bits below.
    v = std::clamp(v, -1.0, 1.0);
    for (int c = 0; c < channels; ++c) {
      const std::size_t at = static_cast<std::size_t>(i) * channels + c;
      if (f32) {
        const float f = static_cast<float>(v);
        std::memcpy(map.data + 4 * at, &f, 4);
      } else {
        const auto s = static_cast<int16_t>(std::lround(v * 32767.0));
        // Unsigned, then split low byte first, which gives S16LE on any host: -1.0 becomes -32767,
        // stored as 01 80 in hex.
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
  // A live buffer is held until the time of its first sample. It is still owned here, so a flush
  // must release it.
  if (gst_base_src_is_live(src) &&
      !waitForRunningTime(GST_ELEMENT(src), state.live, origin + firstTime)) {
    gst_buffer_unref(buffer);
    return GST_FLOW_FLUSHING;
  }
  GST_BUFFER_PTS(buffer) = origin + firstTime;
  // The difference of two rounded times, not a rounded length, so each buffer ends exactly where
  // the next begins: single samples at 48000 Hz last 20833, 20833 and 20834 ns.
  GST_BUFFER_DURATION(buffer) = endTime - firstTime;
  GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(first);
  GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(end);
  *out = buffer;
  return GST_FLOW_OK;
}

}  // namespace

GstStaticPadTemplate miranoxAudioPadTemplate =
    GST_STATIC_PAD_TEMPLATE("audio", GST_PAD_SRC, GST_PAD_REQUEST, GST_STATIC_CAPS(kAudioCaps));

GstElement* newAudioSource(MiranoxSrc* owner) {
  auto* audio = GST_ELEMENT(g_object_new(MIRANOX_TYPE_AUDIO_SRC, "name", "audio", nullptr));
  // Must be set before the element is used: the callbacks follow this pointer unchecked. No
  // reference to the owner is taken here.
  MIRANOX_AUDIO_SRC(audio)->owner = owner;
  gst_base_src_set_live(GST_BASE_SRC(audio), owner->shared->live);
  return audio;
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
  // The state goes first, because the parent's finalize ends the object's life.
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    delete MIRANOX_AUDIO_SRC(object)->state;
    G_OBJECT_CLASS(miranox_audio_src_parent_class)->finalize(object);
  };
}

static void miranox_audio_src_init(MiranoxAudioSrc* self) {
  self->state = new AudioState();
  gst_audio_info_init(&self->state->info);
  // Makes segment starts and stops nanoseconds, as the seek and the stop checks assume.
  gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_TIME);
}
