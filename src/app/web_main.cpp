// The web program: the test card on the page, its arguments from the page's address.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>

#include "miranox.h"
#include "platform.h"
#include "state_record.h"
#include "web/web_bridge.h"
#include "web/web_platform.h"

// The program's state record now, for the page's hub client.
extern "C" EMSCRIPTEN_KEEPALIVE const char* mx_web_state_record() {
  static std::string record;
  record = stateRecordJson(state, std::nullopt, 0);
  return record.c_str();
}

int main(int argc, char** argv) {
  std::unique_ptr<Platform> web = createWebPlatform();
  installPlatform(web.get());
  // The page leaves a word empty where the address gives no parameter.
  const int exitCode = startMiranox("miranox", withDefaultWords({argv + 1, argv + argc}));
  mx_web_ended(exitCode);
  return exitCode;
}
