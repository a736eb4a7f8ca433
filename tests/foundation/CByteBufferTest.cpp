/*
 * Checks CByteBuffer, a growable byte store whose capacity rises in growth steps of 256 by
 * default. It also keeps a cursor, from which MatchAt and Find read. Copies take just the bytes in
 * use, and an optional Allocator serves every block and gets each one back. CTextBuffer is checked
 * too: it keeps one NUL terminator counted in its length and can be used through CTextSink. The
 * helpers Bytes and Fill read and reset contents through length, so embedded bytes count and no
 * terminator is assumed.
 */
#include "foundation/CByteBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

// Takes exactly length bytes, so NULs inside are kept and no terminator is needed.
std::string Bytes(const CByteBuffer& b) { return std::string(b.data, static_cast<size_t>(b.length)); }

void Fill(CByteBuffer& b, const std::string& s) {
  // Setting the length to 0 first keeps the storage and the capacity, as
  // GrowSetLengthAndAppendsKeepBytes shows.
  b.SetLength(0);
  b.AppendBytes(s.data(), static_cast<int32_t>(s.size()));
}

// Hands out heap blocks and checks that every one comes back exactly once.
class CountingAllocator : public CByteBuffer::Allocator {
 public:
  void* Alloc(int32_t count) override {
    // Every block handed out is recorded in live until Free returns it.
    void* p = ::operator new(static_cast<size_t>(count));
    live.insert(p);
    ++allocs;
    return p;
  }
  void Free(void* storage) override {
    // erase returns 1 only for a recorded block, so a double free or a foreign pointer fails the
    // expectation.
    EXPECT_EQ(live.erase(storage), 1u) << "freed a block it never gave";
    ::operator delete(storage);
  }
  std::set<void*> live;
  int allocs = 0;
};

TEST(CByteBufferTest, ConstructionRoundsStorageToWholeSteps) {
  // Positive sizes round up to whole steps: 300 gives 512, 256 stays 256, 1 gives 256 and 257
  // gives 512. Zero or a negative size gives no storage, and length is 0.
  struct Case {
    int32_t initial, capacity, length;
  } cases[] = {{300, 512, 300}, {256, 256, 256}, {1, 256, 1}, {257, 512, 257}, {0, 0, 0}, {-4, 0, 0}};
  for (const Case& c : cases) {
    CByteBuffer b(nullptr, c.initial);
    EXPECT_EQ(b.capacity, c.capacity) << c.initial;
    EXPECT_EQ(b.length, c.length) << c.initial;
    EXPECT_EQ(b.cursor, 0);
    EXPECT_EQ(b.growStep, 256);
    EXPECT_EQ(b.data == nullptr, c.capacity == 0);
  }
  // A default buffer has no storage until its first append, which takes one step of 256.
  CByteBuffer empty;
  empty.AppendByte('x');
  EXPECT_EQ(empty.capacity, 256);
  EXPECT_EQ(Bytes(empty), "x");
}

TEST(CByteBufferTest, GrowSetLengthAndAppendsKeepBytes) {
  CByteBuffer b;
  Fill(b, "hello");
  // Grow(10) adds exactly 10 without rounding, 256 to 266. Zero and negative amounts are ignored.
  b.Grow(10);
  EXPECT_EQ(b.capacity, 266);
  b.Grow(0);
  b.Grow(-3);
  EXPECT_EQ(b.capacity, 266);
  EXPECT_EQ(Bytes(b), "hello");

  b.SetLength(600);  // 266 + 2 steps of 256
  EXPECT_EQ(b.capacity, 778);
  EXPECT_EQ(std::memcmp(b.data, "hello", 5), 0);

  // SetLength(0) resets the cursor as well but keeps the same storage and capacity.
  b.cursor = 7;
  char* storage = b.data;
  b.SetLength(0);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.cursor, 0);
  EXPECT_EQ(b.data, storage);
  EXPECT_EQ(b.capacity, 778);

  std::string big(1000, 'q');
  // 1000 bytes exceed 778, so growth adds whole steps until they fit: 778 + 256 = 1034.
  b.AppendBytes(big.data(), 1000);
  EXPECT_EQ(b.capacity, 1034);  // 778 + one step
  // A zero or negative count appends nothing.
  b.AppendBytes("ignored", 0);
  b.AppendBytes("ignored", -1);
  EXPECT_EQ(Bytes(b), big);
}

TEST(CByteBufferTest, SelfAppendAcrossGrowth) {
  // The source is the buffer's own storage while that storage is replaced.
  CByteBuffer b;
  std::string expect = "0123456789abcdef";
  Fill(b, expect);
  for (int round = 0; round < 10; ++round) {
    // Each round doubles the text, 16 bytes to 16384 after ten rounds. This crosses many growth
    // points where the source pointer is the storage being replaced.
    b.AppendBytes(b.data, b.length);
    expect += expect;
  }
  EXPECT_EQ(Bytes(b), expect);
  // The source is a slice inside the buffer, starting at offset 3.
  b.AppendBytes(b.data + 3, 4);
  EXPECT_EQ(Bytes(b), expect + "3456");
}

TEST(CByteBufferTest, MatchAtNeedsAllBytesAfterTheCursor) {
  // MatchAt(s, n) compares n bytes starting at the cursor. It gives 0 when fewer than n bytes
  // remain, and a zero count always matches.
  CByteBuffer b;
  Fill(b, "xxab");
  b.cursor = 2;
  EXPECT_EQ(b.MatchAt("ab", 2), 1);
  EXPECT_EQ(b.MatchAt("abc", 3), 0) << "only two bytes follow the cursor";
  EXPECT_EQ(b.MatchAt("zz", 0), 1);
  EXPECT_EQ(b.MatchAt("aB", 2), 0);
  EXPECT_EQ(b.MatchAtNoCase("aB", 2), 1);

  Fill(b, "HTTP/1.0 200 ok\r\ncontent-range: bytes\r\n");
  // Offset 17 is just past "HTTP/1.0 200 ok\r\n", where the header name begins.
  b.cursor = 17;
  EXPECT_EQ(b.MatchAtNoCase("Content-Range:", 14), 1);
  // Only letters change case: "[" and "{" stay apart.
  Fill(b, "[");
  EXPECT_EQ(b.MatchAtNoCase("{", 1), 0);
}

TEST(CByteBufferTest, FindMovesTheCursor) {
  // Find searches from the cursor and leaves the cursor at the match, returning that offset. On a
  // miss it returns -1 and leaves the cursor at length.
  CByteBuffer b;
  Fill(b, "HTTP/1.0 200\r\nA: b\r\n\r\nbody");
  // The text before the blank line is "HTTP/1.0 200" (12), "\r\n" (14) and "A: b" (18).
  EXPECT_EQ(b.Find("\r\n\r\n", 4), 18);
  EXPECT_EQ(b.cursor, 18);
  EXPECT_EQ(b.Find("\r\n\r\n", 4), 18) << "a match at the cursor is found again";
  b.cursor = 19;
  EXPECT_EQ(b.Find("\r\n\r\n", 4), -1);
  EXPECT_EQ(b.cursor, b.length);
  EXPECT_EQ(b.Find("body", 4), -1) << "cursor at length: no comparison";

  b.cursor = 0;
  // FindNoCase from 0 stops at 14. The exact Find then starts there, fails on case and moves the
  // cursor to the end.
  EXPECT_EQ(b.FindNoCase("a: B", 4), 14);
  EXPECT_EQ(b.Find("a: B", 4), -1);
  EXPECT_EQ(b.cursor, b.length);
}

TEST(CByteBufferTest, AssignCopiesCursorAndDropsOldBytes) {
  // Assign copies the bytes, the cursor and growStep.
  CByteBuffer src;
  Fill(src, std::string(300, 's'));
  src.cursor = 123;
  src.growStep = 100;

  CByteBuffer dst;
  Fill(dst, "old");  // capacity 256
  dst = src;         // copy assignment is Assign
  EXPECT_EQ(dst.growStep, 100);
  // 300 bytes exceed dst's 256, so dst grows by one step of the copied growStep of 100.
  EXPECT_EQ(dst.capacity, 356);  // 256 + one step of the new growStep
  EXPECT_EQ(dst.cursor, 123);
  EXPECT_EQ(Bytes(dst), Bytes(src));

  CByteBuffer& alias = dst;
  // Assigning a buffer to itself through a reference must leave its bytes intact.
  dst.Assign(alias);
  EXPECT_EQ(Bytes(dst), Bytes(src));

  CountingAllocator alloc;
  {
    // The scope ends with own's destructor, after which every block taken from alloc must be back.
    CByteBuffer own(&alloc, 10);
    own.Assign(src);
    EXPECT_EQ(own.allocator, &alloc) << "the target keeps its allocator";
    EXPECT_EQ(Bytes(own), Bytes(src));
  }
  EXPECT_TRUE(alloc.live.empty());
}

TEST(CByteBufferTest, CopiesTakeExactlyTheBytesInUse) {
  CByteBuffer src;
  Fill(src, "header\r\n\r\nbody");
  src.cursor = 4;
  // A copy's capacity is exactly the source length, with no rounding, and the cursor is copied.
  CByteBuffer copy(src);
  EXPECT_EQ(copy.capacity, src.length);
  EXPECT_EQ(copy.cursor, 4);
  EXPECT_EQ(Bytes(copy), Bytes(src));

  // CopyRange clamps start to 0 to length and the count to the bytes left. An empty range has null
  // data, and every part gets cursor 0 and no allocator.
  struct Case {
    int32_t start, n;
    const char* expect;
  } cases[] = {
      {0, 6, "header"}, {10, 4, "body"}, {3, 0, ""},    {3, -2, ""},
      {10, 99, "body"},  // clamped to the bytes in use
      {-5, 3, "hea"},   {50, 2, ""},
  };
  for (const Case& c : cases) {
    CByteBuffer part = src.CopyRange(c.start, c.n);
    EXPECT_EQ(Bytes(part), c.expect) << c.start << "," << c.n;
    EXPECT_EQ(part.capacity, part.length);
    EXPECT_EQ(part.data == nullptr, part.length == 0);
    EXPECT_EQ(part.cursor, 0);
    EXPECT_EQ(part.allocator, nullptr);
  }
  // CopyPrefix(n) gives the first n bytes.
  EXPECT_EQ(Bytes(src.CopyPrefix(4)), "head");

  CByteBuffer none;
  // Copying a buffer with no storage allocates nothing.
  CByteBuffer emptyCopy(none);
  EXPECT_EQ(emptyCopy.data, nullptr);
}

TEST(CByteBufferTest, AllocatorServesAllStorageAndFreeLeavesBufferUsable) {
  CountingAllocator alloc;
  {
    CByteBuffer b(&alloc, 0);
    // 700 single-byte appends grow 256, 512 and 768: three allocations, with only the last still
    // live, so each growth returned the block before it.
    for (int i = 0; i < 700; ++i) b.AppendByte(static_cast<uint8_t>(i));
    EXPECT_EQ(b.capacity, 768);
    EXPECT_EQ(alloc.allocs, 3);
    EXPECT_EQ(alloc.live.size(), 1u);
    for (int i = 0; i < 700; ++i) ASSERT_EQ(static_cast<uint8_t>(b.data[i]), static_cast<uint8_t>(i));
    // Free returns the block and empties the buffer, which stays usable for the append after it.
    b.Free();
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.capacity, 0);
    EXPECT_TRUE(alloc.live.empty());
    b.AppendByte('a');
    EXPECT_EQ(Bytes(b), "a");
    // The copy takes its block from the same allocator; both blocks are back when the scope ends.
    CByteBuffer copy(b);  // a copy uses the same allocator
    EXPECT_EQ(alloc.live.size(), 2u);
  }
  EXPECT_TRUE(alloc.live.empty());
}

TEST(CTextBufferTest, AppendKeepsOneTerminator) {
  // Text() of a buffer with no storage still gives an empty string.
  CTextBuffer t;
  EXPECT_EQ(t.buffer.length, 0);
  EXPECT_EQ(t.buffer.data, nullptr);
  EXPECT_STREQ(t.Text(), "");
  // length counts the NUL: "ab" gives 3. The next append overwrites that NUL, so "abcd" gives 5.
  t.Append(0, "ab");
  EXPECT_EQ(t.buffer.length, 3);
  EXPECT_STREQ(t.buffer.data, "ab");
  t.Append(0, "cd");
  EXPECT_EQ(t.buffer.length, 5);
  EXPECT_STREQ(t.Text(), "abcd");

  CTextBuffer e;
  // Even an empty append creates storage holding the terminator, so length is 1.
  e.Append(0, "");
  EXPECT_EQ(e.buffer.length, 1);
  EXPECT_STREQ(e.buffer.data, "");
}

TEST(CTextBufferTest, FullBufferGrowsBeforeTheTerminator) {
  // 255 characters plus the NUL fit 256. 256 characters need 257, so the buffer grows to 512
  // before writing the terminator.
  struct Case {
    size_t n;
    int32_t capacity, length;
  } cases[] = {{255, 256, 256}, {256, 512, 257}, {511, 512, 512}, {512, 768, 513}};
  for (const Case& c : cases) {
    CTextBuffer t;
    t.Append(0, std::string(c.n, 'x').c_str());
    EXPECT_EQ(t.buffer.capacity, c.capacity) << c.n;
    EXPECT_EQ(t.buffer.length, c.length) << c.n;
    EXPECT_EQ(std::strlen(t.Text()), c.n);
  }
}

TEST(CTextBufferTest, SelfAppendAndCopies) {
  CTextBuffer t;
  std::string expect = "Connecting to 127.0.0.1\n";
  t.Append(0, expect.c_str());
  for (int i = 0; i < 6; ++i) {
    // The source is the buffer's own text, while growth may replace that storage; six doublings of
    // the 24-byte line give 1536 bytes.
    t.Append(0, t.Text());  // the text is the buffer's own storage
    expect += expect;
  }
  EXPECT_EQ(std::string(t.Text()), expect);

  CTextBuffer copy;
  copy.Append(0, "other");
  copy = t;
  EXPECT_EQ(std::string(copy.Text()), expect);
  // After the copy assignment the two buffers have separate storage, so appending to copy leaves t
  // unchanged.
  copy.Append(0, "!");
  EXPECT_EQ(std::string(copy.Text()), expect + "!");
  EXPECT_EQ(std::string(t.Text()), expect);

  // Appending through the CTextSink pointer and deleting through it use the derived object.
  CTextSink* sink = new CTextBuffer();
  sink->Append(0, "through the interface");
  EXPECT_STREQ(static_cast<CTextBuffer*>(sink)->Text(), "through the interface");
  delete sink;
}

}  // namespace
