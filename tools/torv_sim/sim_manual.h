// The simulator's manual: its --help text and its man page, torv-sim(1).
#pragma once
#include "app/manual.h"

const manual::Page& SimManual();
