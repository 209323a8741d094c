// A scripted COM driver and serial-port list behind the Win32 calls of the
// serial port and the port list, for tests of the real src/os/win32 code
// against what real drivers do and wine does not (wine's serial layer is
// no Windows driver). The product's files are compiled once more for the
// test with win32_faults_route.h included first, which sends their calls of
// CreateFileW, ReadFile, WriteFile, GetOverlappedResult, CancelIoEx,
// ClearCommError, GetFileType, Get/SetCommState, PurgeComm, CloseHandle and
// the registry reads here; events and waits stay the system's.
//
// The driver behaves as a COM driver with every comm time-out 0: a read
// completes when all it asked for has come, a write at once. All of it is
// safe to use from any thread.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace win32_faults {

// What the driver does; one per test case. 0 means "works".
struct DriverCase {
  DWORD createError = 0;          // CreateFileW fails with this
  DWORD createDelayMs = 0;        // CreateFileW takes this long (a Bluetooth port's open)
  DWORD fileType = FILE_TYPE_CHAR;
  DWORD getCommStateError = 0;    // GetCommState fails with this
  DWORD setCommStateError = 0;    // SetCommState fails with this
  DWORD clearCommError = 0;       // ClearCommError fails with this
  DWORD writeError = 0;           // WriteFile refuses at once with this
  DWORD writeCompletionError = 0; // WriteFile takes the bytes, then completes with this
  bool writeHangs = false;        // WriteFile takes the bytes and never completes by itself
  bool cancelHangs = false;       // CancelIoEx (and CloseHandle) never complete what they cancel
  bool purgeAbortsReads = false;  // PurgeComm(PURGE_RXCLEAR) ends the pending reads with 995
};

// A fresh device with `c`'s behaviour; every count back at 0.
void Install(const DriverCase& c);

// Bytes come in from the line: pending reads complete as they can.
void Arrive(const std::vector<uint8_t>& bytes);
// Completes the reads pending now with `error`, as a driver does on its own.
void EndPendingReads(DWORD error);
// The adapter is pulled: the reads pending now complete with
// `pendingError` (0: they stay pending), and every later call on the
// handle but CloseHandle fails with `laterError`.
void Pull(DWORD pendingError, DWORD laterError);

struct Counts {
  int creates = 0;
  int closes = 0;          // of the device's handles
  int reads = 0;           // ReadFile calls
  int writes = 0;          // WriteFile calls
  int cancels = 0;         // CancelIoEx calls
  int clearCommErrors = 0;
  int purges = 0;
  int pendingReads = 0;    // reads pending now
  int setCommStates = 0;
};
Counts Calls();
DCB LastDcb();                       // what the last SetCommState was given
std::vector<uint8_t> Written();      // every byte written so far
std::wstring LastPath();             // what the last CreateFileW opened

// HKEY_LOCAL_MACHINE "HARDWARE\DEVICEMAP\SERIALCOMM" as the port list
// reads it: `openError` for RegOpenKeyExW (ERROR_FILE_NOT_FOUND: the key
// is not there), else the values (name, data) in enumeration order.
struct SerialCommKey {
  LSTATUS openError = ERROR_SUCCESS;
  std::vector<std::pair<std::wstring, std::wstring>> values;
};
void InstallSerialComm(const SerialCommKey& key);

// The routed calls (win32_faults_route.h).
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL CloseHandle(HANDLE h);
DWORD GetFileType(HANDLE h);
BOOL GetCommState(HANDLE h, LPDCB dcb);
BOOL SetCommState(HANDLE h, LPDCB dcb);
BOOL SetupComm(HANDLE h, DWORD in, DWORD out);
BOOL SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t);
BOOL EscapeCommFunction(HANDLE h, DWORD function);
BOOL PurgeComm(HANDLE h, DWORD flags);
BOOL ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT stat);
BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD count, LPDWORD read, LPOVERLAPPED ov);
BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD count, LPDWORD written, LPOVERLAPPED ov);
BOOL GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD transferred, BOOL wait);
BOOL CancelIoEx(HANDLE h, LPOVERLAPPED ov);
LSTATUS RegOpenKeyExW(HKEY root, LPCWSTR path, DWORD options, REGSAM access, PHKEY key);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataBytes);
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD dataBytes);
LSTATUS RegCloseKey(HKEY key);

}  // namespace win32_faults
