/*
 * Turns the argument list into a filled CommandLine, a text to show, or a usage problem. Two
 * constant tables drive it: one has a row for each command, with its function, help, operand rule
 * and permitted options, the other a row for each way to write an option, with the setter that
 * stores it. ParseArguments fixes the context for error reports first, then looks for help and
 * version, and only then reads options and operands from left to right. Options are looked up
 * through the command's row, so one the command does not take is reported as unknown. Slot numbers
 * are checked here for their form only.
 */
#include "CommandLine.h"

#include <initializer_list>

#include "Commands.h"
#include "Journal.h"
#include "TextFormat.h"
#include "common/Version.h"

namespace {

// The program's help, around the commands' lines of their rows.
constexpr wchar_t kProgramHelpHead[] =
    L"Usage: trackcli COMMAND [OPTIONS] ARGUMENTS\n"
    L"\n"
    L"Moves the music streams of BGMLink.g1l out of and back into the container,\n"
    L"exactly as the exporter and importer windows do; decodes a stream to listen\n"
    L"to, and encodes your own audio into a stream that fits the slot it replaces.\n"
    L"\n"
    L"Commands:\n";

// Begins with an empty line because ProgramHelp appends it straight after the last command's
// summary.
constexpr wchar_t kProgramHelpTail[] =
    L"\n"
    L"Options:\n"
    L"  --help     show this help, or a command's after its name\n"
    L"  --version  show the version and the journal format it writes\n"
    L"\n"
    L"The journal is kept beside the container's own file, whatever name or link\n"
    L"reaches it; a file with several names (hard links) is not patched or restored.\n"
    L"Never give a journal of this version to trackcli 1.0.0.\n"
    L"\n"
    L"Lines about what failed go to standard error, all others to standard output.\n"
    L"A standard stream opened on a file the command works on (the container, its\n"
    L"journal or backup, a file split writes) is refused: nothing is done, exit 1.\n"
    L"Exit status: 0 everything asked for was done, 1 something failed (lost output\n"
    L"included), 2 the command line is wrong.\n";

// This and the help texts after it are fixed strings that nothing ties to the tables below. An
// option added to a command's row, or a changed operand rule, has to be written into that
// command's help by hand as well.
constexpr wchar_t kSplitHelp[] =
    L"Usage: trackcli split [--json] CONTAINER FOLDER\n"
    L"\n"
    L"Finds every stream in CONTAINER by its \"KOVS\" marker and writes FOLDER/bgmlist.txt\n"
    L"and FOLDER/1.kvs, 2.kvs, ... FOLDER must exist. Existing files of those names are\n"
    L"replaced; a track file whose write fails is removed. The container is only read.\n"
    L"A journal beside CONTAINER (a patch was cut off) is said first: the tracks may\n"
    L"be half patched; run trackcli recover CONTAINER.\n"
    L"\n"
    L"  --json  write one JSON document to standard output instead of the lines\n";

// The slot count and the container's size are spelled out in this text, not taken from the slot
// table, so a change of the built-in table does not reach them.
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
    L"CONTAINER.journal is written beside the container's own file (links resolved,\n"
    L"on Windows its final path), whichever name or spelling is given. A container\n"
    L"with more than one name (hard links) is refused before anything is written:\n"
    L"give it a copy of its own first.\n"
    L"\n"
    L"  --dry-run  check and report everything, write nothing: the journal's folder\n"
    L"             must take it (it is made and removed) and the room must be there\n"
    L"  --backup   first copy the container to CONTAINER.bak; refused if that file\n"
    L"             exists already\n"
    L"  --slots LIST\n"
    L"             take the slots from LIST, a bgmlist.txt that split wrote for this\n"
    L"             container (any version of it): slot N is line N's START~END; the list\n"
    L"             must end at the container's size and every START hold \"KOVS\";\n"
    L"             a slot file must begin with \"KOVS\" and hold it nowhere else,\n"
    L"             or the patch is refused before anything is written\n"
    L"  --json     write one JSON document to standard output instead of the lines\n"
    L"\n"
    L"A container whose CONTAINER.journal would be a name too long for its file\n"
    L"system is refused: no journal can be made for it.\n";

constexpr wchar_t kRecoverHelp[] =
    L"Usage: trackcli recover [--json] CONTAINER\n"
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
    L"The journal is looked for beside the container's own file and beside the name\n"
    L"given (where 1.0.0 put it). Without a journal, or when its name would be too\n"
    L"long for the file system, there is nothing to do (exit 0), unless the\n"
    L"container has more than one name (hard links): a journal beside another name\n"
    L"cannot be seen, so recover says so and exits 1. A journal of 1.0.0 (format 1)\n"
    L"is restored only when its check reaches past the bytes before its first\n"
    L"range: the header alone, which another copy shares, proves nothing, and it is\n"
    L"kept (exit 1). Nothing is reserved or written unless the journal is restored,\n"
    L"and not even then if the journal's folder would not let it be removed\n"
    L"afterwards (exit 1, the folder and the reason named). A CONTAINER.bak.partial\n"
    L"left by a cut-off backup is removed. patch refuses to run while a journal is\n"
    L"there.\n"
    L"\n"
    L"After a crash during a patch:\n"
    L"  1. trackcli recover CONTAINER\n"
    L"  2. if it says the journal is damaged or does not fit: copy CONTAINER.bak over\n"
    L"     CONTAINER and remove CONTAINER.journal\n"
    L"  3. run the patch again\n"
    L"\n"
    L"  --json  write one JSON document to standard output instead of the lines:\n"
    L"          \"found\" says what recover found (\"put-back\": the container is as\n"
    L"          it was before the patch)\n";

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
    L"A container with more than one name (hard links) is refused, as by patch.\n"
    L"\n"
    L"  --from BACKUP  the backup to restore from; CONTAINER.bak if not given\n"
    L"  --slots LIST   the slots of LIST, a bgmlist.txt written by split for this\n"
    L"                 container, instead of the built-in table\n"
    L"  --dry-run      list the slots that differ from the backup, write nothing;\n"
    L"                 fails where restore would, the journal's folder included\n"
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

constexpr wchar_t kDecodeHelp[] =
    L"Usage: trackcli decode [--wav] [--json] TRACK [OUT]\n"
    L"       trackcli decode --container CONTAINER [--slots LIST] --into FOLDER [--wav]\n"
    L"                       [--json] [SLOT...]\n"
    L"\n"
    L"Writes a stream (an N.kvs that split wrote) as the plain Ogg Vorbis file it\n"
    L"holds, OUT or TRACK with .ogg for .kvs beside it; or the given slots (all\n"
    L"without a SLOT) straight from CONTAINER as FOLDER/N.ogg. A line per track\n"
    L"tells its duration, rate, channels and loop start. A file that is no KOVS\n"
    L"stream, whose size field runs past its end or whose data is not Ogg Vorbis\n"
    L"is named with what is wrong; nothing is written for it (exit 1). Each file\n"
    L"is written as OUT.partial and renamed once whole.\n"
    L"\n"
    L"  --container CONTAINER  read the slots from CONTAINER, no split needed\n"
    L"  --slots LIST           the slots of LIST, a bgmlist.txt split wrote, instead\n"
    L"                         of the built-in table\n"
    L"  --into FOLDER          where the slots' files go (it must exist)\n"
    L"  --wav                  write 16-bit PCM WAV decoded with libvorbisfile instead\n"
    L"  --json                 write one JSON document to standard output instead\n";

constexpr wchar_t kEncodeHelp[] =
    L"Usage: trackcli encode INPUT --container CONTAINER [--slots LIST] --slot N -o OUT\n"
    L"       trackcli encode INPUT --like TRACK -o OUT\n"
    L"       trackcli encode --container CONTAINER [--slots LIST] --into FOLDER INPUT...\n"
    L"\n"
    L"Makes a stream of INPUT (WAV, FLAC, Ogg Vorbis, Opus or MP3) for the slot it\n"
    L"replaces: converted to that track's rate and channels, encoded with\n"
    L"libvorbisenc at the highest quality whose stream fits the slot, wrapped as\n"
    L"KOVS with the track's own header fields, padded with zeros to the slot's size.\n"
    L"The replaced track is slot N of CONTAINER, or TRACK, a stream split wrote (its\n"
    L"size is the budget). The batch form takes each INPUT's slot from its name\n"
    L"(12.flac: slot 12), writes FOLDER/N.kvs and encodes on every core at once.\n"
    L"Every stream is decoded again before it is kept: its sample count must be\n"
    L"the input's at its rate, and it must hold \"KOVS\" only at its start.\n"
    L"Nothing is written for an input that is no audio, is damaged or cannot fit\n"
    L"even at the lowest quality (the line says what would fit); exit 1.\n"
    L"\n"
    L"  --container CONTAINER  the container whose slot is replaced\n"
    L"  --slots LIST           the slots of LIST, a bgmlist.txt split wrote\n"
    L"  --slot N               the slot replaced\n"
    L"  --like TRACK           the track replaced, as split wrote it\n"
    L"  -o OUT                 the stream to write (OUT.partial until it is whole)\n"
    L"  --into FOLDER          the batch's folder (it must exist)\n"
    L"  --quality Q            encode once at Q (-0.1 to 1.0) instead of fitting\n"
    L"  --rate HZ              another rate than the track's (the game may refuse it)\n"
    L"  --channels N           1 or 2 instead of the track's (the game may refuse it)\n"
    L"  --loop-start WHEN      where the loop starts: seconds (12.5s) or samples of\n"
    L"                         the input (551250); else the input's LOOPSTART tag or\n"
    L"                         sampler loop, else none\n"
    L"  --no-pad               stop at the stream's end instead of padding the slot\n"
    L"  --json                 write one JSON document to standard output instead\n";

// The position of an enumerator is its bit number in an OptionSet: Json is bit 0, DryRun bit 1,
// and NoPad, the last, bit 16. The tables refer to options by name, so the order can change
// freely, but the count may not exceed the bits of an unsigned.
enum class Option {
  Json,
  DryRun,
  Backup,
  Format,
  Slots,
  From,
  Container,
  Into,
  Output,
  Like,
  Slot,
  Wav,
  Quality,
  Rate,
  Channels,
  LoopStart,
  NoPad
};

using OptionSet = unsigned;

// Sets one bit for each listed option; naming one twice changes nothing. For example {Json, Slots}
// gives 1 | 16 = 17. It is constexpr so that the rows of kCommands can be built from it at compile
// time.
constexpr OptionSet Options(std::initializer_list<Option> options) {
  OptionSet set = 0;
  for (const Option option : options) {
    set |= 1u << static_cast<unsigned>(option);
  }
  return set;
}

// One way to write an option. A flag is the whole argument; an option with a
// VALUE takes the next argument, or what follows "=" in the same one.
struct OptionSpelling {
  // Two spellings may share one Option, as those of Format do; a command that permits the Option
  // then takes both.
  Option option;
  // Compared in full and with case, dashes included. For an option with a VALUE the "=" is not
  // part of the name; a flag such as "--format=lines" has it in its name.
  const wchar_t* name;
  const wchar_t* value;  // nullptr for a flag
  // A plain function pointer, so the lambdas in the table must not capture anything. A flag's
  // setter is called with an empty value and ignores it.
  void (*take)(CommandLine& commandLine, const std::wstring& value);
};

// The setters only store: what a value such as Q or HZ may be is left to the command. Because each
// one assigns, an option given twice keeps its last value, and of "--format=lines --format=text"
// the second counts. "--format=xml" matches neither Format row and so ends as an unknown option,
// not as a bad value.
constexpr OptionSpelling kOptionSpellings[] = {
    {Option::Json, L"--json", nullptr,
     [](CommandLine& commandLine, const std::wstring&) { commandLine.json = true; }},
    {Option::DryRun, L"--dry-run", nullptr,
     [](CommandLine& commandLine, const std::wstring&) { commandLine.dryRun = true; }},
    {Option::Backup, L"--backup", nullptr,
     [](CommandLine& commandLine, const std::wstring&) { commandLine.backup = true; }},
    {Option::Format, L"--format=lines", nullptr,
     [](CommandLine& commandLine, const std::wstring&) {
       commandLine.format = SlotSizeFormat::Lines;
     }},
    {Option::Format, L"--format=text", nullptr,
     [](CommandLine& commandLine, const std::wstring&) {
       commandLine.format = SlotSizeFormat::Text;
     }},
    {Option::Slots, L"--slots", L"LIST",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.slotList = value; }},
    {Option::From, L"--from", L"BACKUP",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.from = value; }},
    {Option::Container, L"--container", L"CONTAINER",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.container = value; }},
    {Option::Into, L"--into", L"FOLDER",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.into = value; }},
    {Option::Output, L"-o", L"OUT",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.output = value; }},
    {Option::Like, L"--like", L"TRACK",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.like = value; }},
    {Option::Slot, L"--slot", L"N",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.slot = value; }},
    {Option::Wav, L"--wav", nullptr,
     [](CommandLine& commandLine, const std::wstring&) { commandLine.wav = true; }},
    {Option::Quality, L"--quality", L"Q",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.quality = value; }},
    {Option::Rate, L"--rate", L"HZ",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.rate = value; }},
    {Option::Channels, L"--channels", L"N",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.channels = value; }},
    {Option::LoopStart, L"--loop-start", L"WHEN",
     [](CommandLine& commandLine, const std::wstring& value) { commandLine.loopStart = value; }},
    {Option::NoPad, L"--no-pad", nullptr,
     [](CommandLine& commandLine, const std::wstring&) { commandLine.noPad = true; }},
};

// How many operands a command takes, tested by ParseArguments after the whole line has been read,
// so that operands may stand before, between or after the options.
struct OperandRule {
  // Exactly this many, or at least this many when slot numbers may follow.
  std::size_t count;
  // What the usage error says the command takes.
  const wchar_t* takes;
  // If set, the operands past count are parsed as slot numbers and moved to CommandLine::slots; if
  // not, one operand too many is a usage error.
  bool slotNumbersFollow;
  // The command checks its operands itself, as their number depends on its
  // options.
  bool commandChecks = false;
};

// All that the parser knows about one command. A new command needs a row in kCommands, its help
// text and, for options not there yet, an Option with its spelling.
struct CommandRow {
  const wchar_t* name;
  // Copied into CommandLine::run, which is the only mark of the chosen command that the parsed
  // line carries.
  CommandFunction run;
  // Its line in the program's help, after two spaces.
  const wchar_t* summary;
  // Shown in full, and with no further text around it, when "--help" or "-h" follows the command's
  // name.
  const wchar_t* help;
  OperandRule operands;
  // An option missing from this set is unknown to the command even though kOptionSpellings has a
  // row for it.
  OptionSet options;
};

// The order of the rows is the order of the lines in the program's help. The summaries are padded
// by hand so that each description starts after 24 characters: "split CONTAINER FOLDER" has 22 and
// gets two spaces, "recover CONTAINER" has 17 and gets seven. The rows of decode and encode set
// commandChecks, so their count of 0 and their empty text are never used.
constexpr CommandRow kCommands[] = {
    {L"split",
     RunSplitCommand,
     L"split CONTAINER FOLDER  write each stream as FOLDER/N.kvs, and bgmlist.txt",
     kSplitHelp,
     {2, L"CONTAINER and FOLDER", false},
     Options({Option::Json})},
    {L"patch",
     RunPatchCommand,
     L"patch CONTAINER FOLDER  copy each FOLDER/N.kvs that fits over slot N, in place",
     kPatchHelp,
     {2, L"CONTAINER and FOLDER", false},
     Options({Option::DryRun, Option::Backup, Option::Slots, Option::Json})},
    {L"sizes",
     RunSizesCommand,
     L"sizes                   show how large each slot's stream may be",
     kSizesHelp,
     {0, L"no arguments", false},
     Options({Option::Slots, Option::Format, Option::Json})},
    {L"recover",
     RunRecoverCommand,
     L"recover CONTAINER       undo a patch that was cut off, from CONTAINER.journal",
     kRecoverHelp,
     {1, L"CONTAINER", false},
     Options({Option::Json})},
    {L"restore",
     RunRestoreCommand,
     L"restore CONTAINER       copy slots back from CONTAINER.bak, the patch's backup",
     kRestoreHelp,
     {1, L"CONTAINER, and slot numbers if only some", true},
     Options({Option::From, Option::Slots, Option::DryRun, Option::Json})},
    {L"decode",
     RunDecodeCommand,
     L"decode TRACK [OUT]      write a stream as a plain .ogg (or .wav) to listen to",
     kDecodeHelp,
     {0, L"", false, true},
     Options({Option::Container, Option::Slots, Option::Into, Option::Wav, Option::Json})},
    {L"encode",
     RunEncodeCommand,
     L"encode INPUT -o OUT     make a stream of INPUT that fits the slot it replaces",
     kEncodeHelp,
     {0, L"", false, true},
     Options({Option::Container, Option::Slots, Option::Slot, Option::Like, Option::Output,
              Option::Into, Option::Quality, Option::Rate, Option::Channels, Option::LoopStart,
              Option::NoPad, Option::Json})},
};

// Gives a pointer into the constant table, which stays valid for the whole run, or nullptr when no
// row has exactly this name. Neither case differences nor abbreviations are accepted.
const CommandRow* CommandNamed(const std::wstring& name) {
  for (const CommandRow& row : kCommands) {
    if (name == row.name) {
      return &row;
    }
  }
  return nullptr;
}

// Tests the option's single bit in the row's set. The row of sizes has Slots, Format and Json, 16
// + 8 + 1 = 25; DryRun is 2, and 25 & 2 is 0, so sizes does not take it.
bool Takes(const CommandRow& row, Option option) { return (row.options & Options({option})) != 0; }

// The spelling, among the options the row takes, that argument is written in.
const OptionSpelling* SpellingOf(const CommandRow& row, const std::wstring& argument) {
  for (const OptionSpelling& spelling : kOptionSpellings) {
    const std::wstring name = spelling.name;
    // With position 0, rfind compares only at the start, which makes it a prefix test. The "="
    // belongs to the prefix so that "--slots=a.txt" is not taken for "--slot" with a value, and
    // "--slotsx" matches nothing. A flag has no VALUE and matches only as a whole, so "--json=1"
    // is no spelling of "--json".
    if (Takes(row, spelling.option) &&
        (argument == name || (spelling.value != nullptr && argument.rfind(name + L"=", 0) == 0))) {
      return &spelling;
    }
  }
  return nullptr;
}

// Builds the command list from the rows, so that a new command shows up in the program's help
// without a change to the fixed head and tail.
Answer ProgramHelp() {
  std::wstring text = kProgramHelpHead;
  for (const CommandRow& row : kCommands) {
    text += std::wstring(L"  ") + row.summary + L"\n";
  }
  return {text + kProgramHelpTail};
}

// These two are not in kOptionSpellings, so the loop that reads options would refuse them;
// ParseArguments has to look for them before it gets there.
bool IsHelp(const std::wstring& argument) { return argument == L"--help" || argument == L"-h"; }

// The journal's format too: a journal of this version must never be given to
// 1.0.0, which takes it for a cut-off one.
Answer VersionLine() {
  // The "1" is fixed text, while the format written and the second one recovered both follow
  // kJournalFormat.
  return {std::wstring(L"trackcli ") + kTrackkitVersion + L" (writes journal format " +
          std::to_wstring(kJournalFormat) + L"; recovers formats 1 and " +
          std::to_wstring(kJournalFormat) + L")\n"};
}

}  // namespace

// Decimal digits only, so that "-1" or "3a" is no slot 3, and few enough of
// them to fit.
SlotOperand ParseSlotOperand(const std::wstring& text) {
  // The test for empty has to be there on its own: a search in an empty text finds no wrong
  // character either, and the text would pass as slot 0.
  if (text.empty() || text.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return {0, L"'" + text + L"' is not a slot number"};
  }
  // Nine digits give at most 999,999,999, which fits 32 bits, while ten can exceed 4,294,967,295
  // and would wrap around to some other slot. Leading zeros count as digits too, so "0000000012"
  // is refused though its value is small.
  if (text.size() > 9) {
    return {0, L"'" + text + L"' has too many digits for a slot number"};
  }
  SlotOperand operand;
  for (const wchar_t digit : text) {
    // For "12" slot goes from 0 to 1 and then to 1 * 10 + 2 = 12. "007" gives 7, and "0" gives 0
    // without a problem: whether a slot of that number exists is not decided here.
    operand.slot = operand.slot * 10 + static_cast<std::uint32_t>(digit - L'0');
  }
  return operand;
}

// Has no failure of its own, since it serves lines that may be wrong in any way: unknown options
// and missing values are passed over here and left for ParseArguments to report.
UsageContext UsageContextOf(const std::vector<std::wstring>& arguments) {
  UsageContext context;
  if (arguments.empty() || CommandNamed(arguments[0]) == nullptr) {
    return context;
  }
  const CommandRow& row = *CommandNamed(arguments[0]);
  context.command = arguments[0];
  // Read as the parser reads the line: an option's VALUE, "--" or "--json"
  // included, is neither the end of the options nor a request for JSON.
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != L"--"; ++i) {
    const OptionSpelling* spelling = SpellingOf(row, arguments[i]);
    if (arguments[i] == L"--json") {
      context.json = true;
    } else if (spelling != nullptr && spelling->value != nullptr &&
               arguments[i] == spelling->name) {
      // Steps over the VALUE: in "patch --slots --json C F" the list is named "--json", and no
      // JSON was asked for. The form "--slots=LIST" holds its value in the same argument, so
      // nothing is skipped for it. If the VALUE is missing, i passes the end and the loop's own
      // test stops it.
      ++i;
    }
  }
  return context;
}

// The order of the checks decides what a line with several faults is answered with: an argument
// that is no text comes first, then a missing command, program help or version, an unknown
// command, the command's help or version, and then the first bad option. The number of operands is
// looked at after that, and the slot numbers last. Only one problem is reported for a line.
ParsedArguments ParseArguments(const std::vector<std::wstring>& arguments,
                               const ArgumentNotText* notText) {
  // Worked out ahead of all checks because each usage problem returned below carries it, the
  // earliest included.
  const UsageContext context = UsageContextOf(arguments);
  const auto usageError = [&](const std::wstring& problem) {
    return UsageProblem{context, problem};
  };
  // Must come before the arguments are read: the entry of such an argument is empty and would
  // otherwise pass for an empty operand or a missing command name.
  if (notText != nullptr) {
    // Built without usageError because the last field has to be false here, which keeps the
    // pointer to the help out of the report.
    return UsageProblem{context,
                        L"argument " + std::to_wstring(notText->position) +
                            L" is not valid UTF-8: " + notText->shown,
                        false};
  }
  // Guards the reference to arguments[0] below, which an empty line does not have.
  if (arguments.empty()) {
    return usageError(L"no command given");
  }
  const std::wstring& first = arguments[0];
  // Only in first place does "--help" mean the program's help; after a command's name it means
  // that command's.
  if (IsHelp(first)) {
    return ProgramHelp();
  }
  if (first == L"--version") {
    return VersionLine();
  }
  const CommandRow* row = CommandNamed(first);
  if (row == nullptr) {
    return usageError(L"unknown command '" + first + L"'");
  }
  // Help and version win over anything else on the line.
  for (std::size_t i = 1; i < arguments.size() && arguments[i] != L"--"; ++i) {
    // An option's VALUE is not skipped in this search, so "patch --slots --help" shows the help of
    // patch. If both help and version are asked for, the one further left is answered. After "--"
    // both are plain operands.
    if (IsHelp(arguments[i])) {
      return Answer{row->help};
    }
    if (arguments[i] == L"--version") {
      return VersionLine();
    }
  }

  CommandLine commandLine;
  commandLine.run = row->run;
  // Once set it stays set, so a second "--" on the line is an operand.
  bool optionsEnded = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
    // An empty argument and a lone "-" are shorter than two characters and count as operands.
    // Anything longer that starts with "-" is read as an option, so "restore C -1" fails as an
    // unknown option before slot numbers are parsed. A file whose name begins with a dash can be
    // given after "--".
    if (optionsEnded || argument.size() < 2 || argument[0] != L'-') {
      commandLine.operands.push_back(argument);
      continue;
    }
    if (argument == L"--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpelling* spelling = SpellingOf(*row, argument);
    if (spelling == nullptr) {
      // Reading stops at the first unknown option. What was stored in commandLine until then is
      // dropped, so no command gets to see a half-read line.
      return usageError(L"unknown option '" + argument + L"' for " + first);
    }
    std::wstring value;
    if (spelling->value != nullptr) {
      const std::wstring name = spelling->name;
      if (argument != name) {
        // SpellingOf accepts the argument only as the bare name or as the name followed by "=", so
        // here there is an "=" to step over. For "--slots=a.txt" the name has 7 characters and the
        // value starts at 8; "--slots=a=b" gives "a=b", since only the first "=" separates.
        value = argument.substr(name.size() + 1);
      } else if (i + 1 < arguments.size()) {
        // Takes the next argument whatever it looks like, even "--" or another option's name.
        // Advancing i uses it up, so that the loop does not read it again as an operand. When
        // there is no next argument, value stays empty and the check below reports it.
        value = arguments[++i];
      }
      // An empty VALUE would only fail later, as a file that cannot be
      // opened; the line left it out.
      if (value.empty()) {
        return usageError(name + L" needs a " + spelling->value);
      }
    }
    // Reached by flags too, with value still empty. For an option with a VALUE the text is known
    // not to be empty, so a command that finds the optional set has something in it to parse.
    spelling->take(commandLine, value);
  }

  const OperandRule& rule = row->operands;
  const std::size_t given = commandLine.operands.size();
  // Returned before any count or slot number is looked at: operands holds everything that was no
  // option, in the order given, and slots stays empty.
  if (rule.commandChecks) {
    return commandLine;
  }
  // With slot numbers allowed, count is only a minimum: restore has count 1, so "C" and "C 3 12"
  // pass and no operand at all fails. Without them the number must match: patch has count 2, and
  // one or three operands both fail.
  if (rule.slotNumbersFollow ? given < rule.count : given != rule.count) {
    std::wstring problem = first + L" takes " + rule.takes;
    // With a minimum the only possible fault is too few operands, so the number given is left out;
    // with a fixed count it tells too few from too many.
    if (!rule.slotNumbersFollow) {
      problem += L", " + Counted(given, L"was", L"were") + L" given";
    }
    return usageError(problem);
  }
  if (rule.slotNumbersFollow) {
    // For "restore C 3 12" count is 1 and given is 3, so operands 1 and 2 become slots {3, 12}.
    // The first text that is no slot number ends the parse with its own message. Repeated numbers
    // are kept as they come.
    for (std::size_t i = rule.count; i < given; ++i) {
      const SlotOperand operand = ParseSlotOperand(commandLine.operands[i]);
      if (operand.problem) {
        return usageError(*operand.problem);
      }
      commandLine.slots.push_back(operand.slot);
    }
    // Drops the texts just turned into numbers. The command thus finds exactly count operands
    // here, as it would under a fixed count, and the slot numbers in slots alone; an empty slots
    // means that none were given.
    commandLine.operands.resize(rule.count);
  }
  return commandLine;
}
