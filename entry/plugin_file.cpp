// The module file's path, kept from the moment the module is loaded.
#include "entry/plugin_file.h"

#include "entry/paths.h"

namespace velum {

namespace {
// Long enough for any Windows path (32767 wide characters, 3 bytes each in UTF-8).
char gModuleFile[100000] = {};
}  // namespace

void set_module_file(const char* utf8Path) { copy_text(gModuleFile, utf8Path ? utf8Path : "", sizeof gModuleFile); }
const char* module_file() { return gModuleFile; }

}  // namespace velum
