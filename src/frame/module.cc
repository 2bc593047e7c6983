// Module entry: the export table.
#include <napi.h>

#include "frame/entry_points.h"
#include "frame/runtime.h"

namespace {

struct ExportRow {
  const char* key;
  Napi::Value (*entryPoint)(const Napi::CallbackInfo&);
};

// The order of registration is part of the module's interface: the twelve
// functions of its first contract, waitLines and getQueued, then those that
// the package's JavaScript uses inside.
constexpr ExportRow kExportTable[] = {
    {"set", corvane::Set},       {"get", corvane::Get},     {"getBaudRate", corvane::GetBaudRate},
    {"open", corvane::Open},     {"update", corvane::Update}, {"close", corvane::Close},
    {"flush", corvane::Flush},   {"drain", corvane::Drain}, {"write", corvane::Write},
    {"read", corvane::Read},     {"list", corvane::List},   {"sendBreak", corvane::SendBreak},
    {"waitLines", corvane::WaitLines}, {"getQueued", corvane::GetQueued},
    {"watchDevices", corvane::WatchDevices},
};

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  ChooseLoopPath(env);
  for (const ExportRow& row : kExportTable) {
    // No name: each function's JavaScript name is the empty string.
    exports.Set(row.key, Napi::Function::New(env, row.entryPoint));
  }
  return exports;
}

}  // namespace

NODE_API_MODULE(corvane, InitModule)
