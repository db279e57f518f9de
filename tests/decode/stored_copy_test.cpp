// Copying stored entries: chunking around 32 KiB, an empty entry, a package
// that stops delivering, a full disk, no memory.
#include "decode/stored_copy.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/decode_harness.h"
#include "decode/reference_codecs.h"
#include "platform/posix/standin.h"

namespace {

using decodetest::Method;
using decodetest::Outcome;
using decodetest::RunEntry;

// Each test runs one entry through RunEntry, which decodes from a package under `root_`; the
// fixture adds nothing to testenv::Env.
class StoredCopy : public testenv::Env {};

// The sizes sit on both sides of 32768: zero, one byte, one short of it, exactly it, one over, and
// 100000, which needs three full 32768-byte pieces and a last one of 1696 bytes.
TEST_F(StoredCopy, CopiesEverySizeAroundTheChunk) {
  for (size_t size : {size_t{0}, size_t{1}, size_t{32767}, size_t{32768}, size_t{32769}, size_t{100000}}) {
    SCOPED_TRACE(size);
    std::string data = decodetest::MakeData(decodetest::DataKind::Random, size, static_cast<unsigned>(size));
    // The entry stands behind other bytes, and other bytes follow it.
    Outcome got = RunEntry(root_, Method::Stored, data + "NEXT ENTRY", false, static_cast<long long>(size), "PREFIX");
    // Comparing with == rather than EXPECT_EQ keeps a failure from printing up to 100000 bytes of
    // random data.
    EXPECT_TRUE(got.output == data);
    EXPECT_EQ(got.crc, decodetest::ZlibCrc(data));
    // CompressedLeft reaches 0 even though "NEXT ENTRY" still follows, so the copy stops on the
    // entry's size, not on the end of the input.
    EXPECT_EQ(got.compressed_left, 0);
    EXPECT_FALSE(got.write_failed);
    EXPECT_EQ(got.written, size) << "WrittenSize counts every byte written";
  }
}

// A CompressedLeft of 0 or below means no read and no write, so the CRC stays at its start value
// of 0.
TEST_F(StoredCopy, NothingLeftCopiesNothing) {
  for (long long left : {0LL, -1LL, -12LL}) {
    SCOPED_TRACE(left);
    Outcome got = RunEntry(root_, Method::Stored, "some bytes", false, left);
    EXPECT_EQ(got.output, "");
    EXPECT_EQ(got.crc, 0u);
  }
}

// A package that stops delivering ends the copy (it would loop for ever):
// CompressedLeft becomes 0 and the entry fails its CRC.
TEST_F(StoredCopy, ReadThatDeliversNothingEndsTheCopy) {
  std::string data = decodetest::MakeData(decodetest::DataKind::Text, 80000, 1);
  // Each limit cuts the reads short, at 0, inside the first piece, on a piece's end, or inside the
  // second piece.
  for (long long limit : {0LL, 10LL, 32768LL, 50000LL}) {
    SCOPED_TRACE(limit);
    standin::LimitReads(limit);
    Outcome got = RunEntry(root_, Method::Stored, data);
    standin::LimitReads(-1);
    // The output is exactly the first `limit` bytes, so every byte that was delivered is written
    // before the stall ends the copy.
    EXPECT_EQ(got.output, data.substr(0, static_cast<size_t>(limit)));
    EXPECT_EQ(got.written, static_cast<std::uint64_t>(limit)) << "short of the entry's size";
    EXPECT_EQ(got.compressed_left, 0);
    // The CRC then covers fewer than the 80000 bytes, so it cannot match the entry's CRC.
    EXPECT_NE(got.crc, decodetest::ZlibCrc(data));
  }
}

// With 50000 bytes of disk, WrittenSize and the CRC cover only those 50000 bytes and leave out the
// other 30000.
TEST_F(StoredCopy, ShortWriteLeavesTheUnwrittenBytesOutOfTheCrc) {
  std::string data = decodetest::MakeData(decodetest::DataKind::Text, 80000, 2);
  standin::LimitDiskSpace(50000);
  Outcome got = RunEntry(root_, Method::Stored, data);
  EXPECT_TRUE(got.write_failed);
  EXPECT_EQ(got.written, 50000u);
  EXPECT_EQ(got.output, data.substr(0, 50000));
  EXPECT_EQ(got.crc, decodetest::ZlibCrc(data.substr(0, 50000)));
}

// The buffer is the copy's first allocation, so failing it leaves nothing written, marks the entry
// failed and leaves no heap held.
TEST_F(StoredCopy, NoBufferMeansAFailedEntry) {
  long long heap_before = standin::HeapInUse();
  standin::FailAllocationAfter(0);
  Outcome got = RunEntry(root_, Method::Stored, "abc");
  standin::FailAllocationAfter(-1);
  EXPECT_EQ(got.output, "");
  EXPECT_TRUE(got.write_failed);
  EXPECT_EQ(standin::HeapInUse(), heap_before);
}

TEST_F(StoredCopy, BufferIsFreedAndSizedToTheEntry) {
  long long heap_before = standin::HeapInUse();
  standin::ResetHeapPeak();
  RunEntry(root_, Method::Stored, "tiny");
  // A peak of at most 4 bytes for the 4-byte entry shows the buffer is no bigger than the entry.
  EXPECT_LE(standin::HeapPeak() - heap_before, 4);
  EXPECT_EQ(standin::HeapInUse(), heap_before);
}

}  // namespace
