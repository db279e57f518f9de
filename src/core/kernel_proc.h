// KERNEL32 functions that only newer systems have, found by name at run time so
// that the stub still starts on the systems before them.
#pragma once

#include "platform/win32.h"

namespace core {

// The KERNEL32 export `name`, or null where this system lacks it.
FARPROC KernelProc(const char* name);

// The same, as a pointer of the function's own type `Fn`.
template <class Fn>
Fn KernelFunction(const char* name) {
  return reinterpret_cast<Fn>(KernelProc(name));
}

}  // namespace core
