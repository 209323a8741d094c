// The tool's manual: its --help text and its man page, torv(1).
#pragma once
#include "app/manual.h"

const manual::Page& TorvManual();
