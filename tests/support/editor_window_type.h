// The kind of host window that the modules' editors embed in on the platform the tests are built for:
// CLAP's gui api and VST3's platform type.
#pragma once

namespace tavix::test {

#if defined(_WIN32)
inline constexpr const char* kClapGuiApi = "win32";
inline constexpr const char* kVst3PlatformType = "HWND";
#else
inline constexpr const char* kClapGuiApi = "x11";
inline constexpr const char* kVst3PlatformType = "X11EmbedWindowID";
#endif

} // namespace tavix::test
