// The --help text made of a manual's table, and the tool's own table
// against its command line's parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/manual.h"
#include "app/torv_manual.h"

namespace {
// Blank lines inside the text are kept as empty strings. The newline that ends the text adds no
// extra line.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The page has one case for each layout rule: a paragraph to wrap, an example with a run of
// spaces, a term too wide for its column, a command with an option of its own, and a section meant
// for the man page only.
manual::Page SamplePage() {
  manual::Page p;
  p.program = "tool";
  p.summary = "does things";
  p.synopsis = {"[--port NAME]", "read [--count N]", "--help"};
  p.description =
      "First paragraph of the description, long enough to be wrapped at the width the test asks for, with "
      "Cyrillic words such as ТОРВ-И сервисная программа that count as one column per letter.\n\n"
      "  an example line   kept exactly\n"
      "  as it is written\n\n"
      "Last paragraph.";
  p.commands = {{"read", "one read", {{"--count N", "how many"}}}};
  p.options = {{"--port NAME", "the port"},
               {"--a-very-long-option-name VALUE", "text that goes under its term"},
               {"-h, --help", "show this help"}};
  manual::Section shown;
  shown.title = "Control commands";
  shown.text = "Lead-in.";
  shown.entries = {{"get", "the state"}};
  manual::Section manOnly;
  manOnly.title = "Request log";
  manOnly.text = "Only in the man page.";
  manOnly.inHelp = false;
  p.sections = {shown, manOnly};
  p.exitStatus = {{"0", "done"}, {"2", "bad usage"}};
  p.environment = {{"HOME", "home"}};
  p.files = {{"~/.cache/tool/", "the cache"}};
  p.seeAlso = {"other(1)"};
  return p;
}
}  // namespace

TEST(ManualHelp, UsageListsEveryFormUnderTheNameGiven) {
  // The name passed in differs from the page's own "tool", so the lines below show which of the
  // two is printed.
  const std::vector<std::string> lines = LinesOf(manual::FormatHelp(SamplePage(), "tool_dev"));
  // Stops before the indexing below could run past the end.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Usage: tool_dev [--port NAME]");
  // Seven spaces stand for the width of "Usage: ", so the forms line up under the first.
  EXPECT_EQ(lines[1], "       tool_dev read [--count N]");
  EXPECT_EQ(lines[2], "       tool_dev --help");
}

TEST(ManualHelp, ProseIsWrappedToTheWidthAndExamplesStandAsWritten) {
  const int width = 50;
  const std::string help = manual::FormatHelp(SamplePage(), "tool", width);
  // Measured with TextWidth because a Cyrillic letter takes two bytes in UTF-8; size() would count
  // such lines as longer than they appear.
  for (const std::string& line : LinesOf(help)) EXPECT_LE(manual::TextWidth(line), width) << line;
  // Wrapping would join these two lines and could shrink the run of spaces; the exact match shows
  // that neither happens to an example.
  EXPECT_NE(help.find("\n  an example line   kept exactly\n  as it is written\n"), std::string::npos) << help;
  EXPECT_NE(help.find("ТОРВ-И"), std::string::npos);
  EXPECT_NE(help.find("\n\nLast paragraph.\n"), std::string::npos) << help;
}

TEST(ManualHelp, ListsAlignTheirTextsAndAWideTermStandsAlone) {
  const std::vector<std::string> lines = LinesOf(manual::FormatHelp(SamplePage(), "tool"));
  // Finds the first line that starts with the given text. If there is none, it records a failure
  // and returns the last line's index, so the caller can still index lines.
  auto at = [&lines](const std::string& start) {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind(start, 0) == 0) return i;
    ADD_FAILURE() << "no line starts with '" << start << "'";
    return lines.size() - 1;
  };
  // The column comes from the widest term that fits (--port NAME, 11).
  EXPECT_EQ(lines[at("  --port NAME")], "  --port NAME  the port");
  // The texts start at column 15: an indent of 2, the widest fitting term of 11 and a gap of 2.
  // This term is 10 wide, so it gets three spaces, and the text under the wide term below is
  // indented by the same 15.
  EXPECT_EQ(lines[at("  -h, --help")], "  -h, --help   show this help");
  const size_t wide = at("  --a-very-long-option-name VALUE");
  EXPECT_EQ(lines[wide], "  --a-very-long-option-name VALUE");
  EXPECT_EQ(lines[wide + 1], "               text that goes under its term");
  // A command's own options are indented under it.
  EXPECT_EQ(lines[at("  read")], "  read  one read");
  // The command list and the options under a command each have a column of their own; neither
  // takes the 15 of the main options.
  EXPECT_EQ(lines[at("    --count N")], "    --count N  how many");
}

TEST(ManualHelp, SectionsInTheirOrderWithoutTheManOnlyOnes) {
  const std::string help = manual::FormatHelp(SamplePage(), "tool");
  size_t last = 0;
  // The leading newline ties each title to the start of a line. The entry for the control commands
  // also checks that a section's lead-in is followed by a blank line before its list.
  for (const char* title : {"\nCommands:\n", "\nOptions:\n", "\nControl commands:\n  Lead-in.\n\n  get",
                            "\nExit status:\n", "\nEnvironment:\n", "\nFiles:\n"}) {
    const size_t at = help.find(title);
    ASSERT_NE(at, std::string::npos) << title << "\n" << help;
    EXPECT_GT(at, last) << title;
    last = at;
  }
  // A section with inHelp false leaves neither its title nor its text behind, and the list of
  // related pages is left out as well.
  EXPECT_EQ(help.find("Request log"), std::string::npos);
  EXPECT_EQ(help.find("Only in the man page."), std::string::npos);
  EXPECT_EQ(help.find("other(1)"), std::string::npos);
  // Together these two ask for exactly one newline at the end.
  EXPECT_EQ(help.back(), '\n');
  EXPECT_NE(help.substr(help.size() - 2), "\n\n");
}

TEST(ManualHelp, ParagraphsAndExamples) {
  // A run of blank lines counts as one break, and those at the end do not produce an empty
  // paragraph. A single newline stays inside its paragraph.
  EXPECT_EQ(manual::Paragraphs("a\nb\n\n\nc\n\n"), (std::vector<std::string>{"a\nb", "c"}));
  // Every line of the paragraph has to be indented, and by at least two spaces: one plain line, or
  // an indent of one, makes it prose.
  EXPECT_TRUE(manual::IsExample("  x\n  y"));
  EXPECT_FALSE(manual::IsExample("  x\ny"));
  EXPECT_FALSE(manual::IsExample(" x"));
  // Six characters, though the UTF-8 text has eleven bytes.
  EXPECT_EQ(manual::TextWidth("ТОРВ-И"), 6);
}

// The table is what the parser takes: every option it lists is accepted
// (with a value where its term names one), on the window's line or with a
// command, every command's own options with that command, every synopsis
// form's options are among them, and --help and --version are in the usage
// lines.
namespace {
// A value the option takes, by the placeholder its term names.
std::string SampleValue(const std::string& placeholder) {
  // Each value has to be valid for every option that uses its placeholder. 150 is one of the few
  // delays that --delay takes and also lies within the range of --interval.
  if (placeholder == "NAME|PATH") return "ttyS0";
  if (placeholder == "RATE") return "9600";
  if (placeholder == "MS") return "150";
  return "5";  // N, A
}

// Each alternative of a term ("-v, --verbose"): its flag and its value.
std::vector<std::pair<std::string, std::string>> Alternatives(const std::string& term) {
  // A value belongs to the alternative that names it: "-v, --verbose" gives two flags with empty
  // values, while "--count N" gives "--count" with "5".
  std::vector<std::pair<std::string, std::string>> out;
  size_t start = 0;
  while (start <= term.size()) {
    size_t end = term.find(", ", start);
    if (end == std::string::npos) end = term.size();
    const std::string alternative = term.substr(start, end - start);
    const size_t space = alternative.find(' ');
    out.emplace_back(alternative.substr(0, space),
                     space == std::string::npos ? "" : SampleValue(alternative.substr(space + 1)));
    // Steps over the comma and the space. After the last alternative end is the term's size, so
    // start passes it and the loop ends.
    start = end + 2;
  }
  return out;
}

// The parser's complaint about the line; empty when it takes it.
std::string Refusal(std::vector<std::string> args) {
  // The pointers refer to the strings of args, which is this function's own copy and is not
  // changed while they are in use.
  std::vector<const char*> argv = {"torv"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  const CommandLine cl = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  // Whatever is not Bad counts as accepted, so Help, Version and ListPorts give an empty string
  // too.
  return cl.action == CommandLine::Bad ? cl.error : "";
}
}  // namespace

TEST(TorvManual, EveryListedOptionIsOneTheCommandLineTakes) {
  const manual::Page& page = TorvManual();
  // Empty tables would let the loops below pass without checking anything.
  ASSERT_FALSE(page.options.empty());
  ASSERT_FALSE(page.commands.empty());
  std::vector<std::string> flags;
  for (const manual::Entry& e : page.options)
    for (const auto& [flag, value] : Alternatives(e.term)) {
      // Gathered here and from the commands below, for the check of the synopsis at the end.
      flags.push_back(flag);
      std::vector<std::string> alone = {flag};
      if (!value.empty()) alone.push_back(value);
      std::vector<std::string> withCommand = alone;
      withCommand.insert(withCommand.begin(), "read");
      // --list-ports, --help and --version stand alone; --port on either
      // line; the others with a command.
      const std::string alonly = Refusal(alone);
      // One accepted line is enough: "--json" is refused alone but taken after "read", while
      // "--version" is taken alone and refused with a command. The message shows only the
      // complaint about the option alone.
      EXPECT_TRUE(alonly.empty() || Refusal(withCommand).empty()) << e.term << ": " << alonly;
    }
  for (const manual::Entry& c : page.commands) {
    std::istringstream words(c.term);
    std::vector<std::string> line;
    // Turns the term into a line that can be parsed by putting a valid value in place of each
    // placeholder; other words stay as they are. "set-resistance LOOP OHM_PER_M" becomes
    // "set-resistance 1 0.5".
    for (std::string w; words >> w;) line.push_back(w == "NEW" || w == "LOOP" ? "1" : w == "RATE" ? "19200"
                                                 : w == "OHM_PER_M" ? "0.5" : w == "closed|open" ? "open" : w);
    EXPECT_EQ(Refusal(line), "") << c.term;
    for (const manual::Entry& o : c.options)
      for (const auto& [flag, value] : Alternatives(o.term)) {
        flags.push_back(flag);
        // Starts from the bare command each time, so every option is tried by itself and two
        // spellings of one option never meet as a repeat.
        std::vector<std::string> withOption = line;
        withOption.push_back(flag);
        if (!value.empty()) withOption.push_back(value);
        EXPECT_EQ(Refusal(withOption), "") << c.term << " " << o.term;
      }
  }
  for (const std::string& form : page.synopsis) {
    std::istringstream words(form);
    // Brackets, bars and dots are trimmed from each word, so "[--port" is looked up as "--port".
    // Words that do not start with a dash, such as commands and placeholders, are not looked up.
    for (std::string w; words >> w;) {
      while (!w.empty() && (w.front() == '[' || w.front() == '|')) w.erase(0, 1);
      while (!w.empty() && (w.back() == ']' || w.back() == '.')) w.pop_back();
      if (w.rfind("-", 0) == 0) EXPECT_NE(std::find(flags.begin(), flags.end(), w), flags.end()) << form;
    }
  }
  const std::string help = manual::FormatHelp(page, "torv");
  // The newline and the seven spaces require a usage line of its own, below the first one.
  EXPECT_NE(help.find("\n       torv --help\n"), std::string::npos) << help;
  EXPECT_NE(help.find("\n       torv --version\n"), std::string::npos) << help;
}
