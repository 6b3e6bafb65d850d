#include "platform/os/window_class_win.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

struct ClassUse {
    std::wstring name;
    int uses;
};

std::mutex sClassMutex;
std::vector<ClassUse> sClasses;

} // namespace

bool acquireWindowClass(const std::wstring& name, WNDPROC procedure, UINT style) {
    const HINSTANCE module = moduleInstance();
    if (module == nullptr || name.empty() || procedure == nullptr) return false;
    std::lock_guard<std::mutex> lock(sClassMutex);
    for (ClassUse& use : sClasses)
        if (use.name == name) {
            ++use.uses;
            return true;
        }
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = procedure;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = name.c_str();
    // A class of this module left registered (by a copy of it that was loaded at the same address
    // before) has this same code behind it.
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    sClasses.push_back({name, 1});
    return true;
}

void releaseWindowClass(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(sClassMutex);
    for (auto it = sClasses.begin(); it != sClasses.end(); ++it)
        if (it->name == name) {
            if (--it->uses == 0) {
                ::UnregisterClassW(name.c_str(), moduleInstance());
                sClasses.erase(it);
            }
            return;
        }
}

} // namespace platform
