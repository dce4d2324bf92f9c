// syslib_host.cpp - a host for the safe-loading suite's child processes.
//
// win_syslib_host <module>: loads the module, makes it report a call with
// a bad handle, which binds its system library, and prints the file of the
// "zrsys7.dll" that the process then has, or "none".
#undef ZR_WCHAR_CHAR16
#include <windows.h>

#include <cstdio>

#include "zrpropfile.h"

int main(int argc, char **argv) {
    if (argc != 2)
        return 2;
    HMODULE module = LoadLibraryA(argv[1]);
    if (!module)
        return 3;
    auto info = reinterpret_cast<const zrModuleInfo *>(GetProcAddress(module, ZRMOD_INFO_SYMBOL));
    if (!info || info->tag != ZRMOD_MODULE_TAG)
        return 4;
    info->entry(reinterpret_cast<void *>(0x1234), ZRPF_GETVALUE, nullptr);
    char path[MAX_PATH] = "none";
    if (HMODULE system = GetModuleHandleA("zrsys7.dll"))
        GetModuleFileNameA(system, path, sizeof path);
    std::printf("%s\n", path);
    FreeLibrary(module);
    return 0;
}
