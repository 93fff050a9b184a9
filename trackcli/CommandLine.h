#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "SlotList.h"

class Console;
class FileSystem;
struct CommandLine;

// What runs a command: given the line the parser accepted, it returns the
// exit status.
using CommandFunction = int (*)(FileSystem& fileSystem, Console& console,
                                const CommandLine& commandLine);

struct CommandLine {
  // The command the line names, by the function that runs it.
  CommandFunction run = nullptr;
  std::vector<std::wstring> operands;
  bool dryRun = false;
  bool backup = false;
  // sizes --format=lines|text.
  SlotSizeFormat format = SlotSizeFormat::Lines;
  bool json = false;
  // --slots LIST: the slot table from an exporter's track list.
  std::optional<std::wstring> slotList;
  // restore --from BACKUP.
  std::optional<std::wstring> from;
  // restore's SLOT operands, in the order given; the numbers are checked
  // against the slot table once it is known.
  std::vector<std::uint32_t> slots;
  // decode and encode: their values as given, checked by the command, which
  // alone knows which combinations it takes.
  std::optional<std::wstring> container;
  std::optional<std::wstring> into;
  std::optional<std::wstring> output;
  std::optional<std::wstring> like;
  std::optional<std::wstring> slot;
  std::optional<std::wstring> quality;
  std::optional<std::wstring> rate;
  std::optional<std::wstring> channels;
  std::optional<std::wstring> loopStart;
  bool wav = false;
  bool noPad = false;
};

// A slot number as an operand or option gives it, or why it is none.
struct SlotOperand {
  std::uint32_t slot = 0;
  std::optional<std::wstring> problem;
};

SlotOperand ParseSlotOperand(const std::wstring& text);

// What a usage error of these arguments is reported with: the command the
// line names (empty when its first argument names none) and whether it asked
// for JSON, "--json" anywhere before a "--", whether or not that command
// takes it: a script that asked for a document gets one even when the line
// is wrong.
struct UsageContext {
  std::wstring command;
  bool json = false;
};

UsageContext UsageContextOf(const std::vector<std::wstring>& arguments);

// A text the line asked for instead of a command: help or the version, for
// standard output.
struct Answer {
  std::wstring text;
};

// A line that is wrong: what is wrong with it, and how it is reported.
struct UsageProblem {
  UsageContext context;
  std::wstring problem;
  // Whether the line points to the command's help: not for an argument that
  // is no text, about whose bytes no help says more than the line does.
  bool seeHelp = true;
};

// An argument that arrived as bytes that are no text (on POSIX, not UTF-8):
// its place on the line, 1 for the first, and its bytes as the line shows
// them.
struct ArgumentNotText {
  std::size_t position = 0;
  std::wstring shown;
};

// What the arguments ask for: a command to run, an answer to show, or a
// usage problem to report. Parsing prints nothing; the runner does.
using ParsedArguments = std::variant<CommandLine, Answer, UsageProblem>;

// notText, when given, is the first argument that is no text; its own entry
// in arguments is empty. Such a line is a usage problem whatever else it
// says, help included.
ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments,
                               const ArgumentNotText* notText = nullptr);
