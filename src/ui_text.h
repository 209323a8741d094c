// A text of texts.h (UTF-8) as the window's widgets take it.
#pragma once
#include <QString>

inline QString T(const char* s) { return QString::fromUtf8(s); }
