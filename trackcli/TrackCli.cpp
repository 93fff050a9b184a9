#include "TrackCli.h"

#include <cstdint>
#include <optional>

#include "Backup.h"
#include "ConsoleMessageOwner.h"
#include "SystemErrorText.h"
#include "TextFormat.h"
#include "common/LibraryException.h"
#include "common/SystemError.h"
#include "trackpatch/Bgmlinkg1lbaseinfo.h"
#include "trackpatch/ImportCommand.h"
#include "trackpatch/SlotSizeReport.h"
#include "tracksplit/ExportCommand.h"
#include "tracksplit/TrackList.h"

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
    L"\n"
    L"Options:\n"
    L"  --help     show this help, or a command's after its name\n"
    L"  --version  show the version\n"
    L"\n"
    L"Exit codes: 0 done, 1 something failed, 2 the command line is wrong.\n";

constexpr wchar_t kSplitHelp[] =
    L"Usage: trackcli split CONTAINER FOLDER\n"
    L"\n"
    L"Finds every stream in CONTAINER by its \"KOVS\" marker and writes FOLDER/bgmlist.txt\n"
    L"and FOLDER/1.kvs, 2.kvs, ... Existing files of those names are replaced. The\n"
    L"container is only read.\n";

constexpr wchar_t kPatchHelp[] =
    L"Usage: trackcli patch [--dry-run] [--backup] CONTAINER FOLDER\n"
    L"\n"
    L"Copies FOLDER/N.kvs over the start of slot N of CONTAINER, in place, for each N\n"
    L"from 1 to 70 whose file is no larger than the slot. Only the one known version\n"
    L"of the container, 161,697,584 bytes long, is accepted. Reports every slot.\n"
    L"\n"
    L"  --dry-run  check and report everything, write nothing (the container is\n"
    L"             opened read-only)\n"
    L"  --backup   first copy the container to CONTAINER.bak; refused if that file\n"
    L"             exists already\n";

constexpr wchar_t kSizesHelp[] =
    L"Usage: trackcli sizes [--format=lines|text]\n"
    L"\n"
    L"Shows the size in bytes of every slot, the largest N.kvs that slot N takes.\n"
    L"\n"
    L"  --format=lines  one slot a line: N SIZE (the default)\n"
    L"  --format=text   the importer window's two-column text\n";

enum class Command { Split, Patch, Sizes };

struct CommandLine {
  Command command = Command::Split;
  std::vector<std::wstring> operands;
  bool dryRun = false;
  bool backup = false;
  bool textFormat = false;
};

int UsageError(Console& console, const std::wstring& problem, const std::wstring& helpCommand) {
  console.Error(L"trackcli: " + problem + L" (see trackcli " + helpCommand + L"--help)\n");
  return kExitUsage;
}

// The application's exception display: a full stop is added unless the text
// already ends in one or in a character below it.
std::wstring ExceptionText(const LibraryException& exception) {
  std::wstring text = exception.Message();
  if (!text.empty() && text.back() > L'.') {
    text += L'.';
  }
  return text;
}

std::wstring SlotList(const std::vector<std::uint32_t>& slots) {
  std::wstring text;
  for (std::size_t i = 0; i < slots.size();) {
    std::size_t last = i;
    while (last + 1 < slots.size() && slots[last + 1] == slots[last] + 1) {
      ++last;
    }
    text += (text.empty() ? L"" : L", ") + std::to_wstring(slots[i]);
    if (last > i) {
      text += L"-" + std::to_wstring(slots[last]);
    }
    i = last + 1;
  }
  return text;
}

int Split(FileSystem& fileSystem, Console& console, const std::wstring& container,
          const std::wstring& folder) {
  ConsoleMessageOwner owner(console);
  std::uint64_t tracks = 0;
  std::uint64_t bytes = 0;
  ExportOptions options;
  options.onTrackWritten = [&](std::uint32_t track, std::uint32_t start, std::uint32_t size) {
    console.Out(std::to_wstring(track) + L".kvs  " + Hex8(start) + L"  " + GroupedNumber(size) +
                L" bytes\n");
    ++tracks;
    bytes += size;
  };
  try {
    ExportContainer(
        fileSystem, owner, container, [&] { return folder; }, options);
  } catch (const LibraryException& exception) {
    console.Error(ExceptionText(exception) + L"\n");
    return kExitFailure;
  }
  const std::wstring summary = Counted(tracks, L"track", L"tracks") + L", " + GroupedNumber(bytes) +
                               L" bytes written to " + folder;
  if (owner.Shown() > 0) {
    console.Error(tracks == 0 ? L"split failed: no track written to " + folder + L"\n"
                              : L"split incomplete: " + summary + L"\n");
    return kExitFailure;
  }
  console.Out(summary + L"\n");
  return kExitSuccess;
}

// Turns the import's account of each slot into the per-slot report.
class PatchReport {
 public:
  PatchReport(Console& console, bool dryRun) : console_(console), dryRun_(dryRun) {}

  void Add(const SlotResult& result) {
    ++slotsSeen_;
    const std::wstring slot = L"slot " + std::to_wstring(result.slot) + L": ";
    switch (result.outcome) {
      case SlotOutcome::NotOpened:
        if (IsMissingFile(result.code)) {
          missing_.push_back(result.slot);
        } else {
          ++notImported_;
          Line(slot + L"unreadable, " + SystemErrorLine(kFileOpenError, result.code));
        }
        break;
      case SlotOutcome::TooLarge:
        ++notImported_;
        Line(slot + L"skipped, " +
             Counted(result.streamSize - SlotSize(result.slot), L"byte", L"bytes") +
             L" larger than the slot (" + GroupedNumber(result.streamSize) +
             L" bytes, the slot holds " + GroupedNumber(SlotSize(result.slot)) + L")");
        break;
      case SlotOutcome::MappingFailed:
      case SlotOutcome::ViewFailed:
        ++notImported_;
        ++reported_;
        if (result.streamSize == 0) {
          Line(slot + L"empty, not imported");
        } else {
          Line(slot + L"unreadable, " +
               SystemErrorLine(result.outcome == SlotOutcome::MappingFailed
                                   ? kCreateFileMappingError
                                   : kMapViewOfFileError,
                               result.code));
        }
        break;
      case SlotOutcome::Replaced:
        ++replaced_;
        Line(slot + (dryRun_ ? L"would be replaced, " : L"replaced, ") +
             GroupedNumber(result.streamSize) + L" of " + GroupedNumber(SlotSize(result.slot)) +
             L" bytes");
        break;
    }
  }

  // Ends the report; returns the exit code.
  int Finish(const std::wstring& container, int messagesShown) {
    if (slotsSeen_ == 0) {
      // Stopped before any slot: the reason is on the console already.
      console_.Error(L"patch failed: " + container + L" is unchanged\n");
      return kExitFailure;
    }
    if (!missing_.empty()) {
      Line(Counted(missing_.size(), L"slot", L"slots") + L" without a file: " + SlotList(missing_));
    }
    const std::wstring replaced = Counted(replaced_, L"slot", L"slots");
    if (messagesShown > reported_) {
      console_.Error(L"patch failed: the changes may not have reached " + container + L"\n");
      return kExitFailure;
    }
    if (dryRun_) {
      const std::wstring line = L"dry run: " + replaced + L" would be replaced in " + container;
      if (notImported_ > 0) {
        console_.Error(line + L", " + Counted(notImported_, L"slot file", L"slot files") +
                       L" would not be imported; nothing written\n");
        return kExitFailure;
      }
      Line(line + L"; nothing written");
      return kExitSuccess;
    }
    if (notImported_ > 0) {
      console_.Error(L"patch incomplete: " + replaced + L" replaced in " + container + L", " +
                     Counted(notImported_, L"slot file", L"slot files") + L" not imported\n");
      return kExitFailure;
    }
    Line(replaced + L" replaced in " + container);
    return kExitSuccess;
  }

 private:
  void Line(const std::wstring& text) { console_.Out(text + L"\n"); }

  Console& console_;
  bool dryRun_;
  int slotsSeen_ = 0;
  std::uint64_t replaced_ = 0;
  std::uint64_t notImported_ = 0;
  int reported_ = 0;  // slots whose failure the command showed as a message
  std::vector<std::uint32_t> missing_;
};

int Patch(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const std::wstring& container = line.operands[0];
  const std::wstring& folder = line.operands[1];
  ConsoleMessageOwner owner(console);
  PatchReport report(console, line.dryRun);
  ImportOptions options;
  options.dryRun = line.dryRun;
  options.onSlot = [&](const SlotResult& result) { report.Add(result); };
  if (line.backup) {
    options.beforeImport = [&](const std::byte* view, std::uint32_t size) {
      const std::wstring backup = BackupPath(container);
      return line.dryRun ? CheckBackupWouldBeWritten(fileSystem, console, backup)
                         : WriteBackup(fileSystem, console, backup, view, size);
    };
  }
  try {
    ImportContainer(
        fileSystem, owner, container, [&] { return folder; }, options);
  } catch (const LibraryException& exception) {
    console.Error(ExceptionText(exception) + L"\n");
  }
  return report.Finish(container, owner.Shown());
}

int Sizes(Console& console, const CommandLine& line) {
  if (line.textFormat) {
    console.Out(FormatSlotSizeReport());
    return kExitSuccess;
  }
  std::wstring lines;
  for (std::uint32_t slot = 1; slot <= SlotCount; ++slot) {
    lines += std::to_wstring(slot) + L" " + std::to_wstring(SlotSize(slot)) + L"\n";
  }
  console.Out(lines);
  return kExitSuccess;
}

std::optional<Command> ParseCommand(const std::wstring& name) {
  if (name == L"split") {
    return Command::Split;
  }
  if (name == L"patch") {
    return Command::Patch;
  }
  if (name == L"sizes") {
    return Command::Sizes;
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
  }
  return kProgramHelp;
}

}  // namespace

int RunTrackCli(const std::vector<std::wstring>& arguments, FileSystem& fileSystem,
                Console& console) {
  if (arguments.empty()) {
    return UsageError(console, L"no command given", L"");
  }
  const std::wstring& first = arguments[0];
  if (first == L"--help" || first == L"-h") {
    console.Out(kProgramHelp);
    return kExitSuccess;
  }
  if (first == L"--version") {
    console.Out(std::wstring(kTrackCliVersion) + L"\n");
    return kExitSuccess;
  }
  const std::optional<Command> command = ParseCommand(first);
  if (!command) {
    return UsageError(console, L"unknown command '" + first + L"'", L"");
  }
  const std::wstring helpCommand = first + L" ";

  CommandLine line;
  line.command = *command;
  bool optionsEnded = false;
  // Help and version win over anything else on the line.
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != L"--"; ++i) {
    if (arguments[i] == L"--help" || arguments[i] == L"-h") {
      console.Out(CommandHelp(line.command));
      return kExitSuccess;
    }
    if (arguments[i] == L"--version") {
      console.Out(std::wstring(kTrackCliVersion) + L"\n");
      return kExitSuccess;
    }
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != L'-') {
      line.operands.push_back(argument);
    } else if (argument == L"--") {
      optionsEnded = true;
    } else if (line.command == Command::Patch && argument == L"--dry-run") {
      line.dryRun = true;
    } else if (line.command == Command::Patch && argument == L"--backup") {
      line.backup = true;
    } else if (line.command == Command::Sizes && argument == L"--format=text") {
      line.textFormat = true;
    } else if (line.command == Command::Sizes && argument == L"--format=lines") {
      line.textFormat = false;
    } else {
      return UsageError(console, L"unknown option '" + argument + L"' for " + first, helpCommand);
    }
  }
  const std::size_t expected = line.command == Command::Sizes ? 0 : 2;
  if (line.operands.size() != expected) {
    return UsageError(console,
                      first + L" takes " +
                          (expected == 0 ? std::wstring(L"no arguments")
                                         : std::wstring(L"CONTAINER and FOLDER")) +
                          L", " + Counted(line.operands.size(), L"was", L"were") + L" given",
                      helpCommand);
  }

  switch (line.command) {
    case Command::Split:
      return Split(fileSystem, console, line.operands[0], line.operands[1]);
    case Command::Patch:
      return Patch(fileSystem, console, line);
    case Command::Sizes:
      return Sizes(console, line);
  }
  return kExitUsage;
}
