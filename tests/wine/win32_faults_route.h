// Included first into the test's own copies of src/os/win32/com_port.cpp
// and port_registry.cpp (never into the program): their Win32 calls go to
// the scripted driver of win32_faults.h. The system's headers are read
// before the names are taken over, so their declarations stay as they are.
#pragma once
#include "wine/win32_faults.h"

#define CreateFileW win32_faults::CreateFileW
#define CloseHandle win32_faults::CloseHandle
#define GetFileType win32_faults::GetFileType
#define GetCommState win32_faults::GetCommState
#define SetCommState win32_faults::SetCommState
#define SetupComm win32_faults::SetupComm
#define SetCommTimeouts win32_faults::SetCommTimeouts
#define EscapeCommFunction win32_faults::EscapeCommFunction
#define PurgeComm win32_faults::PurgeComm
#define ClearCommError win32_faults::ClearCommError
#define ReadFile win32_faults::ReadFile
#define WriteFile win32_faults::WriteFile
#define GetOverlappedResult win32_faults::GetOverlappedResult
#define CancelIoEx win32_faults::CancelIoEx
#define RegOpenKeyExW win32_faults::RegOpenKeyExW
#define RegEnumValueW win32_faults::RegEnumValueW
#define RegQueryValueExW win32_faults::RegQueryValueExW
#define RegCloseKey win32_faults::RegCloseKey
