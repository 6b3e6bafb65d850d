// The exported entry points of a VST3 module on Windows (exported by name through the module's .def
// file), and the module's DllMain, which records the module's handle for the first InitDll.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/iplug/iplug_vst3_module.h"

namespace {

HINSTANCE sInstance = nullptr;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
    if (reason == DLL_PROCESS_ATTACH) sInstance = instance;
    return TRUE;
}

extern "C" bool InitDll() {
    return iplug::EnterVST3Module(sInstance);
}

extern "C" bool ExitDll() {
    return iplug::ExitVST3Module();
}
