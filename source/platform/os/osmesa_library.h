// Mesa's off-screen OpenGL renderer (OSMesa), loaded at run time: the editor's software renderer when
// the desktop's OpenGL is too old. The library is looked for beside the plug-in's own module first,
// then (Linux only) under its system name, and once loaded it stays loaded until the process ends, so
// that every function pointer taken from it stays valid.
#pragma once

#include <string>

namespace platform {

#if defined(_WIN32)
inline constexpr const char* kOsMesaLibraryName = "osmesa.dll";
// Libraries that osmesa.dll needs, loaded from the same folder first (when they are there) so that
// the copy beside the module is used together with its own dependencies.
inline constexpr const char* kOsMesaCompanions[] = {"zlib1.dll", "libzstd.dll", "libglapi.dll"};
#else
inline constexpr const char* kOsMesaLibraryName = "libOSMesa.so.8";
// Libraries that libOSMesa.so.8 needs, loaded from the same folder first (when they are there) so
// that a copy shipped beside the module is used together with its own dependencies.
inline constexpr const char* kOsMesaCompanions[] = {"libz.so.1", "libzstd.so.1", "libglapi.so.0"};
#endif

// Format and type values of the OSMesa interface.
inline constexpr unsigned kOsMesaRgba = 0x1908; // GL_RGBA
inline constexpr unsigned kOsMesaBgra = 0x1;
inline constexpr unsigned kOsMesaUnsignedByte = 0x1401; // GL_UNSIGNED_BYTE

struct OsMesaLibrary {
    using Context = void*;
    using Proc = void (*)();

    void* handle = nullptr;
    Context (*createContextExt)(unsigned format, int depthBits, int stencilBits, int accumBits,
                                Context share) = nullptr;
    unsigned char (*makeCurrent)(Context context, void* buffer, unsigned type, int width,
                                 int height) = nullptr;
    void (*destroyContext)(Context context) = nullptr;
    Proc (*getProcAddress)(const char* name) = nullptr;

    // An OpenGL entry point: the library's own export of that name, else what OSMesaGetProcAddress
    // gives for it. Null when neither knows the name.
    Proc lookup(const char* name) const;

    // Takes the four OSMesa entry points from the library's own exports, `exported(handle, name)`.
    // True when all four are there.
    bool bindEntryPoints(Proc (*exported)(void* handle, const char* name)) {
        createContextExt =
            reinterpret_cast<decltype(createContextExt)>(exported(handle, "OSMesaCreateContextExt"));
        makeCurrent = reinterpret_cast<decltype(makeCurrent)>(exported(handle, "OSMesaMakeCurrent"));
        destroyContext = reinterpret_cast<decltype(destroyContext)>(exported(handle, "OSMesaDestroyContext"));
        getProcAddress = reinterpret_cast<decltype(getProcAddress)>(exported(handle, "OSMesaGetProcAddress"));
        return createContextExt && makeCurrent && destroyContext && getProcAddress;
    }
};

// The first of `moduleFolder`/../Resources, `moduleFolder`/osmesa-support and `moduleFolder` (with
// backslashes on Windows) that holds the library as a file (a directory of that name does not count);
// empty when none does.
std::string findOsMesaFolder(const std::string& moduleFolder);

enum class OsMesaLoad {
    Loaded,   // the library is there with all four entry points
    NotFound, // no folder beside the module holds it and (Linux) the system has none
    Unusable, // a library was found but it does not load or lacks an entry point
};

// The process's copy of the library, loading it at the first call that succeeds: from the folder
// that findOsMesaFolder gives for `moduleFolder`, else (Linux only) under its system name. A failure is
// not kept: the next call looks again. Safe from any thread.
OsMesaLoad loadOsMesa(const std::string& moduleFolder, const OsMesaLibrary** library);

} // namespace platform
