// The man page made of a manual's table (tools/manpage), and the
// simulator's table against its option parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/manual.h"
#include "manpage/man_page.h"
#include "torv_sim/options.h"
#include "torv_sim/sim_manual.h"

namespace {
// A small page full of awkward input: hyphens in names, Cyrillic letters, lines that start with a
// dot, a quote and a backslash. The tests below look for the exact text these turn into, so a
// change here usually means changing expected strings too.
manual::Page SamplePage() {
  manual::Page p;
  p.program = "my-tool";
  p.summary = "does ТОРВ-И things";
  p.synopsis = {"[--port NAME]", "read [--count N]", "--help"};
  p.description =
      "Uses --port and -v; see other(1).\n\n"
      ".starts with a dot, 'a quote and a back\\slash\n\n"
      "  example --port X\n"
      "  .line two";
  p.commands = {{"read", "one read", {{"--count N", "how many"}}}};
  p.options = {{"--fault KIND[:COUNT]", "a fault"}, {"-h, --help", "show this help"}};
  manual::Section manOnly;
  manOnly.title = "Request log";
  manOnly.text = "Only in the man page.";
  // Keeps the section out of the --help text; the man page is still expected to have it.
  manOnly.inHelp = false;
  p.sections = {manOnly};
  p.exitStatus = {{"0", "done"}};
  p.environment = {{"XDG_CACHE_HOME, HOME", "where"}};
  p.files = {{"~/.cache/my-tool/", "the cache"}};
  manual::Section notes;
  notes.title = "Notes";
  notes.text = "A note.";
  p.notes = {notes};
  p.seeAlso = {"other(1)", "third(5)"};
  return p;
}

// A miss is recorded as a failure but does not stop the test, and npos is returned. Callers may
// ignore the result when only the presence of the text matters.
size_t Find(const std::string& page, const std::string& what) {
  const size_t at = page.find(what);
  EXPECT_NE(at, std::string::npos) << "no '" << what << "' in\n" << page;
  return at;
}
}  // namespace

TEST(ManPage, HeaderNameAndSectionsInTheirOrder) {
  const std::string page = manual::FormatManPage(SamplePage(), "1.2.3", "2026-12-25");
  // The name is put in capitals for the title but not in the footer text, and its hyphen is
  // escaped in both; the hyphens of the date stay plain.
  EXPECT_NE(page.find("\n.TH MY\\-TOOL 1 2026-12-25 \"my\\-tool 1.2.3\" \"User Commands\"\n"), std::string::npos)
      << page;
  EXPECT_NE(page.find("\n.SH NAME\nmy\\-tool \\- does ТОРВ\\-И things\n"), std::string::npos) << page;
  size_t last = 0;
  for (const char* title : {".SH SYNOPSIS", ".SH DESCRIPTION", ".SH COMMANDS", ".SH OPTIONS", ".SH REQUEST LOG",
                            ".SH EXIT STATUS", ".SH ENVIRONMENT", ".SH FILES", ".SH NOTES", ".SH SEE ALSO"}) {
    // The newlines on both sides make the title match a whole line, not the same words inside
    // running text.
    const size_t at = Find(page, std::string("\n") + title + "\n");
    // last starts at 0, so each title has to stand further on than the one before it.
    EXPECT_GT(at, last) << title;
    last = at;
  }
}

TEST(ManPage, SynopsisHasEveryFormWithLiteralsBoldAndPlaceholdersItalic) {
  const std::string page = manual::FormatManPage(SamplePage(), "1", "2026-01-01");
  // The closing ".SH " shows that .br stands between the forms and not after the last one.
  // Brackets stay in the plain font, outside the bold and italic parts.
  Find(page,
       "\n.SH SYNOPSIS\n"
       "\\fBmy\\-tool\\fR [\\fB\\-\\-port\\fR \\fINAME\\fR]\n.br\n"
       "\\fBmy\\-tool\\fR \\fBread\\fR [\\fB\\-\\-count\\fR \\fIN\\fR]\n.br\n"
       "\\fBmy\\-tool\\fR \\fB\\-\\-help\\fR\n.SH ");
}

TEST(ManPage, ListsAreTaggedParagraphsInTheirOwnFonts) {
  const std::string page = manual::FormatManPage(SamplePage(), "1", "2026-01-01");
  // One term can hold several placeholders: KIND and COUNT are each set in italics, while the "[:"
  // and "]" around them stay plain.
  Find(page, ".TP\n\\fB\\-\\-fault\\fR \\fIKIND\\fR[:\\fICOUNT\\fR]\na fault\n");
  Find(page, ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nshow this help\n");
  // The command's own options sit between .RS and .RE, which indent them under the command and
  // then return to the outer margin.
  Find(page, ".TP\n\\fBread\\fR\none read\n.RS\n.TP\n\\fB\\-\\-count\\fR \\fIN\\fR\nhow many\n.RE\n");
  Find(page, ".SH EXIT STATUS\n.TP\n\\fB0\\fR\ndone\n");
  Find(page, ".TP\n\\fBXDG_CACHE_HOME\\fR, \\fBHOME\\fR\nwhere\n");
  Find(page, ".SH FILES\n.TP\n\\fI~/.cache/my\\-tool/\\fR\nthe cache\n");
  // The comma follows every reference except the last.
  Find(page, ".SH SEE ALSO\n.BR other (1),\n.BR third (5)\n");
}

TEST(ManPage, RunningTextIsEscapedAndMarkedUp) {
  const std::string page = manual::FormatManPage(SamplePage(), "1", "2026-01-01");
  Find(page, "Uses \\fB\\-\\-port\\fR and \\fB\\-v\\fR; see \\fBother\\fR(1).\n");
  // No text line may start a request, and a backslash prints as one.
  Find(page, "\n.PP\n\\&.starts with a dot, 'a quote and a back\\eslash\n");
  // The two spaces that mark an example are dropped from the text, and .RS 4 indents it instead.
  // Between .nf and .fi the lines are not filled, so they keep their breaks.
  Find(page, "\n.PP\n.RS 4\n.nf\nexample \\-\\-port X\n\\&.line two\n.fi\n.RE\n");
  Find(page, ".SH REQUEST LOG\nOnly in the man page.\n");
  // at stands on a newline and the line after it is examined; ++at then moves past that newline,
  // or find would return it for ever.
  for (size_t at = 0; (at = page.find('\n', at)) != std::string::npos; ++at) {
    const std::string rest = page.substr(at + 1, 2);
    // rest is empty after the page's last newline. A text line protected by \& starts with a
    // backslash, so it is passed over here.
    if (rest.empty() || rest[0] != '.') continue;
    // Every request line is one of the man macros used here.
    const std::string line = page.substr(at + 1, page.find('\n', at + 1) - at - 1);
    // The entries are compared as prefixes. Those that end in a space demand an argument, so a
    // bare ".SH" would fail.
    static const std::vector<std::string> requests = {".TH ", ".SH ", ".TP", ".PP", ".IP", ".RS", ".RE", ".br",
                                                      ".nf", ".fi", ".BR ", ".ad l", ".nh", ".\\\" "};
    bool known = false;
    for (const std::string& r : requests) known = known || line.rfind(r, 0) == 0;
    EXPECT_TRUE(known) << line;
  }
}

// Every option the simulator's table lists is one its parser takes.
TEST(SimManual, EveryListedOptionIsOneTheParserTakes) {
  const manual::Page& page = SimManual();
  // With an empty table the loop would check nothing and the test would pass.
  ASSERT_FALSE(page.options.empty());
  for (const manual::Entry& e : page.options) {
    size_t start = 0;
    // Splits the term at ", ". For "-h, --help" the first part ends at 2 and the next starts at 4;
    // the last part ends at the term's size, 10, so start becomes 12 and the loop ends.
    while (start <= e.term.size()) {
      size_t end = e.term.find(", ", start);
      if (end == std::string::npos) end = e.term.size();
      const std::string alternative = e.term.substr(start, end - start);
      const size_t space = alternative.find(' ');
      // Without a space the length is npos, and substr then returns the whole alternative.
      std::string flag = alternative.substr(0, space);
      std::vector<std::string> args = {"torv-sim", flag};
      // The same value serves every placeholder, so an option listed with one has to accept "1".
      if (space != std::string::npos) args.push_back("1");
      // This flag is tried together with --fault-random, so the pair is checked and not the flag
      // alone.
      if (flag == "--fault-kinds") args.insert(args.end(), {"--fault-random", "0.5"});
      std::vector<char*> argv;
      // The pointers lead into the strings of args, so args must be complete by now: a later
      // push_back could move the strings and leave the pointers dangling.
      for (std::string& a : args) argv.push_back(a.data());
      // Fresh for each alternative, so nothing set by an earlier one can affect the verdict.
      SimOptions options;
      std::string error;
      EXPECT_TRUE(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error))
          << alternative << ": " << error;
      start = end + 2;
    }
  }
}
