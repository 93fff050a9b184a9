#include "ArgumentChecks.h"
#include "Commands.h"
#include "FailureText.h"
#include "JsonDocument.h"
#include "TextFormat.h"
#include "TrackCli.h"
#include "common/ExceptionDisplay.h"
#include "common/FolderPath.h"
#include "common/LibraryException.h"
#include "tracksplit/ExportCommand.h"
#include "tracksplit/ExportMessageBoxes.h"
#include "tracksplit/TrackList.h"

namespace {

// Lines as things happen, or the same facts gathered into one document.
class SplitReport final : public ExportReport {
 public:
  SplitReport(Console& console, const CommandLine& line)
      : console_(console),
        json_(line.json),
        container_(line.operands[0]),
        folder_(line.operands[1]) {}

  void SystemCallFailed(const SystemCallFailure& failure) override {
    failures_.push_back(FailureJson(failure));
    Failure(FailureLine(failure));
  }

  void ContainerTooLarge(const std::wstring& path, std::uint64_t size) override {
    refusal_ = {{"reason", "too-large"}, {"size", size}};
    Failure(path + L": " + GroupedNumber(size) +
            L" bytes, too large: offsets are 32-bit, so a container must be smaller than 4 GiB (" +
            kContainerTooLargeText + L")");
  }

  void TrackListWritten(const std::wstring& path, std::uint32_t tracks) override {
    list_ = {{"file", JsonText(path)}, {"tracks", tracks}};
  }

  void TrackWritten(const TrackRecord& track) override {
    tracks_.push_back({{"number", track.track},
                       {"start", track.start},
                       {"end", track.end},
                       {"size", track.end - track.start},
                       {"file", JsonText(track.path)}});
    if (!json_) {
      console_.Out(std::to_wstring(track.track) + L".kvs  " + Hex8(track.start) + L"  " +
                   GroupedNumber(track.end - track.start) + L" bytes\n");
    }
  }

  void TrackNotWritten(std::uint32_t track, const std::wstring& path, bool removed) override {
    notWritten_.push_back({{"number", track}, {"file", JsonText(path)}, {"removed", removed}});
    Failure(path + (removed ? L": not written, the part written was removed"
                            : L": not written, and the part written could not be removed"));
  }

  // An operand found wrong before anything was done.
  void OperandRefused(const std::wstring& text) {
    failures_.push_back({{"operation", "check"}, {"message", JsonText(text)}});
    Failure(text);
  }

  void Exception(const LibraryException& exception) {
    failures_.push_back({{"operation", JsonText(ExceptionDisplayText(exception.Message()))}});
    Failure(ExceptionDisplayText(exception.Message()));
  }

  int Finish(const ExportOutcome& outcome) {
    const std::wstring summary = Counted(outcome.tracksWritten, L"track", L"tracks") + L", " +
                                 GroupedNumber(outcome.bytesWritten) + L" bytes written to " +
                                 folder_;
    int status = kExitFailure;
    if (outcome.containerMapped && outcome.tracksFound == 0) {
      Failure(container_ + L": no KOVS marker found, nothing written");
    } else if (outcome.Complete()) {
      status = kExitSuccess;
      if (!json_) {
        console_.Out(summary + L"\n");
      }
    } else if (outcome.tracksWritten == 0) {
      Failure(L"split failed: no track written to " + folder_);
    } else {
      Failure(L"split incomplete: " + summary);
    }
    if (json_) {
      WriteJson(console_, {{"command", "split"},
                           {"container", JsonText(container_)},
                           {"folder", JsonText(folder_)},
                           {"list", list_},
                           {"tracks", tracks_},
                           {"not_written", notWritten_},
                           {"refusal", refusal_},
                           {"failures", failures_},
                           {"totals",
                            {{"tracks_found", outcome.tracksFound},
                             {"tracks_written", outcome.tracksWritten},
                             {"bytes_written", outcome.bytesWritten}}},
                           {"exit_status", status}});
    }
    return status;
  }

 private:
  void Failure(const std::wstring& text) { console_.Error(text + L"\n"); }

  Console& console_;
  bool json_;
  std::wstring container_;
  std::wstring folder_;
  Json list_ = nullptr;
  Json tracks_ = Json::array();
  Json notWritten_ = Json::array();
  Json refusal_ = nullptr;
  Json failures_ = Json::array();
};

}  // namespace

int RunSplitCommand(FileSystem& fileSystem, Console& console, const CommandLine& line) {
  SplitReport report(console, line);
  ExportOutcome outcome;
  for (const auto& refused : {CheckContainerOperand(fileSystem, line.operands[0]),
                              CheckFolderOperand(fileSystem, line.operands[1])}) {
    if (refused) {
      report.OperandRefused(*refused);
      return report.Finish(outcome);
    }
  }
  try {
    outcome = RunExport(fileSystem, report, line.operands[0],
                        [&] { return EnsureTrailingSeparator(line.operands[1]); });
  } catch (const LibraryException& exception) {
    report.Exception(exception);
  }
  return report.Finish(outcome);
}
