// The parts of miranoxsrc its video source, its sound source and the bin share.
#pragma once

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "card_session.h"
#include "frame_rate.h"
#include "headless/headless_platform.h"

GST_DEBUG_CATEGORY_EXTERN(miranox_debug);

constexpr int kDefaultSamplesPerBuffer = 1024;

// The bin's properties and what its two sources share while they run.
struct SourceShared {
  std::mutex mutex;
  // Properties.
  std::string top, bottom, clock, frequency;
  std::string start;  // empty: the local time at the start
  std::string keys;   // a key script
  std::optional<double> levelDbfs;
  bool ident = false;  // the ident beside the card (gfx/ident_drawing.h)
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

// The bin's pads: the always pad "video" and the request pad "audio".
extern GstStaticPadTemplate miranoxVideoPadTemplate;
extern GstStaticPadTemplate miranoxAudioPadTemplate;
// A new source of the bin's (not yet added to it).
GstElement* newVideoSource(MiranoxSrc* owner);
GstElement* newAudioSource(MiranoxSrc* owner);

// A live source waits on the pipeline clock itself, in create, until a
// buffer's running time comes; base sources leave its timestamps alone then.
struct LiveWait {
  std::mutex mutex;
  GstClockID id = nullptr;
  bool unlocked = false;
};
// Waits until the pipeline clock reaches this running time; false when the
// wait was cut short (a flush or a state change).
bool waitForRunningTime(GstElement* source, LiveWait& wait, GstClockTime runningTime);

// The running session, started at the first source's first need; null with
// an error posted when it cannot start.
CardSession* ensureSession(MiranoxSrc* self, GstElement* asking);
// The session, or null while none runs.
CardSession* currentSession(MiranoxSrc* self);
// In a live run, the running time of the run's time 0: the first source to
// run sets it.
GstClockTime liveOrigin(MiranoxSrc* self, GstElement* source);
// Keys typed now: at the live clock's position, or at the next frame's time.
void typeKeys(MiranoxSrc* self, const std::vector<ScriptedKey>& keys);
// A source's waits (the clock's, the session's) cut short, or allowed again.
gboolean unlockSource(MiranoxSrc* owner, LiveWait& live, bool video, bool unlocked);
