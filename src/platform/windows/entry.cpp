// The stub's Windows entry point. The image is linked without the C runtime's
// start-up code (-nostartfiles): there are no static constructors to run and the
// installer reads its command line itself (GetCommandLineW), so the entry hands
// over to the installer's run and ends the process with the exit code the run chose.
#include "platform/win32.h"

// The installer's run (startup/prepare_setup.cpp). Declared here rather than
// included: the platform layer is the ground floor and includes nothing above it.
namespace startup {
unsigned RunSetup();
}

extern "C" void StubEntry() { ExitProcess(startup::RunSetup()); }
