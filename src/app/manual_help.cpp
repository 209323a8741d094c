// The --help text of a manual page (manual.h).
#include "app/manual.h"

#include <algorithm>

namespace manual {

// Cuts at empty lines, trims line ends on both sides and drops what is then empty: "a\n\n\nb"
// gives "a" and "b", and an empty text gives no paragraphs.
std::vector<std::string> Paragraphs(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) end = text.size();
    std::string p = text.substr(start, end - start);
    while (!p.empty() && p.back() == '\n') p.pop_back();
    while (!p.empty() && p.front() == '\n') p.erase(0, 1);
    if (!p.empty()) out.push_back(p);
    // At the end of the text this puts start past the size, which ends the loop.
    start = end + 2;
  }
  return out;
}

// A final line end does not spoil an example, but one line with fewer than two leading spaces
// does, and the whole paragraph is then wrapped as prose. An empty string is no example.
bool IsExample(const std::string& paragraph) {
  size_t start = 0;
  while (start < paragraph.size()) {
    if (paragraph.compare(start, 2, "  ") != 0) return false;
    const size_t nl = paragraph.find('\n', start);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return !paragraph.empty();
}

// Counts the bytes that do not continue a UTF-8 character: "ТОРВ" is eight bytes and gives 4.
// Padding by size() would put Cyrillic terms out of line.
int TextWidth(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

namespace {
constexpr int kTermIndent = 2;
constexpr int kWidestTermColumn = 24;  // wider terms stand on a line of their own

// Keeps empty pieces, unlike Paragraphs, so Lines has to skip those that double spaces leave.
std::vector<std::string> Split(const std::string& s, char by) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(by, start);
    if (end == std::string::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// A paragraph's lines: an example's as they stand, prose wrapped to
// `width` (a word wider than that stands alone on its line).
std::vector<std::string> Lines(const std::string& paragraph, int width) {
  if (IsExample(paragraph)) return Split(paragraph, '\n');
  std::vector<std::string> lines;
  std::string line;
  for (std::string word : Split(paragraph, '\n')) {
    for (const std::string& w : Split(word, ' ')) {
      if (w.empty()) continue;
      // The 1 is the joining space; a line of exactly `width` characters is still accepted.
      if (!line.empty() && TextWidth(line) + 1 + TextWidth(w) > width) {
        lines.push_back(line);
        line.clear();
      }
      line += (line.empty() ? "" : " ") + w;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Indented(std::string* out, const std::string& text, int indent, int width, bool blankBetween) {
  bool first = true;
  for (const std::string& p : Paragraphs(text)) {
    if (!first && blankBetween) *out += '\n';
    first = false;
    for (const std::string& line : Lines(p, width - indent)) *out += std::string(indent, ' ') + line + '\n';
  }
}

// Measures the terms first, then prints them with their texts in one shared column. With indent 2
// and a widest term of 15, texts start at 2 + 15 + 2 = 19. Terms above the limit do not widen the
// column.
void Entries(std::string* out, const std::vector<Entry>& entries, int indent, int width) {
  int widest = 0;
  for (const Entry& e : entries) {
    const int w = TextWidth(e.term);
    if (w <= kWidestTermColumn) widest = std::max(widest, w);
  }
  const int column = indent + widest + 2;
  for (const Entry& e : entries) {
    std::vector<std::string> lines;
    for (const std::string& p : Paragraphs(e.text))
      for (const std::string& line : Lines(p, width - column)) lines.push_back(line);
    *out += std::string(indent, ' ') + e.term;
    size_t next = 0;
    const int used = indent + TextWidth(e.term);
    // The widest counted term just fits, with two spaces after it. A longer one fails the test,
    // and its text starts on the next line.
    if (!lines.empty() && used + 2 <= column) {
      *out += std::string(column - used, ' ') + lines[0];
      next = 1;
    }
    *out += '\n';
    for (; next < lines.size(); ++next) *out += std::string(column, ' ') + lines[next] + '\n';
    // A command's own options are measured among themselves, so their column is independent of the
    // outer list's.
    if (!e.options.empty()) Entries(out, e.options, indent + 2, width);
  }
}

// Prints nothing, not even the title, when there is neither text nor entries, so a page may leave
// lists empty.
void List(std::string* out, const char* title, const std::string& text, const std::vector<Entry>& entries,
          int width) {
  if (text.empty() && entries.empty()) return;
  *out += '\n' + std::string(title) + ":\n";
  Indented(out, text, kTermIndent, width, true);
  if (!text.empty() && !entries.empty()) *out += '\n';
  Entries(out, entries, kTermIndent, width);
}
}  // namespace

// The order of the calls is the order of the help. Synopsis forms are not wrapped; those after the
// first are indented by the seven characters of "Usage: " to stand under it.
std::string FormatHelp(const Page& page, const std::string& program, int width) {
  std::string out;
  const std::string lead = "Usage: ";
  for (size_t i = 0; i < page.synopsis.size(); ++i) {
    out += (i == 0 ? lead : std::string(lead.size(), ' ')) + program;
    if (!page.synopsis[i].empty()) out += ' ' + page.synopsis[i];
    out += '\n';
  }
  if (!page.description.empty()) {
    out += '\n';
    Indented(&out, page.description, 0, width, true);
  }
  List(&out, kCommandsTitle, "", page.commands, width);
  List(&out, kOptionsTitle, "", page.options, width);
  for (const Section& s : page.sections)
    if (s.inHelp) List(&out, s.title.c_str(), s.text, s.entries, width);
  List(&out, kExitStatusTitle, "", page.exitStatus, width);
  List(&out, kEnvironmentTitle, "", page.environment, width);
  List(&out, kFilesTitle, "", page.files, width);
  for (const Section& s : page.notes)
    if (s.inHelp) List(&out, s.title.c_str(), s.text, s.entries, width);
  return out;
}

}  // namespace manual
