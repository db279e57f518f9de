// KERNEL32 is mapped into every process before the program's first instruction,
// so its handle is always there; GetProcAddress follows its forwarders into
// KERNELBASE.
#include "core/kernel_proc.h"

namespace core {

FARPROC KernelProc(const char* name) { return GetProcAddress(GetModuleHandleA("kernel32.dll"), name); }

}  // namespace core
