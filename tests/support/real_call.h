// The C library's own function behind a test program's stand-in of it
// (a stand-in of pwrite, fdatasync, rename and so on calls the real one).
#pragma once

#include <dlfcn.h>

namespace testing_support {

template <typename Function>
Function RealCall(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace testing_support
