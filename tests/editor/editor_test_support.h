// Helpers shared by the editor's tests: finding the editor's threads and waiting for conditions.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class TavixUI;

namespace editor_test {

// Threads of this process named like the editor's thread.
inline int editorThreads() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/comm";
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                char name[32] = {};
                if (std::fgets(name, sizeof name, f) && std::strncmp(name, "Tavix editor", 12) == 0) ++count;
                std::fclose(f);
            }
        }
        closedir(dir);
    }
    return count;
}

// Editor threads by their kernel thread ids. Threads inherit the name of the thread that starts them,
// so helper threads that an OpenGL driver starts on the editor thread carry its name as well; the
// ids recorded by a loop hook (TavixUITestSetLoopHook(&recordEditorThread)) tell the editor's own.
inline std::mutex sEditorTidsMutex;
inline std::set<pid_t> sEditorTids;

inline void recordEditorThread(TavixUI*) {
    std::lock_guard<std::mutex> lock(sEditorTidsMutex);
    sEditorTids.insert(::gettid());
}

// Recorded editor threads that still exist.
inline int liveEditorThreads() {
    std::lock_guard<std::mutex> lock(sEditorTidsMutex);
    int count = 0;
    for (pid_t tid : sEditorTids) {
        struct stat st {};
        count += ::stat(("/proc/self/task/" + std::to_string(tid)).c_str(), &st) == 0;
    }
    return count;
}

// How long a wait for something that should happen soon may take before the test gives up: long
// enough for a loaded machine (other builds on every core, the sanitizers' slower code), and spent only
// when the thing never happens.
inline constexpr double kPatience = 60.0;

// Polls `done` every few milliseconds until it holds or `seconds` pass; answers whether it held.
template <class Done>
bool waitUntil(Done done, double seconds = kPatience) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Closes an editor and joins its thread. Close waits for the thread at most two seconds; on a loaded
// machine the thread may need longer to come to the end of what it is doing (its first frame on a
// software OpenGL compiles the shaders), and then Close answers false and leaves the thread running.
// Asked again, Close waits again: true once the thread has ended and was joined.
template <class Editor>
bool closeEditor(Editor& ui, double seconds = kPatience) {
    return waitUntil([&] { return ui.Close(); }, seconds);
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace editor_test
