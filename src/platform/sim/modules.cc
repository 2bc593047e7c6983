// Modules: pseudo handles for the system libraries the module uses, and the
// functions it looks up by name.
#include <cstring>
#include <string>

#include "platform/sim/state.h"
#include "platform/sim/text.h"

using namespace corvane::sim;

namespace {

struct Library {
  const char* name;
  uintptr_t base;
};

// Plausible image bases; nothing reads through them.
constexpr uintptr_t kMainModule = 0x140000000;
const Library kLibraries[] = {{"kernel32", 0x7FF810000000},
                              {"setupapi", 0x7FF820000000},
                              {"advapi32", 0x7FF830000000},
                              {"ole32", 0x7FF840000000}};

struct Export {
  const char* library;
  const char* name;
  FARPROC address;
};

// Through void (*)(), the generic function type, as GetProcAddress's callers
// cast back to the real one.
template <typename Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

const Export kExports[] = {{"kernel32", "CancelIoEx", AsFarProc(&CancelIoEx)},
                           {"kernel32", "CancelSynchronousIo", AsFarProc(&CancelSynchronousIo)},
                           {"setupapi", "SetupDiGetDevicePropertyW", AsFarProc(&SetupDiGetDevicePropertyW)}};

// "Setupapi.dll", "SETUPAPI" and "setupapi.DLL" all name one library.
const Library* FindLibrary(const char* name) {
  std::string base = name;
  if (base.size() > 4 && SameNameIgnoringCase(base.substr(base.size() - 4), std::string(".dll"))) {
    base.resize(base.size() - 4);
  }
  for (const Library& library : kLibraries) {
    if (SameNameIgnoringCase(base, std::string(library.name))) return &library;
  }
  return nullptr;
}

HMODULE ModuleOf(uintptr_t base) {
  return reinterpret_cast<HMODULE>(base);
}

HMODULE LibraryHandle(const char* op, LPCSTR name) {
  Lock lock(S().mutex);
  if (auto fault = Enter(op, {Text(name)})) {
    SetLastError(*fault);
    return nullptr;
  }
  if (name == nullptr) {
    if (std::strcmp(op, "GetModuleHandleA") == 0) return ModuleOf(kMainModule);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const Library* library = FindLibrary(name);
  if (library == nullptr) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  return ModuleOf(library->base);
}

}  // namespace

CORVANE_SIM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
  return LibraryHandle("LoadLibraryA", lpLibFileName);
}

// The libraries count as loaded from the start, as they are for a module that
// imports them.
CORVANE_SIM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  return LibraryHandle("GetModuleHandleA", lpModuleName);
}

CORVANE_SIM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  Lock lock(S().mutex);
  if (auto fault = Enter("GetProcAddress", {Ptr(hModule), Text(lpProcName)})) {
    SetLastError(*fault);
    return nullptr;
  }
  const auto base = reinterpret_cast<uintptr_t>(hModule);
  const Library* library = nullptr;
  for (const Library& candidate : kLibraries) {
    if (candidate.base == base) library = &candidate;
  }
  if (library == nullptr && base != kMainModule) {
    SetLastError(kErrorModNotFound);
    return nullptr;
  }
  for (const Export& entry : kExports) {
    if (library != nullptr && std::strcmp(entry.library, library->name) == 0 && lpProcName != nullptr &&
        std::strcmp(entry.name, lpProcName) == 0 && !IsAbsent(entry.name)) {
      return entry.address;
    }
  }
  SetLastError(kErrorProcNotFound);
  return nullptr;
}
