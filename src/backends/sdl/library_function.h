// A function of a shared library that SDL loads on its own, reached in the copy SDL uses.
#pragma once

#include <dlfcn.h>

// Opens `library` by its soname (the copy already loaded, which stays loaded
// while this lives) and looks up `symbol` as a `Function`. get() is null when
// the library or the symbol is missing: a machine without it has nothing to
// hook.
template <typename Function>
class LibraryFunction {
 public:
  LibraryFunction(const char* library, const char* symbol) {
    library_ = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (library_ != nullptr) function_ = reinterpret_cast<Function>(dlsym(library_, symbol));
  }
  ~LibraryFunction() {
    if (library_ != nullptr) dlclose(library_);
  }
  LibraryFunction(const LibraryFunction&) = delete;
  LibraryFunction& operator=(const LibraryFunction&) = delete;

  Function get() const { return function_; }

 private:
  void* library_ = nullptr;
  Function function_ = nullptr;
};
