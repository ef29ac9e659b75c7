// A timeline of what the window backend does, for measuring its timing from outside.
//
// With MIRANOX_TRACE=FILE the backend writes one JSON object per line, each
// starting with "us", the monotonic time in microseconds:
//   {"us":T,"sleep":D}          a wait until monotonic time D begins
//   {"us":T,"woke":D}           that wait has ended
//   {"us":T,"present":[x1,y1,x2,y2]}  window pixels updated (picture coordinates)
//   {"us":T,"speaker":DIV,"sample":S}  the speaker set to divisor DIV (0: silence),
//                               taking effect at output sample S (-1 without audio)
//   {"us":T,"audio":P,"frames":N}      the sound card took samples P..P+N-1
//   {"us":T,"key":CODE}         the program read a character
// Without the variable nothing is written and each call costs one test.
#pragma once

#include <cstdint>

// True when a trace is being written.
bool traceOn();
// Writes {"us":now,<fields>} as one line; fields is a printf format for the
// rest of the object. Safe from the audio thread.
void traceEvent(int64_t nowMicros, const char* fields, ...) __attribute__((format(printf, 2, 3)));
