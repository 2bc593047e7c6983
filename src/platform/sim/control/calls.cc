// Test-only: one simulated call made directly on the calling (loop) thread,
// for the calls that do not block.
//
//   call(op, a, b) -> { returned, error, value }
//
// returned is whether the call succeeded, error GetLastError after a failure
// (the LSTATUS for RegCloseKey), value what it wrote. Output variables are
// preset to 0xDEADBEEF, so a fault that writes nothing shows.
#include <map>
#include <stdexcept>

#include "platform/sim/control/bindings.h"

namespace corvane::sim::control {
namespace {

// Appears in JavaScript as 3735928559.
constexpr DWORD kUntouched = 0xDEADBEEF;

// Index 0 holds the name of the call, so the handle of a direct call is at index 1, and an error
// text calls it argument 2.
HANDLE Handle(const Napi::CallbackInfo& info, size_t index) {
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(HandleArg(info, index)));
}

// An empty value leaves the "value" property out altogether, while a JavaScript null passed in is
// kept as null.
Napi::Object Outcome(Napi::Env env, bool returned, Napi::Value value = Napi::Value()) {
  Napi::Object outcome = Napi::Object::New(env);
  outcome.Set("returned", returned);
  // Reads the last error of the calling thread, so no other simulated call may come between the
  // tested one and this line. After a success the code is not looked at, since it may be left from
  // an earlier call.
  outcome.Set("error", returned ? 0 : GetLastError());
  if (!value.IsEmpty()) outcome.Set("value", value);
  return outcome;
}

using Call = Napi::Object (*)(const Napi::CallbackInfo&);

// The table is built once, on first use. Its lambdas capture nothing, which is what lets them
// convert to the plain function pointer type Call.
const std::map<std::string, Call>& CallTable() {
  static const std::map<std::string, Call> calls = {
      {"CreateFileA",
       [](const Napi::CallbackInfo& info) {
         const std::string name = StringArg(info, 1);
         // Only the name and the share mode come from the test; access, disposition and the
         // overlapped flag are fixed.
         HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, Uint32Arg(info, 2), nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
         // CreateFileA reports failure with INVALID_HANDLE_VALUE, not with a null handle. The
         // value is then null, as FdValue would turn that handle into -1, which looks like an fd.
         const bool opened = h != INVALID_HANDLE_VALUE;
         return Outcome(info.Env(), opened,
                        opened ? FdValue(info.Env(), reinterpret_cast<uintptr_t>(h)) : info.Env().Null());
       }},
      {"CloseHandle", [](const Napi::CallbackInfo& info) { return Outcome(info.Env(), CloseHandle(Handle(info, 1))); }},
      {"CancelIoEx",
       [](const Napi::CallbackInfo& info) { return Outcome(info.Env(), CancelIoEx(Handle(info, 1), nullptr)); }},
      {"PurgeComm",
       [](const Napi::CallbackInfo& info) {
         // The flags go through unchecked, so a test can pass an unknown bit and see PurgeComm
         // refuse it with ERROR_INVALID_PARAMETER.
         return Outcome(info.Env(), PurgeComm(Handle(info, 1), Uint32Arg(info, 2)));
       }},
      {"EscapeCommFunction",
       [](const Napi::CallbackInfo& info) {
         return Outcome(info.Env(), EscapeCommFunction(Handle(info, 1), Uint32Arg(info, 2)));
       }},
      {"GetCommMask",
       [](const Napi::CallbackInfo& info) {
         DWORD mask = kUntouched;
         const BOOL ok = GetCommMask(Handle(info, 1), &mask);
         // The value is handed over after a failure as well; that is how a test sees whether the
         // output was written.
         return Outcome(info.Env(), ok, Napi::Number::New(info.Env(), mask));
       }},
      {"SetCommMask",
       [](const Napi::CallbackInfo& info) {
         return Outcome(info.Env(), SetCommMask(Handle(info, 1), Uint32Arg(info, 2)));
       }},
      {"GetCommModemStatus",
       [](const Napi::CallbackInfo& info) {
         DWORD status = kUntouched;
         const BOOL ok = GetCommModemStatus(Handle(info, 1), &status);
         return Outcome(info.Env(), ok, Napi::Number::New(info.Env(), status));
       }},
      {"ClearCommError",
       [](const Napi::CallbackInfo& info) {
         DWORD errors = kUntouched;
         COMSTAT status = {};
         // Both counters are preset because ClearCommError clears the whole COMSTAT before filling
         // it: after a success an empty queue reads 0, not the preset.
         status.cbInQue = status.cbOutQue = kUntouched;
         const BOOL ok = ClearCommError(Handle(info, 1), &errors, &status);
         Napi::Object value = Napi::Object::New(info.Env());
         value.Set("errors", errors);
         value.Set("cbInQue", status.cbInQue);
         value.Set("cbOutQue", status.cbOutQue);
         return Outcome(info.Env(), ok, value);
       }},
      {"GetCommState",
       [](const Napi::CallbackInfo& info) {
         // Here the preset is zeros, not kUntouched, so after a failure that writes nothing every
         // field except DCBlength reads 0.
         DCB dcb = {};
         dcb.DCBlength = sizeof(DCB);
         const BOOL ok = GetCommState(Handle(info, 1), &dcb);
         return Outcome(info.Env(), ok, DcbObject(info.Env(), dcb));
       }},
      {"SetCommState",
       [](const Napi::CallbackInfo& info) {
         if (!info[2].IsObject()) throw std::invalid_argument("call SetCommState: argument 3 must be DCB fields");
         // Starts from the default settings, not from those the port has now: a field the test
         // leaves out is set to its default.
         DCB dcb = DefaultDcb();
         ApplyDcbFields(info[2].As<Napi::Object>(), &dcb);
         return Outcome(info.Env(), SetCommState(Handle(info, 1), &dcb));
       }},
      {"SetCommTimeouts",
       [](const Napi::CallbackInfo& info) {
         // A malformed array throws here, before SetCommTimeouts is called, so no such call
         // reaches the log.
         COMMTIMEOUTS timeouts = TimeoutsFrom(info[2]);
         return Outcome(info.Env(), SetCommTimeouts(Handle(info, 1), &timeouts));
       }},
      // a: library name for GetModuleHandleA, b: function name. value: whether
      // the address is the simulator's own function of that name.
      {"GetProcAddress",
       [](const Napi::CallbackInfo& info) {
         const std::string library = StringArg(info, 1);
         const std::string name = StringArg(info, 2);
         FARPROC found = GetProcAddress(GetModuleHandleA(library.c_str()), name.c_str());
         // Any name other than CancelIoEx is compared with SetupDiGetDevicePropertyW, so the value
         // tells something only for these two names. If nothing was found, the null address
         // matches neither and the value is false.
         const auto expected = name == "CancelIoEx" ? reinterpret_cast<void*>(&CancelIoEx)
                                                    : reinterpret_cast<void*>(&SetupDiGetDevicePropertyW);
         return Outcome(info.Env(), found != nullptr,
                        Napi::Boolean::New(info.Env(), reinterpret_cast<void*>(found) == expected));
       }},
      {"RegCloseKey",
       [](const Napi::CallbackInfo& info) {
         // RegCloseKey returns its error code directly instead of through GetLastError, so the
         // result is built by hand rather than by Outcome.
         const LSTATUS status = RegCloseKey(reinterpret_cast<HKEY>(Handle(info, 1)));
         Napi::Object outcome = Napi::Object::New(info.Env());
         outcome.Set("returned", status == ERROR_SUCCESS);
         outcome.Set("error", status);
         return outcome;
       }},
  };
  return calls;
}

Napi::Value CallBinding(const Napi::CallbackInfo& info) {
  const std::string op = StringArg(info, 0);
  auto found = CallTable().find(op);
  if (found == CallTable().end()) throw std::invalid_argument("call: no direct call " + op);
  // The handler gets the whole argument list, call name included, which is why handlers count
  // their own arguments from index 1.
  return found->second(info);
}

}  // namespace

void RegisterCalls(Napi::Object exports) {
  // Going through Export is what turns the std::invalid_argument of an unknown name or a bad
  // argument into a JavaScript Error.
  Export(exports, "call", CallBinding);
}

}  // namespace corvane::sim::control
