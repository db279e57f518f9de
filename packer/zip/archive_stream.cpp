// The streaming archive writer. Three parts:
//   Sink     the package file from the archive's start on: small records
//            gathered into one write, earlier bytes patched in place, the
//            length counted on past the limit without writing;
//   Workers  threads that take pieces in the order read: CRC-32, deflate,
//            and for one-piece entries the choice of method and encryption;
//   Streamer the calling thread: reads the files in entry order, hands the
//            pieces over, and writes every finished piece at the head of the
//            queue; it waits for the writer when the pieces in flight hold
//            their limit of bytes.
// A piece's bytes depend only on its data, its place in the file and the
// settings, never on which thread or when: one thread or many give the same
// package.
#include "packer/zip/archive_stream.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "packer/zip/crc32.h"
#include "packer/zip/deflate_join.h"
#include "packer/zip/package_writer.h"
#include "packer/base/progress.h"
#include "packer/zip/zip_encrypt.h"

namespace packer {
namespace {

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr std::uint16_t kFlagEncrypted = 1;
constexpr std::uint16_t kFlagUtf8Name = 0x800;
constexpr std::uint64_t kLargestEntry = 0xFFFFFFFF;  // sizes in the headers are 32 bits
constexpr std::size_t kLongestComment = 0xFFFF;
// Records and small entries gather in a buffer of this size before a write;
// pieces at least this long are written directly.
constexpr std::size_t kWriteBuffer = std::size_t{1} << 20;
// Pieces of more than this (or whole pieces, where they are smaller) are read
// into the buffers of the pool; files up to it into buffers of their own size.
constexpr std::size_t kPooledFrom = std::size_t{1} << 20;
// In-place encryption of a long entry reads and writes back this much at a time.
constexpr std::size_t kEncryptStep = std::size_t{1} << 20;

Failure Io(const std::string& message) { return {kExitIo, message}; }

class Sink {
 public:
  Sink(int fd, std::uint64_t start, std::uint64_t limit) : fd_(fd), start_(start), limit_(limit), pos_(start),
                                                           written_(start) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  std::uint64_t pos() const { return pos_; }
  // Still writing: not past the limit, and no write has failed.
  bool live() const { return !over_ && error_.empty(); }
  const std::string& error() const { return error_; }
  bool disk_full() const { return full_; }  // the failed write found no room left

  void Put(const std::uint8_t* data, std::size_t size) {
    if (live() && pos_ + size > limit_) GoOver();
    pos_ += size;
    if (!live()) return;
    if (buffer_.size() + size > kWriteBuffer) Flush();
    if (size >= kWriteBuffer) {
      WriteAt(written_, data, size);
      written_ += size;
    } else {
      buffer_.insert(buffer_.end(), data, data + size);
    }
  }
  void Put(const Bytes& bytes) { Put(bytes.data(), bytes.size()); }
  // Counts `size` bytes that are not written (only once past the limit).
  void Count(std::uint64_t size) { pos_ += size; }

  void Flush() {
    if (!live() || buffer_.empty()) return;
    WriteAt(written_, buffer_.data(), buffer_.size());
    written_ += buffer_.size();
    buffer_.clear();
  }
  // Overwrites bytes written before.
  void PatchAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
    Flush();
    if (live()) WriteAt(at, data, size);
  }
  // Reads back bytes written before; false once the sink is not live.
  bool ReadBack(std::uint64_t at, std::uint8_t* data, std::size_t size) {
    Flush();
    while (live() && size > 0) {
      ssize_t got = pread(fd_, data, size, static_cast<off_t>(at));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        error_ = got < 0 ? std::strerror(errno) : "the file is shorter than written";
        break;
      }
      data += got;
      at += static_cast<std::uint64_t>(got);
      size -= static_cast<std::size_t>(got);
    }
    return live();
  }
  // Drops everything from `at` on; the next byte goes there.
  void CutBack(std::uint64_t at) {
    Flush();
    pos_ = at;
    if (!live()) return;
    if (ftruncate(fd_, static_cast<off_t>(at)) != 0) error_ = std::strerror(errno);
    written_ = at;
  }

 private:
  void GoOver() {
    over_ = true;
    buffer_.clear();
    if (ftruncate(fd_, static_cast<off_t>(start_)) != 0) {
      // Only disk space is at stake: the file is deleted after the refusal.
    }
  }
  void WriteAt(std::uint64_t at, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      ssize_t put = pwrite(fd_, data, size, static_cast<off_t>(at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        full_ = put < 0 && (errno == ENOSPC || errno == EDQUOT);
        error_ = put < 0 ? std::strerror(errno) : "nothing was written";
        return;
      }
      data += put;
      at += static_cast<std::uint64_t>(put);
      size -= static_cast<std::size_t>(put);
    }
  }

  int fd_;
  std::uint64_t start_, limit_;
  std::uint64_t pos_;      // where the next byte goes (counted on past the limit)
  std::uint64_t written_;  // the file holds every byte before this; the buffer holds written_..pos_
  Bytes buffer_;
  bool over_ = false;
  std::string error_;
  bool full_ = false;
};

// One piece of one entry, from the read to the write. The reader fills the
// first group; the worker the second; the writer reads both once `done`.
struct Job {
  std::size_t entry = 0;
  bool first = true;  // the entry's first piece
  bool last = true;   // and its last: both for a one-piece entry
  Bytes plain;        // the piece as read (released once deflated)
  std::uint8_t crypt_header[kEncryptionHeaderSize] = {};  // the entry's random bytes (first piece)
  std::size_t cost = 0;  // bytes counted against the limit in flight

  std::uint32_t crc = 0;   // CRC-32 of the piece
  std::uint64_t size = 0;  // bytes in the piece
  bool deflated = false;   // `body` is deflate data
  Bytes body;              // what the archive takes for the piece; one-piece encrypted entries: encrypted,
                           // behind `crypt_header` (then encrypted too)
  std::string error;       // a failure of the worker
  bool done = false;       // guarded by the workers' lock
};

// Buffers of one capacity, enough for a whole piece or its deflated form,
// kept for the next piece once one is done with: pieces pass through a few of
// them instead of allocating and freeing megabytes each, which would leave the
// heap in fragments and the resident memory growing with the package.
class BufferPool {
 public:
  explicit BufferPool(std::size_t capacity) : capacity_(capacity) {}
  std::size_t capacity() const { return capacity_; }
  bool Owns(const Bytes& b) const { return b.capacity() == capacity_; }

  // A buffer of `size` bytes (at most capacity()).
  Bytes Take(std::size_t size) {
    Bytes b;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!free_.empty()) {
        b = std::move(free_.back());
        free_.pop_back();
      }
    }
    if (b.capacity() != capacity_) b.reserve(capacity_);
    b.resize(size);
    return b;
  }
  // Takes a buffer back (one of the pool's; any other is freed).
  void Give(Bytes* b) {
    Bytes taken;
    taken.swap(*b);
    if (!Owns(taken)) return;
    taken.clear();
    std::lock_guard<std::mutex> guard(lock_);
    free_.push_back(std::move(taken));
  }

 private:
  std::size_t capacity_;
  std::mutex lock_;
  std::vector<Bytes> free_;
};

// A joinable piece ends with at most five more bytes than libdeflate wrote.
constexpr std::size_t kJoinMarkerBytes = 5;

struct WorkSettings {
  int level;
  const std::string* password;
  BufferPool* pool;
};

// CRC-32, deflate and, for a one-piece entry, the method and the encryption.
// A piece read into one of the pool's buffers is deflated into another;
// smaller ones go through the worker's scratch buffer into one of their size.
void Process(Job& job, const WorkSettings& work, libdeflate_compressor* compressor, Bytes* scratch) {
  job.size = job.plain.size();
  job.crc = Crc32Update(0, job.plain.data(), job.plain.size());
  const bool whole = job.first && job.last;
  BufferPool& pool = *work.pool;
  if (compressor && job.size > 0) {
    std::size_t bound = libdeflate_deflate_compress_bound(compressor, job.plain.size());
    const bool pooled = pool.Owns(job.plain) && bound + kJoinMarkerBytes <= pool.capacity();
    Bytes out = pooled ? pool.Take(bound) : Bytes();
    if (!pooled && scratch->size() < bound) scratch->resize(bound);
    std::uint8_t* to = pooled ? out.data() : scratch->data();
    std::size_t n = libdeflate_deflate_compress(compressor, job.plain.data(), job.plain.size(), to, bound);
    if (n == 0) {
      job.error = "libdeflate found no room for a piece in its own bound";
      return;
    }
    // One piece is kept deflated only when that makes it smaller; the pieces
    // of a longer file always are, and the writer decides for the whole file.
    if (!whole || n < job.size) {
      if (pooled) {
        out.resize(n);
        job.body.swap(out);
      } else {
        job.body.reserve(n + kJoinMarkerBytes);
        job.body.assign(scratch->data(), scratch->data() + n);
      }
      job.deflated = true;
      if (!job.last && !MakeJoinable(&job.body)) {
        job.error = "a piece deflated by libdeflate cannot be joined to the next";
        return;
      }
    }
    pool.Give(&out);
  }
  if (job.deflated) pool.Give(&job.plain);
  else job.body.swap(job.plain);
  if (whole && !work.password->empty()) {
    job.crypt_header[kEncryptionHeaderSize - 1] = static_cast<std::uint8_t>(job.crc >> 24);  // the check byte
    ZipEncryptor encryptor(*work.password);
    encryptor.Encrypt(job.crypt_header, kEncryptionHeaderSize);
    encryptor.Encrypt(job.body.data(), job.body.size());
  }
}

// The deflating threads, each with its own compressor, taking jobs in the
// order they are handed over. Stopping drops the jobs not begun and waits for
// the rest; the destructor stops.
class Workers {
 public:
  Workers(unsigned count, const WorkSettings& work) : work_(work) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~Workers() { Stop(); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  void Submit(Job* job) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(job);
    }
    work_ready_.notify_one();
  }
  bool Done(const Job* job) {
    std::lock_guard<std::mutex> guard(lock_);
    return job->done;
  }
  void Wait(const Job* job) {
    std::unique_lock<std::mutex> guard(lock_);
    job_done_.wait(guard, [job] { return job->done; });
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      stop_ = true;
      queue_.clear();
    }
    work_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }

 private:
  void Run() {
    libdeflate_compressor* compressor = work_.level > 0 ? libdeflate_alloc_compressor(work_.level) : nullptr;
    Bytes scratch;
    for (;;) {
      Job* job;
      {
        std::unique_lock<std::mutex> guard(lock_);
        work_ready_.wait(guard, [this] { return stop_ || !queue_.empty(); });
        if (stop_) break;
        job = queue_.front();
        queue_.pop_front();
      }
      if (work_.level > 0 && !compressor) job->error = "no memory for a compressor";
      else Process(*job, work_, compressor, &scratch);
      {
        std::lock_guard<std::mutex> guard(lock_);
        job->done = true;
      }
      job_done_.notify_all();
    }
    if (compressor) libdeflate_free_compressor(compressor);
  }

  WorkSettings work_;
  std::mutex lock_;
  std::condition_variable work_ready_, job_done_;
  std::deque<Job*> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Closes a file descriptor on every way out.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) close(fd);
  }
};

class Streamer {
 public:
  Streamer(int fd, std::uint64_t start, const std::vector<StreamEntry>& entries, const StreamSettings& settings,
           StreamResult* result)
      : entries_(entries), s_(settings), result_(result), sink_(fd, start, settings.limit),
        random_(settings.seed), progress_("packing", settings.show_progress) {
    result_->entries.assign(entries.size(), StreamedEntry{});
    for (const StreamEntry& e : entries) total_ += e.size_hint;
    piece_ = std::max<std::size_t>(s_.piece_size, 1);
  }

  Failure Run() {
    unsigned threads = s_.threads ? s_.threads : std::min(std::thread::hardware_concurrency(), kMostThreads);
    std::uint64_t pieces = 0;  // as the scan saw the files: more threads than pieces would idle
    for (const StreamEntry& e : entries_)
      if (!e.directory) pieces += e.size_hint / piece_ + 1;
    threads = static_cast<unsigned>(std::max<std::uint64_t>(1, std::min<std::uint64_t>(threads ? threads : 1, pieces)));
    // The pool's buffers hold a piece as read (one byte more) or deflated.
    std::size_t capacity = piece_ + 1;
    if (s_.level > 0) {
      libdeflate_compressor* compressor = libdeflate_alloc_compressor(s_.level);
      if (!compressor) return Io("no memory for a compressor");
      capacity = std::max(capacity, libdeflate_deflate_compress_bound(compressor, piece_) + kJoinMarkerBytes);
      libdeflate_free_compressor(compressor);
    }
    pool_ = std::make_unique<BufferPool>(capacity);
    budget_ = s_.bytes_in_flight ? s_.bytes_in_flight : std::max(kBytesInFlight, 3 * threads * capacity);
    most_pieces_ = kPiecesPerThread * threads;

    // The window (a member) owns the jobs and outlives the workers, which hold
    // pointers into it: on every way out of here they stop first.
    WorkSettings work{s_.level, &s_.password, pool_.get()};
    Workers workers(threads, work);
    workers_ = &workers;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Failure f = entries_[i].directory ? AddFolder(i) : ReadFile(i);
      if (f.code) return f;
    }
    Failure f = WriteFinished(true);
    if (f.code) return f;
    workers.Stop();
    WriteDirectory();
    progress_.Finish();
    result_->end = sink_.pos();
    if (!sink_.error().empty()) return WriteError();
    return {};
  }

 private:
  Failure WriteError() const {
    if (sink_.disk_full())
      return Io("the disk holding " + s_.file_name + " is full: the package could not be written (" + sink_.error() +
                ")");
    return Io("cannot write " + s_.file_name + ": " + sink_.error());
  }

  std::uint16_t Flags(bool encrypted) const {
    return static_cast<std::uint16_t>((encrypted ? kFlagEncrypted : 0) | (s_.utf8_names ? kFlagUtf8Name : 0));
  }

  ZipRecord Record(const StreamEntry& e, bool encrypted) const {
    ZipRecord r;
    r.name = e.name;
    r.flags = Flags(encrypted);
    r.dos_time = e.dos_time;
    r.dos_date = e.dos_date;
    r.offset = static_cast<std::uint32_t>(sink_.pos());
    return r;
  }

  Failure AddFolder(std::size_t i) {
    auto job = std::make_unique<Job>();
    job->entry = i;
    job->done = true;  // nothing to deflate: never handed to the workers
    window_.push_back(std::move(job));
    return WriteFinished(false);
  }

  // Waits, writing what is finished, until one more piece of `bytes` fits in
  // flight (or nothing is in flight).
  Failure MakeRoom(std::size_t bytes) {
    while (!window_.empty() && (in_flight_ + bytes > budget_ || window_.size() >= most_pieces_)) {
      workers_->Wait(window_.front().get());
      Failure f = WriteFinished(false);
      if (f.code) return f;
    }
    return {};
  }

  // Reads a file in pieces of piece_ bytes (or an entry's bytes given in
  // memory). Each read asks for one byte more than the piece: whether the file
  // goes on is known before the piece is handed over, and that byte begins the
  // next piece. A file whose size or modification time at the end of the read
  // is not what it was at the start, or whose bytes read are not its size,
  // changed while it was read: the build stops rather than pack it.
  Failure ReadFile(std::size_t i) {
    const StreamEntry& e = entries_[i];
    FileCloser file{-1};
    struct stat before = {};
    std::uint64_t expected = 0;
    std::size_t handed = 0;  // bytes of e.data handed over
    if (e.data) {
      expected = e.data->size();
    } else {
      file.fd = open(e.host_path.c_str(), O_RDONLY | O_CLOEXEC);
      if (file.fd < 0 || fstat(file.fd, &before) != 0)
        return Io("cannot read " + e.host_path + ": " + std::strerror(errno));
      expected = static_cast<std::uint64_t>(before.st_size);
    }
    auto read_some = [&](std::uint8_t* to, std::size_t n) -> ssize_t {
      if (!e.data) return read(file.fd, to, n);
      std::size_t take = std::min(n, e.data->size() - handed);
      std::memcpy(to, e.data->data() + handed, take);
      handed += take;
      return static_cast<ssize_t>(take);
    };
    std::uint64_t offset = 0;
    bool carry = false;
    std::uint8_t carried = 0;
    for (bool first = true;; first = false) {
      std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(expected > offset ? expected - offset : 0,
                                                                          piece_)) + 1;
      Failure f = MakeRoom(room);
      if (f.code) return f;
      auto job = std::make_unique<Job>();
      job->entry = i;
      job->first = first;
      Bytes& buffer = job->plain;
      // A large piece expected: one of the pool's buffers; a small file: one of its size.
      if (room > std::min(piece_, kPooledFrom)) buffer = pool_->Take(room);
      else buffer.resize(room);
      std::size_t got = 0;
      if (carry) buffer[got++] = carried;
      for (;;) {
        if (got == buffer.size()) {
          if (buffer.size() > piece_) break;
          buffer.resize(std::min(buffer.size() * 2, piece_ + 1));  // the file grew since the scan
        }
        ssize_t n = read_some(buffer.data() + got, buffer.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Io("cannot read " + e.host_path + ": " + std::strerror(errno));
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
      }
      if (s_.after_read) s_.after_read(i, offset + got);
      job->last = got <= piece_;
      carry = !job->last;
      if (carry) {
        carried = buffer[piece_];
        got = piece_;
      }
      buffer.resize(got);
      offset += got;
      if (offset > kLargestEntry)
        return {kExitRefused, "the file " + e.host_path + " is 4 GiB or larger; an entry holds less"};
      if (job->last && !e.data && !Unchanged(file.fd, before, offset)) return Changed(e);
      if (first && !s_.password.empty())
        for (std::uint8_t& b : job->crypt_header) b = static_cast<std::uint8_t>(random_());
      job->cost = buffer.capacity();
      in_flight_ += job->cost;
      const bool last = job->last;
      workers_->Submit(job.get());
      window_.push_back(std::move(job));
      f = WriteFinished(false);
      if (f.code) return f;
      if (last) return {};
    }
  }

  // Writes the finished jobs at the head of the window; with `all`, waits for
  // each until the window is empty.
  Failure WriteFinished(bool all) {
    while (!window_.empty()) {
      Job* job = window_.front().get();
      if (all) workers_->Wait(job);
      else if (!workers_->Done(job)) break;
      if (!job->error.empty()) return {kExitIo, entries_[job->entry].host_path + ": " + job->error};
      Failure f = Write(*job);
      pool_->Give(&job->body);
      in_flight_ -= job->cost;
      done_ += job->size;
      progress_.Update(done_, total_, entries_[job->entry].shown);
      window_.pop_front();
      if (f.code) return f;
      if (!sink_.error().empty()) return WriteError();
    }
    return {};
  }

  Failure Write(const Job& job) {
    const StreamEntry& e = entries_[job.entry];
    if (e.directory || (job.first && job.last)) return WriteWhole(job);
    return WritePiece(job);
  }

  // A folder, or a file of one piece: everything is known.
  Failure WriteWhole(const Job& job) {
    const StreamEntry& e = entries_[job.entry];
    bool encrypted = !e.directory && !s_.password.empty();
    ZipRecord r = Record(e, encrypted);
    r.method = job.deflated ? kMethodDeflated : kMethodStored;
    r.crc = job.crc;
    r.size = static_cast<std::uint32_t>(job.size);
    r.compressed = static_cast<std::uint32_t>(job.body.size() + (encrypted ? kEncryptionHeaderSize : 0));
    Bytes header;
    PutLocalHeader(&header, r);
    sink_.Put(header);
    if (encrypted) sink_.Put(job.crypt_header, kEncryptionHeaderSize);
    sink_.Put(job.body);
    PutCentralRecord(&directory_, r);
    ++entry_count_;
    result_->entries[job.entry] = {job.deflated, r.compressed, job.size};
    return {};
  }

  // A piece of a longer file. The first writes the local header with the
  // sizes and CRC left at zero (and room for the encryption header); the last
  // settles the method, encrypts, and fills the header in.
  Failure WritePiece(const Job& job) {
    const StreamEntry& e = entries_[job.entry];
    bool encrypted = !s_.password.empty();
    if (job.first) {
      long_ = LongEntry{};
      long_.header = Record(e, encrypted);
      long_.header.method = s_.level > 0 ? kMethodDeflated : kMethodStored;
      std::copy(std::begin(job.crypt_header), std::end(job.crypt_header), long_.crypt_header);
      Bytes header;
      PutLocalHeader(&header, long_.header);
      sink_.Put(header);
      if (encrypted) sink_.Put(long_.crypt_header, kEncryptionHeaderSize);  // a place, filled in at the end
      long_.data_at = sink_.pos();
      long_.crc = job.crc;
    } else {
      long_.crc = Crc32Combine(long_.crc, job.crc, job.size);
    }
    sink_.Put(job.body);
    long_.size += job.size;
    long_.packed += job.body.size();
    if (!job.last) return {};

    bool deflated = s_.level > 0 && long_.packed < long_.size;
    if (s_.level > 0 && !deflated) {
      Failure f = StoreInstead(e);
      if (f.code) return f;
    }
    if (encrypted) {
      EncryptInPlace();
      long_.packed += kEncryptionHeaderSize;
    }
    ZipRecord& r = long_.header;
    r.method = deflated ? kMethodDeflated : kMethodStored;
    r.crc = long_.crc;
    r.size = static_cast<std::uint32_t>(long_.size);
    r.compressed = static_cast<std::uint32_t>(long_.packed);
    Bytes header;
    PutLocalHeader(&header, r);
    sink_.PatchAt(r.offset, header.data(), header.size());
    PutCentralRecord(&directory_, r);
    ++entry_count_;
    result_->entries[job.entry] = {deflated, long_.packed, long_.size};
    return {};
  }

  // Whether the open file still has the size and modification time it had
  // when its read began, and `read` bytes are that size.
  static bool Unchanged(int fd, const struct stat& before, std::uint64_t read) {
    struct stat after;
    return fstat(fd, &after) == 0 && static_cast<std::uint64_t>(before.st_size) == read &&
           after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
  }

  static Failure Changed(const StreamEntry& e) {
    return Io("the file " + e.host_path + " changed while it was packed; nothing was written");
  }

  // The deflated file came out no smaller: its stream is dropped and the file
  // read again and written as it is. It must read as it did the first time.
  Failure StoreInstead(const StreamEntry& e) {
    sink_.CutBack(long_.data_at);
    long_.packed = long_.size;
    if (!sink_.live()) {
      sink_.Count(long_.size);
      return {};
    }
    if (e.data) {  // bytes in memory cannot change
      sink_.Put(reinterpret_cast<const std::uint8_t*>(e.data->data()), e.data->size());
      return {};
    }
    FileCloser file{open(e.host_path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return Io("cannot read " + e.host_path + ": " + std::strerror(errno));
    Bytes buffer = pool_->Take(piece_ + 1);
    std::uint64_t copied = 0;
    std::uint32_t crc = 0;
    bool longer = false;
    while (sink_.live()) {
      ssize_t n = read(file.fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Io("cannot read " + e.host_path + ": " + std::strerror(errno));
      if (n == 0) break;
      std::size_t got = static_cast<std::size_t>(n);
      if (copied + got > long_.size) {
        longer = true;
        break;
      }
      crc = Crc32Update(crc, buffer.data(), got);
      sink_.Put(buffer.data(), got);
      copied += got;
    }
    pool_->Give(&buffer);
    if (!sink_.live()) {  // past the limit on the way (or a failed write, which the caller tells)
      sink_.Count(long_.size - copied);
      return {};
    }
    if (longer || copied != long_.size || crc != long_.crc) return Changed(e);
    return {};
  }

  // The encryption header (its check byte the CRC's high byte) and then the
  // stored data, run through one key stream, in place in the file.
  void EncryptInPlace() {
    if (!sink_.live()) return;
    ZipEncryptor encryptor(s_.password);
    std::uint8_t* header = long_.crypt_header;
    header[kEncryptionHeaderSize - 1] = static_cast<std::uint8_t>(long_.crc >> 24);
    encryptor.Encrypt(header, kEncryptionHeaderSize);
    sink_.PatchAt(long_.data_at - kEncryptionHeaderSize, header, kEncryptionHeaderSize);
    Bytes buffer(static_cast<std::size_t>(std::min<std::uint64_t>(long_.packed, kEncryptStep)));
    for (std::uint64_t at = 0; at < long_.packed;) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(long_.packed - at, buffer.size()));
      if (!sink_.ReadBack(long_.data_at + at, buffer.data(), n)) return;
      encryptor.Encrypt(buffer.data(), n);
      sink_.PatchAt(long_.data_at + at, buffer.data(), n);
      at += n;
    }
  }

  // The central directory and the end record (behind the ZIP64 records when
  // the entries are more than its count holds), whose comment is lengthened
  // by blanks, when asked, so that the file's length is a multiple of 8: a
  // signature's certificate table then follows the archive with no padding.
  // The directory's records give local-header offsets in 32 bits: the package
  // stays below `limit`, 2 GiB, so they need no ZIP64 extra field.
  void WriteDirectory() {
    std::uint64_t directory_at = sink_.pos();
    sink_.Put(directory_);
    std::string comment = s_.comment;
    Bytes end;
    PutArchiveEnd(&end, entry_count_, directory_.size(), directory_at, comment);
    if (s_.align_for_signing) {
      std::size_t blanks = static_cast<std::size_t>((8 - (sink_.pos() + end.size()) % 8) % 8);
      if (blanks > 0 && comment.size() + blanks <= kLongestComment) {
        comment.append(blanks, ' ');
        end.clear();
        PutArchiveEnd(&end, entry_count_, directory_.size(), directory_at, comment);
      }
    }
    sink_.Put(end);
    sink_.Flush();
  }

  // The file being written in pieces.
  struct LongEntry {
    ZipRecord header;    // its offset is the local header's
    std::uint64_t data_at = 0;  // the first byte of the data (behind the encryption header)
    std::uint32_t crc = 0;
    std::uint64_t size = 0;
    std::uint64_t packed = 0;  // data bytes written, the encryption header not counted until the end
    std::uint8_t crypt_header[kEncryptionHeaderSize] = {};
  };

  const std::vector<StreamEntry>& entries_;
  const StreamSettings& s_;
  StreamResult* result_;
  Sink sink_;
  std::mt19937 random_;
  Progress progress_;
  std::size_t piece_ = kPieceSize;
  std::size_t budget_ = kBytesInFlight;
  std::size_t most_pieces_ = kPiecesPerThread;
  std::uint64_t total_ = 0;  // bytes the scan saw, for the progress line
  std::uint64_t done_ = 0;
  std::size_t in_flight_ = 0;  // bytes held by the window's jobs
  std::deque<std::unique_ptr<Job>> window_;  // read and not yet written, in archive order
  std::unique_ptr<BufferPool> pool_;  // made in Run, with the capacity the level needs
  Workers* workers_ = nullptr;
  LongEntry long_;
  Bytes directory_;
  std::size_t entry_count_ = 0;
};

}  // namespace

Failure WriteArchiveStream(int fd, std::uint64_t start, const std::vector<StreamEntry>& entries,
                           const StreamSettings& settings, StreamResult* result) {
  Streamer streamer(fd, start, entries, settings, result);
  return streamer.Run();
}

}  // namespace packer
