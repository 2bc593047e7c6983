#include "linux/port/line_settings.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>

namespace {

// The default stands for 8 alone, because ApplyLineOptions refuses sizes outside 5 to 8 before it
// calls this.
tcflag_t CharacterSize(int32_t dataBits) {
  switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

// Mark and space are a fixed parity bit (CMSPAR): PARODD chooses mark.
tcflag_t ParityFlags(Parity parity) {
  switch (parity) {
    case Parity::kEven: return PARENB;
    case Parity::kOdd: return PARENB | PARODD;
    case Parity::kMark: return PARENB | CMSPAR | PARODD;
    case Parity::kSpace: return PARENB | CMSPAR;
    case Parity::kNone: break;
  }
  return 0;
}

struct StandardRate {
  speed_t rate;
  tcflag_t code;
};
// Searched in both directions, so each rate and each code may appear only once. There is no row
// for rate 0, which leaves 0 free to mean not found.
constexpr StandardRate kStandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// An ioctl's outcome as an error code; a request the system does not know
// fails with ENOTTY on Linux and ENOSYS under qemu-user.
int Request(int fd, unsigned long request, void* argument) {
  if (ioctl(fd, request, argument) == 0) return 0;
  // Both answers become ENOTTY, the one code on which the callers turn to the older ioctl.
  return errno == ENOSYS ? ENOTTY : errno;
}

}  // namespace

tcflag_t StandardRateCode(speed_t rate) {
  for (const StandardRate& row : kStandardRates) {
    if (row.rate == rate) return row.code;
  }
  return 0;
}

speed_t RateOfStandardCode(tcflag_t code) {
  for (const StandardRate& row : kStandardRates) {
    if (row.code == code) return row.rate;
  }
  return 0;
}

int ReadTerminalSettings(int fd, struct termios2& settings) {
  int code = Request(fd, TCGETS2, &settings);
  // Success leaves here too, as code 0; only an unknown request goes on to TCGETS.
  if (code != ENOTTY) return code;
  // struct termios is the head of struct termios2.
  struct termios2 older = {};
  if ((code = Request(fd, TCGETS, &older))) return code;
  // TCGETS fills in no speed fields, so the rate comes from the code in c_cflag: B9600 gives 9600,
  // and a code outside the table gives 0.
  older.c_ospeed = RateOfStandardCode(older.c_cflag & CBAUD);
  older.c_ispeed = older.c_ospeed;
  settings = older;
  return 0;
}

int WriteTerminalSettings(int fd, const struct termios2& settings) {
  int code = Request(fd, TCSETS2, const_cast<struct termios2*>(&settings));
  if (code != ENOTTY) return code;
  struct termios2 older = settings;
  // TCSETS has no field for a free rate, so BOTHER must become a standard code: 115200 turns into
  // B115200, while 250000 has no row and fails before the device is touched. Clearing CIBAUD keeps
  // the input at the output rate.
  if ((older.c_cflag & CBAUD) == BOTHER) {
    tcflag_t rate = StandardRateCode(settings.c_ospeed);
    if (!rate) return EINVAL;
    older.c_cflag = (older.c_cflag & ~(CBAUD | CIBAUD)) | rate;
  }
  return Request(fd, TCSETS, &older);
}

int ApplyBaudRate(int32_t baudRate, struct termios2& settings) {
  if (baudRate < 1) return EINVAL;
  // Input speed bits 0: the input runs at the output rate.
  settings.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  // With BOTHER the kernel takes the rate from c_ospeed instead of from a code.
  settings.c_cflag |= BOTHER;
  settings.c_ospeed = static_cast<speed_t>(baudRate);
  settings.c_ispeed = static_cast<speed_t>(baudRate);
  return 0;
}

int ApplyLineOptions(const LineOptions& options, struct termios2& settings) {
  if (options.dataBits < 5 || options.dataBits > 8) return EINVAL;
  struct termios2 next = settings;
  if (int code = ApplyBaudRate(options.baudRate, next)) return code;

  // Line errors marked in the stream (transfer/marked_stream.h): a break
  // neither ignored nor a signal, each byte's parity and framing checked.
  next.c_iflag = PARMRK | INPCK;
  if (options.xon) next.c_iflag |= IXON;
  if (options.xoff) next.c_iflag |= IXOFF;
  if (options.xany) next.c_iflag |= IXANY;
  next.c_oflag = 0;
  next.c_lflag = 0;

  next.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS | HUPCL);
  next.c_cflag |= CLOCAL | CREAD | CharacterSize(options.dataBits) | ParityFlags(options.parity);
  if (options.stopBits == StopBits::kTwo) next.c_cflag |= CSTOPB;
  if (options.rtscts) next.c_cflag |= CRTSCTS;
  // The kernel lowers DTR at the last close: DTR is up only while open.
  if (options.hupcl) next.c_cflag |= HUPCL;

  // Every read returns what has arrived; the fd is non-blocking anyway.
  next.c_cc[VMIN] = 1;
  next.c_cc[VTIME] = 0;
  settings = next;
  return 0;
}

int ApplyLineChanges(const LineChanges& changes, struct termios2& settings) {
  // Open's rule fills a copy, and only the fields of the given keys are
  // taken from it. Its rate is not among them: any valid one will do.
  LineOptions options;
  options.baudRate = 1;
  options.dataBits = changes.dataBits.value_or(8);
  options.parity = changes.parity.value_or(Parity::kNone);
  options.stopBits = changes.stopBits.value_or(StopBits::kOne);
  options.rtscts = changes.rtscts.value_or(false);
  options.xon = changes.xon.value_or(false);
  options.xoff = changes.xoff.value_or(false);
  struct termios2 opened = settings;
  if (int code = ApplyLineOptions(options, opened)) return code;

  auto take = [](tcflag_t& field, tcflag_t from, tcflag_t bits) { field = (field & ~bits) | (from & bits); };
  if (changes.dataBits) take(settings.c_cflag, opened.c_cflag, CSIZE);
  if (changes.parity) take(settings.c_cflag, opened.c_cflag, PARENB | PARODD | CMSPAR);
  if (changes.stopBits) take(settings.c_cflag, opened.c_cflag, CSTOPB);
  if (changes.rtscts) take(settings.c_cflag, opened.c_cflag, CRTSCTS);
  if (changes.xon) take(settings.c_iflag, opened.c_iflag, IXON);
  if (changes.xoff) take(settings.c_iflag, opened.c_iflag, IXOFF);
  return 0;
}

namespace {

// The reverse of ParityFlags. PARENB is tested first because the other two bits count only with
// it, and CMSPAR next because it changes what PARODD means.
const char* ParityKeyword(tcflag_t cflag) {
  if (!(cflag & PARENB)) return "none";
  if (cflag & CMSPAR) return cflag & PARODD ? "mark" : "space";
  return cflag & PARODD ? "odd" : "even";
}

int DataBits(tcflag_t cflag) {
  switch (cflag & CSIZE) {
    case CS5: return 5;
    case CS6: return 6;
    case CS7: return 7;
    default: return 8;
  }
}

const char* Boolean(bool value) { return value ? "true" : "false"; }

// How far a rate may read back from the one written, in percent.
constexpr uint64_t kRateTolerancePercent = 3;

}  // namespace

std::string SettingNotTaken(const struct termios2& written, const struct termios2& readBack) {
  char text[96];
  const uint64_t wanted = written.c_ospeed;
  const uint64_t got = readBack.c_ospeed;
  // The smaller rate is subtracted from the larger because unsigned values would wrap below zero.
  // Multiplying avoids rounding: for 115200 the limit is 345600, so 117647 passes (2447 * 100 =
  // 244700), while 9600 read back for 250000 fails (24040000 against 750000). A difference of
  // exactly 3% passes.
  if ((got > wanted ? got - wanted : wanted - got) * 100 > wanted * kRateTolerancePercent) {
    snprintf(text, sizeof text, "baudRate %llu (it reads back %llu)", static_cast<unsigned long long>(wanted),
             static_cast<unsigned long long>(got));
    return text;
  }
  const tcflag_t cflag = written.c_cflag;
  // A set bit marks a difference. If odd parity was written and even reads back, only PARODD is
  // set here, and the parity test below reports 'odd', the value asked for.
  const tcflag_t changed = cflag ^ readBack.c_cflag;
  if (changed & CSIZE) {
    snprintf(text, sizeof text, "dataBits %d", DataBits(cflag));
    return text;
  }
  // Without parity the kind of parity means nothing.
  if (changed & (PARENB | (cflag & PARENB ? PARODD | CMSPAR : 0))) {
    snprintf(text, sizeof text, "parity '%s'", ParityKeyword(cflag));
    return text;
  }
  if (changed & CSTOPB) {
    snprintf(text, sizeof text, "stopBits %d", cflag & CSTOPB ? 2 : 1);
    return text;
  }
  struct Switch {
    tcflag_t written;
    tcflag_t readBack;
    tcflag_t bit;
    const char* option;
  };
  // Each row names the flag word its bit lives in: flow control by characters is in c_iflag, the
  // rest in c_cflag. The order of the rows decides which option is reported when several differ.
  const Switch switches[] = {
      {cflag, readBack.c_cflag, CRTSCTS, "rtscts"},       {written.c_iflag, readBack.c_iflag, IXON, "xon"},
      {written.c_iflag, readBack.c_iflag, IXOFF, "xoff"}, {written.c_iflag, readBack.c_iflag, IXANY, "xany"},
      {cflag, readBack.c_cflag, HUPCL, "hupcl"},
  };
  for (const Switch& option : switches) {
    // The mask keeps a difference in another bit of the same word from being blamed on this
    // option.
    if ((option.written ^ option.readBack) & option.bit) {
      snprintf(text, sizeof text, "%s %s", option.option, Boolean(option.written & option.bit));
      return text;
    }
  }
  return "";
}
