/*
 * Implements the test environment helpers with the POSIX calls setenv, unsetenv, getenv and
 * mkdtemp. Application data is redirected through XDG_DATA_HOME.
 */
#include "support/test_env.h"

#include <stdlib.h>

#include <stdexcept>
#include <vector>

namespace tavix::test {

void setEnv(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

void unsetEnv(const char* name) {
    ::unsetenv(name);
}

std::optional<std::string> getEnv(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

std::string makeTempFolder(const std::string& prefix) {
    const std::optional<std::string> tmp = getEnv("TMPDIR");
    // TMPDIR is used only when it is absolute; otherwise /tmp. mkdtemp replaces the six X's in
    // place.
    std::string pattern =
        (tmp && !tmp->empty() && (*tmp)[0] == '/' ? *tmp : std::string("/tmp")) + "/" + prefix + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp edits a writable, NUL-terminated buffer, so the pattern is copied out of the string
    // first.
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

void redirectAppData(const std::string& folder) {
    // An empty folder unsets the variable rather than setting it to "".
    if (folder.empty())
        unsetEnv("XDG_DATA_HOME");
    else
        setEnv("XDG_DATA_HOME", folder);
}

} // namespace tavix::test
