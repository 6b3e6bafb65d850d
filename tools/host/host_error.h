// Errors of the offline host: a message for the user and the exit code the tool ends with.
#pragma once

#include <stdexcept>
#include <string>

namespace tavix::host {

// Exit codes of the tavix-host tool.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,      // anything unexpected
    kExitUsage = 2,        // a bad command line
    kExitInput = 3,        // an input file that is missing or unreadable, or inputs that disagree
    kExitModule = 4,       // a plug-in module that does not load, or an instance that fails
    kExitOutput = 5,       // an output that cannot be written
    kExitInterrupted = 130 // stopped by a signal; nothing was written
};

class HostError : public std::runtime_error {
public:
    HostError(ExitCode code, const std::string& message) : std::runtime_error(message), mCode(code) {}
    ExitCode code() const { return mCode; }

private:
    ExitCode mCode;
};

} // namespace tavix::host
