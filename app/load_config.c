/* The installer image's load configuration and the end of its delay-import descriptor table.
 *
 * GNU ld neither makes a load configuration nor fills the image's load-configuration and
 * delay-import directories; cmake/pe_directories.py points them at the two symbols below after the
 * link (orvane_pe_directories in cmake/delay_imports.cmake, which also keeps both from being
 * discarded by --gc-sections). */
#include <windows.h>

/* DependentLoadFlags (called Reserved1 in the toolchain's header): the loader maps the DLLs that the
 * image's static imports pull in from the system folder only (Windows 10 1607 and later honour it).
 * Size 64 ends after SecurityCookie: no security cookie, no SafeSEH table, nothing else set. */
const IMAGE_LOAD_CONFIG_DIRECTORY32 _load_config_used = {
    .Size = 64,
    .Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32,
};

/* dlltool's delay-import libraries put one 32-byte descriptor per DLL in ".text$2"; the linker sorts
 * the ".text$" sections by name, so this zero descriptor in ".text$3" follows the last of them and
 * ends the table. */
__attribute__((section(".text$3"), aligned(4)))
const unsigned int orvane_delay_import_end[8] = {0, 0, 0, 0, 0, 0, 0, 0};
