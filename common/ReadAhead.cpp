#include "ReadAhead.h"

#include <algorithm>

#include "LibraryException.h"

namespace {

// Two pieces a thread keep each busy while the caller uses the one before.
std::size_t DepthFor(unsigned threads) { return threads > 1 ? std::size_t{2} * threads : 1; }

}  // namespace

ReadPool::ReadPool(FileSystem& fileSystem, unsigned threads, std::size_t pieceCapacity)
    : fileSystem_(fileSystem),
      pieceCapacity_(pieceCapacity),
      buffer_(DepthFor(threads) * pieceCapacity) {
  for (std::size_t i = 0; i < DepthFor(threads); ++i) {
    slots_.push_back(buffer_.Data() + i * pieceCapacity);
  }
  ring_.resize(DepthFor(threads));
  outcomes_.resize(DepthFor(threads));
  ready_.assign(DepthFor(threads), false);
  for (unsigned i = 0; threads > 1 && i < threads; ++i) {
    auto thread = std::make_unique<WorkerThread>();
    // The system may give fewer threads (an address-space limit): those
    // made do the reads, or, with none, the caller.
    if (!thread->Start([this] { Work(); })) {
      break;
    }
    threads_.push_back(std::move(thread));
  }
}

ReadPool::~ReadPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobPosted_.notify_all();
  for (const auto& thread : threads_) {
    thread->Join();
  }
}

void ReadPool::PopFront() {
  first_ = (first_ + 1) % ring_.size();
  --queued_;
}

void ReadPool::PushBack(const Job& job) {
  ring_[(first_ + queued_) % ring_.size()] = job;
  ++queued_;
}

std::size_t ReadPool::Drop(const ReadAhead* owner) {
  std::size_t kept = 0;
  std::size_t dropped = 0;
  for (std::size_t k = 0; k < queued_; ++k) {
    const Job job = ring_[(first_ + k) % ring_.size()];
    if (job.owner == owner) {
      ++dropped;
    } else {
      ring_[(first_ + kept++) % ring_.size()] = job;
    }
  }
  queued_ = kept;
  return dropped;
}

void ReadPool::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!HasJob() && !stopping_) {
      ++idle_;
      jobPosted_.wait(lock, [this] { return stopping_ || HasJob(); });
      --idle_;
    }
    if (!HasJob()) {
      return;
    }
    const Job job = Front();
    PopFront();
    ReadOutcome& outcome = outcomes_[job.index % slots_.size()];
    lock.unlock();
    job.owner->Read(job.index, outcome);
    lock.lock();
    ready_[job.index % slots_.size()] = true;
    --job.owner->running_;
    // Only the ReadAhead's own thread waits for its pieces, and a wake-up
    // costs a system call: made only for what it waits for.
    if (job.owner->awaited_ == job.index ||
        (job.owner->awaited_ == ReadAhead::kEveryRead && job.owner->running_ == 0)) {
      jobDone_.notify_one();
    }
  }
}

ReadAhead::ReadAhead(ReadPool& pool, std::vector<ReadPiece> pieces, PieceWork work, Extent extent,
                     std::size_t resultRoom)
    : pool_(pool),
      pieces_(std::move(pieces)),
      work_(std::move(work)),
      window_(extent == Extent::Whole ? pool.slots_.size() : 1) {
  // Two at once would share the pool's outcomes; a piece larger than a slot
  // would run into the next.
  if (pool_.active_ != nullptr ||
      std::any_of(pieces_.begin(), pieces_.end(),
                  [&](const ReadPiece& piece) { return piece.Length() > pool.pieceCapacity_; })) {
    throw RangeError();
  }
  pool_.active_ = this;
  for (ReadOutcome& outcome : pool_.outcomes_) {
    outcome.results.reserve(resultRoom);
  }
}

ReadAhead::~ReadAhead() {
  std::unique_lock lock(pool_.mutex_);
  running_ -= pool_.Drop(this);
  awaited_ = kEveryRead;
  pool_.jobDone_.wait(lock, [this] { return running_ == 0; });
  pool_.active_ = nullptr;
}

void ReadAhead::Read(std::size_t index, ReadOutcome& outcome) {
  const ReadPiece& piece = pieces_[index];
  std::byte* const into = pool_.slots_[index % pool_.slots_.size()];
  outcome.piece = &piece;
  outcome.results.clear();
  outcome.bytes = {into, piece.Length()};
  outcome.failedRead = 0;
  outcome.read =
      pool_.fileSystem_.ReadAt(piece.first.file, piece.first.offset, into, piece.first.length);
  if (!outcome.read.Failed() && piece.second) {
    outcome.failedRead = 1;
    outcome.read = pool_.fileSystem_.ReadAt(piece.second->file, piece.second->offset,
                                            into + piece.first.length, piece.second->length);
  }
  if (outcome.read.Failed()) {
    outcome.bytes = {};
    return;
  }
  outcome.failedRead = 0;
  if (work_) {
    work_(piece, outcome.bytes, outcome.results);
  }
}

void ReadAhead::PostWhileRoom() {
  std::size_t woken = 0;
  while (posted_ < pieces_.size() && posted_ - next_ < window_) {
    pool_.ready_[posted_ % pool_.ready_.size()] = false;
    pool_.PushBack({this, posted_});
    ++posted_;
    ++running_;
    // A thread at work takes the next job when it is done: only an idle one
    // needs waking.
    if (pool_.idle_ > woken) {
      pool_.jobPosted_.notify_one();
      ++woken;
    }
  }
}

const ReadOutcome* ReadAhead::Next() {
  if (next_ >= pieces_.size()) {
    return nullptr;
  }
  ReadOutcome& outcome = pool_.outcomes_[next_ % pool_.outcomes_.size()];
  if (pool_.threads_.empty()) {
    Read(next_, outcome);
  } else {
    // The piece handed out last is done with: its slot may take the next.
    std::unique_lock lock(pool_.mutex_);
    PostWhileRoom();
    window_ = pool_.outcomes_.size();
    if (pool_.HasJob() && pool_.Front().owner == this && pool_.Front().index == next_) {
      // No thread has begun it (they were asleep, or busy with the pieces
      // after it): read here rather than wait for one to wake.
      pool_.PopFront();
      --running_;
      lock.unlock();
      Read(next_, outcome);
    } else {
      awaited_ = next_;
      pool_.jobDone_.wait(lock, [&] { return pool_.ready_[next_ % pool_.ready_.size()]; });
      awaited_ = kNothing;
    }
  }
  ++next_;
  return &outcome;
}

void AppendPieces(std::vector<ReadPiece>& pieces, std::uint64_t place, FileBytes bytes,
                  std::size_t pieceSize) {
  for (std::size_t done = 0; done < bytes.length;) {
    const std::uint64_t at = place + done;
    const std::uint64_t cut = (at / pieceSize + 1) * pieceSize;
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(cut - at, bytes.length - done));
    pieces.push_back({at, {bytes.file, bytes.offset + done, length}, std::nullopt});
    done += length;
  }
}
