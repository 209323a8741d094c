// A program's manual as data: the one source of its --help text (FormatHelp,
// printed by the program) and of its man page (written at build time by
// tools/manpage), so that the two cannot drift apart.
//
// Texts are UTF-8 and plain; the formatters wrap them and mark them up.
// A text holds paragraphs separated by an empty line ("\n\n"). A paragraph
// whose lines all start with two spaces is an example or a table and is
// shown as it stands. In the man page, words that are options ("--port",
// "-h") and references ("torv-sim(1)") are set in bold; in synopsis forms,
// option and command terms the literal words are bold and the upper-case
// ones (NAME, N, FILE) italic.
//
// To add an option, a command, an exit status, a variable or a file: add
// an Entry to its list (and a synopsis form when it makes a new way of
// calling the program). A section of its own (a JSON schema, examples):
// a Section in `sections` (after OPTIONS) or in `notes` (after FILES).
#pragma once
#include <string>
#include <vector>

namespace manual {

// One item of a list: an option, a command, an exit status, a variable, a
// file.
struct Entry {
  std::string term;             // "-h, --help", "--port NAME", "read", "2", "HOME"
  std::string text;             // what it is or does
  std::vector<Entry> options = {};  // a command's own options
};

struct Section {
  std::string title;            // sentence case: "Control commands"
  std::string text;             // paragraphs before the entries (may be empty)
  std::vector<Entry> entries;
  bool inHelp = true;           // false: in the man page only
};

struct Page {
  std::string program;              // as installed: "torv"
  std::string summary;              // NAME: what follows "torv - "
  std::vector<std::string> synopsis;  // every way to call it, after the name
  std::string description;          // DESCRIPTION
  std::vector<Entry> commands;      // COMMANDS, after DESCRIPTION
  std::vector<Entry> options;       // OPTIONS
  std::vector<Section> sections;    // after OPTIONS
  std::vector<Entry> exitStatus;    // EXIT STATUS
  std::vector<Entry> environment;   // ENVIRONMENT
  std::vector<Entry> files;         // FILES
  std::vector<Section> notes;       // after FILES
  std::vector<std::string> seeAlso; // "torv-sim(1)"
};

// The --help text: "Usage:" with every synopsis form, the description and
// every section but SEE ALSO (and those not inHelp), wrapped to `width`
// columns. `program` is the name to show: the one it was started under.
std::string FormatHelp(const Page& page, const std::string& program, int width = 79);

// Shared by the formatters.
std::vector<std::string> Paragraphs(const std::string& text);
bool IsExample(const std::string& paragraph);  // every line starts with two spaces
int TextWidth(const std::string& utf8);        // in characters
// The titles of the lists, in the order the page shows them (help and man
// alike): each of Page's lists has one.
inline constexpr const char* kCommandsTitle = "Commands";
inline constexpr const char* kOptionsTitle = "Options";
inline constexpr const char* kExitStatusTitle = "Exit status";
inline constexpr const char* kEnvironmentTitle = "Environment";
inline constexpr const char* kFilesTitle = "Files";

}  // namespace manual
