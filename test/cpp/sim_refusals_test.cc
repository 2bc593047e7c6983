// What the module never asks of Windows is not modelled: the simulator names
// the call and aborts, so that no test passes on behaviour made up for it.
#include "sim_fixture.h"

namespace {

class Refusals : public SimTest {
 protected:
  void SetUp() override {
    // In this style the child process starts the test program again and runs up to the death
    // check, rather than only forking, which is unreliable once threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SimTest::SetUp();
    file = AddAndOpen();
  }
  HANDLE file = nullptr;
};

TEST_F(Refusals, EachNamesItsCall) {
  const struct {
    const char* call;
    // The lambdas capture nothing and so fit a plain function pointer; the open file is passed
    // even to those that ignore it.
    void (*make)(HANDLE file);
  } cases[] = {
      {"CreateFileA",
       [](HANDLE) {
         // What is refused is GENERIC_READ without GENERIC_WRITE.
         CreateFileA("\\\\.\\COM1", GENERIC_READ, 3, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
       }},
      {"SetCommTimeouts",
       [](HANDLE file) {
         // The 40 is ReadTotalTimeoutConstant.
         COMMTIMEOUTS total = {0, 0, 40, 0, 0};
         SetCommTimeouts(file, &total);
       }},
      {"EscapeCommFunction", [](HANDLE file) { EscapeCommFunction(file, 2); }},
      {"PurgeComm", [](HANDLE file) { PurgeComm(file, 0x2); }},  // PURGE_RXABORT
      {"ReadFile",
       [](HANDLE file) {
         char byte;
         DWORD count;
         ReadFile(file, &byte, 1, &count, nullptr);
       }},
      {"GetOverlappedResult",
       [](HANDLE file) {
         OVERLAPPED overlapped = {};
         DWORD count;
         // FALSE asks for the result without waiting, while the Transfer helper passes TRUE.
         GetOverlappedResult(file, &overlapped, &count, FALSE);
       }},
      {"SleepEx", [](HANDLE) { SleepEx(10, TRUE); }},
      {"CreateEventA", [](HANDLE) { CreateEventA(nullptr, FALSE, FALSE, nullptr); }},
      {"WaitForSingleObject", [](HANDLE file) { WaitForSingleObject(file, 0); }},
      {"LoadLibraryA", [](HANDLE) { LoadLibraryA("user32.dll"); }},
      {"GetProcAddress", [](HANDLE) { GetProcAddress(LoadLibraryA("kernel32.dll"), "CancelIo"); }},
      {"SetupDiGetClassDevsA",
       [](HANDLE) { SetupDiGetClassDevsA(&sim::kPortsClassGuid, "USB", nullptr, DIGCF_PRESENT | DIGCF_PROFILE); }},
      {"SetupDiGetDeviceInstanceIdW",
       [](HANDLE) {
         HDEVINFO set = SetupDiGetClassDevsA(&sim::kPortsClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
         // Its size is set, but no SetupDiEnumDeviceInfo has filled it in, so it refers to no
         // device of the set.
         SP_DEVINFO_DATA unfilled = {};
         unfilled.cbSize = sizeof unfilled;
         WCHAR id[16];
         SetupDiGetDeviceInstanceIdW(set, &unfilled, id, 16, nullptr);
       }},
      {"RegOpenKeyExW",
       [](HANDLE) {
         HKEY key;
         RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM", 0, 0xF003F, &key);
       }},
      {"RegQueryInfoKeyA",
       [](HANDLE) {
         DWORD values;
         // Asks for the number of values rather than of subkeys.
         RegQueryInfoKeyA(HKEY_LOCAL_MACHINE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                          nullptr, nullptr, nullptr);
       }},
  };
  for (const auto& c : cases) {
    // The message must carry the name of the very call, so a crash or a refusal by another call
    // does not pass.
    EXPECT_DEATH(c.make(file), std::string("simulated Windows: ") + c.call + " .*does not model") << c.call;
  }
}

}  // namespace
