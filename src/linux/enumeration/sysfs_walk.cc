#include "linux/enumeration/sysfs_walk.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

namespace {

const char kTtyClass[] = "/sys/class/tty";
const char kById[] = "/dev/serial/by-id";
// The device that the 8250 driver hangs its ports without hardware on.
const char kPlaceholderDevice[] = "serial8250";

// Notes the failure of a call, when it is one that leaves the list unread:
// the process or the system had no descriptor or memory for it.
void NoteFailure(ListFailure& failure, const char* label) {
  int code = errno;
  if (failure.code == 0 && (code == EMFILE || code == ENFILE || code == ENOMEM)) failure = {code, label};
}

std::vector<std::string> DirectoryNames(const char* path, ListFailure& failure) {
  std::vector<std::string> names;
  DIR* dir = opendir(path);
  if (!dir) {
    NoteFailure(failure, "Listing ports (opendir)");
    return names;
  }
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

std::string RealPath(const std::string& path, ListFailure& failure) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  NoteFailure(failure, "Listing ports (realpath)");
  return "";
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string Parent(const std::string& path) { return path.substr(0, path.rfind('/')); }

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A sysfs attribute without its line end; empty when absent or unreadable.
std::string Attribute(const std::string& dir, const char* name, ListFailure& failure) {
  std::string text;
  FILE* file = fopen((dir + "/" + name).c_str(), "rb");
  if (!file) {
    NoteFailure(failure, "Listing ports (fopen)");
    return text;
  }
  char chunk[256];
  size_t count;
  while ((count = fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < 4096) text.append(chunk, count);
  fclose(file);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// As on Windows: four hex digits in upper case.
std::string UpperCase(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// udev's links point at the device node relatively ("../../ttyUSB0").
std::string LinkTarget(const std::string& dir, const std::string& name) {
  char target[PATH_MAX];
  ssize_t length = readlink((dir + "/" + name).c_str(), target, sizeof target - 1);
  if (length <= 0) return "";
  target[length] = '\0';
  std::string path = target[0] == '/' ? std::string(target) : dir + "/" + target;
  // Lexical resolution of "." and "..": the node itself need not be there.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string resolved;
  for (const std::string& part : parts) resolved += "/" + part;
  return resolved;
}

// Device path -> name of its by-id link; the first name in order wins.
std::map<std::string, std::string> ByIdLinks(ListFailure& failure) {
  std::vector<std::string> names = DirectoryNames(kById, failure);
  std::sort(names.begin(), names.end());
  std::map<std::string, std::string> links;
  for (const std::string& name : names) {
    std::string target = LinkTarget(kById, name);
    if (!target.empty()) links.emplace(target, name);
  }
  return links;
}

// Fills the USB identity from the USB device of the interface that carries
// the tty: the tty's device is that interface (ACM) or a port device right
// below it (usb-serial). A tty further away, such as an RFCOMM port on a USB
// Bluetooth adapter, is not the adapter: it gets no identity.
void AddUsbIdentity(const std::string& device, PortInfo& port, ListFailure& failure) {
  std::string interfaceDir = device;
  if (!Exists(interfaceDir + "/bInterfaceNumber")) interfaceDir = Parent(device);
  if (!Exists(interfaceDir + "/bInterfaceNumber")) return;
  std::string usbDevice = Parent(interfaceDir);
  if (!Exists(usbDevice + "/idVendor")) return;
  port.manufacturer = Attribute(usbDevice, "manufacturer", failure);
  port.serialNumber = Attribute(usbDevice, "serial", failure);
  port.friendlyName = Attribute(usbDevice, "product", failure);
  port.vendorId = UpperCase(Attribute(usbDevice, "idVendor", failure));
  port.productId = UpperCase(Attribute(usbDevice, "idProduct", failure));
  port.locationId = BaseName(interfaceDir);
}

}  // namespace

ListFailure CollectPorts(std::vector<PortInfo>& ports) {
  ListFailure failure;
  std::map<std::string, std::string> byId = ByIdLinks(failure);
  for (const std::string& name : DirectoryNames(kTtyClass, failure)) {
    std::string device = RealPath(std::string(kTtyClass) + "/" + name + "/device", failure);
    if (device.empty() || BaseName(device) == kPlaceholderDevice) continue;
    PortInfo port;
    port.path = "/dev/" + name;
    AddUsbIdentity(device, port, failure);
    auto link = byId.find(port.path);
    if (link != byId.end()) port.pnpId = link->second;
    ports.push_back(std::move(port));
  }
  std::sort(ports.begin(), ports.end(), [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
  return failure;
}
