// Scratch folders and whole-file reads for tests that run programs or write files.
#pragma once

#include <string>
#include <vector>

// The whole content of a file; empty when it cannot be read.
std::string readFile(const std::string& path);
// The text in single quotes for a POSIX shell, quotes inside it escaped.
std::string shellQuote(const std::string& text);

// A fresh folder under /tmp, removed with everything in it when the object
// goes. path() is empty when the folder could not be made.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix = "miranox-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the folder.
  std::string path(const std::string& name) const { return path_ + "/" + name; }
  // The names of the files in the folder, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};
