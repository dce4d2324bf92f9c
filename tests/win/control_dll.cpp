// control_dll.cpp - a DLL with nothing of its own, built with the flags of
// zrpropfile.dll: what loading and unloading any image costs the host,
// against which the unload suite measures the module's DLLs.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
