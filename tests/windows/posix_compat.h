// Force-included into the test programs of a Windows build: the few POSIX
// calls the tests use, in terms of Windows' C runtime.
#pragma once
#if defined(_WIN32)

#include <direct.h>
#include <io.h>
#include <stdlib.h>
#include <string.h>

#ifdef __cplusplus
#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv((std::string(name) + "=" + value).c_str());
}
inline int unsetenv(const char* name) { return _putenv((std::string(name) + "=").c_str()); }
// The template's trailing XXXXXX become a unique name; the folder is created.
inline char* mkdtemp(char* templ) { return _mktemp(templ) && _mkdir(templ) == 0 ? templ : nullptr; }
#endif

#endif  // _WIN32
