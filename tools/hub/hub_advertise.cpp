// The hub announced over mDNS through avahi-client, on a thread of Avahi's own.
#include "hub_advertise.h"

#include <cstdio>

#ifdef MIRANOX_HUB_AVAHI
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>
#endif

// Keeps one service entry registered with the mDNS daemon while a HubAdvertisement lives. The
// constructor fills State, makes the client on a threaded poll and starts the thread last.
// clientChanged gets that State as its data and creates and commits the entry group once the
// client is running. The destructor stops the thread before it frees what the callback works on.
// Without MIRANOX_HUB_AVAHI, State is empty and nothing is announced.
struct HubAdvertisement::State {
#ifdef MIRANOX_HUB_AVAHI
  AvahiThreadedPoll* poll = nullptr;
  AvahiClient* client = nullptr;
  AvahiEntryGroup* group = nullptr;
  std::string name;
  unsigned short port = 0;
  bool secure = false;
#endif
};

#ifdef MIRANOX_HUB_AVAHI
namespace {

// Called on Avahi's thread: publishes once the daemon is there.
void clientChanged(AvahiClient* client, AvahiClientState clientState, void* data) {
  auto* state = static_cast<HubAdvertisement::State*>(data);
  if (clientState != AVAHI_CLIENT_S_RUNNING || state->group != nullptr) return;
  // The first call can come from inside avahi_client_new, before the State's client is set, so
  // this function uses its client argument.
  state->group = avahi_entry_group_new(client, nullptr, nullptr);
  if (state->group == nullptr) return;
  const char* scheme = state->secure ? "scheme=https" : "scheme=http";
  // A null domain and host leave both to the daemon; the last nullptr ends the list of TXT
  // strings.
  if (avahi_entry_group_add_service(state->group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                    static_cast<AvahiPublishFlags>(0), state->name.c_str(),
                                    "_miranox._tcp", nullptr, nullptr, state->port, "path=/",
                                    scheme, nullptr) < 0 ||
      avahi_entry_group_commit(state->group) < 0) {
    std::fprintf(stderr, "miranox-hub: not announced on the network: %s\n",
                 avahi_strerror(avahi_client_errno(client)));
  }
}

}  // namespace
#endif

HubAdvertisement::HubAdvertisement(const std::string& name, unsigned short port, bool secure)
    : state_(std::make_unique<State>()) {
#ifdef MIRANOX_HUB_AVAHI
  // A DNS label holds at most 63 bytes, so a longer name is cut to fit.
  state_->name = name.substr(0, 60);
  state_->port = port;
  state_->secure = secure;
  state_->poll = avahi_threaded_poll_new();
  if (state_->poll == nullptr) return;
  int error = 0;
  // With AVAHI_CLIENT_NO_FAIL the client is made even while the daemon is down, and clientChanged
  // publishes when it appears.
  state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AVAHI_CLIENT_NO_FAIL,
                                    clientChanged, state_.get(), &error);
  if (state_->client == nullptr) {
    std::fprintf(stderr, "miranox-hub: not announced on the network: %s\n", avahi_strerror(error));
    return;
  }
  avahi_threaded_poll_start(state_->poll);
#else
  (void)name;
  (void)port;
  (void)secure;
#endif
}

HubAdvertisement::~HubAdvertisement() {
#ifdef MIRANOX_HUB_AVAHI
  // Stopping waits for the thread, so no callback can run during the frees. Freeing the client
  // frees its entry group too, and the poll goes last because the client is attached to it.
  if (state_->poll != nullptr) avahi_threaded_poll_stop(state_->poll);
  if (state_->client != nullptr) avahi_client_free(state_->client);
  if (state_->poll != nullptr) avahi_threaded_poll_free(state_->poll);
#endif
}
