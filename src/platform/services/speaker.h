// The speaker service: square-wave tones from the 1193181 Hz timer, silence.
#pragma once

#include "platform.h"  // kTimerHz

// Plays 1193181 / (1193181 div hz) Hz until the next tone or silence; at 18
// Hz or below (and above 65535) nothing happens and the speaker stays as it
// was.
void tone(unsigned hz);
void silence();
// The speaker's sound as last set: the divisor, 0 when silent.
unsigned speakerDivisor();

// Forgets the speaker's state without telling the platform.
void resetSpeaker();
