// Module entry: the export table.
#include <napi.h>

#include "frame/entry_points.h"

namespace {

struct ExportRow {
  const char* key;
  Napi::Value (*entryPoint)(const Napi::CallbackInfo&);
};

// The order of registration is part of the module's interface.
constexpr ExportRow kExportTable[] = {
    {"set", Set},       {"get", Get},     {"getBaudRate", GetBaudRate}, {"open", Open},
    {"update", Update}, {"close", Close}, {"flush", Flush},             {"drain", Drain},
    {"write", Write},   {"read", Read},   {"list", List},
};

Napi::Object InitModule(Napi::Env env, Napi::Object exports) {
  for (const ExportRow& row : kExportTable) {
    // No name: each function's JavaScript name is the empty string.
    exports.Set(row.key, Napi::Function::New(env, row.entryPoint));
  }
  return exports;
}

}  // namespace

NODE_API_MODULE(corvane, InitModule)
