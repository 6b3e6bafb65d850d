// Window classes of this module (Windows only). A class is registered for this module (its instance
// is the module that holds this code, not the host's program), so that two modules of the same code in
// one process (the VST3 and the CLAP build, or two copies of one) never share a class whose window
// procedure is the other module's code. Each class is registered with the first window that needs it
// and unregistered with the last one, never while another window of the module still uses it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace platform {

// The module (DLL or program) that holds this code; null when the loader cannot tell.
HINSTANCE moduleInstance();

// Takes one use of this module's class `name` with the window procedure `procedure` and the class
// style `style`, registering it at the first use. False (and no use taken) when it cannot be
// registered.
bool acquireWindowClass(const std::wstring& name, WNDPROC procedure, UINT style);

// Gives a use back; the class is unregistered with the last one. Call it after the window of that
// use is gone.
void releaseWindowClass(const std::wstring& name);

} // namespace platform
