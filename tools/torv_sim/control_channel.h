// Where control commands come from: standard input and an optional unix
// socket, each cut into lines.
#pragma once
#include <string>

class LineBuffer {
 public:
  void Add(const char* data, size_t count);
  // The next complete line without its end; over-long lines are cut at 4 KiB.
  bool Next(std::string* line);

 private:
  std::string pending_;
};

// A listening socket at `path`, accessible to this user only. An existing
// socket there is replaced only when nobody answers on it. -1 with *error
// set on failure.
int ListenControlSocket(const std::string& path, std::string* error);
