// The bare module line is a pseudo-terminal of the test's own process,
// which a Windows test does not have: none here (Ok() is false). The test
// that plays the module byte by byte runs on Linux only.
#include "support/e2e_helpers.h"

RawModule::RawModule() = default;
RawModule::~RawModule() = default;
void RawModule::Take(std::vector<uint8_t>*) {}
bool RawModule::Send(const std::vector<uint8_t>&) { return false; }
