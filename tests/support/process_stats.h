// Resident memory of this process, and whether the allocator is a
// sanitizer's (whose quarantine holds freed memory, so that resident memory
// says nothing about the tool; LeakSanitizer judges leaks there).
#pragma once

// VmRSS in kB, or -1.
long RssKb();

constexpr bool SanitizerAllocator() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#else
  return false;
#endif
}
