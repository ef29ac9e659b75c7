// The web program: the test card on the page, its arguments from the page's address.
#include <emscripten.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  std::vector<std::string> args(argv + 1, argv + argc);
  int exitCode = runMiranox(args);
  mx_web_ended(exitCode);
  return exitCode;
}
