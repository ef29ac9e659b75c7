// The page's side of the web backend, written in JavaScript (web_library.js).
#pragma once

#include <cstdint>

extern "C" {
// Shows the canvas; false when the page has none.
int mx_web_open_screen();
void mx_web_close_screen();
// Copies the rectangle (x1, y1)-(x2, y2) of the 640x480 colour numbers onto
// the canvas through `colours`, 16 RGBA values.
void mx_web_present(const uint8_t* pixels, const uint32_t* colours, int x1, int y1, int x2, int y2);
// The screen canvas's size in device pixels: two values, 0 before it is known.
void mx_web_screen_size(int* size);
// Paints a w x h box of the screen canvas at (x, y) from mask, a byte a
// pixel, 0 black and 1 white (the ident beside the card).
void mx_web_present_ident(const uint8_t* mask, int x, int y, int w, int h);
// Paints the whole screen again from the card (the ident turned off).
void mx_web_clear_ident();
// The local time of day in microseconds since midnight, from the page's clock.
double mx_web_micros_of_day();
// 1 while the page is a hub's screen and joined to it.
int mx_web_hub_joined();
// The page's estimate of the hub's clock: synced (0 or 1), stale (0 or 1),
// the offset (the hub's clock minus the page's) and its error, in ms.
void mx_web_hub_clock(double* values);
// Returns to the browser for `ms` milliseconds (0: a yield that lets the
// page paint), or until a key arrives when wakeOnInput is set and ms < 0
// (no time limit). Resumes the program through Asyncify.
void mx_web_wait(double ms, int wakeOnInput);
// Year, month, day, day of week, hour, minute, second, hundredths from the
// page's Date: eight values.
void mx_web_local_time(int* fields);
// Milliseconds from now to the next whole second of the local clock.
double mx_web_to_next_second();
// The audio output's sample rate, 0 while the sound has not started.
double mx_web_audio_rate();
// The first sample frame of the audio output that a change made at the
// performance time nowMs can still reach.
double mx_web_audio_frame(double nowMs);
// From frame atFrame on (or from when the sound starts, when atFrame < 0)
// the speaker plays divisor, 0 being silence.
void mx_web_speaker(unsigned divisor, double atFrame);
// The program read the character `code` (the page tells a hub).
void mx_web_key_read(int code);
// The program has ended with exitCode.
void mx_web_ended(int exitCode);
}
