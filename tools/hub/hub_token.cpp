// The hub's access token file and its comparison.
#include "hub_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// A bare file name gives ".", and a file directly under the root gives an empty string, for which
// no folder is made.
std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

std::string defaultTokenPath() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative or empty XDG_CONFIG_HOME is passed over in favour of HOME.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/miranox/hub-token";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : ".") + "/.config/miranox/hub-token";
}

bool loadOrCreateToken(const std::string& path, std::string* token, bool* created,
                       std::string* error) {
  // O_NOFOLLOW makes a symbolic link at the last step of the path an error other than ENOENT, so
  // it is reported below and not taken for a missing file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    // Looks at the open descriptor, not the path, so the file checked is the file read. Any group
    // or other bit refuses it: 0640 & 077 leaves 040.
    if (::fstat(fd, &info) != 0 || (info.st_mode & 077) != 0) {
      ::close(fd);
      *error = "the token file " + path + " can be read by others: chmod 600 it";
      return false;
    }
    char buffer[256];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    *token = trimmed(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0));
    if (token->size() < 16) {
      *error = "the token file " + path + " holds no token of at least 16 characters";
      return false;
    }
    *created = false;
    return true;
  }
  if (errno != ENOENT) {
    *error = "cannot read the token file " + path + ": " + std::strerror(errno);
    return false;
  }
  // Makes the folders on the way (mode 0700), as mkdir -p would.
  const std::string folder = folderOf(path);
  // Starts at 1 to skip a leading slash: "/a/b" makes "/a", then "/a/b". Results are ignored
  // because the folders usually exist; a real failure shows when the file is opened for writing.
  for (std::size_t at = 1; at <= folder.size(); ++at) {
    if (at == folder.size() || folder[at] == '/') ::mkdir(folder.substr(0, at).c_str(), 0700);
  }
  unsigned char random[24];
  if (RAND_bytes(random, sizeof random) != 1) {
    *error = "no random bytes for a token";
    return false;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string made;
  // High half first, so 0xa7 becomes "a7"; 24 bytes give 48 characters, well over the 16 asked for
  // when the file is read back.
  for (const unsigned char byte : random) {
    made += kHex[byte >> 4];
    made += kHex[byte & 15];
  }
  // O_EXCL makes this fail if another process has created the file since the first open, rather
  // than overwrite a token already in use.
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    *error = "cannot make the token file " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = made + "\n";
  const bool written = ::write(out, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  ::close(out);
  if (!written) {
    *error = "cannot write the token file " + path;
    return false;
  }
  *token = made;
  *created = true;
  return true;
}

bool tokenMatches(std::string_view given, std::string_view token) {
  // CRYPTO_memcmp reads the same length from both sides, so the sizes must agree first. An empty
  // token matches nothing, not even an empty `given`.
  if (given.size() != token.size() || token.empty()) return false;
  return CRYPTO_memcmp(given.data(), token.data(), token.size()) == 0;
}
