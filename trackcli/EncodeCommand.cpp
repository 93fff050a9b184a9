/*
 * Runs the encode command, which makes a KOVS stream from an input to take the place of an
 * existing track. RunEncodeCommand checks the option values and which options go together, then
 * passes the line to EncodeOne for a single input or to EncodeBatch for a folder of outputs. Both
 * build EncodeRequests, fill in the replaced track's facts through ReadReplaced while the source
 * file is open, close it, and only then call EncodeTrack. Outcomes gather in an EncodeRecord that
 * Finish turns into messages and the exit status, while a wrong command line leaves through
 * ReportUsageError instead.
 */
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <thread>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "EncodeRecord.h"
#include "ExitStatus.h"
#include "FailureText.h"
#include "OpenedFile.h"
#include "SameFile.h"
#include "StandardStreamGuard.h"
#include "StreamEncode.h"
#include "StreamFacts.h"
#include "TextFormat.h"
#include "UsageError.h"
#include "audio/FileWindow.h"
#include "audio/VorbisInput.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"
#include "common/Utf8.h"

namespace {

// The values of the line, checked; problem says what is wrong with one.
struct EncodeOptions {
  // A value left empty means the option was not given. ReadOptions returns at the first problem,
  // so the values after it are empty too and the rest may be used only when problem is empty.
  std::optional<float> quality;
  std::optional<int> rate;
  std::optional<int> channels;
  std::optional<LoopStartGiven> loopStart;
  std::optional<std::wstring> problem;
};

// Reads a number with std::from_chars, which takes chars rather than wide text and ignores the
// locale, so the decimal point is a dot everywhere.
std::optional<double> Number(const std::wstring& text) {
  const std::string bytes = ToUtf8(text);
  double value = 0;
  const auto [end, error] = std::from_chars(bytes.data(), bytes.data() + bytes.size(), value);
  // The end must be the end of the text, or "12x" would pass as 12. from_chars also reads "inf"
  // and "nan", which the finite check turns away.
  if (bytes.empty() || error != std::errc() || end != bytes.data() + bytes.size() ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// Takes plain digits only, so a sign, a space or a point is refused. Twelve digits at most keep
// the value far inside 64 bits, so stoll cannot throw.
std::optional<std::int64_t> Whole(const std::wstring& text) {
  if (text.empty() || text.size() > 12 ||
      text.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(std::stoll(text));
}

EncodeOptions ReadOptions(const CommandLine& line) {
  EncodeOptions options;
  if (line.quality) {
    const auto quality = Number(*line.quality);
    // The bounds are compared as double, before the narrowing: the float nearest to -0.1 lies
    // slightly below it and would fail the lower bound.
    if (!quality || *quality < -0.1 || *quality > 1.0) {
      options.problem = L"--quality takes a number from -0.1 to 1.0, not '" + *line.quality + L"'";
      return options;
    }
    options.quality = static_cast<float>(*quality);
  }
  if (line.rate) {
    const auto rate = Whole(*line.rate);
    // Whole can return more than an int holds; this range is what makes the cast below lossless.
    if (!rate || *rate < 8000 || *rate > 192000) {
      options.problem = L"--rate takes a rate in Hz from 8000 to 192000, not '" + *line.rate + L"'";
      return options;
    }
    options.rate = static_cast<int>(*rate);
  }
  if (line.channels) {
    if (*line.channels != L"1" && *line.channels != L"2") {
      options.problem = L"--channels takes 1 or 2, not '" + *line.channels + L"'";
      return options;
    }
    options.channels = *line.channels == L"1" ? 1 : 2;
  }
  if (line.loopStart) {
    LoopStartGiven given{*line.loopStart, std::nullopt, 0};
    const std::wstring& text = *line.loopStart;
    // A final "s" chooses seconds: "12.5s" sets seconds to 12.5, while "551250" goes to Whole and
    // sets samples, the same place at 44100 Hz. A lone "s" leaves an empty text that Number
    // refuses, and an empty operand is refused by Whole. Only the form is checked here, as the
    // length of the stream is not known yet.
    if (!text.empty() && text.back() == L's') {
      const auto seconds = Number(text.substr(0, text.size() - 1));
      if (!seconds || *seconds < 0) {
        options.problem =
            L"--loop-start takes seconds (12.5s) or samples (551250), not '" + text + L"'";
        return options;
      }
      given.seconds = *seconds;
    } else if (const auto samples = Whole(text)) {
      given.samples = *samples;
    } else {
      options.problem =
          L"--loop-start takes seconds (12.5s) or samples (551250), not '" + text + L"'";
      return options;
    }
    options.loopStart = given;
  }
  return options;
}

// The track at a place, or what is wrong with it as a template.
std::optional<std::wstring> ReadReplaced(FileSystem& fileSystem, const OpenedFile& file,
                                         std::uint64_t base, std::uint64_t size,
                                         ReplacedTrack& track) {
  std::array<std::byte, kKovsHeaderSize> header{};
  // Checked before the read, as a slot shorter than the header would let the read run past the
  // slot's end.
  if (size < kKovsHeaderSize) {
    return L"it is too short to be a KOVS stream";
  }
  if (const SystemCallResult read =
          fileSystem.ReadAt(file.Handle(), base, header.data(), header.size());
      read.Failed()) {
    return FailureLine({kFileReadError, file.Path(), read.ErrorCode()});
  }
  // The header is parsed only after this check has passed, and the window below relies on the
  // oggSize it gives.
  if (auto problem = CheckKovsHeader(header, size)) {
    return *problem;
  }
  track.header = ParseKovsHeader(header);
  track.slotSize = size;
  // The window starts right after the header and is as long as the header's oggSize, not as the
  // slot, so bytes after the Ogg data are left out.
  FileWindow ogg(fileSystem, file.Handle(), file.Path(), base + kKovsHeaderSize,
                 track.header.oggSize, true);
  VorbisInput input(ogg);
  if (auto problem = input.Open()) {
    return L"its data is not Ogg Vorbis after the XOR (" + *problem + L")";
  }
  // Rate and channels are filled in last, so they are set only when the stream opened. After a
  // returned problem the track may hold just its header and slot size.
  track.rate = input.Info().rate;
  track.channels = input.Info().channels;
  return std::nullopt;
}

// The slot an input's name gives: "12.flac" is slot 12.
std::optional<std::uint32_t> SlotOfName(const std::wstring& input) {
  const std::wstring name = NameInFolder(input);
  // Cuts at the first dot, so "12.live.flac" is slot 12 as well; a name without a dot is taken
  // whole.
  const std::wstring stem = name.substr(0, name.find(L'.'));
  // A leading zero is refused, which rules out slot 0 and keeps "012" from being a second spelling
  // of 12. Nine digits at most fit in 32 bits, so neither stoul nor the cast can overflow.
  if (stem.empty() || stem[0] == L'0' || stem.size() > 9 ||
      stem.find_first_not_of(L"0123456789") != std::wstring::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(std::stoul(stem));
}

// Prints nothing for JSON, where the warnings and figures are in the document Finish writes.
// Warnings are printed for a track that was not written too.
void TellTrack(Console& console, bool json, const EncodedTrack& track) {
  if (json) {
    return;
  }
  for (const std::wstring& warning : track.warnings) {
    console.Out(track.input + L": warning: " + warning + L"\n");
  }
  if (track.written) {
    // The share of the slot the stream fills, without padding: 3,000,000 bytes in a slot of
    // 4,000,000 print as 75.00.
    const double used =
        100.0 * static_cast<double>(track.streamSize) / static_cast<double>(track.slotSize);
    wchar_t percent[16];
    std::swprintf(percent, 16, L"%.2f", used);
    // The bitrate is cut to whole kbit/s, not rounded: 127,900 bits per second show as 127.
    console.Out(track.input + L" -> " + track.file + L": quality " + QualityText(track.quality) +
                L", " + GroupedNumber(track.bitrate / 1000) + L" kbit/s, " +
                GroupedNumber(track.streamSize) + L" of the " + GroupedNumber(track.slotSize) +
                L" bytes of " + track.replaced + L" (" + percent + L" %), " +
                Counted(static_cast<std::uint64_t>(track.encodes), L"encode", L"encodes") + L"; " +
                StreamFacts(track.samples, track.rate, track.channels, track.loopStart) + L"\n");
  }
}

// Goes to the error stream with JSON as well. A usage problem is skipped here because the callers
// report it through ReportUsageError.
void TellFailure(Console& console, const EncodedTrack& track) {
  if (track.written || track.usageProblem) {
    return;
  }
  // A track that was not written and has neither a usage problem nor a problem must carry a
  // failure, as it is dereferenced without a check.
  const std::wstring why =
      track.problem ? track.input + L": " + *track.problem : FailureLine(*track.failure);
  console.Error(why + L"; nothing written for " + track.input + L"\n");
}

int Finish(Console& console, bool json, bool batch, EncodeRecord& record) {
  std::size_t written = 0;
  for (const EncodedTrack& track : record.tracks) {
    written += track.written ? 1 : 0;
  }
  // Comparing the counts is not enough: a run refused before encoding has no tracks, so 0 equals
  // 0, and only the refusal or the failures show that it failed.
  const bool whole = !record.refusal && record.failures.empty() && written == record.tracks.size();
  record.exitStatus = whole ? kExitSuccess : kExitFailure;
  if (record.refusal) {
    console.Error(*record.refusal + L"\n");
  }
  for (const SystemCallFailure& failure : record.failures) {
    console.Error(FailureLine(failure) + L"\n");
  }
  // The summary is for a batch only, and is left out after a refusal, whose own message has been
  // printed above. An incomplete batch puts it on the error stream.
  if (batch && !record.refusal && !json) {
    const std::wstring summary = Counted(written, L"input", L"inputs") + L" of " +
                                 std::to_wstring(record.tracks.size()) + L" encoded into " +
                                 record.folder.value_or(L"");
    if (whole) {
      console.Out(summary + L"\n");
    } else {
      console.Error(L"encode incomplete: " + summary + L"\n");
    }
  }
  // Written last, since the document includes the exit status set above.
  if (json) {
    WriteJson(console, record);
  }
  return record.exitStatus;
}

// hardware_concurrency may return 0 when the number is not known; at least 1 keeps the divisions
// and minimums built on it meaningful.
unsigned Cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// Encodes one input. It relies on RunEncodeCommand having made sure of one operand, an output, and
// either --like or both --container and --slot, and dereferences them unchecked. Usage errors in
// the slot list and slot number are reported before the container is checked or opened, so they
// win over a refusal.
int EncodeOne(FileSystem& fileSystem, Console& standard, const CommandLine& line,
              const EncodeOptions& options) {
  EncodeRecord record;
  EncodeRequest request;
  request.input = line.operands[0];
  request.output = *line.output;
  request.quality = options.quality;
  request.rate = options.rate;
  request.channels = options.channels;
  request.loopStart = options.loopStart;
  request.pad = !line.noPad;
  request.sideBySide = std::min(Cores(), 6u);
  // The files this run reads or writes, each with the words that describe it. The list must be
  // complete before the guard is built from it.
  std::vector<OwnFile> own = {{request.input, L"the input"},
                              {request.output, L"the stream encode writes"}};
  const std::wstring templatePath = line.like ? *line.like : *line.container;
  own.push_back({templatePath, line.like ? L"the track replaced" : L"the container"});
  StandardStreamGuard console(fileSystem, standard, own, line.json);
  if (console.Refusal()) {
    record.refusal = console.Refusal();
    return Finish(console, line.json, false, record);
  }
  ChosenSlotTable chosen;
  if (line.container) {
    chosen = ChooseSlotTable(fileSystem, line.slotList);
    // Only a usage error ends here. Any other trouble with the slot list waits until the slot
    // operand and the container have been checked.
    if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
      return ReportUsageError(console, L"encode", chosen.error->message, line.json);
    }
    record.container = *line.container;
    record.slotTable = chosen.builtIn ? L"built-in" : chosen.name;
  }
  std::optional<std::uint32_t> slot;
  if (line.slot) {
    const SlotOperand operand = ParseSlotOperand(*line.slot);
    if (operand.problem) {
      return ReportUsageError(console, L"encode", *operand.problem, line.json);
    }
    // The slot's range can be checked only against a usable table. Without one the slot passes for
    // now, and the table's own error is reported below.
    if (chosen.Usable() && (operand.slot < 1 || operand.slot > chosen.Table().Count())) {
      return ReportUsageError(console, L"encode",
                              std::to_wstring(operand.slot) + L" is no slot of " + chosen.name +
                                  L" (1 to " + std::to_wstring(chosen.Table().Count()) + L")",
                              line.json);
    }
    slot = operand.slot;
  }
  if (line.container) {
    if (auto refused = CheckContainerOperand(fileSystem, *line.container)) {
      record.refusal = refused;
      return Finish(console, line.json, false, record);
    }
    // An unusable table has either a failed system call, which goes to the failures, or an error
    // whose message becomes the refusal.
    if (!chosen.Usable()) {
      if (chosen.failure) {
        record.failures.push_back(*chosen.failure);
      } else {
        record.refusal = chosen.error->message;
      }
      return Finish(console, line.json, false, record);
    }
  }
  OpenedFile source(fileSystem);
  if (const SystemCallResult opened = source.Open(templatePath, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    record.failures.push_back({kFileOpenError, templatePath, opened.ErrorCode()});
    return Finish(console, line.json, false, record);
  }
  // Keeping the stream replaces OUT: never the file the stream is made for.
  if (SameFileAs(fileSystem, source, request.output)) {
    record.refusal = request.output + L" is " + templatePath + L" itself, " +
                     (line.like ? L"the track replaced" : L"the container") +
                     L": give another output; nothing written";
    return Finish(console, line.json, false, record);
  }
  // With --like the track is the whole file, so these values stand; with a container they are
  // narrowed to the slot.
  std::uint64_t base = 0;
  std::uint64_t size = source.Size();
  request.track.name = templatePath;
  if (line.container) {
    const SlotTable table = chosen.Table();
    // The table's starts and sizes hold only for a container of exactly this size, so they are not
    // used until it matches.
    if (source.Size() != table.ContainerSize()) {
      record.refusal = templatePath + L": " + GroupedNumber(source.Size()) + L" bytes, but " +
                       chosen.name + L" is for a container of " +
                       GroupedNumber(table.ContainerSize()) + L" bytes";
      return Finish(console, line.json, false, record);
    }
    base = table.Start(*slot);
    size = table.Size(*slot);
    request.track.slot = slot;
    request.track.name = L"slot " + std::to_wstring(*slot);
  }
  // The name was set above because the refusal uses it, as in "slot 12 of CONTAINER cannot be
  // replaced: ...".
  if (auto problem = ReadReplaced(fileSystem, source, base, size, request.track)) {
    record.refusal = request.track.name + (line.container ? L" of " + templatePath : L"") +
                     L" cannot be replaced: " + *problem;
    return Finish(console, line.json, false, record);
  }
  // The header, slot size, rate and channels are now in request.track, so the encode does not need
  // the file open.
  source.Close();
  EncodedTrack track = EncodeTrack(fileSystem, request);
  // ReadOptions checked only how the loop start is written; whether it lies inside the stream
  // comes back from EncodeTrack.
  if (track.usageProblem) {
    return ReportUsageError(console, L"encode", *track.usageProblem, line.json);
  }
  // Both messages read the track, so they come before it is moved into the record.
  TellTrack(console, line.json, track);
  TellFailure(console, track);
  record.tracks.push_back(std::move(track));
  return Finish(console, line.json, false, record);
}

// Encodes several inputs, each for the slot its name gives. Wrong names are usage errors and end
// the run before the container is opened. Trouble with the container, the folder or the table then
// refuses the whole batch, while a slot that cannot be replaced costs only its own input.
int EncodeBatch(FileSystem& fileSystem, Console& standard, const CommandLine& line,
                const EncodeOptions& options) {
  EncodeRecord record;
  record.container = *line.container;
  record.folder = *line.into;
  const ChosenSlotTable chosen = ChooseSlotTable(fileSystem, line.slotList);
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
    // Usage errors up to the guard go to the standard console, since the guard needs the full list
    // of files, which the loop below is still collecting.
    return ReportUsageError(standard, L"encode", chosen.error->message, line.json);
  }
  record.slotTable = chosen.builtIn ? L"built-in" : chosen.name;
  const std::wstring folder = EnsureTrailingSeparator(*line.into);
  std::vector<EncodeRequest> requests;
  std::vector<OwnFile> own = {{*line.container, L"the container"}};
  for (const std::wstring& input : line.operands) {
    const auto slot = SlotOfName(input);
    if (!slot) {
      return ReportUsageError(standard, L"encode",
                              input + L": its name gives no slot number (12.flac is slot 12)",
                              line.json);
    }
    // As in EncodeOne, the range is skipped for an unusable table, which is reported after the
    // loop.
    if (chosen.Usable() && (*slot < 1 || *slot > chosen.Table().Count())) {
      return ReportUsageError(
          standard, L"encode",
          input + L": " + std::to_wstring(*slot) + L" is no slot of " + chosen.name, line.json);
    }
    // Outputs are named by slot alone, so "a/12.flac" and "b/12.wav" would both write 12.kvs,
    // possibly from two threads at once.
    for (const EncodeRequest& earlier : requests) {
      if (earlier.track.slot == slot) {
        return ReportUsageError(
            standard, L"encode",
            input + L" and " + earlier.input + L" are both for slot " + std::to_wstring(*slot),
            line.json);
      }
    }
    // This reference is good only until the next emplace_back, which may move the vector's
    // elements, so it must not be kept beyond this pass.
    EncodeRequest& request = requests.emplace_back();
    request.input = input;
    request.output = folder + std::to_wstring(*slot) + L".kvs";
    request.track.slot = slot;
    request.track.name = L"slot " + std::to_wstring(*slot);
    request.quality = options.quality;
    request.rate = options.rate;
    request.channels = options.channels;
    request.loopStart = options.loopStart;
    request.pad = !line.noPad;
    own.push_back({input, L"an input"});
    own.push_back({request.output, L"a stream encode writes"});
  }
  StandardStreamGuard console(fileSystem, standard, own, line.json);
  // All three checks run before the loop starts; the first refusal in this order is the one
  // reported.
  for (const auto& refused : {console.Refusal(), CheckContainerOperand(fileSystem, *line.container),
                              CheckFolderOperand(fileSystem, *line.into)}) {
    if (refused) {
      record.refusal = refused;
      return Finish(console, line.json, true, record);
    }
  }
  if (!chosen.Usable()) {
    if (chosen.failure) {
      record.failures.push_back(*chosen.failure);
    } else {
      record.refusal = chosen.error->message;
    }
    return Finish(console, line.json, true, record);
  }
  OpenedFile source(fileSystem);
  if (const SystemCallResult opened = source.Open(*line.container, AccessProfile::ReadStreamFile);
      opened.Failed()) {
    record.failures.push_back({kFileOpenError, *line.container, opened.ErrorCode()});
    return Finish(console, line.json, true, record);
  }
  const SlotTable table = chosen.Table();
  if (source.Size() != table.ContainerSize()) {
    record.refusal = *line.container + L": " + GroupedNumber(source.Size()) + L" bytes, but " +
                     chosen.name + L" is for a container of " +
                     GroupedNumber(table.ContainerSize()) + L" bytes";
    return Finish(console, line.json, true, record);
  }
  // One output that is the container itself refuses the batch before anything is encoded. The open
  // source is needed for the comparison, so this comes before its Close.
  for (const EncodeRequest& request : requests) {
    if (SameFileAs(fileSystem, source, request.output)) {
      record.refusal = request.output + L" is " + *line.container +
                       L" itself, the container: give another folder; nothing written";
      return Finish(console, line.json, true, record);
    }
  }
  // Both vectors share the index of requests and keep their size from here on, so threads can fill
  // different elements of done without a lock. Elements of a vector<bool> may share a byte, so
  // ready is written only before the threads start and just read afterwards.
  std::vector<EncodedTrack> done(requests.size());
  std::vector<bool> ready(requests.size());
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EncodeRequest& request = requests[i];
    const std::uint32_t slot = *request.track.slot;
    // All replaced tracks are read here on one thread, while the container is open. A bad slot
    // gets its finished entry now, and ready makes the workers pass over it.
    if (auto problem =
            ReadReplaced(fileSystem, source, table.Start(slot), table.Size(slot), request.track)) {
      done[i].input = request.input;
      done[i].file = request.output;
      done[i].slot = slot;
      done[i].replaced = request.track.name;
      done[i].slotSize = table.Size(slot);
      done[i].problem =
          request.track.name + L" of " + *line.container + L" cannot be replaced: " + *problem;
      ready[i] = true;
    }
  }
  source.Close();
  // Every core busy: as many inputs at once as there are cores, each one's
  // candidates side by side on what is left.
  const unsigned cores = Cores();
  // With 8 cores and 3 inputs there are 3 workers, each with 8 / 3 = 2 candidates side by side;
  // with 4 cores and 10 inputs there are 4 workers with 1 each.
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(cores, requests.size()));
  std::atomic<std::size_t> next = 0;
  const auto work = [&] {
    // The atomic increment gives each index to one worker only, and a worker that finishes early
    // takes the next input instead of waiting.
    for (std::size_t i = next++; i < requests.size(); i = next++) {
      if (!ready[i]) {
        requests[i].sideBySide = std::max(1u, cores / workers);
        done[i] = EncodeTrack(fileSystem, requests[i]);
      }
    }
  };
  std::vector<std::thread> threads;
  // Starts at 1 because the calling thread is a worker too, through the direct call below.
  for (unsigned i = 1; i < workers; ++i) {
    threads.emplace_back(work);
  }
  work();
  // The joins must come before done is read: they end the workers' writes and make them visible
  // here.
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Looked for in all tracks before any is told, so a wrong command line is reported without track
  // lines ahead of it. The first in input order is reported, whichever thread finished first.
  for (EncodedTrack& track : done) {
    if (track.usageProblem) {
      return ReportUsageError(console, L"encode", *track.usageProblem, line.json);
    }
  }
  // Told in the order of the operands, not in the order the encodes ended, and from this thread
  // only.
  for (EncodedTrack& track : done) {
    TellTrack(console, line.json, track);
    TellFailure(console, track);
    record.tracks.push_back(std::move(track));
  }
  return Finish(console, line.json, true, record);
}

}  // namespace

int RunEncodeCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  const auto usage = [&](const std::wstring& problem) {
    return ReportUsageError(console, L"encode", problem, line.json);
  };
  // Values are checked before combinations, so a bad --quality is reported even when other options
  // are missing or clash.
  const EncodeOptions options = ReadOptions(line);
  if (options.problem) {
    return usage(*options.problem);
  }
  if (line.into) {
    // --slots is allowed here, as EncodeBatch passes it on to ChooseSlotTable.
    if (!line.container || line.output || line.slot || line.like) {
      return usage(
          L"encode --into FOLDER takes --container CONTAINER, and neither -o, --slot nor --like");
    }
    if (line.operands.empty()) {
      return usage(L"encode --into FOLDER takes one INPUT or more, named for their slots");
    }
    return EncodeBatch(fileSystem, console, line, options);
  }
  if (line.operands.size() != 1) {
    return usage(L"encode takes one INPUT (or --into FOLDER and several), " +
                 Counted(line.operands.size(), L"was", L"were") + L" given");
  }
  if (!line.output) {
    return usage(L"encode takes -o OUT, the stream to write");
  }
  if (line.like && (line.container || line.slot || line.slotList)) {
    return usage(L"encode --like TRACK takes neither --container, --slot nor --slots");
  }
  // Past this point there is either --like alone or a container together with a slot, which is
  // what EncodeOne dereferences.
  if (!line.like && !(line.container && line.slot)) {
    return usage(
        L"encode takes --container CONTAINER --slot N, or --like TRACK: the track replaced");
  }
  return EncodeOne(fileSystem, console, line, options);
}
