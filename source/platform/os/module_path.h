// Where the code of this plug-in lives on disk.
#pragma once

#include <string>

namespace platform {

// The folder of the shared object (or program) that holds this code, without a trailing slash; the
// path as the dynamic loader knows it, cut at its last '/' (a path without '/' is given whole). Empty
// when the loader cannot tell.
std::string moduleFolder();

// Keeps the shared object that holds this code loaded for the rest of the process, whatever the host
// does with its own handle: for code of ours that may still run on a thread nobody waits for any more.
// False when the loader could not do it.
bool keepModuleLoaded();

} // namespace platform
