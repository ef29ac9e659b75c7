// The miranoxsrc element (the bin, its properties and its shared session) and the plugin.
//
// miranoxsrc is a bin of two base sources that share one headless run of the
// program (a CardSession): the video source behind the always pad "video",
// and the sound source behind the request pad "audio". Each is a plain
// GstBaseSrc, so negotiation, live clock waits, latency, num-buffers,
// flushing seeks and state changes are GStreamer's own; the two read the one
// timeline independently, each at its own pace, and the session moves the
// program on as far as the one further ahead asks.
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "key_script.h"
#include "machine/machine_clock.h"
#include "miranox.h"
#include "source_parts.h"
#include "speaker_audio.h"
#include "time_arguments.h"

#ifndef MIRANOX_VERSION
// Stands in when the build passes no version of its own; GST_PLUGIN_DEFINE at the end needs a
// string either way.
#define MIRANOX_VERSION "0"
#endif

GST_DEBUG_CATEGORY(miranox_debug);
#define GST_CAT_DEFAULT miranox_debug

// Also gives miranox_src_parent_class, through which changeState and finalize hand on to GstBin.
G_DEFINE_TYPE(MiranoxSrc, miranox_src, GST_TYPE_BIN)

// False when the wait was cut short (a flush or a state change).
bool waitForRunningTime(GstElement* source, LiveWait& wait, GstClockTime runningTime) {
  GstClock* clock = gst_element_get_clock(source);
  // With no clock there is nothing to wait for: the caller goes on as if the time had come.
  if (clock == nullptr) return true;
  // The id takes an absolute clock time, hence the base time: base time 100 s and running time 2 s
  // wait until the clock shows 102 s.
  GstClockID id =
      gst_clock_new_single_shot_id(clock, gst_element_get_base_time(source) + runningTime);
  gst_object_unref(clock);
  {
    // Testing unlocked and publishing the id are one step under the lock. An unlockWait before it
    // keeps the wait from starting, and one after it finds an id to unschedule. The wait itself
    // runs without the lock, as unlockWait could not get in to end it otherwise.
    std::lock_guard lock(wait.mutex);
    if (wait.unlocked) {
      gst_clock_id_unref(id);
      return false;
    }
    wait.id = id;
  }
  const GstClockReturn result = gst_clock_id_wait(id, nullptr);
  {
    // The id is withdrawn under the lock before its reference is dropped, so that unlockWait
    // cannot unschedule one already freed.
    std::lock_guard lock(wait.mutex);
    wait.id = nullptr;
  }
  gst_clock_id_unref(id);
  // A time already past counts as reached; only an unscheduled wait is reported as cut short.
  return result != GST_CLOCK_UNSCHEDULED;
}

namespace {

// The flag stays set until a call with false, so a wait that begins in the meantime gives up at
// once as well.
void unlockWait(LiveWait& wait, bool unlocked) {
  std::lock_guard lock(wait.mutex);
  wait.unlocked = unlocked;
  if (unlocked && wait.id != nullptr) gst_clock_id_unschedule(wait.id);
}

}  // namespace

// Ends both kinds of wait a source can be in: the one for the clock, and the one inside the
// session for a frame or for sound. It takes the session only if there is one, since a flush must
// not start a run. The same call with unlocked false lets the waits block again.
gboolean unlockSource(MiranoxSrc* owner, LiveWait& live, bool video, bool unlocked) {
  unlockWait(live, unlocked);
  if (CardSession* session = currentSession(owner)) session->setFlushing(video, unlocked);
  return TRUE;
}

// The running session, started at the first source's first need; null with
// an error posted when it cannot start.
CardSession* ensureSession(MiranoxSrc* self, GstElement* asking) {
  SourceShared& shared = *self->shared;
  // Held until the session is stored, so that two sources asking at the same moment get the same
  // run. The properties read below are fixed for that run: a caption set later counts only for the
  // next session.
  std::lock_guard lock(shared.mutex);
  if (shared.session) return shared.session.get();
  CardSessionSettings settings;
  // The arguments up to the last one set; an empty one before it takes the
  // card's default, as an empty word on the command line does.
  std::vector<std::string> words = {shared.top, shared.bottom, shared.clock, shared.frequency};
  while (!words.empty() && words.back().empty()) words.pop_back();
  const ProgramArguments program = argumentsFromUtf8(words);
  // Warnings do not stop the run: the words are used as converted.
  for (const std::string& warning : program.warnings)
    GST_ELEMENT_WARNING(asking, RESOURCE, SETTINGS, ("%s", warning.c_str()), (nullptr));
  settings.args = program.words;
  settings.start = systemLocalDateTime();
  // An empty start skips the parsing and keeps the system's time set just above.
  if (!shared.start.empty() && !parseStartTime(shared.start, &settings.start)) {
    GST_ELEMENT_ERROR(
        asking, RESOURCE, SETTINGS,
        ("bad start '%s': give 'YYYY-MM-DD HH:MM:SS[.hh]'", shownInMessage(shared.start).c_str()),
        (nullptr));
    return nullptr;
  }
  std::string error;
  // As with a bad start, nothing has been stored yet, so a later call tries again from the
  // beginning.
  if (!parseKeyScript(shared.keys, &settings.keys, &error)) {
    GST_ELEMENT_ERROR(asking, RESOURCE, SETTINGS, ("%s", error.c_str()), (nullptr));
    return nullptr;
  }
  // Keys typed before there was a session join the script's keys with their times unchanged, so
  // they count from the run's start. The list is emptied, or the next run would type them again.
  settings.keys.insert(settings.keys.end(), shared.earlyKeys.begin(), shared.earlyKeys.end());
  shared.earlyKeys.clear();
  // With no run-ahead, CardSession::wanted stops asking for frames once the one the reader waits
  // for is taken. At 25 frames a second the lead is then 40000 microseconds, above 0; with the
  // default of 200000 it would go on to a lead of six frames and start again at two.
  if (shared.live) {
    settings.runAheadMicros = 0;
    settings.keepPast = false;
  }
  if (shared.stateMessages) {
    GstElement* bin = GST_ELEMENT(self);
    const bool live = shared.live;
    // Runs on the program's thread. bin and shared are captured without a reference, so they must
    // outlive that thread, which changeState ends. postState calls this without holding the
    // session's own mutex, so taking shared.mutex here nests no locks.
    settings.onState = [bin, live, &shared](const std::string& json, int64_t atMicros) {
      const GstClockTime at = static_cast<GstClockTime>(atMicros) * GST_USECOND;
      GstClockTime running = at;
      // In a live run, time 0 lies at liveOrigin: with an origin of 2 s, a state at 1.5 s gets
      // running-time 3.5 s while its time field stays 1.5 s. Until a source has set the origin,
      // both are equal.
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
  // The constructor starts the thread, so the settings must be complete by now. It only tries for
  // the program's lock: a second session in the process comes back busy at once instead of
  // blocking here.
  auto session = std::make_unique<CardSession>(std::move(settings));
  if (session->busy()) {
    GST_ELEMENT_ERROR(asking, RESOURCE, BUSY,
                      ("another miranoxsrc is running in this process: only one can run at a time"),
                      (nullptr));
    return nullptr;
  }
  // Stored only after the busy test, so currentSession does not hand out a session that was
  // refused.
  shared.session = std::move(session);
  return shared.session.get();
}

CardSession* currentSession(MiranoxSrc* self) {
  // Null before the first ensureSession and again after PAUSED to READY. The pointer is only lent:
  // shared keeps the ownership.
  std::lock_guard lock(self->shared->mutex);
  return self->shared->session.get();
}

// In a live run, the running time of the run's time 0: the first source to
// run sets it.
GstClockTime liveOrigin(MiranoxSrc* self, GstElement* source) {
  std::lock_guard lock(self->shared->mutex);
  // Worked out once per run and kept, so that both sources place the run's time 0 at the same
  // moment and picture and sound stay together. changeState clears it for the next run.
  if (!self->shared->liveOrigin) {
    GstClockTime origin = 0;
    if (GstClock* clock = gst_element_get_clock(source)) {
      const GstClockTime now = gst_clock_get_time(clock);
      const GstClockTime base = gst_element_get_base_time(source);
      // Clock times are unsigned, so a clock not yet past the base time must give 0 and not wrap
      // round. Base 100 s and now 102 s give an origin of 2 s.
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
  // No run to type into yet: ensureSession picks these up.
  if (!shared.session) {
    shared.earlyKeys.insert(shared.earlyKeys.end(), keys.begin(), keys.end());
    return;
  }
  int64_t at = shared.videoPositionMicros;
  if (shared.live && shared.liveOrigin) {
    if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(self))) {
      const GstClockTime now = gst_clock_get_time(clock);
      const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
      // The clock's time at the run's time 0. Base 100 s, origin 2 s and now 105.5 s put the keys
      // at 3500000 microseconds. If the run then stands at 3.4 s, CardSession::advance delays them
      // by the 100 ms between.
      const GstClockTime origin = base + *shared.liveOrigin;
      at = now > origin ? static_cast<int64_t>((now - origin) / GST_USECOND) : 0;
      gst_object_unref(clock);
    }
  }
  CardSession* session = shared.session.get();
  // Released first, so that this lock is not held while the session takes its own.
  lock.unlock();
  session->typeKeys(keys, at);
}

namespace {

// GObject property ids start at 1, so PROP_0 only fills the place of 0.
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
  // The sound source exists only while its pad is requested.
  if (self->audio != nullptr) gst_base_src_set_live(GST_BASE_SRC(self->audio), live);
}

// Runs wholly under shared.mutex, which is not recursive: whatever is called from here, the child
// sources' setters included, must not take it again.
void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
  auto* self = MIRANOX_SRC(object);
  SourceShared& shared = *self->shared;
  std::lock_guard lock(shared.mutex);
  const auto text = [value] {
    const gchar* s = g_value_get_string(value);
    // A string property can be set to null, from which a std::string must not be built; it becomes
    // the empty string, which means not set.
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
      // From here on the level counts as set, even if it equals the default; no value of the
      // property clears it again.
      shared.levelDbfs = g_value_get_double(value);
      break;
    case PROP_IDENT:
      shared.ident = g_value_get_boolean(value) != FALSE;
      break;
    case PROP_IS_LIVE:
      shared.live = g_value_get_boolean(value);
      applyLive(self);
      break;
    case PROP_NUM_BUFFERS:
      shared.numBuffers = g_value_get_int(value);
      // The video source's own GstBaseSrc does the counting of frames; the shared copy serves
      // getProperty.
      g_object_set(self->video, "num-buffers", shared.numBuffers, nullptr);
      break;
    case PROP_SAMPLES_PER_BUFFER:
      shared.samplesPerBuffer = g_value_get_int(value);
      break;
    case PROP_STATE_MESSAGES:
      shared.stateMessages = g_value_get_boolean(value);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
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
      // While unset, shows the synthesizer's level for 48000 Hz, the same call that gives the
      // property its default.
      g_value_set_double(value, shared.levelDbfs.value_or(defaultLevelDbfs(48000)));
      break;
    case PROP_IDENT:
      g_value_set_boolean(value, shared.ident ? TRUE : FALSE);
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
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
  }
}

// The handler behind type-keys; its result goes back to whoever emits the signal. The script is
// parsed into a local list first, so one with an error types nothing at all, not even the keys
// before the error.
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

// Makes the sound source on demand and shows its pad through a ghost pad. One at a time: a second
// request gets null until the first pad is released.
GstPad* requestPad(GstElement* element, GstPadTemplate* templ, const gchar* /*name*/,
                   const GstCaps* /*caps*/) {
  auto* self = MIRANOX_SRC(element);
  if (self->audio != nullptr) return nullptr;
  GstElement* audio = newAudioSource(self);
  gst_bin_add(GST_BIN(self), audio);
  // A reference besides the bin's own, so that releasePad still has a live element when the bin
  // has already let go of its children.
  self->audio = GST_ELEMENT(gst_object_ref(audio));
  GstPad* target = gst_element_get_static_pad(audio, "src");
  GstPad* pad = gst_ghost_pad_new_from_template("audio", target, templ);
  gst_object_unref(target);
  // Adding a pad to an element that is already paused or playing does not count on activation: it
  // has to be active beforehand to pass data.
  if (GST_STATE(element) > GST_STATE_READY) gst_pad_set_active(pad, TRUE);
  gst_element_add_pad(element, pad);
  self->audioPad = pad;
  // Comes last, since the source may start sending at once and needs its ghost pad in place. A
  // source added to a running bin does not follow the bin's state by itself.
  gst_element_sync_state_with_parent(audio);
  return pad;
}

void releasePad(GstElement* element, GstPad* pad) {
  auto* self = MIRANOX_SRC(element);
  if (pad != self->audioPad) return;
  GstElement* audio = self->audio;
  // Forgotten before the teardown, so that applyLive leaves the source alone and a new pad can be
  // requested.
  self->audio = nullptr;
  self->audioPad = nullptr;
  gst_element_remove_pad(element, pad);
  // At the bin's end its children may be gone already.
  if (GST_OBJECT_PARENT(audio) == GST_OBJECT(self)) {
    // An element must be in the NULL state before its last reference goes, and the bin no longer
    // sees to that once the child is removed.
    gst_element_set_state(audio, GST_STATE_NULL);
    gst_bin_remove(GST_BIN(self), audio);
  }
  gst_object_unref(audio);
}

// GstBin's own change comes first: it takes the sources down to READY, which ends their streaming,
// and only then does the session they read from go.
GstStateChangeReturn changeState(GstElement* element, GstStateChange transition) {
  auto* self = MIRANOX_SRC(element);
  const GstStateChangeReturn result =
      GST_ELEMENT_CLASS(miranox_src_parent_class)->change_state(element, transition);
  if (transition == GST_STATE_CHANGE_PAUSED_TO_READY) {
    // Moved out under the lock but destroyed after it. The destructor joins the program's thread,
    // and that thread may be in onState waiting for shared.mutex; joining with the lock held would
    // block both for good.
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
  // Pairs with the new in miranox_src_init. The parent's finalize comes last, as the instance's
  // memory belongs to it.
  delete self->shared;
  G_OBJECT_CLASS(miranox_src_parent_class)->finalize(object);
}

}  // namespace

static void miranox_src_class_init(MiranoxSrcClass* klass) {
  auto* object = G_OBJECT_CLASS(klass);
  object->set_property = setProperty;
  object->get_property = getProperty;
  object->finalize = finalize;
  // The static flag means GObject keeps the pointers to names and blurbs without copying, so they
  // must be literals. There is no construct flag, so setProperty is not called with the defaults:
  // the initial values in SourceShared must agree with those given here.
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
  g_object_class_install_property(
      object, PROP_IDENT,
      g_param_spec_boolean(
          "ident", "ident",
          "Draw the ident beside the card: name, size, rate, a time code HH:MM:SS:FF and the "
          "frame's number (also as a block code miranox-verify reads); only on a frame wider "
          "than 4:3 with 144 pixels (times the scale) of black each side, never over the card",
          FALSE, flags));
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
  // GObject brings values into the declared range before setProperty sees them, so no check is
  // needed there.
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
  // An action signal is meant to be emitted by the application, by name. The return type and the
  // one string argument must match typeKeysSignal, as the cast hides a mismatch from the compiler.
  signals[SIGNAL_TYPE_KEYS] = g_signal_new_class_handler(
      "type-keys", G_TYPE_FROM_CLASS(klass),
      static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION), G_CALLBACK(typeKeysSignal),
      nullptr, nullptr, nullptr, G_TYPE_BOOLEAN, 1, G_TYPE_STRING);

  auto* element = GST_ELEMENT_CLASS(klass);
  // miranox_src_init looks the video template up by the name "video", so that must stay its name.
  gst_element_class_add_static_pad_template(element, &miranoxVideoPadTemplate);
  gst_element_class_add_static_pad_template(element, &miranoxAudioPadTemplate);
  gst_element_class_set_static_metadata(
      element, "MIRANOX test card", "Source/Video/Audio",
      "The MIRANOX television test card with its clock and its sound, as video and audio",
      "MIRANOX developers");
  element->request_new_pad = requestPad;
  element->release_pad = releasePad;
  element->change_state = changeState;
}

static void miranox_src_init(MiranoxSrc* self) {
  // Comes first, because the property functions and the helpers given this bin reach their state
  // through it.
  self->shared = new SourceShared();
  self->audio = nullptr;
  self->audioPad = nullptr;
  // Unlike audio, this pointer holds no reference of its own: the bin keeps the source for its
  // whole life.
  self->video = newVideoSource(self);
  gst_bin_add(GST_BIN(self), self->video);
  GstPad* target = gst_element_get_static_pad(self->video, "src");
  GstPadTemplate* templ = gst_element_class_get_pad_template(GST_ELEMENT_GET_CLASS(self), "video");
  self->videoPad = gst_ghost_pad_new_from_template("video", target, templ);
  // The ghost pad keeps its own hold on the target; this drops the one gst_element_get_static_pad
  // returned.
  gst_object_unref(target);
  gst_element_add_pad(GST_ELEMENT(self), self->videoPad);
}

static gboolean plugin_init(GstPlugin* plugin) {
  // Set up before the element is registered, so that the category is ready when the first instance
  // logs.
  GST_DEBUG_CATEGORY_INIT(miranox_debug, "miranox", 0, "MIRANOX test card");
  // Rank none keeps the element out of automatic plugging: a pipeline has to name it.
  return gst_element_register(plugin, "miranoxsrc", GST_RANK_NONE, MIRANOX_TYPE_SRC);
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, miranox,
                  "The MIRANOX television test card as a GStreamer source", plugin_init,
                  MIRANOX_VERSION, "MIT/X11", "miranox", "https://github.com/miranox")
