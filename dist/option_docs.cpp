// Fills the option lists of the manual page and of the bash completion in from
// the command line's table, at build time, so that a new option is one row.
// Usage: drip_option_docs man|bash TEMPLATE OUTPUT
// The template holds each of the mode's @DRIP_...@ markers once.
#include <stdio.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/command_line.h"
#include "host/flash_warning.h"

namespace {

using Markers = std::vector<std::pair<std::string, std::string>>;

// Option names in roff: their dashes are minus signs, as a reader types them.
std::string RoffName(const std::string& name) {
  std::string out;
  for (char c : name) out += c == '-' ? "\\-" : std::string(1, c);
  return out;
}

// A word that starts a line of roff: one that roff would take for a request is guarded.
std::string GuardRequest(std::string word) {
  return word[0] == '.' || word[0] == '\'' ? "\\&" + word : word;
}

// Running text in roff: backslashes escaped, option names as names, lines
// short enough for the checkers, and none that roff would take for a request.
std::string RoffText(const std::string& text) {
  constexpr size_t Width = 78;
  std::string escaped;
  std::istringstream words(text);
  for (std::string word; words >> word;) {
    std::string roff;
    for (char c : word) roff += c == '\\' ? "\\e" : std::string(1, c);
    if (word[0] == '-') roff = RoffName(roff);
    escaped += (escaped.empty() ? "" : " ") + roff;
  }
  return WrapWords(escaped, Width, 0, GuardRequest) + "\n";
}

// A usage line: the option that starts its mode, if any, then the options it takes.
std::string SynopsisLine(OptionUse mode) {
  std::string text = ".SY drip\n";
  if (const OptionInfo* lead = UsageLead(mode))
    text += ".B " + RoffName(lead->name) + "\n" + (lead->value ? ".I " + std::string(lead->value) + "\n" : "");
  for (const OptionInfo* o : UsageOptions(mode))
    text += ".OP " + RoffName(o->name) + (o->value ? std::string(" ") + o->value : "") + "\n";
  return text + ".YS\n";
}

// ".TP", the option's names (bold) and value (italic), its description.
std::string OptionEntry(const OptionInfo& o) {
  std::string name = RoffName(o.name), head;
  std::string alias = AliasBesideName(o) ? " \", \" " + RoffName(o.alias) : "";
  if (o.value) head = ".BI " + name + " \" " + o.value + "\"" + alias;
  else if (!alias.empty()) head = ".BR " + name + alias;
  else head = ".B " + name;
  return ".TP\n" + head + "\n" + RoffText(OptionDescription(o));
}

// The options under the modes' headings as --help has them: the terminal's
// first, as the page's OPTIONS, then each other mode's in a subsection.
std::string OptionEntries() {
  std::string text;
  for (const ModeInfo& m : Modes()) {
    if (!m.heading) continue;
    if (&m != Modes().data()) text += ".SS \"" + RoffName(m.heading) + "\"\n";
    for (const OptionInfo* o : HelpSection(m.mode)) text += OptionEntry(*o);
  }
  return text;
}

Markers ManPage() {
  std::string synopsis;
  for (const ModeInfo& m : Modes()) synopsis += SynopsisLine(m.mode);
  return {{"@DRIP_SYNOPSIS@\n", synopsis},
          {"@DRIP_OPTIONS@\n", OptionEntries()},
          {"@DRIP_WARNING@\n", RoffText(FlashWarning)}};
}

// The names the completion offers in a mode: those --help lists its options by.
std::string CompletedNames(OptionUse mode) {
  std::string text;
  for (const OptionInfo& o : CommandLineOptions()) {
    if (!FitsWith(o, mode)) continue;
    text += (text.empty() ? "" : " ") + std::string(o.name);
    if (AliasBesideName(o)) text += std::string(" ") + o.alias;
  }
  return text;
}

// "    --colour | --color)": a case pattern of the option's spellings.
std::string CasePattern(const OptionInfo& o) {
  return std::string(o.name) + (o.alias ? std::string(" | ") + o.alias : "");
}

// The value of a file option: any file, or one with the option's endings.
std::string FileArm(const OptionInfo& o) {
  std::string endings;
  for (const char* ending : o.words) endings += (endings.empty() ? "" : "|") + std::string(ending + 1);
  return "      _filedir" + (endings.empty() ? "" : " '@(" + endings + ")'") + "\n";
}

std::string ValueCases() {
  std::string text, numbers;
  for (const OptionInfo& o : CommandLineOptions()) {
    if (o.kind == ValueKind::Whole || o.kind == ValueKind::Seconds) {
      numbers += (numbers.empty() ? "" : " | ") + CasePattern(o);
      continue;
    }
    std::string words;
    for (const char* word : o.words) words += (words.empty() ? "" : " ") + std::string(word);
    if (o.kind == ValueKind::Word)
      text += "    " + CasePattern(o) + ")\n      COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\"))\n";
    else if (o.kind == ValueKind::File)
      text += "    " + CasePattern(o) + ")\n" + FileArm(o);
    else
      continue;
    text += "      return\n      ;;\n";
  }
  if (!numbers.empty()) text += "    " + numbers + ")\n      return  # numbers\n      ;;\n";
  return text;
}

Markers Completion() {
  return {{"@DRIP_VALUE_CASES@\n", ValueCases()},
          {"@DRIP_PLAYING_OPTIONS@", CompletedNames(OptionUse::Terminal)},
          {"@DRIP_WINDOW_OPTIONS@", CompletedNames(OptionUse::Window)},
          {"@DRIP_RECORDING_OPTIONS@", CompletedNames(OptionUse::Recording)},
          {"@DRIP_CHECKING_OPTIONS@", CompletedNames(OptionUse::Checking)},
          {"@DRIP_SAVER_OPTIONS@", CompletedNames(OptionUse::Saver)}};
}

bool Fill(std::string& text, const Markers& markers, std::string& error) {
  for (const auto& [marker, value] : markers) {
    size_t at = text.find(marker);
    if (at == std::string::npos || text.find(marker, at + 1) != std::string::npos) {
      error = "the template needs " + marker.substr(0, marker.find('\n')) + " once";
      return false;
    }
    text.replace(at, marker.size(), value);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "man" && mode != "bash") {
    fputs("usage: drip_option_docs man|bash TEMPLATE OUTPUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  if (!in.is_open()) {
    fprintf(stderr, "drip_option_docs: cannot read %s\n", argv[2]);
    return 1;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), error;
  if (!Fill(text, mode == "man" ? ManPage() : Completion(), error)) {
    fprintf(stderr, "drip_option_docs: %s: %s\n", argv[2], error.c_str());
    return 1;
  }
  std::ofstream out(argv[3], std::ios::binary);
  out << text;
  out.close();
  if (!out) {
    fprintf(stderr, "drip_option_docs: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
