// The web program: the test card on the page, its arguments from the page's address.
#include <memory>

#include "miranox.h"
#include "platform.h"
#include "web/web_bridge.h"
#include "web/web_platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<Platform> web = createWebPlatform();
  installPlatform(web.get());
  // The page leaves a word empty where the address gives no parameter.
  const int exitCode = startMiranox("miranox", withDefaultWords({argv + 1, argv + argc}));
  mx_web_ended(exitCode);
  return exitCode;
}
