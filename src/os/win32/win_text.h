// Text between the system's UTF-16 and the tool's UTF-8, and the system's
// own words for an error code. Windows only.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// The system's message for `err` (in the user's language), without the
// trailing line break and full stop, followed by the code: "Access is
// denied (5)".
std::string SystemMessage(DWORD err);
