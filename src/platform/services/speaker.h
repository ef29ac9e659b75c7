// The speaker service: square-wave tones from the 1193181 Hz timer, silence.
#pragma once

// The frequency of the timer that divides down to the speaker's tone.
constexpr unsigned kTimerHz = 1193181;

// Plays 1193181 / (1193181 div hz) Hz until the next tone or silence; at 18
// Hz or below (and above 65535) nothing happens and the speaker stays as it
// was.
void tone(unsigned hz);
void silence();
// The speaker's sound as last set: the divisor, 0 when silent.
unsigned speakerDivisor();

// Forgets the speaker's state without telling the platform.
void resetSpeaker();
