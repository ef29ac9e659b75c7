// This screen's estimate of the hub's clock: the offset to it, the round trip and the error.
#pragma once

// The latest estimate: synced once a hub's clock has been measured; stale
// when it has not been renewed lately (the hub out of reach). offsetMs is
// the hub's clock minus this machine's; rttMs the round trip of the sample
// it came from, errorMs the error it may have.
struct HubClockEstimate {
  bool synced = false;
  bool stale = false;
  double offsetMs = 0;
  double rttMs = 0;
  double errorMs = 0;
};

// The estimate now; safe to call from any thread.
HubClockEstimate currentHubClock();
