/*
 * Checks how OutputFile passes bytes to a FileSystem and how it reports what goes wrong. Some
 * tests run straight on the platform's file system and compare the bytes left on disk. Others put
 * a FaultInjectingFileSystem in between, which fails a chosen call with a chosen code and keeps a
 * log of calls. A step gives std::nullopt on success and a SystemCallFailure otherwise, so results
 * are compared whole. The expected logs number files in the order they are opened, and show a
 * plain Write only where it fails.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "common/OutputFile.h"
#include "common/SystemError.h"
#include "common/Utf8.h"
#include "support/FaultInjectingFileSystem.h"
#include "support/PlatformTestSupport.h"
#include "support/TempFolder.h"

// A failure as its fields, where a test shows one that differs.
void PrintTo(const SystemCallFailure& failure, std::ostream* out) {
  *out << "{" << ToUtf8(failure.operation) << ", " << ToUtf8(failure.path) << ", " << failure.code
       << "}";
}

namespace {

using Call = FaultInjectingFileSystem::Call;
using Log = std::vector<std::string>;
using Result = OutputFile::Result;

const std::byte* Data(const Bytes& bytes) { return bytes.data(); }

// The earlier content has 29 bytes and the new one 3, so a file opened without truncation would
// keep a tail of 26 old bytes.
TEST(OutputFile, CreateAlwaysTruncatesAnExistingFile) {
  TempFolder folder;
  WriteBytes(folder.Path() / "out.bin", AsciiBytes("a much longer earlier content"));
  {
    // The block ends the OutputFile's life before the file is read back, so nothing is still held
    // open or waiting to be written.
    OutputFile file(PlatformFileSystem());
    ASSERT_EQ(file.Create(folder.Text("out.bin")), std::nullopt);
    const Bytes content = AsciiBytes("new");
    ASSERT_EQ(file.Write(Data(content), content.size()), std::nullopt);
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "out.bin"), AsciiBytes("new"));
}

// What the system refuses comes back with the operation and the path named.
TEST(OutputFile, AFailedCreateNamesTheOperationThePathAndTheCode) {
  TempFolder folder;
  WriteBytes(folder.Path() / "taken.bin", AsciiBytes("keep me"));
  WriteBytes(folder.Path() / "held.bin", AsciiBytes("keep me too"));
  const std::wstring missing = folder.Text("missing") + FolderSeparator() + L"out.bin";
  // Windows tells a name taken for a new file by another code than for a
  // rename: the layer's own code is the one to pass on.
  NativeHandle unused = 0;
  const SystemCallResult taken = PlatformFileSystem().CreateNew(folder.Text("taken.bin"), unused);
  // The table below takes its last code from this failure, so there is no point in going on if the
  // name was not refused.
  ASSERT_TRUE(taken.Failed());
  const struct {
    const char* name;
    bool createNew;
    std::wstring path;
    SystemErrorCode code;
  } cases[] = {
      {"missing folder", false, missing, ErrorCodes().pathNotFound},
      {"missing folder, new", true, missing, ErrorCodes().pathNotFound},
      {"held elsewhere", false, folder.Text("held.bin"), ErrorCodes().sharingViolation},
      {"a new file's name taken", true, folder.Text("taken.bin"), taken.ErrorCode()},
  };
  {
    // The holder has to outlive the loop for the sharing violation to occur, and has to be gone
    // before held.bin is read back below.
    const auto holder = HoldExclusively(folder.Path() / "held.bin");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      OutputFile file(PlatformFileSystem());
      const Result created = c.createNew ? file.CreateNew(c.path) : file.Create(c.path);
      // Create and CreateNew report the same operation, kFileCreateError; only the path and the
      // code tell the cases apart.
      EXPECT_EQ(created, (SystemCallFailure{kFileCreateError, c.path, c.code}));
      // A failed create is told once, by the create itself; Close does not repeat it.
      EXPECT_EQ(file.Close(), std::nullopt) << "nothing was open";
    }
  }
  // Neither refused call may have emptied the file that was already there.
  EXPECT_EQ(ReadBytes(folder.Path() / "taken.bin"), AsciiBytes("keep me"));
  EXPECT_EQ(ReadBytes(folder.Path() / "held.bin"), AsciiBytes("keep me too"));
}

// WriteAt at offset 0 replaces as many bytes as it is given and leaves the rest: the 5 bytes of
// "FINAL" land on "draft", and ": all of it" stays.
TEST(OutputFile, CreateNewMakesTheFileAndWriteAtWritesOverWhatIsThere) {
  TempFolder folder;
  FaultInjectingFileSystem files(PlatformFileSystem());
  {
    OutputFile file(files);
    ASSERT_EQ(file.CreateNew(folder.Text("journal")), std::nullopt);
    const Bytes content = AsciiBytes("draft: all of it");
    const Bytes mark = AsciiBytes("FINAL");
    EXPECT_EQ(file.Write(Data(content), content.size()), std::nullopt);
    EXPECT_EQ(file.WriteAt(0, Data(mark), mark.size()), std::nullopt);
    EXPECT_EQ(file.Flush(), std::nullopt);
    EXPECT_EQ(file.Close(), std::nullopt);
  }
  EXPECT_EQ(ReadBytes(folder.Path() / "journal"), AsciiBytes("FINAL: all of it"));
  // The content reached the disk, yet the log has no entry for the Write that carried it.
  EXPECT_EQ(files.Log(), (Log{"CreateNew f1", "WriteAt", "FlushFile", "CloseFile f1"}));
}

// After the first failure nothing more reaches the system but the close, and
// the close tells that first failure, whatever came of the close itself.
TEST(OutputFile, TheFirstFailedStepIsTheOneReportedAndTheFileIsClosedAllTheSame) {
  const Bytes content = AsciiBytes("some bytes to write");
  const struct {
    const char* name;
    // The call made to fail. Every case runs the same five steps, WriteAt and Flush first, so a
    // failing Write comes after both have succeeded, while a failing WriteAt keeps all the later
    // steps out of the log.
    Call call;
    const wchar_t* operation;
    Log log;
  } cases[] = {
      {"write",
       Call::Write,
       kFileWriteError,
       {"CreateOutput f1", "WriteAt", "FlushFile", "Write failed", "CloseFile f1 failed"}},
      {"write at",
       Call::WriteAt,
       kFileWriteError,
       {"CreateOutput f1", "WriteAt failed", "CloseFile f1 failed"}},
      {"flush",
       Call::FlushFile,
       kFlushFileBuffersError,
       {"CreateOutput f1", "WriteAt", "FlushFile failed", "CloseFile f1 failed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    FaultInjectingFileSystem files(PlatformFileSystem());
    files.FailCall(c.call, 1, 28);
    // The close fails too, with 5 instead of 28, so the code returned at the end shows which of
    // the two failures was kept.
    files.FailCall(Call::CloseFile, 1, 5);
    const std::wstring path = folder.Text("5.kvs");
    const SystemCallFailure expected{c.operation, path, 28};
    OutputFile file(files);
    ASSERT_EQ(file.Create(path), std::nullopt);
    const Result steps[] = {
        file.WriteAt(0, Data(content), content.size()),
        file.Flush(),
        file.Write(Data(content), content.size()),
        file.Write(Data(content), content.size()),
        file.Flush(),
    };
    // The test leaves open which step first shows the failure, since a Write may succeed before
    // its bytes reach the system. From that step on, each one must return the same failure, and
    // the last Flush is the latest it may appear.
    bool failedYet = false;
    for (const Result& step : steps) {
      failedYet = failedYet || step.has_value();
      if (failedYet) {
        EXPECT_EQ(step, expected);
      }
    }
    EXPECT_TRUE(failedYet);
    // Close gives code 28 with the operation that failed first, not its own 5.
    EXPECT_EQ(file.Close(), expected);
    EXPECT_EQ(files.Log(), c.log);
    // The handle counts as given back even though its close was reported as failed.
    EXPECT_TRUE(files.Outstanding().empty());
  }
}

// With no earlier failure to tell, the close's own code is returned under kFileWriteError, since
// there is no separate operation for closing. The second Close finds nothing open and succeeds.
TEST(OutputFile, AFailedCloseIsAFailedWriteOfThatFileAndIsToldOnce) {
  TempFolder folder;
  FaultInjectingFileSystem files(PlatformFileSystem());
  files.FailCall(Call::CloseFile, 1, 1234);
  const std::wstring path = folder.Text("bgmlist.txt");
  OutputFile file(files);
  ASSERT_EQ(file.Create(path), std::nullopt);
  const Bytes content = AsciiBytes("1 00000130~00000139 00000009\r\n");
  ASSERT_EQ(file.Write(Data(content), content.size()), std::nullopt);
  EXPECT_EQ(file.Close(), (SystemCallFailure{kFileWriteError, path, 1234}));
  EXPECT_EQ(file.Close(), std::nullopt) << "nothing left to close";
  EXPECT_TRUE(files.Outstanding().empty());
  EXPECT_EQ(files.Log(), (Log{"CreateOutput f1", "CloseFile f1 failed"}));
  // The real handle went: the file can be opened without sharing again.
  NativeHandle again = 0;
  ASSERT_FALSE(
      PlatformFileSystem().OpenExisting(path, AccessProfile::ReadStreamFile, again).Failed());
  // This handle came straight from the file system and has no OutputFile to close it.
  PlatformFileSystem().CloseFile(again);
  // A new file starts without the old one's failure.
  ASSERT_EQ(file.Create(folder.Text("1.kvs")), std::nullopt);
  EXPECT_EQ(file.Write(Data(content), content.size()), std::nullopt);
  EXPECT_EQ(file.Close(), std::nullopt);
}

// The first block closes by hand and the destructor must add no second close; the second block
// leaves the close to the destructor. Each file therefore has exactly one CloseFile in the log.
TEST(OutputFile, IsClosedOnDestructionAndOnlyOnce) {
  TempFolder folder;
  FaultInjectingFileSystem files(PlatformFileSystem());
  {
    OutputFile file(files);
    ASSERT_EQ(file.Create(folder.Text("a.bin")), std::nullopt);
    file.Close();
  }
  {
    OutputFile file(files);
    ASSERT_EQ(file.Create(folder.Text("b.bin")), std::nullopt);
  }
  EXPECT_EQ(files.Log(),
            (Log{"CreateOutput f1", "CloseFile f1", "CreateOutput f2", "CloseFile f2"}));
  EXPECT_TRUE(files.Outstanding().empty());
}

}  // namespace
