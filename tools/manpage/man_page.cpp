// A manual page (src/app/manual.h) as a man page in the man(7) macros.
#include "man_page.h"

#include <cctype>

namespace manual {
namespace {

// The cast is needed because bytes of UTF-8 text can be negative as char, which isalnum does not
// accept. A hyphen counts as part of a word, so "torv-sim" is taken whole.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-'; }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)); }

// Plain text for roff: a backslash printed as one, every '-' a minus (as
// typed), nothing else changes (the page is UTF-8).
std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

// The text is escaped before the font codes are added, or their own backslashes would be printed.
// Each piece ends by returning to roman, so these calls are not meant to be nested.
std::string Bold(const std::string& s) { return "\\fB" + Escape(s) + "\\fR"; }
std::string Italic(const std::string& s) { return "\\fI" + Escape(s) + "\\fR"; }

// Running text: options ("--port", "-h") and references ("torv(1)") bold.
std::string Inline(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    // False when the previous character belongs to a word, as for the hyphen left over after
    // "--port-": the option ends at "--port" and the last hyphen is then written as plain text.
    const bool wordStart = i == 0 || !IsWordChar(s[i - 1]);
    if (wordStart && s[i] == '-') {
      const size_t dashes = (i + 1 < s.size() && s[i + 1] == '-') ? 2 : 1;
      // A letter must follow the dashes, so "-1" and a lone "-" are not taken for options and go
      // on to the plain word case below.
      if (i + dashes < s.size() && IsLetter(s[i + dashes])) {
        // Trailing hyphens are given back to the text; the letter found above stops that loop
        // before it reaches the dashes at the front.
        size_t end = i + dashes;
        while (end < s.size() && IsWordChar(s[end])) ++end;
        while (s[end - 1] == '-') --end;
        out += Bold(s.substr(i, end - i));
        i = end;
        continue;
      }
    }
    if (wordStart && IsWordChar(s[i])) {
      size_t end = i;
      while (end < s.size() && (IsWordChar(s[end]) || s[end] == '.')) ++end;
      // Matches one digit in parentheses right after the word. For "torv(1)" end is 4, so the name
      // is made bold, the three characters "(1)" stay roman and the scan resumes at 7.
      if (end + 2 < s.size() && s[end] == '(' && std::isdigit(static_cast<unsigned char>(s[end + 1])) &&
          s[end + 2] == ')') {
        out += Bold(s.substr(i, end - i)) + Escape(s.substr(end, 3));
        i = end + 3;
        continue;
      }
      out += Escape(s.substr(i, end - i));
      i = end;
      continue;
    }
    // Spaces, punctuation and the bytes of non-ASCII letters pass through one at a time; as Escape
    // leaves those bytes alone, their sequences come out whole.
    out += Escape(std::string(1, s[i]));
    ++i;
  }
  return out;
}

// A synopsis form or an option's term: literal words bold, upper-case
// placeholders italic, the punctuation of the syntax ([ ] | ... ,) roman.
std::string Syntax(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (!IsWordChar(s[i])) {
      out += Escape(std::string(1, s[i]));
      ++i;
      continue;
    }
    size_t end = i;
    while (end < s.size() && IsWordChar(s[end])) ++end;
    const std::string word = s.substr(i, end - i);
    bool lower = false, upper = false;
    for (char c : word) {
      lower = lower || std::islower(static_cast<unsigned char>(c));
      upper = upper || std::isupper(static_cast<unsigned char>(c));
    }
    // "PORT" becomes italic, while "--port", "Port" and a word without letters, such as "8",
    // become bold.
    out += (upper && !lower) ? Italic(word) : Bold(word);
    i = end;
  }
  return out;
}

// Each item of a ", " list in one font.
std::string EachIn(const std::string& s, std::string (*font)(const std::string&)) {
  std::string out;
  size_t start = 0;
  while (true) {
    const size_t comma = s.find(", ", start);
    // The separator stays outside the font, so "A, B" gives two marked items with a roman comma
    // between them; text without a separator is one item.
    out += font(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    out += ", ";
    start = comma + 2;
  }
}

// Syntax picks a font word by word from the letter case; the other two force one font on each
// item, which a lower-case file name needs to come out italic.
enum class TermStyle { Syntax, Bold, Italic };

std::string Term(const std::string& term, TermStyle style) {
  switch (style) {
    case TermStyle::Syntax: return Syntax(term);
    case TermStyle::Bold: return EachIn(term, Bold);
    case TermStyle::Italic: return EachIn(term, Italic);
  }
  // Reached only for a value that is none of the enumerators.
  return Escape(term);
}

std::string Upper(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// A roff text line may not start with a control character.
std::string SafeLine(const std::string& line) {
  // The \& prints nothing but takes the first place, so a line that starts with ".conf" is shown
  // as text instead of being run as a request.
  if (!line.empty() && (line[0] == '.' || line[0] == '\'')) return "\\&" + line;
  return line;
}

// Marked-up text in source lines of a readable length (breaks at spaces,
// which no font escape holds).
void Filled(std::string* out, const std::string& markedUp) {
  std::string line;
  size_t start = 0;
  // The last word ends at size(), which moves start to size() + 1 and ends the loop.
  while (start <= markedUp.size()) {
    size_t end = markedUp.find(' ', start);
    if (end == std::string::npos) end = markedUp.size();
    const std::string word = markedUp.substr(start, end - start);
    if (!word.empty()) {
      // The 1 is the joining space. Length is counted in bytes with the markup included, and a
      // single word longer than 78 gets a line of its own, uncut.
      if (!line.empty() && line.size() + 1 + word.size() > 78) {
        *out += SafeLine(line) + '\n';
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    start = end + 1;
  }
  if (!line.empty()) *out += SafeLine(line) + '\n';
}

std::string OneLine(const std::string& paragraph) {
  std::string s = paragraph;
  // Filled breaks only at spaces, so a newline left inside a word would begin a source line that
  // SafeLine has not checked.
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

// Paragraphs of running text. `next` starts each paragraph after the first
// (.PP at the top level, .IP inside a list item).
void Body(std::string* out, const std::string& text, const char* next) {
  bool first = true;
  for (const std::string& p : Paragraphs(text)) {
    if (!first) *out += std::string(next) + '\n';
    if (IsExample(p)) {
      *out += ".RS 4\n.nf\n";
      // Examples keep their line breaks (.nf) and skip Inline, so options in them stay unmarked.
      // The first two characters of each line are dropped, and .RS supplies the indent instead.
      size_t start = 0;
      while (start <= p.size()) {
        size_t end = p.find('\n', start);
        if (end == std::string::npos) end = p.size();
        *out += SafeLine(Escape(p.substr(start + 2, end - start - 2))) + '\n';
        start = end + 1;
      }
      *out += ".fi\n.RE\n";
    } else {
      Filled(out, Inline(OneLine(p)));
    }
    first = false;
  }
}

void Entries(std::string* out, const std::vector<Entry>& entries, TermStyle style) {
  for (const Entry& e : entries) {
    *out += ".TP\n" + SafeLine(Term(e.term, style)) + '\n';
    // .IP without arguments keeps later paragraphs at the item's indent, where .PP would return
    // them to the left margin.
    Body(out, e.text, ".IP");
    if (!e.options.empty()) {
      *out += ".RS\n";
      // An entry's own options are set one level deeper between .RS and .RE, and use Syntax
      // whatever the style of the parent.
      Entries(out, e.options, TermStyle::Syntax);
      *out += ".RE\n";
    }
  }
}

void List(std::string* out, const std::string& title, const std::string& text, const std::vector<Entry>& entries,
          TermStyle style) {
  // Without text or entries even the heading is left out, so FormatManPage can call this for each
  // section unconditionally.
  if (text.empty() && entries.empty()) return;
  *out += ".SH " + Upper(title) + '\n';
  Body(out, text, ".PP");
  if (!text.empty() && !entries.empty()) *out += ".PP\n";
  Entries(out, entries, style);
}

void Sections(std::string* out, const std::vector<Section>& sections) {
  for (const Section& s : sections) List(out, s.title, s.text, s.entries, TermStyle::Syntax);
}

// "torv-sim(1)" -> name and section.
void Reference(const std::string& ref, std::string* name, std::string* section) {
  // For "torv-sim(1)" open is 8, giving "torv-sim" and "(1)" with its parentheses; a reference
  // without "(" is all name and has an empty section.
  const size_t open = ref.rfind('(');
  *name = open == std::string::npos ? ref : ref.substr(0, open);
  *section = open == std::string::npos ? "" : ref.substr(open);
}
}  // namespace

std::string FormatManPage(const Page& page, const std::string& version, const std::string& date) {
  std::string out;
  out += ".\\\" " + page.program + "(1), made from the table its --help text is made of; edit that, not this.\n";
  out += ".TH " + Escape(Upper(page.program)) + " 1 " + date + " \"" + Escape(page.program + " " + version) +
         "\" \"User Commands\"\n";
  // Flush left and no hyphenation: the text is full of names to type.
  out += ".ad l\n.nh\n";
  out += ".SH NAME\n" + Escape(page.program) + " \\- " + Escape(page.summary) + '\n';

  out += ".SH SYNOPSIS\n";
  for (size_t i = 0; i < page.synopsis.size(); ++i) {
    // Without the break, roff would run the forms together into one filled paragraph.
    if (i > 0) out += ".br\n";
    out += "\\fB" + Escape(page.program) + "\\fR";
    if (!page.synopsis[i].empty()) out += ' ' + Syntax(page.synopsis[i]);
    out += '\n';
  }

  List(&out, "Description", page.description, {}, TermStyle::Syntax);
  List(&out, kCommandsTitle, "", page.commands, TermStyle::Syntax);
  List(&out, kOptionsTitle, "", page.options, TermStyle::Syntax);
  Sections(&out, page.sections);
  List(&out, kExitStatusTitle, "", page.exitStatus, TermStyle::Bold);
  List(&out, kEnvironmentTitle, "", page.environment, TermStyle::Bold);
  List(&out, kFilesTitle, "", page.files, TermStyle::Italic);
  Sections(&out, page.notes);

  if (!page.seeAlso.empty()) {
    out += ".SH SEE ALSO\n";
    for (size_t i = 0; i < page.seeAlso.size(); ++i) {
      std::string name, section;
      Reference(page.seeAlso[i], &name, &section);
      // .BR sets its arguments in bold and roman by turns and joins them without a space, so the
      // comma must be attached to the section to stay roman.
      out += ".BR " + Escape(name) + ' ' + section + (i + 1 < page.seeAlso.size() ? "," : "") + '\n';
    }
  }
  return out;
}

}  // namespace manual
