// The simulated device-setup database and registry, read the way the
// enumeration reads them.
#include <cstring>
#include <stdexcept>

#include "sim_fixture.h"

namespace {

const std::u16string kUsbKey = u"SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_ABCD&PID_EF01";
const char kContainer[] = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

// A text read back, or the failure of its call with the size it asked for.
struct Read {
  std::u16string text;
  // Both numbers stay 0 on success, so a Read built from a text alone equals a successful read of
  // that text.
  DWORD error = 0;
  DWORD required = 0;
  bool operator==(const Read& other) const {
    return text == other.text && error == other.error && required == other.required;
  }
};

// GoogleTest prints failed comparisons through this. It shows the length because a char16_t string
// has no output operator for a narrow stream.
std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << "{ " << read.text.size() << " units, error " << read.error << ", required " << read.required << " }";
}

Read Failed(DWORD error, DWORD required = 0) {
  return {u"", error, required};
}

// The units of a wide buffer up to its first NUL or its end.
std::u16string UnitsIn(const WCHAR* text, size_t units) {
  std::u16string result;
  for (size_t i = 0; i < units && text[i] != 0; ++i) result.push_back(static_cast<char16_t>(text[i]));
  return result;
}

// Copies unit by unit, so WCHAR need not have the width of char16_t. When the result is a
// temporary, its data() stays valid until the end of the full expression, which covers the call it
// is passed to.
std::vector<WCHAR> WideArg(const std::u16string& units) {
  std::vector<WCHAR> wide(units.begin(), units.end());
  wide.push_back(0);
  return wide;
}

// With terminated false the text is stored without a closing NUL, which the registry allows.
sim::RegistryValue Value(const char16_t* name, const char16_t* text, bool terminated = true) {
  return {name, text, terminated};
}

struct DeviceRead {
  Read instanceId, location, friendlyName, mfg, portName, container;
};

// The walk of the enumeration, with buffers of the given sizes.
std::vector<DeviceRead> Walk(DWORD idUnits = 1000, DWORD propertyBytes = 1000 * sizeof(WCHAR)) {
  HDEVINFO set = SetupDiGetClassDevsA(&sim::kPortsClassGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_PROFILE);
  using GetProperty =
      BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const DEVPROPKEY*, DEVPROPTYPE*, PBYTE, DWORD, DWORD*, DWORD);
  auto getProperty = reinterpret_cast<GetProperty>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("Setupapi.dll"), "SetupDiGetDevicePropertyW")));
  const DEVPROPKEY containerKey = {{0x8C7ED206, 0x3F8A, 0x4827, {0xB3, 0xAB, 0xAE, 0x9E, 0x1F, 0xAE, 0xFC, 0x6C}}, 2};
  std::vector<DeviceRead> devices;
  // Windows wants cbSize filled in before the structure is handed to a call.
  SP_DEVINFO_DATA data = {};
  data.cbSize = sizeof data;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); ++index) {
    DeviceRead device;
    // Larger than the sizes the tests pass in, so idUnits and propertyBytes set the limit and not
    // the buffer itself.
    std::vector<WCHAR> text(2000);
    DWORD required = 0;
    // The size is counted in units here but in bytes for the properties below, and required
    // follows the same split.
    device.instanceId = SetupDiGetDeviceInstanceIdW(set, &data, text.data(), idUnits, &required)
                            ? Read{UnitsIn(text.data(), idUnits)}
                            : Failed(GetLastError(), required);
    const std::pair<Read*, DWORD> properties[] = {{&device.location, SPDRP_LOCATION_INFORMATION},
                                                  {&device.friendlyName, SPDRP_FRIENDLYNAME},
                                                  {&device.mfg, SPDRP_MFG}};
    for (const auto& [read, code] : properties) {
      // Cleared so that a failure that reports no size gives 0 and not the size left by the call
      // before.
      required = 0;
      *read = SetupDiGetDeviceRegistryPropertyW(set, &data, code, nullptr, reinterpret_cast<PBYTE>(text.data()),
                                                propertyBytes, &required)
                  ? Read{UnitsIn(text.data(), propertyBytes / sizeof(WCHAR))}
                  : Failed(GetLastError(), required);
    }
    HKEY key = SetupDiOpenDevRegKey(set, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // Failure is reported as INVALID_HANDLE_VALUE, so a test for null would miss it.
    if (key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) {
      device.portName = Failed(GetLastError());
    } else {
      DWORD size = 1000 * sizeof(WCHAR);
      // Registry calls return their error directly, so status and not GetLastError goes into the
      // result.
      const LSTATUS status =
          RegQueryValueExW(key, L"PortName", nullptr, nullptr, reinterpret_cast<PBYTE>(text.data()), &size);
      // The size returned limits the text. Without it, a value stored with no NUL, such as the
      // COM1 port name, would run on into what earlier calls left in the buffer.
      device.portName = status == ERROR_SUCCESS ? Read{UnitsIn(text.data(), size / sizeof(WCHAR))} : Failed(status);
      RegCloseKey(key);
    }
    alignas(GUID) BYTE guid[64];
    DEVPROPTYPE type = 0;
    required = 0;
    if (getProperty(set, &data, &containerKey, &type, guid, sizeof guid, &required, 0)) {
      EXPECT_EQ(type, 0x0Du) << "DEVPROP_TYPE_GUID";
      // A GUID text is 38 characters, so 40 units are enough. The length returned counts the NUL,
      // at which UnitsIn stops.
      const int length = StringFromGUID2(*reinterpret_cast<const GUID*>(guid), text.data(), 40);
      device.container = Read{UnitsIn(text.data(), length)};
    } else {
      device.container = Failed(GetLastError(), required);
    }
    devices.push_back(device);
  }
  // The last error is still that of the call that ended the loop, and it tells the end of the list
  // from any other failure. Destroying the set first could replace it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
  SetupDiDestroyDeviceInfoList(set);
  return devices;
}

class Setup : public SimTest {
 protected:
  // Loads four devices, of which the walk should find two: gone is not present, and printer
  // belongs to another class, {4D36E96C-...} instead of {4D36E978-...}.
  void SetUp() override {
    SimTest::SetUp();
    sim::Scenario scenario;
    sim::ScenarioDevice usb;
    usb.instanceId = u"USB\\VID_ABCD&PID_EF01\\SN0001";
    usb.properties[SPDRP_LOCATION_INFORMATION] = Value(u"", u"Port_#0001.Hub_#0001");
    usb.properties[SPDRP_FRIENDLYNAME] = Value(u"", u"USB Serial Device (COM3)");
    usb.properties[SPDRP_MFG] = Value(u"", u"Microsoft");
    usb.containerId.emplace();
    ASSERT_TRUE(sim::ParseGuid("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", &*usb.containerId));
    usb.hardwareKey = {Value(u"PortName", u"COM3")};
    sim::ScenarioDevice gone;
    gone.instanceId = u"ROOT\\GONE\\0000";
    gone.present = false;
    gone.hardwareKey = {Value(u"PortName", u"COM9")};
    sim::ScenarioDevice builtIn;
    builtIn.instanceId = u"ACPI\\PNP0501\\1";
    builtIn.hardwareKey = {Value(u"PortName", u"COM1", false)};
    sim::ScenarioDevice printer;
    printer.instanceId = u"ACPI\\PNP0400\\1";
    ASSERT_TRUE(sim::ParseGuid("{4D36E96C-E325-11CE-BFC1-08002BE10318}", &printer.classGuid));
    scenario.devices = {usb, gone, builtIn, printer};
    // SN0002 stands before SN0001 so that scenario order differs from sorted order. The third name
    // has 255 units and needs 256 with its NUL.
    scenario.keys = {{kUsbKey + u"\\SN0002", {Value(u"ContainerID", u"{00000000-0000-0000-0000-000000000000}")}},
                     {kUsbKey + u"\\SN0001", {Value(u"ContainerID", u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")}},
                     {kUsbKey + u"\\" + std::u16string(255, u'L'), {}},
                     {u"K", {Value(u"Whole", u"COM3"), Value(u"Bare", u"COM4", false)}}};
    sim::LoadSetup(scenario);
  }

  static HKEY OpenKey(const std::u16string& path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideArg(path).data(), 0, KEY_READ, &key), ERROR_SUCCESS);
    return key;
  }
};

TEST_F(Setup, TheWalkGivesThePresentPortsDevicesInOrderWithTheirPropertiesAndKeys) {
  const auto devices = Walk();
  ASSERT_EQ(devices.size(), 2u);
  const DeviceRead& usb = devices[0];
  EXPECT_EQ(usb.instanceId, Read{u"USB\\VID_ABCD&PID_EF01\\SN0001"});
  EXPECT_EQ(usb.location, Read{u"Port_#0001.Hub_#0001"});
  EXPECT_EQ(usb.friendlyName, Read{u"USB Serial Device (COM3)"});
  EXPECT_EQ(usb.mfg, Read{u"Microsoft"});
  EXPECT_EQ(usb.portName, Read{u"COM3"});
  // Given in lower case in the scenario; the upper case comes from StringFromGUID2, which writes
  // the text anew from the binary id.
  EXPECT_EQ(usb.container, Read{u"{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"});
  const DeviceRead& builtIn = devices[1];
  EXPECT_EQ(builtIn.instanceId, Read{u"ACPI\\PNP0501\\1"});
  // Failed(13) also expects a required size of 0, as there is no text to measure.
  for (const Read* missing : {&builtIn.location, &builtIn.friendlyName, &builtIn.mfg}) {
    EXPECT_EQ(*missing, Failed(13)) << "ERROR_INVALID_DATA";
  }
  EXPECT_EQ(builtIn.portName, Read{u"COM1"});
  EXPECT_EQ(builtIn.container, Failed(1168)) << "ERROR_NOT_FOUND";
  const sim::Counts counts = sim::GetCounts();
  EXPECT_EQ(counts.keys + counts.sets, 0u);
}

TEST_F(Setup, TextsThatDoNotFitGive122WithTheSizeNeeded) {
  // Each buffer is short by just the NUL: the instance id has 28 units and needs 29, the friendly
  // name has 24 and needs 25. Microsoft, with 9, still fits.
  const DeviceRead usb = Walk(28, 24 * sizeof(WCHAR))[0];
  EXPECT_EQ(usb.instanceId, Failed(ERROR_INSUFFICIENT_BUFFER, 29));
  EXPECT_EQ(usb.friendlyName, Failed(ERROR_INSUFFICIENT_BUFFER, 25 * sizeof(WCHAR)));
  EXPECT_EQ(usb.mfg, Read{u"Microsoft"});
  EXPECT_EQ(Walk(29)[0].instanceId, Read{u"USB\\VID_ABCD&PID_EF01\\SN0001"});
}

TEST_F(Setup, SubkeysKeepScenarioOrderPathsIgnoreCaseAndNamesTooLongAreRefused) {
  std::u16string lower = kUsbKey;
  for (auto& unit : lower) unit = unit >= u'A' && unit <= u'Z' ? unit - u'A' + u'a' : unit;
  HKEY key = OpenKey(lower);
  DWORD count = 0;
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(count, 3u);
  std::vector<std::u16string> names;
  std::vector<LSTATUS> statuses;
  // Runs one index past the last subkey, so the final status is the one that marks the end.
  for (DWORD i = 0; i <= count; ++i) {
    WCHAR name[256];
    // On the way in the length includes the NUL, so 255 leaves room for 254 units and the name of
    // 255 is refused.
    DWORD length = 255;
    statuses.push_back(RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr));
    if (statuses.back() == ERROR_SUCCESS) names.push_back(UnitsIn(name, length));
  }
  EXPECT_EQ(names, (std::vector<std::u16string>{u"SN0002", u"SN0001"}));
  // The refused third name does not end the enumeration; the next index still gets its own answer.
  EXPECT_EQ(statuses, (std::vector<LSTATUS>{ERROR_SUCCESS, ERROR_SUCCESS, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS}));
  RegCloseKey(key);
  HKEY missing = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, WideArg(kUsbKey + u"\\SN0003").data(), 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
}

TEST_F(Setup, AValueComesBackAsStoredAndOneTooLargeWritesNothing) {
  HKEY key = OpenKey(u"k");
  auto query = [&](const char16_t* name, DWORD bytes, std::vector<WCHAR>* out) {
    // Filled with stars, one unit beyond the size offered, so that a NUL added by the call or a
    // write on failure would show.
    out->assign(bytes / sizeof(WCHAR) + 1, u'*');
    DWORD size = bytes;
    const LSTATUS status =
        RegQueryValueExW(key, WideArg(name).data(), nullptr, nullptr, reinterpret_cast<PBYTE>(out->data()), &size);
    return std::make_pair(status, size);
  };
  std::vector<WCHAR> data;
  EXPECT_EQ(query(u"whole", 100, &data), std::make_pair(LSTATUS{ERROR_SUCCESS}, DWORD{5 * sizeof(WCHAR)}));
  EXPECT_EQ(UnitsIn(data.data(), 5), u"COM3");
  EXPECT_EQ(data[4], 0) << "stored with its NUL";
  EXPECT_EQ(query(u"Bare", 100, &data), std::make_pair(LSTATUS{ERROR_SUCCESS}, DWORD{4 * sizeof(WCHAR)}));
  EXPECT_EQ(data[4], u'*') << "stored without a NUL";
  // This relies on a WCHAR of four bytes, as wchar_t has on Linux: COM3 and its NUL then take 20
  // bytes, one more than the 19 offered.
  EXPECT_EQ(query(u"Whole", 19, &data), std::make_pair(LSTATUS{ERROR_MORE_DATA}, DWORD{5 * sizeof(WCHAR)}));
  EXPECT_EQ(data[0], u'*') << "a buffer too small is left alone";
  EXPECT_EQ(query(u"Missing", 100, &data).first, ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

TEST_F(Setup, OpenKeysAndDeviceSetsAreCountedUntilClosed) {
  HKEY keys[] = {OpenKey(kUsbKey), OpenKey(kUsbKey + u"\\SN0001")};
  EXPECT_EQ(sim::GetCounts().keys, 2u);
  for (HKEY key : keys) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(sim::GetCounts().keys, 0u);
  EXPECT_EQ(RegCloseKey(keys[0]), ERROR_INVALID_HANDLE);
  // A predefined key can be closed without having been opened.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

  // Makes the closing call inside Walk fail. Walk ignores that result, so its own checks still
  // pass and the set stays in the count.
  sim::InjectFault("SetupDiDestroyDeviceInfoList", ERROR_INVALID_HANDLE);
  Walk();
  EXPECT_EQ(sim::GetCounts().sets, 1u) << "the set that failed to close still counts";
}

TEST_F(Setup, AKeyPathWithAnEmptyPartIsRefused) {
  sim::Scenario scenario;
  scenario.keys = {{u"SYSTEM\\\\Enum", {}}};
  EXPECT_THROW(sim::LoadSetup(scenario), std::invalid_argument);
}

TEST(Guid, TextsParseInEitherCaseAndOnlyInTheirExactShape) {
  // Each refused text breaks one rule: no braces, a digit too few, a digit too many, and a plus
  // sign in place of a digit, which number parsers like strtoul would let through.
  const struct {
    const char* text;
    bool parses;
  } cases[] = {{"{4D36E978-E325-11CE-BFC1-08002BE10318}", true},   {"{4d36e978-e325-11ce-bfc1-08002be10318}", true},
               {"4D36E978-E325-11CE-BFC1-08002BE10318", false},    {"{4D36E978-E325-11CE-BFC1-08002BE1031}", false},
               {"{4D36E978-E325-11CE-BFC1-08002BE103180}", false}, {"{+D36E978-E325-11CE-BFC1-08002BE10318}", false}};
  for (const auto& c : cases) {
    GUID guid = {};
    EXPECT_EQ(sim::ParseGuid(c.text, &guid), c.parses) << c.text;
    if (c.parses) {
      EXPECT_EQ(std::memcmp(&guid, &sim::kPortsClassGuid, sizeof guid), 0) << c.text;
    }
  }
}

}  // namespace
