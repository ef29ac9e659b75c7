// The hub's clock as this screen knows it: not measured yet.
#include "hub_clock.h"

HubClockEstimate currentHubClock() { return {}; }
