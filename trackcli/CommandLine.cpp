#include "CommandLine.h"

#include "TextFormat.h"
#include "TrackCli.h"

namespace {

constexpr wchar_t kProgramHelp[] =
    L"Usage: trackcli COMMAND [OPTIONS] ARGUMENTS\n"
    L"\n"
    L"Moves the music streams of BGMLink.g1l out of and back into the container,\n"
    L"exactly as the exporter and importer windows do.\n"
    L"\n"
    L"Commands:\n"
    L"  split CONTAINER FOLDER  write each stream as FOLDER/N.kvs, and bgmlist.txt\n"
    L"  patch CONTAINER FOLDER  copy each FOLDER/N.kvs that fits over slot N, in place\n"
    L"  sizes                   show how large each slot's stream may be\n"
    L"  recover CONTAINER       undo a patch that was cut off, from CONTAINER.journal\n"
    L"  restore CONTAINER       copy slots back from CONTAINER.bak, the patch's backup\n"
    L"\n"
    L"Options:\n"
    L"  --help     show this help, or a command's after its name\n"
    L"  --version  show the version\n"
    L"\n"
    L"Lines about what failed go to standard error, all others to standard output.\n"
    L"Exit status: 0 everything asked for was done, 1 something failed (lost output\n"
    L"included), 2 the command line is wrong.\n";

constexpr wchar_t kSplitHelp[] =
    L"Usage: trackcli split [--json] CONTAINER FOLDER\n"
    L"\n"
    L"Finds every stream in CONTAINER by its \"KOVS\" marker and writes FOLDER/bgmlist.txt\n"
    L"and FOLDER/1.kvs, 2.kvs, ... FOLDER must exist. Existing files of those names are\n"
    L"replaced; a track file whose write fails is removed. The container is only read.\n"
    L"\n"
    L"  --json  write one JSON document to standard output instead of the lines\n";

constexpr wchar_t kPatchHelp[] =
    L"Usage: trackcli patch [--dry-run] [--backup] [--slots LIST] [--json] CONTAINER FOLDER\n"
    L"\n"
    L"Copies FOLDER/N.kvs over the start of slot N of CONTAINER, in place, for each N\n"
    L"from 1 to 70 whose file is no larger than the slot. Only the one known version\n"
    L"of the container, 161,697,584 bytes long, is accepted, unless --slots gives the\n"
    L"slot table. Every slot file is opened and checked before the container changes.\n"
    L"Reports every slot, and the names in FOLDER that look like slot files but are\n"
    L"not (055.kvs, 71.kvs).\n"
    L"\n"
    L"  --dry-run  check and report everything, write nothing\n"
    L"  --backup   first copy the container to CONTAINER.bak; refused if that file\n"
    L"             exists already\n"
    L"  --slots LIST\n"
    L"             take the slots from LIST, a bgmlist.txt that split wrote for this\n"
    L"             container (any version of it): slot N is line N's START~END; the list\n"
    L"             must end at the container's size and every START hold \"KOVS\"\n"
    L"  --json     write one JSON document to standard output instead of the lines\n";

constexpr wchar_t kRecoverHelp[] =
    L"Usage: trackcli recover CONTAINER\n"
    L"\n"
    L"A patch writes CONTAINER.journal (the original bytes of every range it changes,\n"
    L"checksums of the new ones) and marks it complete on the disk before its first\n"
    L"change; it removes it once it is done. After a kill, a crash or a power cut,\n"
    L"recover looks at the journal and at the container before it changes anything:\n"
    L"  - never marked complete: the patch stopped before the container changed; the\n"
    L"    journal is removed (exit 0);\n"
    L"  - complete: the original bytes are put back, flushed to the disk, and the\n"
    L"    journal is removed (exit 0); if the patch had in fact finished, the\n"
    L"    container stays patched and only the journal goes (exit 0);\n"
    L"  - damaged (a checksum wrong, cut short, grown), or not fitting the container\n"
    L"    (another copy of it, or bytes changed since): nothing is changed, both are\n"
    L"    kept (exit 1).\n"
    L"Without a journal there is nothing to do. A CONTAINER.bak.partial left by a\n"
    L"cut-off backup is removed. patch refuses to run while a journal is there.\n"
    L"\n"
    L"After a crash during a patch:\n"
    L"  1. trackcli recover CONTAINER\n"
    L"  2. if it says the journal is damaged or does not fit: copy CONTAINER.bak over\n"
    L"     CONTAINER and remove CONTAINER.journal\n"
    L"  3. run the patch again\n";

constexpr wchar_t kRestoreHelp[] =
    L"Usage: trackcli restore [--from BACKUP] [--slots LIST] [--dry-run] [--json] CONTAINER\n"
    L"                        [SLOT...]\n"
    L"\n"
    L"Copies the given slots (all of them without a SLOT) back from the backup into\n"
    L"CONTAINER, in place, the same crash-safe way as patch: journaled, flushed, and\n"
    L"undone by recover if cut off. Only slots that differ from the backup are\n"
    L"written; when none differ, CONTAINER is left as it is. The backup must be this\n"
    L"container's: of the same size and equal outside the slots, else nothing is\n"
    L"written. A SLOT is a number of the slot table, 1 to 70 for the built-in one.\n"
    L"\n"
    L"  --from BACKUP  the backup to restore from; CONTAINER.bak if not given\n"
    L"  --slots LIST   the slots of LIST, a bgmlist.txt written by split for this\n"
    L"                 container, instead of the built-in table\n"
    L"  --dry-run      list the slots that differ from the backup, write nothing\n"
    L"  --json         write one JSON document to standard output instead of the lines\n";

constexpr wchar_t kSizesHelp[] =
    L"Usage: trackcli sizes [--slots LIST] [--format=lines|text] [--json]\n"
    L"\n"
    L"Shows the size in bytes of every slot, the largest N.kvs that slot N takes.\n"
    L"\n"
    L"  --slots LIST    the slots of LIST, a bgmlist.txt written by split, instead of\n"
    L"                  the built-in table\n"
    L"  --format=lines  one slot a line: N SIZE (the default)\n"
    L"  --format=text   the importer window's two-column text\n"
    L"  --json          write one JSON document to standard output instead\n";

std::optional<Command> CommandNamed(const std::wstring& name) {
  if (name == L"split") {
    return Command::Split;
  }
  if (name == L"patch") {
    return Command::Patch;
  }
  if (name == L"sizes") {
    return Command::Sizes;
  }
  if (name == L"recover") {
    return Command::Recover;
  }
  if (name == L"restore") {
    return Command::Restore;
  }
  return std::nullopt;
}

const wchar_t* CommandHelp(Command command) {
  switch (command) {
    case Command::Split:
      return kSplitHelp;
    case Command::Patch:
      return kPatchHelp;
    case Command::Sizes:
      return kSizesHelp;
    case Command::Recover:
      return kRecoverHelp;
    case Command::Restore:
      return kRestoreHelp;
  }
  return kProgramHelp;
}

std::wstring VersionLine() { return std::wstring(kTrackCliVersion) + L"\n"; }

ParsedArguments UsageError(Console& console, const std::wstring& problem,
                           const std::wstring& helpCommand) {
  console.Error(L"trackcli: " + problem + L" (see trackcli " + helpCommand + L"--help)\n");
  return {std::nullopt, kExitUsage};
}

ParsedArguments Answered(Console& console, const std::wstring& text) {
  console.Out(text);
  return {std::nullopt, kExitSuccess};
}

// Sets the option on line; false if command takes no such option.
bool TakeOption(const std::wstring& option, CommandLine& line) {
  const Command command = line.command;
  if (option == L"--json" && command != Command::Recover) {
    line.json = true;
  } else if ((command == Command::Patch || command == Command::Restore) && option == L"--dry-run") {
    line.dryRun = true;
  } else if (command == Command::Patch && option == L"--backup") {
    line.backup = true;
  } else if (command == Command::Sizes && option == L"--format=text") {
    line.textFormat = true;
  } else if (command == Command::Sizes && option == L"--format=lines") {
    line.textFormat = false;
  } else {
    return false;
  }
  return true;
}

// CONTAINER, then slot numbers: decimal digits only, so that "-1" or "3a"
// is no slot 3.
ParsedArguments RestoreOperands(Console& console, CommandLine& line,
                                const std::wstring& helpCommand) {
  if (line.operands.empty()) {
    return UsageError(console, L"restore takes CONTAINER, and slot numbers if only some",
                      helpCommand);
  }
  for (std::size_t i = 1; i < line.operands.size(); ++i) {
    const std::wstring& text = line.operands[i];
    const bool digits = !text.empty() && text.size() <= 9 &&
                        text.find_first_not_of(L"0123456789") == std::wstring::npos;
    if (!digits) {
      return UsageError(console, L"'" + text + L"' is not a slot number", helpCommand);
    }
    std::uint32_t slot = 0;
    for (const wchar_t digit : text) {
      slot = slot * 10 + static_cast<std::uint32_t>(digit - L'0');
    }
    line.slots.push_back(slot);
  }
  line.operands.resize(1);
  return {line, kExitSuccess};
}

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments, Console& console) {
  if (arguments.empty()) {
    return UsageError(console, L"no command given", L"");
  }
  const std::wstring& first = arguments[0];
  if (first == L"--help" || first == L"-h") {
    return Answered(console, kProgramHelp);
  }
  if (first == L"--version") {
    return Answered(console, VersionLine());
  }
  const std::optional<Command> command = CommandNamed(first);
  if (!command) {
    return UsageError(console, L"unknown command '" + first + L"'", L"");
  }
  const std::wstring helpCommand = first + L" ";

  CommandLine line;
  line.command = *command;
  // Help and version win over anything else on the line.
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != L"--"; ++i) {
    if (arguments[i] == L"--help" || arguments[i] == L"-h") {
      return Answered(console, CommandHelp(line.command));
    }
    if (arguments[i] == L"--version") {
      return Answered(console, VersionLine());
    }
  }
  bool optionsEnded = false;
  const bool takesSlots = line.command == Command::Patch || line.command == Command::Sizes ||
                          line.command == Command::Restore;
  const bool takesFrom = line.command == Command::Restore;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != L'-') {
      line.operands.push_back(argument);
    } else if (argument == L"--") {
      optionsEnded = true;
    } else if (takesSlots && argument == L"--slots") {
      if (i + 1 == arguments.size()) {
        return UsageError(console, L"--slots needs a LIST", helpCommand);
      }
      line.slotList = arguments[++i];
    } else if (takesSlots && argument.rfind(L"--slots=", 0) == 0) {
      line.slotList = argument.substr(8);
    } else if (takesFrom && argument == L"--from") {
      if (i + 1 == arguments.size()) {
        return UsageError(console, L"--from needs a BACKUP", helpCommand);
      }
      line.from = arguments[++i];
    } else if (takesFrom && argument.rfind(L"--from=", 0) == 0) {
      line.from = argument.substr(7);
    } else if (!TakeOption(argument, line)) {
      return UsageError(console, L"unknown option '" + argument + L"' for " + first, helpCommand);
    }
  }
  if (line.command == Command::Restore) {
    return RestoreOperands(console, line, helpCommand);
  }
  const std::size_t expected = line.command == Command::Sizes     ? 0
                               : line.command == Command::Recover ? 1
                                                                  : 2;
  if (line.operands.size() != expected) {
    const wchar_t* takes[] = {L"no arguments", L"CONTAINER", L"CONTAINER and FOLDER"};
    return UsageError(console,
                      first + L" takes " + takes[expected] + L", " +
                          Counted(line.operands.size(), L"was", L"were") + L" given",
                      helpCommand);
  }
  return {line, kExitSuccess};
}
