// Binds the module's Node-API and libuv imports to the executable that hosts
// it. They are linked against "node.exe" with delayed loading; when the loader
// is about to load that library, this hook hands out the running executable,
// whatever its file name. Every other notification gets the system's default.
#include <windows.h>
#include <delayimp.h>

#include <cstring>

namespace {

FARPROC WINAPI LoadHostHook(unsigned notification, PDelayLoadInfo info) {
  if (notification == dliNotePreLoadLibrary && _stricmp(info->szDll, "node.exe") == 0) {
    return reinterpret_cast<FARPROC>(GetModuleHandleA(nullptr));
  }
  return nullptr;
}

}  // namespace

// mingw-w64's <delayimp.h> declares the hook non-const, with C linkage.
PfnDliHook __pfnDliNotifyHook2 = LoadHostHook;
