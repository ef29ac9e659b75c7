// What `cmake --install` puts in place: programs, manual pages, desktop entry, documentation.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// Installs the build into a scratch prefix once for all the tests here.
class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = std::make_unique<ScratchDir>("miranox-install-test");
    ASSERT_FALSE(scratch_->path().empty());
    prefix_ = scratch_->path();
    std::ostringstream command;
    command << "cmake --install '" << MIRANOX_BINARY_DIR << "' --prefix '" << prefix_.string()
            << "' >'" << (prefix_ / "install.log").string() << "' 2>&1";
    const int raw = std::system(command.str().c_str());
    installStatus_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  static void TearDownTestSuite() { scratch_.reset(); }
  void SetUp() override { ASSERT_EQ(installStatus_, 0) << readFile(prefix_ / "install.log"); }

  static bool windowBuilt() { return fs::exists(fs::path(MIRANOX_BINARY_DIR) / "miranox"); }

  static inline std::unique_ptr<ScratchDir> scratch_;
  static inline fs::path prefix_;
  static inline int installStatus_ = -1;
};

TEST_F(Installed, PutsEveryFileInPlace) {
  std::vector<std::string> files = {"bin/miranox-render",
                                    "bin/miranox-verify",
                                    "share/man/man1/miranox.1.gz",
                                    "share/man/man1/miranox-render.1.gz",
                                    "share/man/man1/miranox-verify.1.gz",
                                    "share/doc/miranox/README.md",
                                    "share/doc/miranox/docs/card.png",
                                    "share/doc/miranox/hershey-fonts.txt",
                                    "share/doc/miranox/copyright"};
  if (windowBuilt()) {
    files.push_back("bin/miranox");
    files.push_back("share/applications/miranox.desktop");
  }
  for (const std::string& file : files) {
    const fs::path path = prefix_ / file;
    EXPECT_TRUE(fs::is_regular_file(path)) << file;
    if (file.rfind("bin/", 0) == 0) {
      EXPECT_EQ(::access(path.c_str(), X_OK), 0) << file << " is not executable";
    } else {
      EXPECT_GT(fs::file_size(path), 0u) << file;
    }
  }
}

// The installed manual pages are the pages of the source tree, compressed.
TEST_F(Installed, ManualPagesAreTheSourcePagesGzipped) {
  for (const char* page : {"miranox.1", "miranox-render.1", "miranox-verify.1"}) {
    const fs::path out = prefix_ / (std::string(page) + ".txt");
    std::ostringstream command;
    command << "gzip -dc '" << (prefix_ / "share/man/man1" / page).string() << ".gz' >'"
            << out.string() << "'";
    EXPECT_EQ(std::system(command.str().c_str()), 0) << page;
    EXPECT_TRUE(readFile(out) == readFile(fs::path(MIRANOX_SOURCE_DIR) / "packaging" / page))
        << page << " differs from the source tree's page: the build is older than the page";
  }
}

// The installed tool runs on its own and says its version.
TEST_F(Installed, RenderToolRunsFromThePrefix) {
  const fs::path out = prefix_ / "version.txt";
  std::ostringstream command;
  command << "'" << (prefix_ / "bin/miranox-render").string() << "' --version >'" << out.string()
          << "'";
  EXPECT_EQ(std::system(command.str().c_str()), 0);
  EXPECT_EQ(readFile(out).rfind("miranox-render ", 0), 0u) << readFile(out);
}

#ifdef MIRANOX_GST_PLUGINS_SUBDIR
// The GStreamer plugin lands in GStreamer's plugin folder under the prefix,
// and GStreamer loads it from there.
TEST_F(Installed, GStreamerFindsThePlugin) {
  const fs::path folder = prefix_ / MIRANOX_GST_PLUGINS_SUBDIR;
  ASSERT_TRUE(fs::is_regular_file(folder / "libgstmiranox.so")) << folder;
#if defined(__SANITIZE_ADDRESS__)
  // The system's gst-inspect-1.0 cannot load a plugin built with the
  // sanitizers (their runtime must come first in the process).
  GTEST_SKIP() << "a plugin built with the sanitizers is not loaded by gst-inspect-1.0";
#endif
  if (std::system("command -v gst-inspect-1.0 >/dev/null") != 0)
    GTEST_SKIP() << "gst-inspect-1.0 is not installed";
  const std::string command = "GST_PLUGIN_PATH='" + folder.string() + "' GST_REGISTRY='" +
                              (prefix_ / "registry.bin").string() +
                              "' gst-inspect-1.0 miranoxsrc >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
}
#endif

// The documentation carries the acknowledgement the Hershey font licence
// asks to be distributed with the font data.
TEST_F(Installed, DocumentationCarriesTheFontAcknowledgement) {
  const std::string text = readFile(prefix_ / "share/doc/miranox/hershey-fonts.txt");
  for (const char* phrase : {"The Hershey Fonts were originally created by Dr. A. V. Hershey",
                             "U. S. National Bureau of Standards", "James Hurt, Cognition, Inc.",
                             "(mit-eddie!ci-dandelion!hurt)"}) {
    EXPECT_NE(text.find(phrase), std::string::npos) << phrase;
  }
}

// The desktop entry starts the installed program, full-screen (its
// default), without a terminal.
TEST_F(Installed, DesktopEntryStartsTheCard) {
  if (!windowBuilt()) GTEST_SKIP() << "the window program is not built";
  std::map<std::string, std::string> entry;
  std::istringstream in(readFile(prefix_ / "share/applications/miranox.desktop"));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    if (const std::size_t equals = line.find('='); equals != std::string::npos) {
      EXPECT_TRUE(entry.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
          << "twice: " << line;
    }
  }
  EXPECT_EQ(entry["Type"], "Application");
  EXPECT_EQ(entry["Exec"], "miranox");
  EXPECT_EQ(entry["Terminal"], "false");
  EXPECT_FALSE(entry["Name"].empty());
  EXPECT_TRUE(fs::exists(prefix_ / "bin" / entry["Exec"]));
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    std::ostringstream command;
    command << "desktop-file-validate '"
            << (prefix_ / "share/applications/miranox.desktop").string() << "'";
    EXPECT_EQ(std::system(command.str().c_str()), 0);
  }
}

}  // namespace
