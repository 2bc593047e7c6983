// Modules: pseudo handles for the system libraries the module looks
// functions up in, and those functions.
#include <algorithm>
#include <cstring>
#include <string>

#include "sim-windows/state.h"

using namespace corvane::sim;

namespace {

struct Export {
  const char* library;
  uintptr_t base;  // a plausible image base; nothing reads through it
  const char* name;
  FARPROC address;
};

// Through void (*)(), the generic function type, as GetProcAddress's callers
// cast back to the real one.
template <typename Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const Export kExports[] = {
    {"kernel32", 0x7FF810000000, "CancelIoEx", AsFarProc(&CancelIoEx)},
    {"kernel32", 0x7FF810000000, "CancelSynchronousIo", AsFarProc(&CancelSynchronousIo)},
    {"setupapi", 0x7FF820000000, "SetupDiGetDevicePropertyW", AsFarProc(&SetupDiGetDevicePropertyW)},
    {"cfgmgr32", 0x7FF830000000, "CM_Register_Notification", AsFarProc(&CM_Register_Notification)},
    {"cfgmgr32", 0x7FF830000000, "CM_Unregister_Notification", AsFarProc(&CM_Unregister_Notification)}};

// "Setupapi.dll", "SETUPAPI" and "setupapi.DLL" all name one library. The
// libraries count as loaded from the start, as they are for a module that
// imports them, so GetModuleHandleA and LoadLibraryA agree.
HMODULE LibraryHandle(const char* op, LPCSTR name) {
  Lock lock(S().mutex);
  if (auto fault = Enter(op, {Text(name)})) {
    Fail(*fault);
    return nullptr;
  }
  std::string base = name != nullptr ? name : "";
  if (base.size() > 4 && SameNameIgnoringCase(base.substr(base.size() - 4), std::string(".dll"))) {
    base.resize(base.size() - 4);
  }
  for (const Export& entry : kExports) {
    if (SameNameIgnoringCase(base, std::string(entry.library))) return reinterpret_cast<HMODULE>(entry.base);
  }
  Unsupported(op, "of a library other than kernel32, setupapi and cfgmgr32");
}

}  // namespace

bool corvane::sim::IsLookedUp(const std::string& op) {
  return std::any_of(std::begin(kExports), std::end(kExports), [&](const Export& entry) { return op == entry.name; });
}

CORVANE_SIM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  return LibraryHandle("LoadLibraryA", lpLibFileName);
}

CORVANE_SIM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  return LibraryHandle("GetModuleHandleA", lpModuleName);
}

// A function that a test made absent is not found, with ERROR_PROC_NOT_FOUND.
CORVANE_SIM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetProcAddress", {Ptr(hModule), Text(lpProcName)})) {
    Fail(*fault);
    return nullptr;
  }
  for (const Export& entry : kExports) {
    if (reinterpret_cast<HMODULE>(entry.base) != hModule || std::strcmp(entry.name, lpProcName) != 0) continue;
    if (!IsAbsent(entry.name)) return entry.address;
    Fail(kErrorProcNotFound);
    return nullptr;
  }
  Unsupported("GetProcAddress", std::string("of ") + lpProcName + " or in another library");
}
