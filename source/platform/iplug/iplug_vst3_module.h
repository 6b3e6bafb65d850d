// The VST3 module's entry on its platform: the calls a host makes after loading the module and before
// unloading it (ModuleEntry/ModuleExit on Linux, InitDll/ExitDll on Windows), counted, so that the
// module starts at the first load and ends at the last unload. The exported functions of the
// platform live in iplug_vst3_module_<platform>.cpp, which the module itself compiles.
#pragma once

namespace iplug {

// Defined by the module: its start at the first entry and its end at the last exit.
bool InitModule();
bool DeinitModule();

// The platform's entry and exit, counted. The first entry records `moduleHandle` (the dlopen handle
// on Linux, the module's HMODULE on Windows) and calls InitModule; the exit that brings the count
// back to zero forgets it and calls DeinitModule. An exit without a matching entry answers false.
bool EnterVST3Module(void* moduleHandle) noexcept;
bool ExitVST3Module() noexcept;

// The handle recorded at the first entry; null outside.
void* VST3ModuleHandle() noexcept;

} // namespace iplug
