// The clock in the ClockStrip, the time signal and the sweeps at 0 and 30 s.
#pragma once

// Called at the start of every main-loop pass: while the clock is On it reads
// the time, repaints the fields when due, sounds the time signal and plays the
// sweeps at seconds 0 and 30; when Off it blanks the fields once (Blanked).
// Every second the clock reads is drawn and, with the time signal, sounded
// once, at the first pass that reads it when that pass comes late.
void clockTick();
// Repaints the fields that may have changed (all of them on fullRedraw) and
// every field whose value differs from what it shows, then waits 100 ms and
// clears fullRedraw.
void drawClock();
// Paints the eight clock boxes black and restores the grid piece at x 412..413.
void blankClockFields();
