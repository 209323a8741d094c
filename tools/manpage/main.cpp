// torv_manpage: writes a program's man page from the table its --help text
// is made of, at build time (cmake/install.cmake).
//
//   torv_manpage torv|torv-sim VERSION DATE OUTPUT
#include <cstdio>
#include <string>

#include "app/torv_manual.h"
#include "man_page.h"
#include "torv_sim/sim_manual.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: torv_manpage torv|torv-sim VERSION DATE OUTPUT\n");
    return 2;
  }
  const std::string program = argv[1];
  const manual::Page* page = program == "torv" ? &TorvManual() : program == "torv-sim" ? &SimManual() : nullptr;
  if (!page) {
    std::fprintf(stderr, "torv_manpage: no manual for '%s'\n", argv[1]);
    return 2;
  }
  const std::string text = manual::FormatManPage(*page, argv[2], argv[3]);
  std::FILE* f = std::fopen(argv[4], "wb");
  if (!f) {
    std::perror(argv[4]);
    return 1;
  }
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !ok) {
    std::perror(argv[4]);
    std::remove(argv[4]);
    return 1;
  }
  return 0;
}
