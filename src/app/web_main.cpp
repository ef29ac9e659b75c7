// The web program: the test card on the page, its arguments from the page's address.
#include <memory>
#include <string>
#include <vector>

#include "miranox.h"
#include "platform.h"
#include "web/web_bridge.h"
#include "web/web_platform.h"

int main(int argc, char** argv) {
  std::unique_ptr<Platform> web = createWebPlatform();
  installPlatform(web.get());
  std::vector<std::string> args(argv + 1, argv + argc);
  int exitCode = runMiranox(args);
  mx_web_ended(exitCode);
  return exitCode;
}
