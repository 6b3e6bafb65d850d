// Where the code of this plug-in lives on disk.
#pragma once

#include <string>

namespace platform {

// The folder of the shared object (or program) that holds this code, without a trailing slash; the
// path as the dynamic loader knows it, cut at its last '/' (a path without '/' is given whole). Empty
// when the loader cannot tell.
std::string moduleFolder();

} // namespace platform
