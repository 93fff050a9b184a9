#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "FileSystem.h"
#include "PageBuffer.h"
#include "WorkerThread.h"

// Positioned reads made ahead of the code that uses them, on a few threads,
// and handed to it one piece at a time in order. A read from the page cache
// is a copy the kernel makes on the calling thread; several threads make
// several at once, so a pass over a file takes a fraction of one thread's
// time, while the caller still sees one sequence of reads, each failure in
// its place. Nothing is mapped: a file that shrinks is a failed read.

// Bytes of an open file.
struct FileBytes {
  NativeHandle file = 0;
  std::uint64_t offset = 0;
  std::size_t length = 0;
};

// One piece: the bytes of one file, or of two read side by side (to compare
// them), and the caller's own number for it (where the bytes belong).
struct ReadPiece {
  std::uint64_t place = 0;
  FileBytes first;
  std::optional<FileBytes> second;

  std::size_t Length() const { return first.length + (second ? second->length : 0); }
};

// A piece as read: the bytes of its reads back to back, or the failure of
// the first read that failed (which: 0 first, 1 second); and what the work
// made of them.
struct ReadOutcome {
  const ReadPiece* piece = nullptr;
  SystemCallResult read = SystemCallResult::Success();
  int failedRead = 0;
  std::span<std::byte> bytes;
  std::vector<std::uint64_t> results;

  bool Failed() const { return read.Failed(); }
};

// What is done with a piece on the thread that read it, besides reading it
// (a search, a checksum of each chunk), into the outcome's results; called
// on several threads at once, so it keeps nothing of its own. Not called for
// a failed read.
using PieceWork = std::function<void(const ReadPiece& piece, std::span<const std::byte> bytes,
                                     std::vector<std::uint64_t>& results)>;

// The threads and the buffers, made once for a command and reused by each
// ReadAhead in turn (one at a time). With one thread or none, each piece is
// read by the caller when it asks for it, in order: the same reads the plain
// loop would make, at the same moments.
class ReadPool {
 public:
  // Every piece of a ReadAhead on this pool must fit pieceCapacity.
  ReadPool(FileSystem& fileSystem, unsigned threads, std::size_t pieceCapacity);
  ~ReadPool();
  ReadPool(const ReadPool&) = delete;
  ReadPool& operator=(const ReadPool&) = delete;

  std::size_t PieceCapacity() const { return pieceCapacity_; }
  // Whether reads go to threads of their own (or all to the caller).
  bool Threaded() const { return !threads_.empty(); }

 private:
  friend class ReadAhead;
  struct Job {
    class ReadAhead* owner;
    std::size_t index;
  };

  void Work();

  FileSystem& fileSystem_;
  std::size_t pieceCapacity_;
  PageBuffer buffer_;
  // One per slot, for the ReadAhead of the moment: kept from one to the next,
  // so that one of a few pieces allocates next to nothing.
  std::vector<std::byte*> slots_;  // pieceCapacity each, in buffer_
  std::vector<ReadOutcome> outcomes_;
  std::vector<bool> ready_;
  const class ReadAhead* active_ = nullptr;
  std::mutex mutex_;
  std::condition_variable jobPosted_;
  std::condition_variable jobDone_;
  // The jobs not yet begun, oldest first: a ring as long as the depth, so
  // that a thread taking one frees nothing (its first free, or allocation,
  // would cost it a heap of its own).
  std::vector<Job> ring_;
  std::size_t first_ = 0;
  std::size_t queued_ = 0;
  bool HasJob() const { return queued_ != 0; }
  const Job& Front() const { return ring_[first_]; }
  void PopFront();
  void PushBack(const Job& job);
  // Drops the jobs of owner not yet begun; how many.
  std::size_t Drop(const class ReadAhead* owner);
  bool stopping_ = false;
  std::size_t idle_ = 0;  // threads waiting for a job
  std::vector<std::unique_ptr<WorkerThread>> threads_;
};

// One sequence of pieces through the pool, read as far ahead as the pool's
// depth allows.
class ReadAhead {
 public:
  enum class Extent {
    // The first piece alone, then at full depth: a caller that stops at the
    // first piece (a comparison that finds a difference at once) leaves
    // nothing read for nothing.
    MayStopEarly,
    // Every piece will be taken: read ahead at full depth from the start.
    Whole,
  };

  // Throws RangeError, before any read, if a piece does not fit the pool's
  // capacity or another ReadAhead on the pool is still alive.
  // resultRoom: how many results the work makes of a piece at most. Room
  // is made for them here, so that the threads allocate nothing: a thread's
  // first allocation costs it a heap of its own, tens of MiB of address
  // space.
  ReadAhead(ReadPool& pool, std::vector<ReadPiece> pieces, PieceWork work = {},
            Extent extent = Extent::MayStopEarly, std::size_t resultRoom = 0);
  // Waits for the reads still under way; those not begun are dropped.
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The next piece, read; nullptr once every piece was handed out. Valid
  // until the next call.
  const ReadOutcome* Next();

 private:
  friend class ReadPool;

  void Read(std::size_t index, ReadOutcome& outcome);
  // With the pool's lock held.
  void PostWhileRoom();

  ReadPool& pool_;
  std::vector<ReadPiece> pieces_;
  PieceWork work_;
  std::size_t next_ = 0;    // the piece Next hands out
  std::size_t posted_ = 0;  // pieces given to the threads
  std::size_t window_ = 1;
  std::size_t running_ = 0;  // posted, not yet done
  // What the caller waits for: a piece, every read under way, or nothing.
  static constexpr std::size_t kNothing = SIZE_MAX;
  static constexpr std::size_t kEveryRead = SIZE_MAX - 1;
  std::size_t awaited_ = kNothing;
};

// Cuts bytes into pieces of at most pieceSize each, cut where place (the
// caller's number of the first byte) passes a multiple of pieceSize, so that
// a piece never splits a unit that divides pieceSize (a journal's chunk).
void AppendPieces(std::vector<ReadPiece>& pieces, std::uint64_t place, FileBytes bytes,
                  std::size_t pieceSize);
