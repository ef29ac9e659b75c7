// The hub announced on the local network as _miranox._tcp, through the Avahi daemon where it runs.
#pragma once

#include <memory>
#include <string>

// Announces the hub's port while it lives. Does nothing (and says why once on
// standard error) when the build has no Avahi or no daemon answers.
class HubAdvertisement {
 public:
  HubAdvertisement(const std::string& name, unsigned short port, bool secure);
  ~HubAdvertisement();
  HubAdvertisement(const HubAdvertisement&) = delete;
  HubAdvertisement& operator=(const HubAdvertisement&) = delete;

  struct State;  // what Avahi's thread works on

 private:
  std::unique_ptr<State> state_;
};
