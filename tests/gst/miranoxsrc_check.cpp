// miranoxsrc in real pipelines, checked with GStreamer's check framework against the render tool.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "navigation_keys.h"
#include "support/files.h"
#include "support/png_image.h"

// The check framework's macros (fail, ...) come after every C++ header.
#include <gst/app/gstappsink.h>
#include <gst/check/gstcheck.h>
#include <gst/video/navigation.h>
#include <gst/video/video.h>

namespace {

// Handed to the source by source() and to the render tool by render(), so the clock drawn on the
// card reads the same on both sides. Without a shared start the byte-for-byte comparisons of
// frames would fail.
constexpr const char* kStart = "2024-05-17 10:20:30";

// A plain copy of one GstBuffer's timing and bytes, so pull() can release the sample at once and
// the tests can look at it after the pipeline is gone.
struct Buffer {
  GstClockTime pts = GST_CLOCK_TIME_NONE;
  GstClockTime duration = GST_CLOCK_TIME_NONE;
  // In the video stream this is the frame number. In the audio stream it is the number of the
  // first sample, with offsetEnd one past the last, so offsetEnd - offset is the buffer's length
  // in samples.
  guint64 offset = 0;
  guint64 offsetEnd = 0;
  std::string data;
};

// What one appsink delivered. It owns one caps reference, released by the destructor, so hand it
// on by pointer or reference: a copy would release the same reference twice.
struct Stream {
  GstCaps* caps = nullptr;
  std::vector<Buffer> buffers;
  // Set by pull() when no further sample came. It stays false when pull() stops because it has its
  // fill of buffers, so only a drained stream reads as ended.
  bool ended = false;
  ~Stream() {
    if (caps != nullptr) gst_caps_unref(caps);
  }
  // Serialises the value so that numbers, strings and fractions can all be compared as text, for
  // example "640", "I420" or "25/1". No caps at all and a field the caps lack both give "".
  std::string field(const char* name) const {
    if (caps == nullptr) return "";
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const GValue* value = gst_structure_get_value(s, name);
    if (value == nullptr) return "";
    // The serialised text is newly allocated: it is copied into the result before being freed.
    gchar* text = gst_value_serialize(value);
    std::string result = text;
    g_free(text);
    return result;
  }
};

// Takes what an appsink gets up to the end of stream (at most `most`
// buffers, each within 20 s).
void pull(GstElement* pipeline, const char* name, Stream* stream, std::size_t most = 100000) {
  // gst_bin_get_by_name hands over a reference, which is given back at the end of the function.
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
  fail_unless(sink != nullptr, "no appsink %s", name);
  // `most` is the total held by the stream, not the number taken by this call: with 10 buffers
  // already there, a `most` of 11 takes just one more. The key test relies on this to step frame
  // by frame.
  while (stream->buffers.size() < most) {
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 20 * GST_SECOND);
    if (sample == nullptr) {
      // A null sample means either the end of the stream or 20 s without a buffer, and only the
      // sink can tell which. A timeout is not reported here; it leaves `ended` false for the
      // caller to check.
      stream->ended = gst_app_sink_is_eos(GST_APP_SINK(sink));
      break;
    }
    // The sample merely lends its caps, so a reference is taken to keep them after the sample
    // goes. Only the first sample's caps are kept; a later change would not show.
    if (stream->caps == nullptr) stream->caps = gst_caps_ref(gst_sample_get_caps(sample));
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    Buffer got;
    got.pts = GST_BUFFER_PTS(buffer);
    got.duration = GST_BUFFER_DURATION(buffer);
    got.offset = GST_BUFFER_OFFSET(buffer);
    got.offsetEnd = GST_BUFFER_OFFSET_END(buffer);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_READ);
    // The size is passed along because picture and sound data contain zero bytes, at which a plain
    // C string would end.
    got.data.assign(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(buffer, &map);
    stream->buffers.push_back(std::move(got));
    gst_sample_unref(sample);
  }
  gst_object_unref(sink);
}

// Fails the test when the text does not parse. The error is checked as well as the pointer because
// gst_parse_launch can return a partly built pipeline together with an error. The caller owns the
// pipeline and gives it to stop().
GstElement* launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  fail_unless(pipeline != nullptr && error == nullptr, "cannot make '%s': %s", description.c_str(),
              error != nullptr ? error->message : "");
  return pipeline;
}

// The pipeline, or null when it cannot be made (caps no element takes).
GstElement* tryLaunch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // Any error counts as a refusal, even when a partly built pipeline came with it; that one is
  // released here because the caller only sees null.
  if (error != nullptr) {
    g_error_free(error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return nullptr;
  }
  return pipeline;
}

// The first error message on the bus within `seconds`, or "".
std::string busError(GstElement* pipeline, int seconds = 0) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // With `seconds` 0 this does not wait: it finds only errors already posted. The filtered pop
  // throws away the other messages it passes, so state messages still wanted must be read before
  // calling this.
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, static_cast<GstClockTime>(seconds) * GST_SECOND, GST_MESSAGE_ERROR);
  std::string text;
  if (message != nullptr) {
    GError* error = nullptr;
    // The parsed error is a copy that belongs to the caller, hence the free once its text has been
    // taken.
    gst_message_parse_error(message, &error, nullptr);
    text = error->message;
    g_error_free(error);
    gst_message_unref(message);
  }
  gst_object_unref(bus);
  return text;
}

// An element must be back in the NULL state before its last reference goes. The state change also
// ends the streaming threads, so nothing runs on after the unref.
void stop(GstElement* pipeline) {
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
}

// Runs `source ! filter ! appsink` (and the audio pad when audioFilter is
// given) to the end and takes both streams.
void run(const std::string& source, const std::string& videoFilter, Stream* video,
         const std::string& audioFilter = "", Stream* audio = nullptr) {
  // The element gets its name here, so `source` must not carry one. run(source("num-buffers=1"),
  // "video/x-raw", &video) launches: miranoxsrc start="2024-05-17 10:20:30" num-buffers=1 name=s
  // s.video ! video/x-raw ! appsink name=v
  std::string description = source + " name=s s.video ! " + videoFilter + " ! appsink name=v";
  if (audio != nullptr) description += " s.audio ! " + audioFilter + " ! appsink name=a";
  GstElement* pipeline = launch(description);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  // The video is drained to its end before the first audio buffer is taken. That works because
  // these appsinks have no max-buffers and queue the sound meanwhile; with a limit, the audio
  // branch could block.
  pull(pipeline, "v", video);
  if (audio != nullptr) pull(pipeline, "a", audio);
  // pull() just returns when a broken pipeline stops delivering, so the bus is asked here and the
  // message shown, rather than leaving the caller with a puzzling buffer count.
  const std::string error = busError(pipeline);
  fail_unless(error.empty(), "%s: %s", description.c_str(), error.c_str());
  stop(pipeline);
}

// Whether the pipeline fails (an error on the bus) before the end.
bool fails(const std::string& description) {
  GstElement* pipeline = tryLaunch(description);
  // Caps that cannot be linked may be refused while the text is parsed, before any message could
  // reach a bus; that counts as failing too.
  if (pipeline == nullptr) return true;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(
      bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
  // Only an error message counts. Reaching the end, or 20 s with neither message, gives false.
  const bool failed = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  stop(pipeline);
  return failed;
}

// The render tool's output for these options (the last one takes the file)
// and the card's words, in a scratch folder.
std::string render(ScratchDir& dir, const std::string& options, const std::string& name,
                   const std::string& words = "") {
  // The path is placed right after the options, so they must end with the switch that takes it,
  // such as --y4m, --wav or --png. A name can serve again in the same folder, since the contents
  // are read back before returning.
  const std::string path = dir.path(name);
  std::string command = std::string(MIRANOX_RENDER_EXE) + " --start " + shellQuote(kStart) + " " +
                        options + " " + shellQuote(path);
  // The words go to the shell unquoted, so several can be passed in one string; a caller who needs
  // an empty word or special characters writes the quotes itself, as in "'' Zürich".
  if (!words.empty()) command += " -- " + words;
  fail_unless(std::system(command.c_str()) == 0, "failed: %s", command.c_str());
  return readFile(path);
}

// The frames of a Y4M file, without their "FRAME\n".
std::vector<std::string> y4mFrames(const std::string& y4m, std::size_t frameBytes) {
  std::vector<std::string> frames;
  // Skips the header, which is the first line of the file.
  std::size_t at = y4m.find('\n') + 1;
  // The 6 is the length of "FRAME\n", so this holds for frame headers without parameters. A
  // 640x480 4:2:0 frame has 460800 bytes and each step is 460806. An incomplete frame at the end
  // is left out.
  while (at + 6 + frameBytes <= y4m.size()) {
    frames.push_back(y4m.substr(at + 6, frameBytes));
    at += 6 + frameBytes;
  }
  return frames;
}

// A field of a stream's caps, as text.
void expectField(const Stream& stream, const char* name, const std::string& expected) {
  const std::string got = stream.field(name);
  fail_unless(got == expected, "%s is '%s', not '%s'", name, got.c_str(), expected.c_str());
}

// The start is quoted because it contains a space, which would otherwise end the property in the
// launch syntax. `more` is pasted in as it is, so it can hold further properties and also the
// links that follow them.
std::string source(const std::string& more = "") {
  return std::string("miranoxsrc start=\"") + kStart + "\" " + more;
}

}  // namespace

// --- Negotiation -------------------------------------------------------------------

GST_START_TEST(caps_negotiation_table) {
  // `filter` is what downstream asks for; the other fields are what the caps of the delivered
  // buffer must say.
  struct Case {
    const char* filter;
    const char* format;
    int width;
    int height;
    const char* colorimetry;
  };
  // Downstream's wishes, and what the source settles on with them.
  const Case cases[] = {
      {"video/x-raw", "I420", 640, 480, "bt601"},
      {"video/x-raw,width=1920,height=1080", "I420", 1920, 1080, "bt709"},
      {"video/x-raw,format=Y444,width=720,height=576", "Y444", 720, 576, "bt601"},
      {"video/x-raw,format=NV12,width=[700,800],height=[500,800]", "NV12", 700, 500, "bt601"},
      {"video/x-raw,format=RGB", "RGB", 640, 480, "sRGB"},
      {"video/x-raw,format=BGRx,width=3840,height=2160", "BGRx", 3840, 2160, "sRGB"},
      {"video/x-raw,format=v210,width=1280,height=720", "v210", 1280, 720, "bt709"},
      {"video/x-raw,format=I420_10LE", "I420_10LE", 640, 480, "bt601"},
      {"video/x-raw,colorimetry=bt709,width=720,height=576", "I420", 720, 576, "bt709"},
  };
  // What is left open falls to I420 at 640x480. The ranges [700,800] and [500,800] exclude that
  // size and settle on 700x500, their nearest ends. In these rows YUV is bt601 up to 576 lines and
  // bt709 from 720, RGB is sRGB at either size, and a requested colorimetry wins, as in the last
  // row.
  for (const Case& c : cases) {
    Stream video;
    run(source("num-buffers=1"), c.filter, &video);
    fail_unless_equals_int(video.buffers.size(), 1);
    expectField(video, "format", c.format);
    expectField(video, "width", std::to_string(c.width));
    expectField(video, "height", std::to_string(c.height));
    expectField(video, "colorimetry", c.colorimetry);
    // No row asks for a frame rate, so this checks the default.
    expectField(video, "framerate", "25/1");
  }
  // Sizes the card cannot be fitted into, and 4:2:0 at an odd size.
  for (const char* filter :
       {"video/x-raw,width=600", "video/x-raw,height=5000", "video/x-raw,format=I420,width=641",
        "video/x-raw,format=YUY2", "video/x-raw,colorimetry=bt2020"}) {
    // The link is part of the argument to source(), giving for the first filter: ... num-buffers=1
    // ! video/x-raw,width=600 ! fakesink. One buffer is enough for an accepted filter to reach the
    // end and so be noticed.
    fail_unless(fails(source("num-buffers=1 ! ") + filter + " ! fakesink"), "%s was taken", filter);
  }
  // The sound: S16LE mono at 48 kHz unless asked otherwise.
  struct AudioCase {
    const char* filter;
    const char* format;
    int rate;
    int channels;
  };
  const AudioCase audioCases[] = {
      {"audio/x-raw", "S16LE", 48000, 1},
      {"audio/x-raw,rate=44100,channels=2", "S16LE", 44100, 2},
      {"audio/x-raw,format=F32LE", "F32LE", 48000, 1},
  };
  for (const AudioCase& c : audioCases) {
    Stream video, audio;
    run(source("num-buffers=1"), "video/x-raw", &video, c.filter, &audio);
    expectField(audio, "format", c.format);
    expectField(audio, "rate", std::to_string(c.rate));
    expectField(audio, "channels", std::to_string(c.channels));
  }
  // The video branch takes anything, so a failure here comes from the 32000 Hz asked of the sound.
  fail_unless(
      fails(source("name=s num-buffers=1 s.video ! fakesink s.audio ! "
                   "audio/x-raw,rate=32000 ! fakesink")));
}
GST_END_TEST;

// Full range where downstream asks for it: the black border is code 0.
GST_START_TEST(range_follows_caps) {
  // In the number form of a colorimetry the first field is the range, and 1 is GStreamer's 0 to
  // 255. Limited range puts black at luma 16, full range at 0.
  for (const auto& [colorimetry, black] : {std::pair{"bt601", 16}, std::pair{"1:4:7:1", 0}}) {
    Stream video;
    run(source("num-buffers=1"),
        std::string("video/x-raw,format=I420,width=720,height=576,colorimetry=") + colorimetry,
        &video);
    // The first byte of an I420 frame is the luma of the top left pixel, which lies in the border
    // around the card at 720x576.
    fail_unless_equals_int(static_cast<uint8_t>(video.buffers[0].data[0]), black);
  }
}
GST_END_TEST;

// --- Time ----------------------------------------------------------------------------

GST_START_TEST(timestamps_exact_and_in_step) {
  Stream video, audio;
  run(source("num-buffers=100 samples-per-buffer=1000"), "video/x-raw,framerate=30000/1001", &video,
      "audio/x-raw,rate=44100", &audio);
  fail_unless(video.ended && audio.ended);
  fail_unless_equals_int(video.buffers.size(), 100);
  for (std::size_t k = 0; k < video.buffers.size(); ++k) {
    const Buffer& b = video.buffers[k];
    // Each time is worked out from the frame number, not by adding up durations, so rounding never
    // builds up. Frame 1 is at 33366666 ns, frame 2 at 66733333 and frame 3 at 100100000, each
    // rounded down.
    fail_unless_equals_uint64(b.pts, gst_util_uint64_scale(k, 1001 * GST_SECOND, 30000));
    // The end of a frame must be the start of the next, so durations vary by a nanosecond: frame 0
    // lasts 33366666 ns and frame 1 lasts 33366667.
    fail_unless_equals_uint64(b.pts + b.duration,
                              gst_util_uint64_scale(k + 1, 1001 * GST_SECOND, 30000));
    fail_unless_equals_uint64(b.offset, k);
  }
  // The sample at which the next buffer must start. Carrying it from buffer to buffer rules out
  // gaps and overlaps in the sound.
  guint64 sample = 0;
  for (const Buffer& b : audio.buffers) {
    fail_unless_equals_uint64(b.offset, sample);
    fail_unless_equals_uint64(b.pts, gst_util_uint64_scale(sample, GST_SECOND, 44100));
    // Mono S16LE has two bytes per sample.
    fail_unless_equals_uint64(b.data.size(), 2 * (b.offsetEnd - b.offset));
    sample = b.offsetEnd;
    fail_unless_equals_uint64(b.pts + b.duration, gst_util_uint64_scale(sample, GST_SECOND, 44100));
  }
  // The sound ends with the last frame: 100 * 1001 / 30000 s, at its nearest sample.
  fail_unless_equals_uint64(sample, 147147);
}
GST_END_TEST;

// Live, on the clock: the frames and the sound are those of the same run in
// virtual time (here from a given start, with the time signal).
GST_START_TEST(live_pacing) {
  ScratchDir dir("miranox-gst");
  // One second at the default 25 frames per second gives the 25 frames that num-buffers=25 asks
  // for below.
  const std::vector<std::string> expected = y4mFrames(
      render(dir, "--keys t --chroma 420 --seconds 1 --y4m", "card.y4m"), 640 * 480 * 3 / 2);
  const std::string wav = render(dir, "--keys t --seconds 1 --wav", "card.wav");
  GstElement* pipeline = launch(source(
      "name=s is-live=true keys=t num-buffers=25 s.video ! video/x-raw,format=I420 ! appsink "
      "name=v sync=true s.audio ! appsink name=a sync=true"));
  // Taken before the state change, so the measured time includes starting up. That can only
  // lengthen it, which keeps the lower limit valid.
  const auto began = std::chrono::steady_clock::now();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  Stream video, audio;
  pull(pipeline, "v", &video);
  // Measured before the sound is drained, so the time taken by that second pull does not count.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  pull(pipeline, "a", &audio);
  fail_unless(busError(pipeline).empty());
  stop(pipeline);
  fail_unless_equals_int(video.buffers.size(), 25);
  // The 25th frame is due 0.96 s after the first: no sooner, and on a busy
  // machine not very much later.
  fail_unless(seconds >= 0.95 && seconds < 15.0, "25 live frames took %.3f s", seconds);
  // A live source stamps its buffers with the running time, so the first frame need not be at 0.
  // The checks below compare with this first time instead.
  const GstClockTime firstPts = video.buffers[0].pts;
  fail_unless(firstPts < 5 * GST_SECOND, "the first frame at running time %.3f s",
              firstPts / double(GST_SECOND));
  // 24 frame intervals of 40 ms are 960000000 ns, with no rounding to allow for.
  fail_unless_equals_uint64(video.buffers[24].pts - firstPts, 24 * GST_SECOND / 25);
  fail_unless(!audio.buffers.empty() && audio.buffers[0].pts == firstPts);
  for (std::size_t k = 0; k < video.buffers.size(); ++k)
    fail_unless(video.buffers[k].data == expected[k], "live frame %zu differs", k);
  std::string samples;
  for (const Buffer& b : audio.buffers) samples += b.data;
  // The samples of the render tool's WAV start after its 44-byte header; what follows must equal
  // all the audio buffers joined together.
  fail_unless(samples == wav.substr(44), "the live sound differs");
}
GST_END_TEST;

// A number field of a state record.
int stateField(const std::string& json, const std::string& name) {
  // The quotes and the colon are part of the search, so a longer name that merely ends or begins
  // with this one does not match.
  const std::size_t at = json.find("\"" + name + "\":");
  fail_unless(at != std::string::npos, "no %s in %s", name.c_str(), json.c_str());
  // Steps over the name, its two quotes and the colon. For "hour" that is 7 characters, and atoi
  // then reads up to the first character that is not a digit.
  return std::atoi(json.c_str() + at + name.size() + 3);
}

// A live card's clock shows the time of day.
GST_START_TEST(live_card_shows_the_time_of_day) {
  // Launched without source(), whose fixed start would set the card's clock to 2024 instead of the
  // present.
  GstElement* pipeline = launch("miranoxsrc is-live=true num-buffers=30 ! fakesink sync=true");
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  std::string json;
  // Each state message replaces the one before, so the record left at the end of the stream is the
  // latest. The loop also ends when nothing comes for 20 s, which leaves `json` possibly empty for
  // the check below.
  while (GstMessage* message = gst_bus_timed_pop_filtered(
             bus, 20 * GST_SECOND,
             static_cast<GstMessageType>(GST_MESSAGE_ELEMENT | GST_MESSAGE_EOS))) {
    const bool eos = GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    const GstStructure* s = gst_message_get_structure(message);
    // The string belongs to the message, so it is copied before the unref. The end-of-stream test
    // comes first because that message has no structure to ask.
    if (!eos && gst_structure_has_name(s, "state")) json = gst_structure_get_string(s, "json");
    gst_message_unref(message);
    if (eos) break;
  }
  // Read straight after the loop, so little time passes between the last state message and this
  // reading.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  gst_object_unref(bus);
  stop(pipeline);
  fail_unless(!json.empty(), "no state message");
  // Seconds since midnight: 10:20:30 gives 37230.
  const int shown = (stateField(json, "hour") * 60 + stateField(json, "minute")) * 60 +
                    stateField(json, "second");
  const int actual = (local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec;
  const int apart = std::abs(shown - actual);
  // The distance is taken round midnight. A card at 23:59:58 (86398) and a clock at 00:00:01 (1)
  // are 86397 apart one way and 3 the other, which passes.
  fail_unless(std::min(apart, 86400 - apart) <= 5, "the card shows %d s of the day, the clock %d",
              shown, actual);
}
GST_END_TEST;

// --- The same pictures and sound as the render tool ------------------------------------

GST_START_TEST(frames_and_sound_equal_the_render_tool) {
  ScratchDir dir("miranox-gst");
  // The same key script as in the keys property below, here in single quotes for the shell and
  // there in double quotes for the launch syntax.
  const std::string keys = "--keys 't +1 i'";
  // 4:2:0 at 640x480 and 4:4:4 at 720p (scale 1, centred, BT.709), with sound.
  struct Case {
    // `filter` and `options` must describe the same picture format, size and rate for the two
    // sides, and `frameBytes` must fit them, since it is how the Y4M file is cut into frames.
    const char* filter;
    const char* options;
    std::size_t frameBytes;
  };
  const Case cases[] = {
      {"video/x-raw,format=I420", "--chroma 420 --seconds 2", 640 * 480 * 3 / 2},
      {"video/x-raw,format=Y444,width=1280,height=720,framerate=50/1",
       "--size hd720 --fps 50 --seconds 2", 1280 * 720 * 3},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> expected = y4mFrames(
        render(dir, std::string(c.options) + " " + keys + " --y4m", "card.y4m"), c.frameBytes);
    Stream video;
    // The source is told to stop after as many frames as the tool wrote, so both cover the same
    // stretch of the key script.
    run(source("keys=\"t +1 i\" num-buffers=" + std::to_string(expected.size())), c.filter, &video);
    fail_unless_equals_int(video.buffers.size(), expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k)
      fail_unless(video.buffers[k].data == expected[k], "%s: frame %zu differs", c.filter, k);
  }
  // The sound, sample for sample, at the default level and at a line-up level.
  for (const auto& [level, rate] : {std::pair{"", 48000}, std::pair{"-18", 44100}}) {
    // An empty level leaves the option out on both sides, so the two defaults are compared with
    // each other.
    const std::string levelOption = *level ? std::string(" --level ") + level : "";
    const std::string wav = render(
        dir, "--seconds 3 --rate " + std::to_string(rate) + levelOption + " " + keys + " --wav",
        "card.wav");
    Stream video, audio;
    // 75 frames at 25 per second are the 3 s given to the render tool. The sound ends with the
    // last frame, so at 44100 Hz both sides hold 132300 samples.
    run(source("keys=\"t +1 i\" num-buffers=75") + (*level ? std::string(" level=") + level : ""),
        "video/x-raw", &video, "audio/x-raw,rate=" + std::to_string(rate), &audio);
    std::string samples;
    for (const Buffer& b : audio.buffers) samples += b.data;
    fail_unless(samples == wav.substr(44), "the sound at %d Hz differs", rate);
  }
}
GST_END_TEST;

// The other formats carry the same codes: NV12 the 4:2:0 planes interleaved,
// the 10-bit ones the 4:4:4 codes times four (their chroma the exact means),
// RGB the card's colours as the PNG shows them.
// The card's arguments as properties: a bottom caption alone keeps the top
// one's default, as an empty first word on the command line does.
GST_START_TEST(arguments_as_properties) {
  ScratchDir dir("miranox-gst");
  // The tool is run without --chroma here, and its frames are read as 4:4:4: three full planes,
  // matching the Y444 asked of the source.
  const std::size_t frameBytes = 640 * 480 * 3;
  for (const auto& [properties, words] :
       {std::pair{"top=STUDIO~2 bottom=CAMERA~B clock=- frequency=440", "STUDIO~2 CAMERA~B - 440"},
        std::pair{"bottom=Zürich", "'' Zürich"}}) {
    // 0.04 s is one frame at 25 per second, the counterpart of num-buffers=1.
    const std::vector<std::string> expected =
        y4mFrames(render(dir, "--seconds 0.04 --y4m", "card.y4m", words), frameBytes);
    Stream video;
    run(source(std::string("num-buffers=1 ") + properties), "video/x-raw,format=Y444", &video);
    fail_unless(!expected.empty() && video.buffers[0].data == expected[0], "%s differs",
                properties);
  }
}
GST_END_TEST;

GST_START_TEST(other_formats_carry_the_same_picture) {
  const int w = 640, h = 480;
  Stream i420, y444, nv12, tenBit, v210, rgb, bgrx;
  // Each run starts the card anew at the same start time and takes its first frame, so all seven
  // hold the same picture and differ only in how it is stored.
  run(source("num-buffers=1"), "video/x-raw,format=I420", &i420);
  run(source("num-buffers=1"), "video/x-raw,format=Y444", &y444);
  run(source("num-buffers=1"), "video/x-raw,format=NV12", &nv12);
  run(source("num-buffers=1"), "video/x-raw,format=I420_10LE", &tenBit);
  run(source("num-buffers=1"), "video/x-raw,format=v210", &v210);
  run(source("num-buffers=1"), "video/x-raw,format=RGB", &rgb);
  run(source("num-buffers=1"), "video/x-raw,format=BGRx", &bgrx);
  const auto byte = [](const std::string& data, std::size_t at) {
    // The step through uint8_t matters where char is signed: code 235 would be read as -21 and
    // turn into a huge unsigned number.
    return static_cast<unsigned>(static_cast<uint8_t>(data[at]));
  };
  const std::string& a = i420.buffers[0].data;
  const std::string& n = nv12.buffers[0].data;
  fail_unless(a.compare(0, w * h, n, 0, w * h) == 0);
  // I420 keeps the whole Cb plane at w * h and the Cr plane at w * h * 5 / 4 (307200 and 384000
  // here), while NV12 alternates Cb and Cr from w * h on. At this width the rows have no padding,
  // so plain offsets work.
  for (std::size_t i = 0; i < static_cast<std::size_t>(w * h / 4); ++i) {
    fail_unless_equals_int(byte(n, w * h + 2 * i), byte(a, w * h + i));
    fail_unless_equals_int(byte(n, w * h + 2 * i + 1), byte(a, w * h * 5 / 4 + i));
  }
  const std::string& full = y444.buffers[0].data;
  const std::string& ten = tenBit.buffers[0].data;
  // Ten-bit samples are stored in two bytes, low byte first.
  const auto le16 = [&](std::size_t at) { return byte(ten, at) | byte(ten, at + 1) << 8; };
  for (int y = 0; y < h; y += 7) {
    for (int x = 0; x < w; ++x)
      fail_unless_equals_int(le16(2 * (y * w + x)), 4 * byte(full, y * w + x));
  }
  for (int cy = 0; cy < h / 2; cy += 5) {
    for (int cx = 0; cx < w / 2; ++cx) {
      const std::size_t cb = w * h;
      // The 10-bit code is four times the mean of a 2x2 block, which is simply the sum of its four
      // 8-bit codes. For 100, 100, 101 and 101 that is 402, keeping the half that an 8-bit mean of
      // 100.5 would lose.
      const unsigned sum = byte(full, cb + 2 * cy * w + 2 * cx) +
                           byte(full, cb + 2 * cy * w + 2 * cx + 1) +
                           byte(full, cb + (2 * cy + 1) * w + 2 * cx) +
                           byte(full, cb + (2 * cy + 1) * w + 2 * cx + 1);
      // Both offsets start at w * h, right after the luma, so this compares the Cb planes.
      fail_unless_equals_int(le16(2 * (w * h + cy * (w / 2) + cx)), sum);
    }
  }
  // v210: the luma of the first group of each row.
  const std::string& packed = v210.buffers[0].data;
  // v210 rows are padded to whole blocks of 48 pixels in 128 bytes. For 640 pixels, 687 / 48 gives
  // 14 blocks, or 1792 bytes.
  const std::size_t stride = (w + 47) / 48 * 128;
  for (int y = 0; y < h; y += 11) {
    // A v210 word is 32 bits, little-endian, and holds three 10-bit values from the lowest bit up.
    const auto word = [&](int i) {
      const std::size_t at = y * stride + 4 * i;
      return byte(packed, at) | byte(packed, at + 1) << 8 | byte(packed, at + 2) << 16 |
             byte(packed, at + 3) << 24;
    };
    // The first word holds Cb, Y0, Cr and the second Y1, Cb, Y2, so the first three lumas sit in
    // the middle of one word and at both ends of the next.
    fail_unless_equals_int(word(0) >> 10 & 0x3FF, 4 * byte(full, y * w));
    fail_unless_equals_int(word(1) & 0x3FF, 4 * byte(full, y * w + 1));
    fail_unless_equals_int(word(1) >> 20 & 0x3FF, 4 * byte(full, y * w + 2));
  }
  ScratchDir dir("miranox-gst");
  const RgbImage png = decodePng(render(dir, "--seconds 0 --png", "card.png"));
  fail_unless_equals_int(png.width, w);
  const std::string& r = rgb.buffers[0].data;
  const std::string& b = bgrx.buffers[0].data;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = png.at(x, y);
      // The pixel's number, scaled by 3 or 4 bytes. Rows of 1920 and 2560 bytes are already
      // multiples of four, so there is no padding to step over.
      const std::size_t at = static_cast<std::size_t>(y) * w + x;
      fail_unless(
          byte(r, 3 * at) == p[0] && byte(r, 3 * at + 1) == p[1] && byte(r, 3 * at + 2) == p[2],
          "RGB differs at %d,%d", x, y);
      // BGRx stores blue first, so the PNG's red, green and blue are compared in reverse. The
      // fourth byte carries no colour and is not looked at.
      fail_unless(
          byte(b, 4 * at) == p[2] && byte(b, 4 * at + 1) == p[1] && byte(b, 4 * at + 2) == p[0],
          "BGRx differs at %d,%d", x, y);
    }
  }
}
GST_END_TEST;

// When the card ends (Esc), both pads end there: the frames and the sound
// the render tool writes for the same run.
GST_START_TEST(the_card_ending_ends_both_pads) {
  ScratchDir dir("miranox-gst");
  const std::size_t frameBytes = 640 * 480 * 3 / 2;
  // The --seconds limit bounds the render tool's run; the Esc at 1.03 s is meant to end it well
  // before.
  const std::string keys = "--keys '+1.03 <Esc>' --seconds 3";
  const std::vector<std::string> expected =
      y4mFrames(render(dir, keys + " --chroma 420 --y4m", "card.y4m"), frameBytes);
  const std::string wav = render(dir, keys + " --wav", "card.wav");
  Stream video, audio;
  // No num-buffers here: the card itself has to bring about the end of both streams.
  run(source("keys=\"+1.03 <Esc>\""), "video/x-raw,format=I420", &video, "audio/x-raw", &audio);
  fail_unless(video.ended && audio.ended);
  // More than 1 s and less than the full 3 s, which shows that Esc ended the reference run too.
  // Otherwise equal counts below would say nothing about the card ending.
  fail_unless(expected.size() > 25 && expected.size() < 75, "%zu frames", expected.size());
  fail_unless_equals_int(video.buffers.size(), expected.size());
  fail_unless(video.buffers.back().data == expected.back());
  std::string samples;
  for (const Buffer& b : audio.buffers) samples += b.data;
  fail_unless(samples == wav.substr(44), "%zu bytes of sound, the WAV %zu", samples.size(),
              wav.size() - 44);
}
GST_END_TEST;

// Stopped while its readers wait (READY) and started again, the source runs
// the card afresh from its start; over and over, with sound.
GST_START_TEST(stops_and_starts_again) {
  // With max-buffers=2 a full appsink holds up the thread that feeds it, so when a round stops
  // taking buffers the source is caught waiting in the middle of its run.
  GstElement* pipeline =
      launch(source("name=s s.video ! video/x-raw,format=I420 ! appsink name=v max-buffers=2 "
                    "s.audio ! appsink name=a max-buffers=2"));
  std::string first;
  for (int round = 0; round < 5; ++round) {
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Stream video, audio;
    // Takes 3, 4, 5, 6 and then 7 frames, so each round stops at a different place.
    pull(pipeline, "v", &video, 3 + round);
    pull(pipeline, "a", &audio, 3);
    fail_unless_equals_int(video.buffers.size(), 3 + round);
    // Time 0 and the same first picture in each round show that nothing is carried over from the
    // run before.
    fail_unless_equals_uint64(video.buffers[0].pts, 0);
    if (round == 0) first = video.buffers[0].data;
    fail_unless(video.buffers[0].data == first, "round %d starts elsewhere", round);
    // Going down to READY has to finish within the call: anything but SUCCESS, including a change
    // still under way, fails the round.
    fail_unless_equals_int(gst_element_set_state(pipeline, GST_STATE_READY),
                           GST_STATE_CHANGE_SUCCESS);
  }
  fail_unless(busError(pipeline).empty());
  stop(pipeline);
}
GST_END_TEST;

// --- Seeking ---------------------------------------------------------------------------

GST_START_TEST(seek_forward_and_back) {
  ScratchDir dir("miranox-gst");
  const std::size_t frameBytes = 640 * 480 * 3 / 2;
  // The 3 s reference covers both stretches played below, frames 38 to 62 and frames 5 to 29.
  const std::vector<std::string> expected =
      y4mFrames(render(dir, "--keys t --chroma 420 --seconds 3 --y4m", "card.y4m"), frameBytes);
  const std::string wav = render(dir, "--keys t --seconds 3 --wav", "card.wav");
  GstElement* pipeline =
      launch(source("name=s keys=t s.video ! video/x-raw,format=I420 ! appsink name=v "
                    "s.audio ! appsink name=a"));
  gst_element_set_state(pipeline, GST_STATE_PAUSED);
  // The seek is sent only once both sinks hold their first buffer and the change to PAUSED is
  // complete.
  fail_unless_equals_int(gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND),
                         GST_STATE_CHANGE_SUCCESS);
  // Forward to 1.5 s (frame 38 is the first at or after it), then back to
  // 0.2 s (frame 5), which runs the card again from its start.
  for (const auto& [seconds, firstFrame] : {std::pair{1.5, 38}, std::pair{0.2, 5}}) {
    const auto at = static_cast<gint64>(seconds * GST_SECOND);
    // The flush throws out buffers queued from the old position, and the stop time limits the run
    // to one second. From 1.5 s the last frame is 62 at 2.48 s; from 0.2 s frame 30 falls exactly
    // on the stop at 1.2 s and is left out, so both runs give 25 frames.
    fail_unless(
        gst_element_seek(pipeline, 1.0, GST_FORMAT_TIME,
                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                         GST_SEEK_TYPE_SET, at, GST_SEEK_TYPE_SET, at + GST_SECOND));
    // A flushing seek makes the sinks wait for a first buffer again; this lets them settle before
    // playing.
    gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Stream video, audio;
    pull(pipeline, "v", &video);
    pull(pipeline, "a", &audio);
    fail_unless(video.ended && audio.ended);
    fail_unless_equals_int(video.buffers.size(), 25);
    for (std::size_t i = 0; i < video.buffers.size(); ++i) {
      const std::size_t k = firstFrame + i;
      // Times stay those of the card and do not restart at the seek: frame 38 is stamped 1.52 s.
      fail_unless_equals_uint64(video.buffers[i].pts, k * GST_SECOND / 25);
      fail_unless(video.buffers[i].data == expected[k], "after a seek to %.1f s frame %zu differs",
                  seconds, k);
    }
    // Sample numbers count from the card's start as well: 72000 for 1.5 s and 9600 for 0.2 s. The
    // sound starts exactly at the seek position even when no frame does.
    const std::size_t firstSample = static_cast<std::size_t>(seconds * 48000);
    fail_unless_equals_uint64(audio.buffers[0].offset, firstSample);
    std::string samples;
    for (const Buffer& b : audio.buffers) samples += b.data;
    fail_unless_equals_uint64(samples.size(), 2 * 48000);
    // The matching stretch of the WAV starts after the header and two bytes per skipped sample, at
    // byte 144044 for 1.5 s.
    fail_unless(samples == wav.substr(44 + 2 * firstSample, samples.size()),
                "the sound after a seek to %.1f s differs", seconds);
    // Back to PAUSED, so that the second seek is made from the same state as the first.
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    gst_element_get_state(pipeline, nullptr, nullptr, 20 * GST_SECOND);
  }
  fail_unless(busError(pipeline).empty());
  stop(pipeline);
}
GST_END_TEST;

// --- Keys and state ----------------------------------------------------------------------

// Whether a state message with this palette preset comes within `seconds`.
bool paletteComes(GstBus* bus, int preset, int seconds) {
  // The comma closes the number, so looking for preset 1 does not find 15. It also means another
  // field has to follow this one in the record.
  const std::string wanted = "\"paletteIndex\":" + std::to_string(preset) + ",";
  // `seconds` limits the wait for each message, not the whole search, and 0 looks only at what is
  // already queued. Messages passed on the way are used up, the matching one included.
  while (GstMessage* message = gst_bus_timed_pop_filtered(
             bus, static_cast<GstClockTime>(seconds) * GST_SECOND, GST_MESSAGE_ELEMENT)) {
    const GstStructure* s = gst_message_get_structure(message);
    // The name is checked first because only a state message is known to have the json string;
    // building a std::string from null would crash.
    const bool found =
        gst_structure_has_name(s, "state") &&
        std::string(gst_structure_get_string(s, "json")).find(wanted) != std::string::npos;
    gst_message_unref(message);
    if (found) return true;
  }
  return false;
}

// The luma of the card's grey background at (5, 5) in a 640x480 frame.
int backgroundLuma(const std::string& frame) { return static_cast<uint8_t>(frame[5 * 640 + 5]); }

GST_START_TEST(keys_at_run_time_and_state_messages) {
  // 'i' inverts the picture (preset 15), typed through the action signal
  // and as a key press in the sink's window (a navigation event). The sink
  // holds few frames, so the source stays near what it shows.
  for (const bool navigation : {false, true}) {
    GstElement* pipeline =
        launch(source("name=s ! video/x-raw,format=I420 ! appsink name=v max-buffers=2"));
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "s");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "v");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    Stream before;
    pull(pipeline, "v", &before, 10);
    // Uses up messages as far as the first one with the normal preset, 7, and shows that the card
    // has reported its state before the key is typed.
    fail_unless(paletteComes(bus, 7, 20), "no state message of the normal picture");
    if (navigation) {
      GstPad* pad = gst_element_get_static_pad(sink, "sink");
      // Pushed from the sink's own sink pad, the event travels upstream through the caps filter to
      // the source, the way a window's key press does. The push takes over the event, so only the
      // pad is released.
      fail_unless(gst_pad_push_event(
          pad, gst_navigation_event_new_key_press("i", GST_NAVIGATION_MODIFIER_NONE)));
      gst_object_unref(pad);
    } else {
      // Starts out as FALSE so that only an answer from the signal can make it true.
      gboolean typed = FALSE;
      g_signal_emit_by_name(src, "type-keys", "i", &typed);
      fail_unless(typed);
    }
    // Not live, the card moves on as the frames are taken: the key's
    // message comes within a second of them, and the picture shows it
    // within another (the light grey background, 152, turns dark grey, 123).
    Stream after;
    bool inverted = false;
    while (!inverted && after.buffers.size() < 25) {
      // Asks for one frame more than is held. Taking it frees room in the sink, which lets the
      // card move on; up to 25 frames, one second, are allowed for the message to come.
      pull(pipeline, "v", &after, after.buffers.size() + 1);
      inverted = paletteComes(bus, 15, 0);
    }
    fail_unless(inverted, "no state message of the inverted picture");
    // Another 25 frames, because frames rendered before the key may still be queued when its
    // message is seen.
    pull(pipeline, "v", &after, after.buffers.size() + 25);
    fail_unless_equals_int(backgroundLuma(before.buffers.back().data), 152);
    fail_unless_equals_int(backgroundLuma(after.buffers.back().data), 123);
    // Starts out as TRUE this time, so the refusal of an unknown key name has to be written by the
    // signal itself.
    gboolean typed = TRUE;
    g_signal_emit_by_name(src, "type-keys", "<NoSuchKey>", &typed);
    fail_unless(!typed);
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(src);
    stop(pipeline);
  }
}
GST_END_TEST;

// Key names as sinks give them, as the card's keystrokes.
GST_START_TEST(navigation_key_names) {
  // A key is either a character with scan code 0, or character 0 with a PC scan code, as for F1
  // and the arrows. A `character` of -1 marks names that must give no key at all.
  struct Case {
    const char* name;
    int character;  // -1: no key
    int scanCode;
  };
  const Case cases[] = {
      {"i", 'i', 0},          {"H", 'H', 0},       {"space", ' ', 0},   {"Return", 13, 0},
      {"Escape", 27, 0},      {"BackSpace", 8, 0}, {"plus", '+', 0},    {"KP_Subtract", '-', 0},
      {"less", '<', 0},       {"F1", 0, 0x3B},     {"F10", 0, 0x44},    {"Up", 0, 0x48},
      {"Page_Down", 0, 0x51}, {"Next", 0, 0x51},   {"Delete", 0, 0x53}, {"Shift_L", -1, 0},
      {"F11", -1, 0},         {"", -1, 0},         {"\t", -1, 0},
  };
  for (const Case& c : cases) {
    const std::optional<ScriptedKey> key = keyFromNavigationName(c.name);
    if (c.character < 0) {
      // Shift alone, F11, an empty name and a bare control character must all be turned down, not
      // become a key with zero values.
      fail_unless(!key, "%s typed a key", c.name);
      continue;
    }
    fail_unless(key.has_value(), "%s typed nothing", c.name);
    fail_unless(key->key.character == c.character && key->key.scanCode == c.scanCode,
                "%s typed %d/%d", c.name, key->key.character, key->key.scanCode);
  }
}
GST_END_TEST;

// --- The element --------------------------------------------------------------------------

GST_START_TEST(every_property_documented) {
  GstElement* element = gst_element_factory_make("miranoxsrc", nullptr);
  fail_unless(element != nullptr);
  guint count = 0;
  GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &count);
  for (guint i = 0; i < count; ++i) {
    // The class list includes properties inherited from the base classes; only those the element
    // itself installs are checked.
    if (specs[i]->owner_type != G_OBJECT_TYPE(element)) continue;
    const char* blurb = g_param_spec_get_blurb(specs[i]);
    fail_unless(blurb != nullptr && std::strlen(blurb) > 20, "%s is not documented",
                specs[i]->name);
  }
  // Only the array is the caller's to free; the specs in it belong to the class.
  g_free(specs);
  gst_object_unref(element);
}
GST_END_TEST;

// The program has one screen per process: a second source at the same time
// fails plainly, and works once the first has stopped.
GST_START_TEST(one_running_source_per_process) {
  // Without num-buffers this source keeps running until stop(), so it still holds the screen when
  // the second one starts.
  GstElement* first = launch("miranoxsrc ! fakesink sync=false");
  gst_element_set_state(first, GST_STATE_PLAYING);
  // Waits until the first one is running. Otherwise the second could get the screen first and the
  // error would turn up on the wrong bus.
  gst_element_get_state(first, nullptr, nullptr, 20 * GST_SECOND);
  GstElement* second = launch("miranoxsrc num-buffers=5 ! fakesink");
  gst_element_set_state(second, GST_STATE_PLAYING);
  const std::string error = busError(second, 20);
  fail_unless(error.find("only one") != std::string::npos, "got '%s'", error.c_str());
  stop(second);
  stop(first);
  Stream video;
  // run() fails on any bus error, so getting all five frames shows that the screen was given back
  // by the stopped source.
  run("miranoxsrc num-buffers=5", "video/x-raw", &video);
  fail_unless_equals_int(video.buffers.size(), 5);
}
GST_END_TEST;

// A test defined above runs only when it is also added here.
static Suite* miranoxsrc_suite() {
  Suite* suite = suite_create("miranoxsrc");
  TCase* tc = tcase_create("pipelines");
  // In seconds, for each test. Several play seconds of video in real time and may wait up to 20 s
  // for a single buffer, far more than the framework's short default allows.
  tcase_set_timeout(tc, 300);
  suite_add_tcase(suite, tc);
  tcase_add_test(tc, caps_negotiation_table);
  tcase_add_test(tc, range_follows_caps);
  tcase_add_test(tc, timestamps_exact_and_in_step);
  tcase_add_test(tc, live_pacing);
  tcase_add_test(tc, live_card_shows_the_time_of_day);
  tcase_add_test(tc, the_card_ending_ends_both_pads);
  tcase_add_test(tc, frames_and_sound_equal_the_render_tool);
  tcase_add_test(tc, arguments_as_properties);
  tcase_add_test(tc, other_formats_carry_the_same_picture);
  tcase_add_test(tc, stops_and_starts_again);
  tcase_add_test(tc, seek_forward_and_back);
  tcase_add_test(tc, keys_at_run_time_and_state_messages);
  tcase_add_test(tc, navigation_key_names);
  tcase_add_test(tc, every_property_documented);
  tcase_add_test(tc, one_running_source_per_process);
  return suite;
}

// Expands to a main() that calls miranoxsrc_suite(), so the name given here and the function's
// prefix must stay the same.
GST_CHECK_MAIN(miranoxsrc)
