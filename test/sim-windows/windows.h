// The subset of the Windows API that corvane uses, declared for the simulated
// platform of the test build (build/sim). Types, layouts and values follow the
// Windows documentation; only what the module calls is here.
//
// Text differs in one way from Windows: WCHAR is the host's wchar_t (32 bits
// on Linux), holding UTF-16 code units, so that L"..." literals work in both
// builds. Code that hands wide text to JavaScript converts it unit by unit.
#ifndef CORVANE_SIM_WINDOWS_WINDOWS_H_
#define CORVANE_SIM_WINDOWS_WINDOWS_H_

#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
// C linkage keeps each name unmangled, so a lookup by a plain string such as "CancelIoEx" can
// match it. Default visibility keeps the symbol exported even when the build hides symbols by
// default.
#define CORVANE_SIM_API extern "C" __attribute__((visibility("default")))
#else
#define CORVANE_SIM_API extern "C"
#endif

#define WINAPI

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
// DWORD, LONG and ULONG use fixed 32-bit types because long has 64 bits on 64-bit Linux, which
// would break the structure sizes asserted below.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uintptr_t ULONG_PTR;
typedef DWORD* LPDWORD;
typedef void* PVOID;
typedef void* LPVOID;
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef wchar_t WCHAR;
typedef WCHAR* PWSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BYTE* PBYTE;
typedef LONG LSTATUS;
typedef DWORD REGSAM;
// A pointer to an incomplete struct gives HKEY its own type: it converts silently to HANDLE, but a
// HANDLE needs a cast to become an HKEY.
typedef struct SimKey* HKEY;
typedef HKEY* PHKEY;
typedef struct SimModule* HMODULE;
typedef void* HDEVINFO;
typedef void* HWND;
// The empty parameter list is a placeholder. Cast a looked-up pointer to the function's real
// signature before calling it.
typedef intptr_t (*FARPROC)();

#define TRUE 1
#define FALSE 0
// INFINITE, MAXDWORD and WAIT_FAILED have the same bits, so position decides the meaning: a
// timeout when passed in, a failure when a wait returns it.
#define INFINITE 0xFFFFFFFFu
#define MAXDWORD 0xFFFFFFFFu
// Going through intptr_t widens -1 to every bit of a pointer. CreateFileA reports failure with
// this value, while CreateEventA and CreateThread return null, so each result needs its own test.
// The reinterpret_cast also keeps the macro out of constant expressions.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_IO_COMPLETION 0x000000C0u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu

// Error codes.
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_HANDLE 6L
#define ERROR_NOT_ENOUGH_MEMORY 8L
#define ERROR_INVALID_USER_BUFFER 1784L
#define ERROR_NOT_SUPPORTED 50L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MORE_DATA 234L
#define ERROR_NO_MORE_ITEMS 259L
#define ERROR_BROKEN_PIPE 109L
#define ERROR_OPERATION_ABORTED 995L
#define ERROR_NOT_FOUND 1168L
// An overlapped call that returns FALSE with this code has started, not failed; its buffer and
// OVERLAPPED remain in use until it completes.
#define ERROR_IO_PENDING 997L

// CreateFileA.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define OPEN_EXISTING 3u
// This has the same value as GENERIC_WRITE. They belong to different DWORD parameters of
// CreateFileA, and the compiler will not notice if they are swapped.
#define FILE_FLAG_OVERLAPPED 0x40000000u

// PurgeComm.
#define PURGE_TXABORT 0x0001u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// ClearCommError's line errors.
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u

// EscapeCommFunction.
#define SETRTS 3u
// These codes are consecutive numbers, not bits, so each call takes one of them. SETRTS | CLRRTS
// would be 3 | 4 = 7, which is neither.
#define CLRRTS 4u
#define SETDTR 5u
#define CLRDTR 6u
#define SETBREAK 8u
#define CLRBREAK 9u

// Event mask and modem status.
#define EV_RXCHAR 0x0001u
// EV_ bits say that a line changed, MS_ bits that it is on now, and the two sets do not line up:
// MS_CTS_ON is 0x0010, the value of EV_DSR. Test a WaitCommEvent mask with EV_ names and a
// GetCommModemStatus result with MS_ names.
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u
#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

// DCB values.
#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
// The stop bit values are codes, not counts: storing 1 in StopBits asks for one and a half stop
// bits, and two stop bits are stored as 2.
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2
#define DTR_CONTROL_ENABLE 0x01
#define RTS_CONTROL_ENABLE 0x01
#define RTS_CONTROL_HANDSHAKE 0x02
#define RTS_CONTROL_TOGGLE 0x03

// Registry and device setup.
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define KEY_READ 0x20019u
#define DIGCF_PRESENT 0x00000002u
#define DIGCF_PROFILE 0x00000008u
// DICS_FLAG_GLOBAL and DIREG_DEV are both 1 but fill different parameters of SetupDiOpenDevRegKey,
// Scope and KeyType.
#define DICS_FLAG_GLOBAL 0x00000001u
#define DIREG_DEV 0x00000001u
#define SPDRP_MFG 0x0000000Bu
#define SPDRP_FRIENDLYNAME 0x0000000Cu
#define SPDRP_LOCATION_INFORMATION 0x0000000Du

// Set DCBlength to sizeof(DCB) before use. To change a few settings, fill the structure with
// GetCommState, edit it and pass it to SetCommState, so that the other fields keep the device's
// values.
typedef struct _DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  // Two bits hold the values 0 to 3, which covers the RTS_CONTROL_ values up to
  // RTS_CONTROL_TOGGLE.
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  // Fills the flag word: the fields above take 15 bits, and 15 + 17 = 32. A new flag must take its
  // bits from here or the structure grows.
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
} DCB, *LPDCB;
// Three DWORDs make 12 bytes, three WORDs 6, the three byte settings 3, the five characters 5 and
// the last WORD 2, 28 in all. That WORD starts at offset 26, so no padding is needed.
static_assert(sizeof(DCB) == 28, "DCB is 28 bytes on Windows");

// Times are in milliseconds. A total timeout is the multiplier times the bytes requested, plus the
// constant: with 2 and 100, a 50-byte request gets 2 * 50 + 100 = 200 ms.
typedef struct _COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
} COMMTIMEOUTS, *LPCOMMTIMEOUTS;

// As on Windows: Internal holds STATUS_PENDING while the I/O runs, then its
// completion status (here a Win32 error code, 0 for success), InternalHigh
// the byte count.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  // The two offset halves and Pointer share storage, so writing one overwrites the other.
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    };
    PVOID Pointer;
  };
  // On Windows, ReadFileEx and WriteFileEx ignore this event and report through their completion
  // routine; WaitCommEvent and an overlapped ReadFile signal it.
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// 0x103 is 259, the same number as ERROR_NO_MORE_ITEMS. As Internal holds Win32 error codes here,
// an operation completed with that error would still look pending.
#define STATUS_PENDING ((DWORD)0x00000103)
// Compares the low 32 bits of Internal. A zeroed OVERLAPPED that was never started therefore
// counts as completed, so this cannot tell whether I/O was ever begun.
#define HasOverlappedIoCompleted(lpOverlapped) (((DWORD)(lpOverlapped)->Internal) != STATUS_PENDING)

// ClearCommError's status of the device; the hold flags share one DWORD.
typedef struct _COMSTAT {
  DWORD fCtsHold : 1;
  DWORD fDsrHold : 1;
  DWORD fRlsdHold : 1;
  DWORD fXoffHold : 1;
  DWORD fXoffSent : 1;
  DWORD fEof : 1;
  DWORD fTxim : 1;
  DWORD fReserved : 25;
  DWORD cbInQue;
  DWORD cbOutQue;
} COMSTAT, *LPCOMSTAT;
// The flags take 7 bits and fReserved 25, which fills one DWORD; the two queue counts add 8 bytes
// to its 4.
static_assert(sizeof(COMSTAT) == 12, "COMSTAT is 12 bytes on Windows");

// The struct is never defined here, so callers can pass a pointer, such as null, but cannot build
// one.
typedef struct _SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;
typedef struct _FILETIME* PFILETIME;

// On Windows this runs on the thread that started the I/O, and only while that thread is in an
// alertable wait such as SleepEx with TRUE. It has no context argument, so the caller's state must
// be reached through lpOverlapped.
typedef void(WINAPI* LPOVERLAPPED_COMPLETION_ROUTINE)(DWORD dwErrorCode, DWORD dwNumberOfBytesTransfered,
                                                      LPOVERLAPPED lpOverlapped);
typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;

typedef ULONG DEVPROPTYPE;
typedef struct _DEVPROPKEY {
  GUID fmtid;
  ULONG pid;
} DEVPROPKEY;

// Set cbSize to sizeof before passing this in. The size depends on the pointer width: 32 bytes on
// a 64-bit host, where Reserved is 8 bytes, and 28 on a 32-bit one.
typedef struct _SP_DEVINFO_DATA {
  DWORD cbSize;
  GUID ClassGuid;
  DWORD DevInst;
  ULONG_PTR Reserved;
} SP_DEVINFO_DATA, *PSP_DEVINFO_DATA;

// cfgmgr32: notifications of device interfaces (Windows 8 and later), of
// which the module registers for one interface class.
#define CALLBACK
typedef DWORD CONFIGRET;
// CONFIGRET codes are a separate set from the ERROR_ codes; compare the returned value itself and
// do not ask GetLastError.
#define CR_SUCCESS 0x00000000u
#define CR_INVALID_POINTER 0x00000003u
#define CR_INVALID_DATA 0x0000001Fu
#define MAX_DEVICE_ID_LEN 200
typedef struct SimNotification* HCMNOTIFICATION;
typedef HCMNOTIFICATION* PHCMNOTIFICATION;
typedef enum _CM_NOTIFY_FILTER_TYPE {
  CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE = 0,
  CM_NOTIFY_FILTER_TYPE_DEVICEHANDLE,
  CM_NOTIFY_FILTER_TYPE_DEVICEINSTANCE,
} CM_NOTIFY_FILTER_TYPE;
// FilterType tells which union member is in use. InstanceId sets the size: 16 + 200 * 4 = 816
// bytes with a 32-bit WCHAR, against 416 with a 16-bit one, so cbSize must come from sizeof.
typedef struct _CM_NOTIFY_FILTER {
  DWORD cbSize;
  DWORD Flags;
  CM_NOTIFY_FILTER_TYPE FilterType;
  DWORD Reserved;
  union {
    struct {
      GUID ClassGuid;
    } DeviceInterface;
    struct {
      HANDLE hTarget;
    } DeviceHandle;
    struct {
      WCHAR InstanceId[MAX_DEVICE_ID_LEN];
    } DeviceInstance;
  } u;
} CM_NOTIFY_FILTER, *PCM_NOTIFY_FILTER;
typedef enum _CM_NOTIFY_ACTION {
  CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL = 0,
  CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL,
} CM_NOTIFY_ACTION;
// The link text starts at offset 24 and runs past the declared end, so copying this structure by
// value cuts it off after one character. With a 32-bit WCHAR a 10-character link needs 24 + 11 * 4
// = 68 bytes.
typedef struct _CM_NOTIFY_EVENT_DATA {
  CM_NOTIFY_FILTER_TYPE FilterType;
  DWORD Reserved;
  union {
    struct {
      GUID ClassGuid;
      WCHAR SymbolicLink[1];  // ANYSIZE_ARRAY: the text runs on, NUL-terminated
    } DeviceInterface;
  } u;
} CM_NOTIFY_EVENT_DATA, *PCM_NOTIFY_EVENT_DATA;
typedef DWORD(CALLBACK* PCM_NOTIFY_CALLBACK)(HCMNOTIFICATION hNotify, PVOID Context, CM_NOTIFY_ACTION Action,
                                             PCM_NOTIFY_EVENT_DATA EventData, DWORD EventDataSize);

// kernel32: errors, handles, threads, events, waits.
CORVANE_SIM_API DWORD WINAPI GetLastError(void);
CORVANE_SIM_API void WINAPI SetLastError(DWORD dwErrCode);
CORVANE_SIM_API BOOL WINAPI CloseHandle(HANDLE hObject);
CORVANE_SIM_API HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, size_t dwStackSize,
                                           LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                           DWORD dwCreationFlags, LPDWORD lpThreadId);
// On Windows this ends the thread without running the destructors of its C++ stack objects, so
// release locks and memory first.
CORVANE_SIM_API [[noreturn]] void WINAPI ExitThread(DWORD dwExitCode);
// Completion routines run here only if bAlertable is nonzero; the call then returns
// WAIT_IO_COMPLETION, possibly before the time is up.
CORVANE_SIM_API DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
// The address's value is read and written with atomic operations: the
// module keeps a std::atomic there.
CORVANE_SIM_API BOOL WINAPI WaitOnAddress(volatile void* Address, PVOID CompareAddress, size_t AddressSize,
                                          DWORD dwMilliseconds);
// Change the value before waking: a waiter that still finds the old value goes back to sleep.
// WaitOnAddress may also return without a change, so waiters should recheck in a loop.
CORVANE_SIM_API void WINAPI WakeByAddressSingle(PVOID Address);
CORVANE_SIM_API DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
CORVANE_SIM_API HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                           BOOL bInitialState, LPCSTR lpName);
CORVANE_SIM_API BOOL WINAPI SetEvent(HANDLE hEvent);

// kernel32: modules.
CORVANE_SIM_API HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
CORVANE_SIM_API HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
CORVANE_SIM_API FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);

// kernel32: files and communications.
CORVANE_SIM_API HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                          LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                          DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
CORVANE_SIM_API BOOL WINAPI GetCommState(HANDLE hFile, LPDCB lpDCB);
CORVANE_SIM_API BOOL WINAPI SetCommState(HANDLE hFile, LPDCB lpDCB);
CORVANE_SIM_API BOOL WINAPI SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts);
CORVANE_SIM_API BOOL WINAPI PurgeComm(HANDLE hFile, DWORD dwFlags);
CORVANE_SIM_API BOOL WINAPI FlushFileBuffers(HANDLE hFile);
CORVANE_SIM_API BOOL WINAPI EscapeCommFunction(HANDLE hFile, DWORD dwFunc);
CORVANE_SIM_API BOOL WINAPI SetCommBreak(HANDLE hFile);
CORVANE_SIM_API BOOL WINAPI ClearCommBreak(HANDLE hFile);
CORVANE_SIM_API BOOL WINAPI GetCommMask(HANDLE hFile, LPDWORD lpEvtMask);
CORVANE_SIM_API BOOL WINAPI SetCommMask(HANDLE hFile, DWORD dwEvtMask);
CORVANE_SIM_API BOOL WINAPI GetCommModemStatus(HANDLE hFile, LPDWORD lpModemStat);
CORVANE_SIM_API BOOL WINAPI ClearCommError(HANDLE hFile, LPDWORD lpErrors, LPCOMSTAT lpStat);
// With an overlapped wait the mask is written on completion, so lpEvtMask must stay valid as long
// as lpOverlapped does.
CORVANE_SIM_API BOOL WINAPI WaitCommEvent(HANDLE hFile, LPDWORD lpEvtMask, LPOVERLAPPED lpOverlapped);
CORVANE_SIM_API BOOL WINAPI WriteFileEx(HANDLE hFile, const void* lpBuffer, DWORD nNumberOfBytesToWrite,
                                        LPOVERLAPPED lpOverlapped, LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
CORVANE_SIM_API BOOL WINAPI ReadFileEx(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                       LPOVERLAPPED lpOverlapped, LPOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
CORVANE_SIM_API BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                     LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
CORVANE_SIM_API BOOL WINAPI GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                                                LPDWORD lpNumberOfBytesTransferred, BOOL bWait);
// Not called directly by the module: found with GetProcAddress.
CORVANE_SIM_API BOOL WINAPI CancelIoEx(HANDLE hFile, LPOVERLAPPED lpOverlapped);
CORVANE_SIM_API BOOL WINAPI CancelSynchronousIo(HANDLE hThread);

// SetupAPI.
CORVANE_SIM_API HDEVINFO WINAPI SetupDiGetClassDevsA(const GUID* ClassGuid, LPCSTR Enumerator, HWND hwndParent,
                                                     DWORD Flags);
CORVANE_SIM_API BOOL WINAPI SetupDiEnumDeviceInfo(HDEVINFO DeviceInfoSet, DWORD MemberIndex,
                                                  PSP_DEVINFO_DATA DeviceInfoData);
// DeviceInstanceIdSize counts characters, whereas PropertyBufferSize in the next function counts
// bytes.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceInstanceIdW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                        PWSTR DeviceInstanceId, DWORD DeviceInstanceIdSize,
                                                        LPDWORD RequiredSize);
CORVANE_SIM_API BOOL WINAPI SetupDiGetDeviceRegistryPropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                              DWORD Property, LPDWORD PropertyRegDataType,
                                                              PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                              LPDWORD RequiredSize);
// Failure is INVALID_HANDLE_VALUE, not null; close a valid key with RegCloseKey.
CORVANE_SIM_API HKEY WINAPI SetupDiOpenDevRegKey(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData, DWORD Scope,
                                                 DWORD HwProfile, DWORD KeyType, REGSAM samDesired);
CORVANE_SIM_API BOOL WINAPI SetupDiDestroyDeviceInfoList(HDEVINFO DeviceInfoSet);
// Not called directly by the module: found with GetProcAddress.
CORVANE_SIM_API BOOL WINAPI SetupDiGetDevicePropertyW(HDEVINFO DeviceInfoSet, PSP_DEVINFO_DATA DeviceInfoData,
                                                      const DEVPROPKEY* PropertyKey, DEVPROPTYPE* PropertyType,
                                                      PBYTE PropertyBuffer, DWORD PropertyBufferSize,
                                                      LPDWORD RequiredSize, DWORD Flags);

// cfgmgr32, looked up by GetProcAddress.
CORVANE_SIM_API CONFIGRET WINAPI CM_Register_Notification(PCM_NOTIFY_FILTER pFilter, PVOID pContext,
                                                          PCM_NOTIFY_CALLBACK pCallback,
                                                          PHCMNOTIFICATION pNotifyContext);
CORVANE_SIM_API CONFIGRET WINAPI CM_Unregister_Notification(HCMNOTIFICATION NotifyContext);

// advapi32 and ole32.
CORVANE_SIM_API LSTATUS WINAPI RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                                             PHKEY phkResult);
CORVANE_SIM_API LSTATUS WINAPI RegQueryInfoKeyA(HKEY hKey, char* lpClass, LPDWORD lpcchClass, LPDWORD lpReserved,
                                                LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen,
                                                LPDWORD lpcValues, LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen,
                                                LPDWORD lpcbSecurityDescriptor, PFILETIME lpftLastWriteTime);
// lpcchName is the buffer's capacity on entry and the name's length on return, so reset it before
// each call of a loop.
CORVANE_SIM_API LSTATUS WINAPI RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                                             LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                                             PFILETIME lpftLastWriteTime);
// lpcbData counts bytes; divide by sizeof(WCHAR), not by 2, to get characters. Stored text may
// lack a final NUL.
CORVANE_SIM_API LSTATUS WINAPI RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                                                PBYTE lpData, LPDWORD lpcbData);
CORVANE_SIM_API LSTATUS WINAPI RegCloseKey(HKEY hKey);
CORVANE_SIM_API int WINAPI StringFromGUID2(const GUID& rguid, LPWSTR lpsz, int cchMax);

#endif  // CORVANE_SIM_WINDOWS_WINDOWS_H_
