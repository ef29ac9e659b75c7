// The speaker: tones as timer divisors, handed to the platform on change only.
#include "services/speaker.h"

#include "platform.h"

namespace {

unsigned currentDivisor = 0;

}  // namespace

void tone(unsigned hz) {
  if (hz <= 18 || hz > 0xFFFF) return;
  const unsigned divisor = kTimerHz / hz;
  if (divisor == currentDivisor) return;
  currentDivisor = divisor;
  platform().setSpeaker(divisor, hz);
}

void silence() {
  if (currentDivisor == 0) return;
  currentDivisor = 0;
  if (platformInstalled()) platform().setSpeaker(0, 0);
}

unsigned speakerDivisor() { return currentDivisor; }

void resetSpeaker() { currentDivisor = 0; }
