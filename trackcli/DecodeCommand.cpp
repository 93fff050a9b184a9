/*
 * Decodes KOVS streams, from a file of their own or from the slots of a container, into Ogg Vorbis
 * or WAV files. RunDecodeCommand checks which options go together and picks DecodeFile or
 * DecodeContainer. Both settle refusals before they open the source, then hand each stream to
 * DecodeStream, which notes the result in a DecodedTrack. TellTrack reports that track at once,
 * and Finish derives the exit status from the whole record and writes the JSON if asked.
 */
#include <array>
#include <cmath>
#include <span>

#include "ArgumentChecks.h"
#include "Commands.h"
#include "DecodeRecord.h"
#include "ExitStatus.h"
#include "FailureText.h"
#include "OpenedFile.h"
#include "PartialOutput.h"
#include "SameFile.h"
#include "StandardStreamGuard.h"
#include "StreamFacts.h"
#include "TextFormat.h"
#include "UsageError.h"
#include "audio/FileWindow.h"
#include "audio/KovsStream.h"
#include "audio/VorbisInput.h"
#include "audio/WavOutput.h"
#include "common/FolderPath.h"
#include "common/SystemError.h"

namespace {

constexpr std::size_t kCopyPiece = 1024 * 1024;

// Where a stream lies: a file of its own, or a slot of the container.
struct StreamPlace {
  FileSystem& fileSystem;
  const OpenedFile& file;
  // Offset of the KOVS header in the file; available counts the bytes from there, the file's size
  // or the slot's.
  std::uint64_t base = 0;
  std::uint64_t available = 0;
};

// Copies the Ogg data unchanged, in pieces of 1 MiB. A read of 0 bytes ends the loop whether the
// data ended or a read failed, so ogg.Failure() is asked afterwards; without that, a cut-off copy
// would count as whole.
bool Copied(PartialOutput& out, FileWindow& ogg, DecodedTrack& track) {
  std::vector<std::byte> piece(kCopyPiece);
  ogg.Seek(0);
  for (;;) {
    const std::size_t got = ogg.Read(piece.data(), piece.size());
    if (got == 0) {
      break;
    }
    if (auto failed = out.Write(piece.data(), got)) {
      track.failure = failed;
      return false;
    }
  }
  if (ogg.Failure()) {
    track.failure = ogg.Failure();
    return false;
  }
  return true;
}

// Writes the samples as WAV. The window was already read through once to probe the stream, so it
// goes back to 0 and a fresh VorbisInput is opened on it.
bool Decoded(PartialOutput& out, FileWindow& ogg, DecodedTrack& track) {
  ogg.Seek(0);
  VorbisInput input(ogg);
  if (auto problem = input.Open()) {
    track.problem = L"its data is not Ogg Vorbis after the XOR (" + *problem + L")";
    return false;
  }
  std::optional<SystemCallFailure> writeFailure;
  // The WAV writer learns only true or false from this callback; writeFailure keeps the system's
  // own error for the track. Writes carry an offset because a WAV header holds sizes that are
  // known only at the end.
  WavOutput wav([&](std::uint64_t offset, std::span<const std::byte> bytes) {
    writeFailure = out.WriteAt(offset, bytes.data(), bytes.size());
    return !writeFailure;
  });
  // Without a failed write behind it, a failed Open means the format was not accepted, so it
  // becomes a problem of the stream and not a failed call.
  if (!wav.Open(track.channels, track.rate)) {
    track.failure = writeFailure;
    if (!writeFailure) {
      track.problem = L"libsndfile cannot write a WAV file of it";
    }
    return false;
  }
  float** channels = nullptr;
  for (;;) {
    // Takes up to 4096 samples per channel a round: negative is a decoding error, 0 the end,
    // anything else the count to write.
    const long read = input.Read(channels, 4096);
    if (read < 0) {
      track.problem = input.Problem();
      return false;
    }
    if (read == 0) {
      break;
    }
    if (!wav.Write(channels, static_cast<std::size_t>(read))) {
      track.failure = writeFailure;
      return false;
    }
  }
  // Closing may still write, so its result counts like that of any other write and must be known
  // before DecodeStream finishes the file.
  if (!wav.Close()) {
    track.failure = writeFailure;
    return false;
  }
  if (ogg.Failure()) {
    track.failure = ogg.Failure();
    return false;
  }
  return true;
}

// The stream at the place, checked, then written whole to track.file.
void DecodeStream(const StreamPlace& place, bool asWav, DecodedTrack& track) {
  std::array<std::byte, kKovsHeaderSize> header{};
  // Checked before the read: in a container, reading a full header from a shorter slot would take
  // in bytes that lie beyond it.
  if (place.available < kKovsHeaderSize) {
    track.problem = L"it is " + Counted(place.available, L"byte", L"bytes") +
                    L", shorter than a KOVS header (32 bytes): it is no KOVS stream";
    return;
  }
  const SystemCallResult read =
      place.fileSystem.ReadAt(place.file.Handle(), place.base, header.data(), header.size());
  if (read.Failed()) {
    track.failure = SystemCallFailure{kFileReadError, place.file.Path(), read.ErrorCode()};
    return;
  }
  // The header is checked against the room available before its oggSize is used to set the bounds
  // of the window below.
  if (auto problem = CheckKovsHeader(header, place.available)) {
    track.problem = *problem;
    return;
  }
  const KovsHeader kovs = ParseKovsHeader(header);
  track.loopStart = kovs.loopStart;
  track.oggSize = kovs.oggSize;
  FileWindow ogg(place.fileSystem, place.file.Handle(), place.file.Path(),
                 place.base + kKovsHeaderSize, kovs.oggSize, true);
  VorbisStreamInfo info;
  {
    // Opens the stream once before any output is created, so data that is not Vorbis leaves no
    // file behind. The block ends this reader before the window is used again.
    VorbisInput input(ogg);
    if (auto problem = input.Open()) {
      track.problem = L"its data is not Ogg Vorbis after the XOR (" + *problem + L")";
      // A failed read can surface as a Vorbis problem. The problem is reset because TellTrack
      // prints it in preference to the failure, which would hide the real cause.
      if (ogg.Failure()) {
        track.problem.reset();
        track.failure = ogg.Failure();
      }
      return;
    }
    info = input.Info();
  }
  // Set before the output is created: Decoded opens the WAV with these values, and the JSON can
  // show them even if writing fails.
  track.rate = info.rate;
  track.channels = info.channels;
  track.samples = info.samples;
  PartialOutput out(place.fileSystem, track.file);
  if (auto failed = out.Create()) {
    track.failure = failed;
    return;
  }
  if (!(asWav ? Decoded(out, ogg, track) : Copied(out, ogg, track))) {
    return;
  }
  // Finish comes before Keep, and written is set only after both succeed; a return on the way
  // leaves the track counted as not decoded.
  if (auto failed = out.Finish()) {
    track.failure = failed;
    return;
  }
  if (auto failed = out.Keep()) {
    track.failure = failed;
    return;
  }
  track.written = true;
}

// Replaces the extension of the file name, or appends one if there is none. Only the name is
// searched, so a dot in a folder does not count. For "m.x/5.kovs" the name is "5.kovs" with its
// dot at 1, so 6 - 1 = 5 characters are cut and "m.x/5" gets the new extension. A name that only
// starts with a dot is kept whole: ".kovs" becomes ".kovs.ogg".
std::wstring WithExtension(const std::wstring& path, const wchar_t* extension) {
  const std::wstring name = NameInFolder(path);
  const std::size_t dot = name.rfind(L'.');
  if (dot == std::wstring::npos || dot == 0) {
    return path + extension;
  }
  return path.substr(0, path.size() - (name.size() - dot)) + extension;
}

void TellTrack(Console& console, bool json, const DecodedTrack& track) {
  if (track.written) {
    if (!json) {
      console.Out(track.source + L" -> " + track.file + L": " +
                  StreamFacts(track.samples, track.rate, track.channels, track.loopStart) + L"\n");
    }
    return;
  }
  // A track that was not written must carry a problem or a failure, since the failure is
  // dereferenced when there is no problem.
  const std::wstring why =
      track.problem ? track.source + L": " + *track.problem : FailureLine(*track.failure);
  console.Error(why + L"; nothing written for " + track.source + L"\n");
}

int Finish(Console& console, bool json, DecodeRecord& record) {
  std::size_t written = 0;
  for (const DecodedTrack& track : record.tracks) {
    written += track.written ? 1 : 0;
  }
  // A track's own failure is not in record.failures; it shows as written falling short of the
  // track count. With no tracks, 0 equals 0, so the refusal and the failures must be tested as
  // well.
  const bool whole = !record.refusal && record.failures.empty() && written == record.tracks.size();
  // Stored before WriteJson runs, because the JSON includes the exit status.
  record.exitStatus = whole ? kExitSuccess : kExitFailure;
  if (record.refusal) {
    console.Error(*record.refusal + L"\n");
  }
  for (const SystemCallFailure& failure : record.failures) {
    console.Error(FailureLine(failure) + L"\n");
  }
  if (record.container && !json) {
    const std::wstring summary = Counted(written, L"track", L"tracks") + L" of " +
                                 std::to_wstring(record.tracks.size()) + L" decoded into " +
                                 record.folder.value_or(L"");
    if (whole) {
      console.Out(summary + L"\n");
    } else {
      console.Error(L"decode incomplete: " + summary + L"\n");
    }
  }
  if (json) {
    WriteJson(console, record);
  }
  return record.exitStatus;
}

int DecodeFile(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  DecodeRecord record;
  record.wav = commandLine.wav;
  DecodedTrack& track = record.tracks.emplace_back();
  track.source = commandLine.operands[0];
  track.file = commandLine.operands.size() > 1
                   ? commandLine.operands[1]
                   : WithExtension(track.source, commandLine.wav ? L".wav" : L".ogg");
  StandardStreamGuard console(
      fileSystem, standard, {{track.source, L"the track"}, {track.file, L"the file decode writes"}},
      commandLine.json);
  if (console.Refusal()) {
    // No track was tried, so the JSON lists none. The reference track dangles from here on; only
    // the record may be used.
    record.tracks.clear();
    record.refusal = console.Refusal();
    return Finish(console, commandLine.json, record);
  }
  OpenedFile source(fileSystem);
  const SystemCallResult opened = source.Open(track.source, AccessProfile::ReadStreamFile);
  if (opened.Failed()) {
    track.failure = SystemCallFailure{kFileOpenError, track.source, opened.ErrorCode()};
  } else if (SameFileAs(fileSystem, source, track.file)) {
    // Caught before DecodeStream creates the output, which would be the very file being read. It
    // happens without OUT too: "5.ogg" gets the default name "5.ogg".
    track.problem = L"it is " + track.file + L" itself: give another OUT";
  } else {
    DecodeStream({fileSystem, source, 0, source.Size()}, commandLine.wav, track);
  }
  TellTrack(console, commandLine.json, track);
  return Finish(console, commandLine.json, record);
}

int DecodeContainer(FileSystem& fileSystem, Console& standard, const CommandLine& commandLine) {
  const std::wstring& container = *commandLine.container;
  const ChosenSlotTable chosen = ChooseSlotTable(fileSystem, commandLine.slotList);
  // Only a usage error ends the run here; any other unusable table is reported further down,
  // through the record.
  if (chosen.error && chosen.error->kind == SlotListErrorKind::Usage) {
    return ReportUsageError(standard, L"decode", chosen.error->message, commandLine.json);
  }
  DecodeRecord record;
  record.wav = commandLine.wav;
  record.container = container;
  record.folder = *commandLine.into;
  record.slotTable = chosen.builtIn ? L"built-in" : chosen.name;
  std::vector<std::uint32_t> slots;
  // Operands can be checked only against a usable table, which gives the highest slot number. They
  // are checked before anything of the container is opened, so a wrong one ends the run with
  // nothing written.
  if (chosen.Usable()) {
    const SlotTable table = chosen.Table();
    for (const std::wstring& operand : commandLine.operands) {
      const SlotOperand slot = ParseSlotOperand(operand);
      if (slot.problem) {
        return ReportUsageError(standard, L"decode", *slot.problem, commandLine.json);
      }
      if (slot.slot < 1 || slot.slot > table.Count()) {
        return ReportUsageError(standard, L"decode",
                                std::to_wstring(slot.slot) + L" is no slot of " + chosen.name +
                                    L" (1 to " + std::to_wstring(table.Count()) + L")",
                                commandLine.json);
      }
      slots.push_back(slot.slot);
    }
    // No operands means every slot of the table, numbered from 1.
    if (slots.empty()) {
      for (std::uint32_t slot = 1; slot <= table.Count(); ++slot) {
        slots.push_back(slot);
      }
    }
  }
  const std::wstring folder = EnsureTrailingSeparator(*commandLine.into);
  // The guard is told of every path this run will read or write, so the names built here must
  // match those given to the tracks below.
  std::vector<OwnFile> own = {{container, L"the container"}};
  for (const std::uint32_t slot : slots) {
    own.push_back({folder + std::to_wstring(slot) + (commandLine.wav ? L".wav" : L".ogg"),
                   L"a file decode writes"});
  }
  StandardStreamGuard console(fileSystem, standard, own, commandLine.json);
  // All three checks run before the loop starts; the first refusal in this order is the one
  // recorded.
  for (const auto& refused : {console.Refusal(), CheckContainerOperand(fileSystem, container),
                              CheckFolderOperand(fileSystem, *commandLine.into)}) {
    if (refused) {
      record.refusal = refused;
      return Finish(console, commandLine.json, record);
    }
  }
  if (!chosen.Usable()) {
    if (chosen.failure) {
      record.failures.push_back(*chosen.failure);
    } else {
      record.refusal = chosen.error->message;
    }
    return Finish(console, commandLine.json, record);
  }
  OpenedFile source(fileSystem);
  const SystemCallResult opened = source.Open(container, AccessProfile::ReadStreamFile);
  if (opened.Failed()) {
    record.failures.push_back({kFileOpenError, container, opened.ErrorCode()});
    return Finish(console, commandLine.json, record);
  }
  const SlotTable table = chosen.Table();
  // The table's starts and sizes hold only for a container of exactly its size, so any other size
  // stops the run before a slot is read.
  if (source.Size() != table.ContainerSize()) {
    record.refusal = container + L": " + GroupedNumber(source.Size()) + L" bytes, but " +
                     chosen.name + L" is for a container of " +
                     GroupedNumber(table.ContainerSize()) + L" bytes";
    return Finish(console, commandLine.json, record);
  }
  // A slot that fails does not stop the next ones. The reference is taken anew each round, as
  // emplace_back may move the earlier tracks.
  for (const std::uint32_t slot : slots) {
    DecodedTrack& track = record.tracks.emplace_back();
    track.slot = slot;
    track.source = L"slot " + std::to_wstring(slot);
    track.file = folder + std::to_wstring(slot) + (commandLine.wav ? L".wav" : L".ogg");
    DecodeStream({fileSystem, source, table.Start(slot), table.Size(slot)}, commandLine.wav, track);
    TellTrack(console, commandLine.json, track);
  }
  return Finish(console, commandLine.json, record);
}

}  // namespace

int RunDecodeCommand(FileSystem& fileSystem, Console& console, const CommandLine& commandLine) {
  const std::size_t operands = commandLine.operands.size();
  if (commandLine.container) {
    if (!commandLine.into) {
      return ReportUsageError(console, L"decode", L"decode --container takes --into FOLDER",
                              commandLine.json);
    }
    return DecodeContainer(fileSystem, console, commandLine);
  }
  // Refused rather than ignored, since a single file has neither a folder nor a slot table.
  if (commandLine.into || commandLine.slotList) {
    return ReportUsageError(console, L"decode", L"--into and --slots go with --container CONTAINER",
                            commandLine.json);
  }
  if (operands < 1 || operands > 2) {
    return ReportUsageError(console, L"decode",
                            L"decode takes TRACK and an optional OUT, " +
                                Counted(operands, L"was", L"were") + L" given",
                            commandLine.json);
  }
  return DecodeFile(fileSystem, console, commandLine);
}
