// The channel interface: buffering and translation of output, input translation and
// line reading, seeking, options, registration and closing, file channels, the OS
// file layer, the standard channels and channel handlers. Most tests run on an
// in-memory driver whose reads and writes the test controls byte for byte.
#include "qel.h"
#include "channelhelpers.h"
#include "channels/channels.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <csignal>
#include <functional>
#include <ftw.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A stream held in memory: either a seekable file (`data` and `pos`) or, when
// `pipeLike` is set, a sequence of reads given by `chunks`, each returned by one call.
struct MemStream {
    // The whole file for a seekable stream. Writes land here for a pipe-like stream too, while its
    // reads come from `chunks`.
    std::string data;
    // This is the driver's position, shared by reads and writes. The channel reads ahead and holds
    // output back, so it can differ from what Qel_Tell reports.
    size_t pos = 0;
    bool pipeLike = false;
    std::deque<std::string> chunks; // pipe-like input, one chunk per read
    bool dryMeansEof = true;        // pipe-like and no chunk left: end of file, else EAGAIN
    int maxWrite = INT_MAX;         // longest write accepted in one call
    // Each write call takes one entry from the front, so {0, EINTR, 0} lets the first call
    // through, interrupts the second and lets the third through. Once the queue is empty, writes
    // succeed.
    std::deque<int> writeErrors;    // errno for the next write calls (0: write normally)
    // Shows when the channel called the driver and how it cut the bytes, which `data` alone cannot
    // tell.
    std::vector<std::string> writes; // bytes of every successful write call
    int closes = 0;
};

// The stream belongs to the test, usually as a local variable, so closing counts the call and
// frees nothing. Tests can still look at `data` and `closes` after the channel is gone.
int MemClose(void *data, Qel_Interp *) {
    static_cast<MemStream *>(data)->closes++;
    return 0;
}

int MemRead(void *data, char *buffer, int count, int *errorOut) {
    auto *s = static_cast<MemStream *>(data);
    *errorOut = 0;
    // One call returns bytes from a single chunk even when the buffer has room for more, so a test
    // decides exactly where a read ends. A chunk longer than `count` stays in front with its
    // unread rest.
    if (s->pipeLike) {
        if (s->chunks.empty()) {
            // A return of 0 is end of file, and -1 with EAGAIN means nothing is there yet. Neither
            // is remembered: a chunk pushed later is returned by the next call.
            if (s->dryMeansEof) return 0;
            *errorOut = EAGAIN;
            return -1;
        }
        std::string &chunk = s->chunks.front();
        int n = std::min<int>(count, static_cast<int>(chunk.size()));
        chunk.copy(buffer, n);
        chunk.erase(0, n);
        // A used-up chunk has to go, because reading it again would return 0 and pass for end of
        // file. For the same reason a test should not push an empty chunk in the middle of a
        // stream.
        if (chunk.empty()) s->chunks.pop_front();
        return n;
    }
    int n = std::min<int>(count, static_cast<int>(s->data.size() - std::min(s->pos, s->data.size())));
    s->data.copy(buffer, n, s->pos);
    s->pos += n;
    return n;
}

int MemWrite(void *data, const char *bytes, int count, int *errorOut) {
    auto *s = static_cast<MemStream *>(data);
    *errorOut = 0;
    // The error is taken before any byte moves, so a failed call leaves `data`, `pos` and `writes`
    // as they were and the caller can repeat it with the same bytes.
    if (!s->writeErrors.empty()) {
        int error = s->writeErrors.front();
        s->writeErrors.pop_front();
        if (error) {
            *errorOut = error;
            return -1;
        }
    }
    // When `maxWrite` cuts the write short, the return value tells the channel how much was taken,
    // and it has to come back with the rest.
    int n = std::min(count, s->maxWrite);
    // Writing beyond the end first fills the gap with zero bytes, as a file would.
    if (s->pos > s->data.size()) s->data.resize(s->pos);
    // The replaced range is clipped to what exists, so a write across the end overwrites the tail
    // and appends the rest. With 10 bytes, `pos` 8 and n 4, two bytes are replaced and the length
    // becomes 12.
    s->data.replace(s->pos, std::min<size_t>(n, s->data.size() - s->pos), bytes, n);
    s->pos += n;
    s->writes.emplace_back(bytes, n);
    return n;
}

long MemSeek(void *data, long offset, int origin, int *errorOut) {
    auto *s = static_cast<MemStream *>(data);
    // Origin 0 counts from the start, 1 from the current position and any other value from the
    // end. A result below zero is refused and leaves `pos` alone; one past the end is accepted.
    long base = origin == 0 ? 0 : origin == 1 ? static_cast<long>(s->pos) : static_cast<long>(s->data.size());
    if (base + offset < 0) {
        *errorOut = EINVAL;
        return -1;
    }
    s->pos = static_cast<size_t>(base + offset);
    return static_cast<long>(s->pos);
}

void MemWatch(void *, int) {}
// Reports whatever it is asked about as ready, so a handler on a memory channel can run at once
// and without a descriptor. It also stays ready, so a handler that is not removed is called again
// and again.
int MemReady(void *, int mask) { return mask; }
// There is no OS file behind a memory channel in either direction.
Qel_File MemFile(void *, int) { return nullptr; }

// The entries are matched by position, so moving one changes which procedure the channel calls.
// The null ones are procedures this driver does without.
const Qel_ChannelType memDriver = {"mem",   nullptr, MemClose, MemRead,  MemWrite, MemSeek,
                                   nullptr, nullptr, MemWatch, MemReady, MemFile};

// The channel is given the address of `s` as its driver data, so the stream has to outlive the
// channel. Tests declare the stream first and close the channel before it goes out of scope.
Qel_Channel MemChannel(MemStream &s, int mask = QEL_MASK_READ | QEL_MASK_WRITE,
                       const char *name = "mem0") {
    return Qel_CreateChannel(&memDriver, name, &s, mask);
}

void Set(Qel_Channel chan, const char *option, const char *value) {
    // A failed ASSERT returns from this helper, not from the test that called it, so the test goes
    // on with the option unset.
    ASSERT_EQ(Qel_SetChannelOption(nullptr, chan, option, value), QEL_OK) << option;
}

std::string ReadAll(Qel_Channel chan, int chunk = 4096) {
    std::string all;
    std::vector<char> buffer(chunk);
    for (;;) {
        int n = Qel_Read(chan, buffer.data(), chunk);
        // End of file, an error and blocked input all end the loop alike. A test that cares which
        // one it was asks Qel_Eof or Qel_InputBlocked afterwards. A small `chunk` makes
        // translation carry its state across many Qel_Read calls.
        if (n <= 0) break;
        all.append(buffer.data(), n);
    }
    return all;
}

void Write(Qel_Channel chan, const std::string &bytes) {
    // The count returned is that of the caller's bytes, not of the translated ones: in crlf mode
    // "abcdefghi\nxy\n" counts 13 although 15 bytes reach the driver.
    ASSERT_EQ(Qel_Write(chan, bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
}

// A pipe-like input channel fed by chunks; binary unless a translation is given.
Qel_Channel InputOf(MemStream &s, std::deque<std::string> chunks,
                    const char *translation = "lf") {
    // The chunks are in place before the channel exists. A test that wants EAGAIN instead of end
    // of file clears `dryMeansEof` itself, after this call and before its first read.
    s.pipeLike = true;
    s.chunks = std::move(chunks);
    Qel_Channel chan = MemChannel(s, QEL_MASK_READ);
    Set(chan, "-translation", translation);
    return chan;
}

// ---- Output --------------------------------------------------------------------

TEST(ChannelOutput, BufferSizeOutsideLimitsGivesDefault) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    // Both limits are inclusive: 10 and 1048576 are kept, while 9 and 1048577 give 4096. A value
    // out of range is replaced by the default, not moved to the nearest limit.
    for (auto [given, kept] : {std::pair{5, 4096}, {2000000, 4096}, {10, 10}, {1048576, 1048576},
                               {9, 4096}, {1048577, 4096}}) {
        Qel_SetChannelBufferSize(chan, given);
        EXPECT_EQ(Qel_GetChannelBufferSize(chan), kept) << given;
    }
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelOutput, CrlfTranslationSplitsAcrossBuffers) {
    // The CR of the newline fills the last byte of a 10-byte buffer; its LF opens the
    // next one.
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Qel_SetChannelBufferSize(chan, 10);
    Set(chan, "-translation", "crlf");
    Write(chan, "abcdefghi\nxy\n");
    // The first buffer went out because it was full. The remaining five bytes, "\nxy\r\n", wait
    // for the close.
    ASSERT_EQ(s.writes.size(), 1u);
    EXPECT_EQ(s.writes[0], "abcdefghi\r");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(s.data, "abcdefghi\r\nxy\r\n");
}

TEST(ChannelOutput, OutputTranslationModes) {
    // Only LF is translated on output. A CR already in the text passes through, so "b\r\n" becomes
    // "b\r\r" in cr mode and "b\r\r\n" in crlf mode. The results for auto and platform are those
    // of the default profile; Os2ProfileEndsLinesWithCrLf shows them changing.
    struct Case {
        const char *translation, *expected;
    } cases[] = {{"lf", "a\nb\r\n"}, {"cr", "a\rb\r\r"}, {"crlf", "a\r\nb\r\r\n"},
                 {"binary", "a\nb\r\n"}, {"auto", "a\nb\r\n"}, {"platform", "a\nb\r\n"}};
    for (const Case &c : cases) {
        MemStream s;
        Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
        Set(chan, "-translation", c.translation);
        Write(chan, "a\nb\r\n");
        EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
        EXPECT_EQ(s.data, c.expected) << c.translation;
    }
}

TEST(ChannelOutput, BufferingModesDecideWhenBytesAreWritten) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Write(chan, "full\n");
    EXPECT_TRUE(s.writes.empty()); // full: held until the buffer fills or a flush
    EXPECT_EQ(Qel_Flush(chan), QEL_OK);
    EXPECT_EQ(s.data, "full\n");

    Set(chan, "-buffering", "line");
    Write(chan, "no newline ");
    // The single write is still the one made by the flush above; text without a newline stays in
    // the buffer.
    EXPECT_EQ(s.writes.size(), 1u);
    Write(chan, "yes\nand more");
    EXPECT_EQ(s.writes.size(), 2u);
    EXPECT_EQ(s.writes[1], "no newline yes\nand more"); // the whole chunk with its LF

    // Without buffering every Qel_Write reaches the driver before it returns, so the number of
    // writes grows by one for each call.
    Set(chan, "-buffering", "none");
    Write(chan, "x");
    EXPECT_EQ(s.writes.size(), 3u);
    Write(chan, "y");
    EXPECT_EQ(s.writes.size(), 4u);

    Set(chan, "-buffering", "full");
    Set(chan, "-buffersize", "16");
    Write(chan, std::string(40, 'z')); // the buffer in use keeps its 4096 bytes
    EXPECT_EQ(s.writes.size(), 4u);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(s.data, "full\nno newline yes\nand morexy" + std::string(40, 'z'));

    MemStream t;
    chan = MemChannel(t, QEL_MASK_WRITE);
    // Set before the first write, so the very first buffer already has 16 bytes, unlike the
    // channel above. Of the 40 bytes, 32 go out at once and 8 are left for the close.
    Set(chan, "-buffersize", "16");
    Write(chan, std::string(40, 'z')); // buffers of 16 bytes: two full ones go out
    EXPECT_EQ(t.writes, std::vector<std::string>(2, std::string(16, 'z')));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(t.data, std::string(40, 'z'));
}

TEST(ChannelOutput, ShortWritesAndInterruptionsLoseNothing) {
    MemStream s;
    s.maxWrite = 3;
    // The interrupted calls accept nothing and have to be repeated with the same bytes. Together
    // with the limit of 3 bytes a call, the channel must resume in the middle of a buffer without
    // skipping or repeating anything.
    s.writeErrors = {0, EINTR, 0, EINTR, EINTR};
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Qel_SetChannelBufferSize(chan, 64);
    std::string text;
    for (int i = 0; i < 500; i++) text += std::to_string(i) + (i % 7 ? " " : "\n");
    Write(chan, text);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(s.data, text);
}

TEST(ChannelOutput, WriteErrorSurfacesAndDropsQueuedOutput) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Write(chan, "lost");
    // The error is queued after Write because "lost" has only been buffered so far. The driver is
    // first called by the flush, which is where the failure has to show.
    s.writeErrors = {ENOSPC};
    errno = 0;
    EXPECT_EQ(Qel_Flush(chan), QEL_ERROR);
    EXPECT_EQ(errno, ENOSPC);
    // The flush has already reported the error and dropped its bytes, so this text starts with an
    // empty queue and the close has nothing left to complain about.
    Write(chan, "kept");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(s.data, "kept");
}

TEST(ChannelOutput, FailingFinalFlushStillClosesWithError) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Qel_SetChannelBufferSize(chan, 10);
    Set(chan, "-buffering", "full");
    s.writeErrors = {0, EIO};
    Write(chan, "0123456789abc"); // one full buffer written, three bytes left
    // The zero above was used up by the full 10-byte buffer. This leaves exactly one failure for
    // the three bytes that the close still has to write.
    s.writeErrors = {EIO};
    errno = 0;
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_ERROR);
    EXPECT_EQ(errno, EIO);
    // The driver is closed even though the close returns an error, so the caller must not close
    // the channel a second time.
    EXPECT_EQ(s.closes, 1);
}

TEST(ChannelOutput, WritingNeedsAWritableChannel) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_READ);
    // Cleared first, so that a value left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(Qel_Write(chan, "x", 1), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Qel_Flush(chan), QEL_ERROR);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelOutput, NulTerminatedWriteAndOutputEofChar) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    Set(chan, "-eofchar", "\x1a");
    // A length of -1 means the text runs up to its NUL, and the count returned is the real length.
    EXPECT_EQ(Qel_Write(chan, "text", -1), 4);
    // The end-of-file character is written by the close, after the last data; it is not part of
    // any Qel_Write count.
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(s.data, "text\x1a");
}

// ---- Input ---------------------------------------------------------------------

TEST(ChannelInput, AutoTranslationJoinsCrLfAcrossReads) {
    MemStream s;
    // The CR that ends the second read and the LF that opens the third are one line end, so the LF
    // must not give a second newline. The lone CR after "d" is a line end by itself.
    Qel_Channel chan = InputOf(s, {"a\r\nb", "c\r", "\nd\re\n"}, "auto");
    EXPECT_EQ(ReadAll(chan), "a\nbc\nd\ne\n");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, InputTranslationModes) {
    // The raw bytes are "a\rb\r\nc\n", with the CR LF pair cut between two driver reads. In cr
    // mode the CR turns into LF and the LF after it stays, hence two newlines; crlf mode changes
    // the pair and leaves the first CR alone.
    struct Case {
        const char *translation, *expected;
    } cases[] = {{"lf", "a\rb\r\nc\n"}, {"cr", "a\nb\n\nc\n"}, {"crlf", "a\rb\nc\n"},
                 {"auto", "a\nb\nc\n"}, {"binary", "a\rb\r\nc\n"}};
    for (const Case &c : cases) {
        MemStream s;
        Qel_Channel chan = InputOf(s, {"a\rb\r", "\nc\n"}, c.translation);
        EXPECT_EQ(ReadAll(chan, 3), c.expected) << c.translation;
        EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    }
}

TEST(ChannelInput, CrlfKeepsLoneCrsAndACrEndingTheStream) {
    MemStream s;
    // No CR here is followed by LF, so nothing is translated. The channel can know that of a CR at
    // the end of a read only after the next read, and of the last one only at end of file.
    Qel_Channel chan = InputOf(s, {"a\rb\r", "\r", "c\r"}, "crlf");
    EXPECT_EQ(ReadAll(chan, 1), "a\rb\r\rc\r");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);

    MemStream t;
    // The first CR is followed by another CR and is data; the second one joins the LF. The first
    // line is therefore "x\r", and the final CR belongs to the last line.
    chan = InputOf(t, {"x\r", "\r\ny\r"}, "crlf");
    EXPECT_EQ(Gets(chan), "x\r");
    EXPECT_EQ(Gets(chan), "y\r");
    EXPECT_EQ(Gets(chan), "<-1>");
    EXPECT_TRUE(Qel_Eof(chan));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, GetsInEveryMode) {
    // All modes read the same bytes, "one\r\ntwo\rthree\n\nlast". In crlf mode a bare LF does not
    // end a line, so "two\rthree\n\nlast" comes back as one line with its newlines inside.
    struct Case {
        const char *translation;
        std::vector<std::string> lines;
    } cases[] = {
        {"lf", {"one\r", "two\rthree", "", "last"}},
        {"cr", {"one", "\ntwo", "three\n\nlast"}},
        {"crlf", {"one", "two\rthree\n\nlast"}},
        {"auto", {"one", "two", "three", "", "last"}},
    };
    for (const Case &c : cases) {
        MemStream s;
        Qel_Channel chan = InputOf(s, {"one\r", "\ntwo\rthree\n", "\nlast"}, c.translation);
        std::vector<std::string> lines;
        // "<-1>" is how the helper shows a return of -1, so the loop would also stop at a line
        // that held exactly this text.
        for (std::string line; (line = Gets(chan)) != "<-1>";) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.translation;
        EXPECT_TRUE(Qel_Eof(chan));
        EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    }
}

TEST(ChannelInput, GetsAppendsToTheString) {
    MemStream s;
    Qel_Channel chan = InputOf(s, {"abc\n"});
    Qel_DString ds;
    Qel_DStringInit(&ds);
    Qel_DStringAppend(&ds, "pre:", -1);
    // The result is the length of the line just read, not of the whole string, which also holds
    // the prefix.
    EXPECT_EQ(Qel_Gets(chan, &ds), 3);
    EXPECT_STREQ(Qel_DStringValue(&ds), "pre:abc");
    Qel_DStringFree(&ds);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, NonBlockingGetsKeepsAnIncompleteLine) {
    MemStream s;
    Qel_Channel chan = InputOf(s, {"par"});
    // With this cleared, the driver answers EAGAIN after "par", so the channel cannot take the
    // three bytes for a last line.
    s.dryMeansEof = false;
    Set(chan, "-blocking", "0");
    EXPECT_EQ(Gets(chan), "<-1>");
    EXPECT_TRUE(Qel_InputBlocked(chan));
    EXPECT_FALSE(Qel_Eof(chan));
    // The failed Qel_Gets consumed nothing: the start of the line stays in the channel and is
    // joined with the bytes that arrive later.
    EXPECT_EQ(Qel_InputBuffered(chan), 3);
    s.chunks.push_back("tial\nrest");
    EXPECT_EQ(Gets(chan), "partial");
    EXPECT_FALSE(Qel_InputBlocked(chan));
    char buffer[16];
    EXPECT_EQ(Qel_Read(chan, buffer, sizeof buffer), 4); // what is there, then blocked
    // The read returned the four bytes of "rest" and still counts as blocked, since it wanted more
    // than there was. A positive result therefore does not mean that the flag is clear.
    EXPECT_TRUE(Qel_InputBlocked(chan));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, FinalLineWithoutEndThenEndOfFile) {
    MemStream s;
    Qel_Channel chan = InputOf(s, {"x\nlast"});
    EXPECT_EQ(Gets(chan), "x");
    // Text at the end without a newline is still a line. End of file is reported as -1 by the call
    // after it.
    EXPECT_EQ(Gets(chan), "last");
    EXPECT_EQ(Gets(chan), "<-1>");
    EXPECT_TRUE(Qel_Eof(chan));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, EndOfFileIsNotStickyForAGrowingStream) {
    MemStream s;
    Qel_Channel chan = InputOf(s, {"a"});
    EXPECT_EQ(ReadAll(chan), "a");
    EXPECT_TRUE(Qel_Eof(chan));
    // The driver returned 0 once, but a later read must ask it again instead of trusting the
    // end-of-file state it recorded.
    s.chunks.push_back("b");
    EXPECT_EQ(ReadAll(chan), "b");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, EofCharStopsInputUntilASeek) {
    MemStream s;
    // The literal is split because a hex escape takes every hex digit that follows; in one piece,
    // "c" and "d" would become part of the escape.
    s.data = "ab\x1a" "cd\nef";
    Qel_Channel chan = MemChannel(s, QEL_MASK_READ);
    Set(chan, "-eofchar", "\x1a");
    EXPECT_EQ(ReadAll(chan), "ab");
    EXPECT_TRUE(Qel_Eof(chan));
    EXPECT_EQ(ReadAll(chan), "");
    EXPECT_TRUE(Qel_Eof(chan));
    EXPECT_EQ(Qel_Tell(chan), 2); // the end-of-file character stays unread
    // Position 3 is just after the end-of-file character. The seek clears the end-of-file state,
    // which repeated reads did not.
    EXPECT_EQ(Qel_Seek(chan, 3, 0), 3);
    EXPECT_FALSE(Qel_Eof(chan));
    EXPECT_EQ(Gets(chan), "cd");
    EXPECT_EQ(Qel_Seek(chan, 0, 0), 0);
    // The end-of-file character ends this line just as a real end of file would, and the next call
    // returns -1.
    EXPECT_EQ(Gets(chan), "ab");
    EXPECT_EQ(Gets(chan), "<-1>");
    EXPECT_TRUE(Qel_Eof(chan));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, EofCharAfterTranslatedBytes) {
    MemStream s;
    // The second CR is followed by the end-of-file character, so no LF can come for it any more
    // and it is delivered as data. The "z" behind the character is not seen.
    Qel_Channel chan = InputOf(s, {"a\r\nb\r\x1a" "z"}, "crlf");
    Set(chan, "-eofchar", "\x1a");
    EXPECT_EQ(ReadAll(chan, 1), "a\nb\r");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, ReadingNeedsAReadableChannel) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    char c;
    errno = 0;
    EXPECT_EQ(Qel_Read(chan, &c, 1), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(Gets(chan), "<-1>");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelInput, LongLineIsReadWhole) {
    // A line far longer than the buffers, arriving in small reads.
    std::string line(8 << 20, 'q');
    // Lone CRs are data in crlf mode. Since 4093 and 1000 share no factor, the CRs drift through
    // the reads: the one at 175999 is the last byte of its chunk, so the channel must wait for the
    // next read to see that no LF follows.
    for (size_t i = 0; i < line.size(); i += 4093) line[i] = '\r';
    MemStream s;
    std::deque<std::string> chunks;
    for (size_t i = 0; i < line.size(); i += 1000) chunks.push_back(line.substr(i, 1000));
    // The line end comes in a read of its own, after the 8 MiB of the line have been gathered.
    chunks.push_back("\r\nnext\r\n");
    Qel_Channel chan = InputOf(s, std::move(chunks), "crlf");
    EXPECT_EQ(Gets(chan), line);
    EXPECT_EQ(Gets(chan), "next");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

// What a reader of the raw bytes should see in a mode: the translated text, and which
// of its LFs end lines for Qel_Gets.
struct Expected {
    std::string text;
    // Runs in parallel with `text`, one flag for each character. The flag is needed because an LF
    // that came through as data looks the same in `text` as one that ends a line.
    std::vector<bool> lineEnd;
};

Expected Translate(std::string raw, const std::string &mode, char eofChar) {
    // Input stops before the first end-of-file character. When there is none, find gives npos and
    // substr keeps the whole string; an `eofChar` of 0 turns the cut off.
    if (eofChar) raw = raw.substr(0, raw.find(eofChar));
    Expected e;
    auto put = [&](char c, bool ends) {
        e.text += c;
        e.lineEnd.push_back(ends);
    };
    for (size_t i = 0; i < raw.size(); i++) {
        char c = raw[i];
        bool crlf = c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
        // The lf and cr modes are decided before pairs are looked at, so they treat CR and LF one
        // by one. For "a\r\n" the line ends are: in lf mode the LF, in cr mode the CR with the LF
        // left as data, and in crlf and auto modes the pair as one newline.
        if (mode == "lf") put(c, c == '\n');
        else if (mode == "cr") put(c == '\r' ? '\n' : c, c == '\r');
        else if (crlf) put('\n', true), i++;
        else if (mode == "crlf") put(c, false);
        else put(c == '\r' ? '\n' : c, c == '\r' || c == '\n'); // auto
    }
    return e;
}

// Random streams, cut into random driver reads, read with a random mix of Qel_Gets and
// Qel_Read in every mode, with and without an end-of-file character.
TEST(ChannelInput, RandomReadsAndLinesAgreeWithAModel) {
    // A fixed seed gives the same streams on every run, so the mode, round and trace in a failure
    // message are enough to repeat it.
    std::mt19937 random(2024);
    for (const char *mode : {"lf", "cr", "crlf", "auto"}) {
        for (int round = 0; round < 150; round++) {
            std::string raw(random() % 120, ' ');
            // CR and LF are both in the set twice, which makes pairs, lone ones and runs of them
            // common in short streams.
            for (char &c : raw) c = "ab\r\n\r\n\x1a"[random() % 7];
            // In even rounds the channel has no end-of-file character and the same byte has to
            // pass through as data.
            char eofChar = round % 2 ? '\x1a' : 0;
            Expected want = Translate(raw, mode, eofChar);
            MemStream s;
            std::deque<std::string> chunks;
            for (size_t i = 0; i < raw.size();) {
                size_t n = 1 + random() % 9;
                chunks.push_back(raw.substr(i, n));
                i += n;
            }
            Qel_Channel chan = InputOf(s, chunks, mode);
            // Sizes from 10 to 17 are the smallest the channel accepts, so lines and CR LF pairs
            // often cross from one buffer to the next.
            Qel_SetChannelBufferSize(chan, 10 + static_cast<int>(random() % 8));
            if (eofChar) Set(chan, "-eofchar", "\x1a");
            // Index in `want.text` of the next character the channel should deliver. Both kinds of
            // read move it, so line reads and plain reads check each other's leftovers.
            size_t at = 0;
            std::string trace;
            // The stream has at most 119 characters and each step takes at least one until it is
            // used up. The 200 steps therefore reach the end and go on asking there, which is why
            // Qel_Eof must hold after the loop.
            for (int step = 0; step < 200; step++) {
                if (random() % 2) {
                    std::string line = Gets(chan);
                    trace += " gets";
                    size_t end = at;
                    while (end < want.text.size() && !want.lineEnd[end]) end++;
                    std::string expected =
                        at < want.text.size() ? want.text.substr(at, end - at) : "<-1>";
                    ASSERT_EQ(line, expected) << mode << " round " << round << trace
                                              << " raw " << testing::PrintToString(raw);
                    // Steps over the LF that ended the line. The limit matters for a last line
                    // without one: with text "a\nb" and `at` 2, `end` is 3 and end + 1 would be 4,
                    // past the text, so `at` becomes 3.
                    at = std::min(end + 1, std::max(at, want.text.size()));
                } else {
                    int n = 1 + static_cast<int>(random() % 6);
                    std::string got(n, '\0');
                    got.resize(std::max(0, Qel_Read(chan, got.data(), n)));
                    trace += " read" + std::to_string(n);
                    // In blocking mode a read must return all `n` characters although the driver
                    // gives them in small pieces; fewer are right only at the end of the stream.
                    ASSERT_EQ(got, want.text.substr(std::min(at, want.text.size()), n))
                        << mode << " round " << round << trace
                        << " raw " << testing::PrintToString(raw);
                    at += got.size();
                }
            }
            EXPECT_TRUE(Qel_Eof(chan));
            EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
        }
    }
}

// The same in non-blocking mode, with the bytes arriving while the reader reads: what
// comes out, line by line or in pieces, is the translated stream in order, and lines
// end only where the stream has a line end.
TEST(ChannelInput, NonBlockingReadsAsInputArrivesAgreeWithAModel) {
    std::mt19937 random(77);
    for (const char *mode : {"lf", "cr", "crlf", "auto"}) {
        for (int round = 0; round < 150; round++) {
            std::string raw(random() % 120, ' ');
            for (char &c : raw) c = "ab\r\n\r\n"[random() % 6];
            Expected want = Translate(raw, mode, 0);
            MemStream s;
            Qel_Channel chan = InputOf(s, {}, mode);
            s.dryMeansEof = false;
            Qel_SetChannelBufferSize(chan, 10 + static_cast<int>(random() % 8));
            Set(chan, "-blocking", "0");
            size_t sent = 0, at = 0;
            for (int step = 0; step < 300 && at < want.text.size(); step++) {
                // New bytes arrive in about one step of three, so the reader often finds the
                // stream dry in the middle of a line or between a CR and its LF.
                if (sent < raw.size() && random() % 3 == 0) {
                    size_t n = 1 + random() % 9;
                    s.chunks.push_back(raw.substr(sent, n));
                    sent += n;
                    // Once the last byte is sent, a dry stream means end of file, so an unfinished
                    // last line and a final CR can be delivered.
                    if (sent >= raw.size()) s.dryMeansEof = true;
                }
                if (random() % 2) {
                    std::string line = Gets(chan);
                    // No whole line yet. `at` stays where it was, so the comparisons that follow
                    // also check that the failed call consumed nothing.
                    if (line == "<-1>") continue;
                    size_t end = at;
                    while (end < want.text.size() && !want.lineEnd[end]) end++;
                    ASSERT_EQ(line, want.text.substr(at, end - at)) << mode << " round " << round;
                    // A line that runs to the end of the text without a line end may be returned
                    // only when the driver can report end of file. Earlier than that, it would be
                    // a partial line handed out too soon.
                    ASSERT_TRUE(end < want.text.size() || s.dryMeansEof);
                    at = std::min(end + 1, want.text.size());
                } else {
                    int n = 1 + static_cast<int>(random() % 6);
                    std::string got(n, '\0');
                    got.resize(std::max(0, Qel_Read(chan, got.data(), n)));
                    // A non-blocking read may return less than asked, or nothing, so only the
                    // bytes received are compared.
                    ASSERT_EQ(got, want.text.substr(at, got.size())) << mode << " round " << round;
                    at += got.size();
                }
            }
            while (sent < raw.size()) s.chunks.push_back(raw.substr(sent++, 1));
            // The bytes not yet sent were just queued one by one. Ending the stream and switching
            // to blocking mode lets ReadAll collect the whole rest, even when the loop ran out of
            // steps.
            s.dryMeansEof = true;
            Set(chan, "-blocking", "1");
            ASSERT_EQ(ReadAll(chan), want.text.substr(std::min(at, want.text.size())))
                << mode << " round " << round;
            EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
        }
    }
}

TEST(ChannelInput, CrlfLineAfterAReadThatStoppedAtACr) {
    // A non-blocking read consumed a CR whose LF had not arrived; the next line counts
    // it, whatever follows.
    struct Case {
        // What follows decides the meaning of the CR. An LF makes the pair a line end, and since
        // "x" is already read, the line is empty. Before "ab" or another CR it is data, and at end
        // of file it forms a last line of its own.
        const char *later;
        std::vector<std::string> lines;
    } cases[] = {{"\nnext\r\n", {"", "next"}},
                 {"ab\r\n", {"\rab"}},
                 {"\r\n", {"\r"}},
                 {"", {"\r"}}};
    for (const Case &c : cases) {
        MemStream s;
        Qel_Channel chan = InputOf(s, {"x\r"}, "crlf");
        s.dryMeansEof = false;
        Set(chan, "-blocking", "0");
        char buffer[8];
        // Only "x" is returned. The CR cannot be delivered yet, because it may be half of a line
        // end.
        EXPECT_EQ(Qel_Read(chan, buffer, sizeof buffer), 1);
        // An empty chunk would itself read as end of file; the case without later bytes relies on
        // `dryMeansEof` instead.
        if (*c.later) s.chunks.push_back(c.later);
        s.dryMeansEof = true;
        std::vector<std::string> lines;
        for (std::string line; (line = Gets(chan)) != "<-1>";) lines.push_back(line);
        EXPECT_EQ(lines, c.lines) << c.later;
        EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    }
}

// ---- Seeking -------------------------------------------------------------------

TEST(ChannelSeek, TellCountsBufferedInputAndOutput) {
    MemStream s;
    s.data = "0123456789";
    Qel_Channel chan = MemChannel(s);
    char buffer[3];
    EXPECT_EQ(Qel_Read(chan, buffer, 3), 3);
    EXPECT_EQ(s.pos, 10u);       // the driver read ahead
    EXPECT_EQ(Qel_Tell(chan), 3); // the reader did not
    // The offset counts from the reader's position, so 3 + 2 gives 5; counting from the driver's
    // position would give 12.
    EXPECT_EQ(Qel_Seek(chan, 2, 1), 5);
    Write(chan, "ab");
    // The two bytes are still in the output buffer, and the position counts them as if written: 5
    // + 2.
    EXPECT_EQ(Qel_Tell(chan), 7);
    // The queued "ab" has to reach the driver at position 5 before it moves, or it would land at
    // the new place. The check of `data` below shows that it did.
    EXPECT_EQ(Qel_Seek(chan, -1, 2), 9);
    EXPECT_EQ(s.data, "01234ab789");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelSeek, BufferedInputAndOutputTogetherAreRefused) {
    MemStream s;
    s.data = "0123456789";
    Qel_Channel chan = MemChannel(s);
    char c;
    EXPECT_EQ(Qel_Read(chan, &c, 1), 1);
    // Nine bytes are now read ahead and one is waiting to go out. With both buffers in use there
    // is no single position to report, so telling and seeking fail with EFAULT.
    Write(chan, "x");
    errno = 0;
    EXPECT_EQ(Qel_Tell(chan), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(Qel_Seek(chan, 0, 0), -1);
    EXPECT_EQ(errno, EFAULT);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelSeek, NoRepositionProcMeansEinval) {
    // A copy, so that removing the procedure does not affect the other tests that share the driver
    // table. It stays in scope until the channel is closed.
    Qel_ChannelType noSeek = memDriver;
    noSeek.repositionProc = nullptr;
    MemStream s;
    Qel_Channel chan = Qel_CreateChannel(&noSeek, "noseek", &s, QEL_MASK_READ);
    errno = 0;
    EXPECT_EQ(Qel_Seek(chan, 0, 0), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(Qel_Tell(chan), -1);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

// Random writes, reads and seeks through small buffers and short writes agree with a
// plain string kept beside them.
TEST(ChannelSeek, RandomMixAgreesWithAModel) {
    std::mt19937 random(12345);
    for (int round = 0; round < 20; round++) {
        MemStream s;
        s.maxWrite = 1 + static_cast<int>(random() % 7);
        Qel_Channel chan = MemChannel(s);
        Qel_SetChannelBufferSize(chan, 10 + static_cast<int>(random() % 40));
        // Binary turns off newline translation and the end-of-file characters, so the channel must
        // keep every byte as it is and `model` can be a plain string.
        Set(chan, "-translation", "binary");
        std::string model;
        // The position the channel should have. Writes do not seek first, so each step has to
        // leave the channel exactly here for the next one.
        size_t pos = 0;
        for (int step = 0; step < 200; step++) {
            switch (random() % 4) {
            case 0: { // write a chunk
                std::string chunk(random() % 60, ' ');
                for (char &c : chunk) c = "ab\n\r\x1a"[random() % 5];
                Write(chan, chunk);
                if (pos > model.size()) model.resize(pos);
                // Clipped in the same way as in MemWrite: the part over existing text replaces it,
                // the rest is appended.
                model.replace(pos, std::min(chunk.size(), model.size() - pos), chunk);
                pos += chunk.size();
                break;
            }
            case 1: { // read some bytes
                // Seeking to the current place looks idle, but it sends queued output to the
                // driver first, so the read sees it and does not meet a channel with both buffers
                // in use.
                ASSERT_EQ(Qel_Seek(chan, static_cast<long>(pos), 0), static_cast<long>(pos));
                int want = static_cast<int>(random() % 50);
                std::string got(want, '\0');
                int n = Qel_Read(chan, got.data(), want);
                ASSERT_GE(n, 0);
                got.resize(n);
                std::string expected = pos < model.size() ? model.substr(pos, want) : "";
                ASSERT_EQ(got, expected) << "round " << round << " step " << step;
                pos += n;
                ASSERT_EQ(Qel_Tell(chan), static_cast<long>(pos));
                // Drops the bytes read ahead and moves the driver back to the reader's position.
                // Without it a write in the next step would leave input and output buffered
                // together, and the following seek would be refused.
                ASSERT_EQ(Qel_Seek(chan, 0, 1), static_cast<long>(pos));
                break;
            }
            case 2: // move somewhere in the file
                // The end of the text is one of the possible positions, so later writes both
                // overwrite and append.
                pos = model.empty() ? 0 : random() % (model.size() + 1);
                ASSERT_EQ(Qel_Seek(chan, static_cast<long>(pos), 0), static_cast<long>(pos));
                break;
            case 3:
                ASSERT_EQ(Qel_Flush(chan), QEL_OK);
                break;
            }
        }
        EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
        EXPECT_EQ(s.data, model) << "round " << round;
    }
}

// ---- Options -------------------------------------------------------------------

TEST(ChannelOptions, DefaultsOfANewChannel) {
    MemStream s;
    Qel_Channel both = MemChannel(s);
    // A channel open in both directions reports its end-of-file characters and translations as
    // pairs, input first. The read-only channel below gives single values.
    EXPECT_EQ(Option(both, nullptr),
              "-blocking 1 -buffering full -buffersize 4096 -eofchar {{} {}} "
              "-translation {auto lf}");
    EXPECT_EQ(Option(both, "-translation"), "auto lf");
    EXPECT_EQ(Option(both, "-eofchar"), "{} {}");
    EXPECT_EQ(Qel_Close(nullptr, both), QEL_OK);
    Qel_Channel in = MemChannel(s, QEL_MASK_READ);
    // An empty name asks for all options, just as a null one does.
    EXPECT_EQ(Option(in, ""), "-blocking 1 -buffering full -buffersize 4096 -eofchar {} "
                              "-translation auto");
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);
}

TEST(ChannelOptions, NamesMayBeAbbreviated) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    struct Case {
        // A prefix is accepted when it fits one option alone. "-bufferi" and "-buffers" are long
        // enough to tell the two apart, "-buffer" is not, and a name longer than the option is
        // refused.
        const char *name, *value;
    } cases[] = {{"-bl", "1"},         {"-blocking", "1"},  {"-buffering", "full"},
                 {"-bufferi", "full"}, {"-buffers", "4096"}, {"-e", "{} {}"},
                 {"-t", "auto lf"},    {"-buffer", "<error>"}, {"-b", "<error>"},
                 {"-blockingx", "<error>"}, {"-x", "<error>"}};
    for (const Case &c : cases) EXPECT_EQ(Option(chan, c.name), c.value) << c.name;
    errno = 0;
    Qel_DString ds;
    Qel_DStringInit(&ds);
    EXPECT_EQ(Qel_GetChannelOption(chan, "-nosuch", &ds), QEL_ERROR);
    EXPECT_EQ(errno, EINVAL);
    Qel_DStringFree(&ds);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelOptions, SettingValues) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    // Values can be shortened like the option names; reading them back gives the full word.
    Set(chan, "-buffering", "l");
    EXPECT_EQ(Option(chan, "-buffering"), "line");
    Set(chan, "-buffering", "no");
    EXPECT_EQ(Option(chan, "-buffering"), "none");
    // The option does not fail on a bad size. The leading digits count, so "100xyz" is 100, while
    // text without a number and numbers out of range give the default.
    for (auto [value, size] : {std::pair{"5", "4096"}, {"2000000", "4096"}, {"abc", "4096"},
                               {"100xyz", "100"}, {"99999999999", "4096"}}) {
        Set(chan, "-buffersize", value);
        EXPECT_EQ(Option(chan, "-buffersize"), size) << value;
    }
    // A single element sets both directions.
    Set(chan, "-eofchar", "x");
    EXPECT_EQ(Option(chan, "-eofchar"), "x x");
    // Only the first character of each element is used, so "a b" gives "a".
    Set(chan, "-eofchar", "{a b} c");
    EXPECT_EQ(Option(chan, "-eofchar"), "a c");
    Set(chan, "-eofchar", "{}");
    EXPECT_EQ(Option(chan, "-eofchar"), "{} {}");
    // An open brace as input character and none for output. The value has to come back quoted, so
    // that it can be read as a list again.
    Set(chan, "-eofchar", "\\{ {}");
    EXPECT_EQ(Option(chan, nullptr),
              "-blocking 1 -buffering none -buffersize 4096 -eofchar {\\{ {}} "
              "-translation {auto lf}");
    Set(chan, "-eofchar", "");
    // An empty element leaves its direction as it was: the input stays auto here, and the output
    // stays crlf in the next setting.
    Set(chan, "-translation", "{} crlf");
    EXPECT_EQ(Option(chan, "-translation"), "auto crlf");
    Set(chan, "-translation", "cr {}");
    EXPECT_EQ(Option(chan, "-translation"), "cr crlf");
    // As a single word, auto also covers output, where there is nothing to detect and the
    // platform's line end is used.
    Set(chan, "-translation", "auto");
    EXPECT_EQ(Option(chan, "-translation"), "auto lf");
    // Set so that the next call has something to clear: binary resets the end-of-file characters
    // together with the translation.
    Set(chan, "-eofchar", "z");
    Set(chan, "-translation", "binary");
    EXPECT_EQ(Option(chan, "-translation"), "lf lf");
    EXPECT_EQ(Option(chan, "-eofchar"), "{} {}");
    Set(chan, "-blocking", "no");
    EXPECT_EQ(Option(chan, "-blocking"), "0");
    Set(chan, "-bl", "yes");
    EXPECT_EQ(Option(chan, "-blocking"), "1");
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST(ChannelOptions, BadValuesLeaveMessages) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    Qel_Interp *interp = Qel_CreateInterp();
    struct Case {
        const char *name, *value, *message;
    } cases[] = {
        {"-buffering", "", "bad value for -buffering: must be one of full, line, or none"},
        {"-buffering", "fully", "bad value for -buffering: must be one of full, line, or none"},
        {"-eofchar", "a b c", "bad value for -eofchar: should be a list of one or two elements"},
        {"-eofchar", "{a", "unmatched open brace in list"},
        {"-translation", "lf cr x",
         "bad value for -translation: must be a one or two element list"},
        {"-translation", "", "bad value for -translation: must be a one or two element list"},
        {"-translation", "cr bogus",
         "bad value for -translation: must be one of auto, binary, cr, lf, crlf, or platform"},
        {"-blocking", "maybe", "expected boolean value but got \"maybe\""},
        {"-nosuch", "1",
         "bad option \"-nosuch\": should be -blocking, -buffering, -buffersize, -eofchar, "
         "-translation, or channel type specific option"},
    };
    for (const Case &c : cases) {
        // The result is emptied first, so the message compared is the one from this call.
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_SetChannelOption(interp, chan, c.name, c.value), QEL_ERROR) << c.value;
        EXPECT_STREQ(interp->resultString, c.message);
    }
    EXPECT_EQ(Option(chan, "-translation"), "cr lf"); // the input word was taken first
    // Without an interpreter there is nowhere to leave a message, and the error code alone reports
    // the failure.
    EXPECT_EQ(Qel_SetChannelOption(nullptr, chan, "-buffering", "x"), QEL_ERROR);
    Qel_DeleteInterp(interp);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

// ---- Registration and closing --------------------------------------------------

void CountClose(void *data) { ++*static_cast<int *>(data); }

TEST(ChannelRegistry, ReferenceCountsAcrossInterpreters) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE, "shared");
    int closed = 0;
    // `closed` shows that the channel itself went through its close, and `s.closes` that the
    // driver was called; both have to end at exactly one.
    Qel_CreateCloseHandler(chan, CountClose, &closed);
    Qel_Interp *a = Qel_CreateInterp();
    Qel_Interp *b = Qel_CreateInterp();
    Qel_RegisterChannel(a, chan);
    Qel_RegisterChannel(a, chan); // counts once
    Qel_RegisterChannel(b, chan);
    int mode = 0;
    EXPECT_EQ(Qel_GetChannel(b, "shared", &mode), chan);
    EXPECT_EQ(mode, QEL_MASK_WRITE);
    Write(chan, "pending");
    EXPECT_EQ(Qel_UnregisterChannel(a, chan), QEL_OK);
    EXPECT_EQ(closed, 0);
    // Lookup goes by interpreter: the channel is still open and registered in `b`, but `a` no
    // longer finds it by name.
    EXPECT_EQ(Qel_GetChannel(a, "shared", nullptr), nullptr);
    EXPECT_STREQ(a->resultString, "can not find channel named \"shared\"");
    EXPECT_EQ(Qel_UnregisterChannel(a, chan), QEL_OK); // not registered there: no effect
    Qel_DeleteInterp(b); // the last reference: closed, output written
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(s.data, "pending");
    EXPECT_EQ(s.closes, 1);
    Qel_DeleteInterp(a);
}

void Record(void *data) { static_cast<std::string *>(data)->push_back('x'); }
void RecordY(void *data) { static_cast<std::string *>(data)->push_back('y'); }

TEST(ChannelRegistry, CloseHandlersRunNewestFirst) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    std::string order;
    Qel_CreateCloseHandler(chan, Record, &order);
    Qel_CreateCloseHandler(chan, RecordY, &order);
    Qel_CreateCloseHandler(chan, Record, &order);
    // RecordY and the older Record remain and run in the order "yx". Had the older Record been
    // deleted instead, the result would be "xy".
    Qel_DeleteCloseHandler(chan, Record, &order); // the newest of the two
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_EQ(order, "yx");
}

TEST(ChannelRegistry, PreservedChannelOutlivesItsClose) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE, "kept");
    // Keeps the channel structure valid beyond the close, so its name can still be read. It needs
    // the matching Qel_Release, after which `chan` must not be used.
    Qel_Preserve(chan);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
    EXPECT_STREQ(Qel_GetChannelName(chan), "kept");
    EXPECT_EQ(Qel_Write(chan, "x", 1), -1); // closed in both directions
    Qel_Release(chan);
}

TEST(ChannelRegistry, StandardChannelsByTheirAliases) {
    Qel_Interp *interp = Qel_CreateInterp();
    Qel_Channel out = Qel_GetStdChannel(QEL_STD_OUTPUT);
    ASSERT_NE(out, nullptr);
    EXPECT_STREQ(Qel_GetChannelName(out), "file1");
    // "stdout" is an alias and "file1" the channel's own name; both have to lead to the same
    // channel.
    EXPECT_EQ(Qel_GetChannel(interp, "stdout", nullptr), out);
    EXPECT_EQ(Qel_GetChannel(interp, "file1", nullptr), out);
    EXPECT_EQ(Qel_GetChannel(interp, "stderr", nullptr), Qel_GetStdChannel(QEL_STD_ERROR));
    EXPECT_EQ(Option(out, "-buffering"), "line");
    EXPECT_EQ(Option(Qel_GetStdChannel(QEL_STD_ERROR), nullptr),
              "-blocking 1 -buffering none -buffersize 4096 -eofchar {} -translation lf");
    // A number that stands for no standard channel gives null, not a panic.
    EXPECT_EQ(Qel_GetStdChannel(99), nullptr);
    Qel_DeleteInterp(interp);
    // Deleting the interpreter leaves the standard channels open.
    EXPECT_EQ(Qel_GetStdChannel(QEL_STD_OUTPUT), out);
    EXPECT_EQ(Qel_Flush(out), QEL_OK);
}

TEST(ChannelRegistryDeath, DuplicateNamesPanic) {
    // In this style the child process starts the test program anew and runs this test from its
    // beginning, so code before the death statement runs in both processes.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement is a macro argument, where braces do not protect a comma. The streams are
    // therefore declared one by one and not as a comma-separated pair.
    EXPECT_DEATH(
        {
            MemStream s1;
            MemStream s2;
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_RegisterChannel(interp, MemChannel(s1, QEL_MASK_READ, "dup"));
            Qel_RegisterChannel(interp, MemChannel(s2, QEL_MASK_READ, "dup"));
        },
        "Qel_RegisterChannel: duplicate channel names");
    // A registered channel has to go through Qel_UnregisterChannel, which closes it with the last
    // reference; closing it directly would leave the interpreter with a dead channel.
    EXPECT_DEATH(
        {
            MemStream s;
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_Channel chan = MemChannel(s, QEL_MASK_READ, "held");
            Qel_RegisterChannel(interp, chan);
            Qel_Close(nullptr, chan);
        },
        "called Qel_Close on channel with refcount > 0");
}

// A safe interpreter loses the standard channels, but the process keeps its
// descriptors: the next interpreter writes to the same standard error.
TEST(ChannelRegistryDeath, MakingTheOnlyInterpreterSafeKeepsTheStandardDescriptors) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child packs its checks into the exit code, and std::_Exit skips the normal exit
    // processing. The pattern is matched against the child's standard error, so "still-here" shows
    // that the second interpreter really reached descriptor 2.
    EXPECT_EXIT(
        {
            Qel_Interp *safe = Qel_CreateInterp();
            Qel_MakeSafe(safe);
            bool hidden = Qel_Eval(safe, "puts hidden") == QEL_ERROR;
            Qel_DeleteInterp(safe);
            bool open = true;
            for (int fd = 0; fd <= 2; fd++) open = open && fcntl(fd, F_GETFD) != -1;
            Qel_Interp *next = Qel_CreateInterp();
            bool written = Qel_Eval(next, "puts -nonewline stderr still-here") == QEL_OK;
            std::_Exit(hidden && open && written ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "still-here");
}

TEST(ChannelRegistryDeath, ClosingStandardOutputEmptiesTheSlot) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The system gives a new file the lowest free descriptor, which is 1 after the close; hence
    // the name "file1". Here the empty slot is queried before the file is opened, and the test
    // after this one leaves that query out.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_Channel out = Qel_GetStdChannel(QEL_STD_OUTPUT);
            Qel_UnregisterChannel(interp, out); // closes descriptor 1
            bool gone = Qel_GetStdChannel(QEL_STD_OUTPUT) == nullptr;
            // The next file the system puts on descriptor 1 becomes standard output.
            Qel_Channel file = Qel_OpenFileChannel(interp, "/dev/null", "w", 0666);
            bool taken = file && Qel_GetStdChannel(QEL_STD_OUTPUT) == file &&
                         std::string(Qel_GetChannelName(file)) == "file1";
            std::_Exit(gone && taken ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// With no query of the emptied slot in between, the file that takes descriptor 1
// is standard output itself, not a second channel on its descriptor that would
// outlive its close.
TEST(ChannelRegistryDeath, AFileReopeningDescriptorOneIsTheOnlyStandardOutput) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The opened file has the "full" buffering of a file, where a standard output made on its own
    // would say "line", so the answer tells which channel the alias leads to. The child ends
    // through Qel_Exit, so the normal shutdown has to work in this state too.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            bool taken = Qel_Eval(interp, "close stdout; set f [open /dev/null w]\n"
                                          "list $f [fconfigure stdout -buffering]") == QEL_OK &&
                         std::string(interp->resultString) == "file1 full";
            bool closed = Qel_Eval(interp, "close $f; open /dev/null") == QEL_OK;
            if (!taken || !closed) std::_Exit(1);
            Qel_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ChannelRegistryDeath, ClosedDescriptorTwoGivesNoStandardError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Descriptor 2 is closed before the child asks for standard error the first time, so there is
    // nothing to make a channel from. The next channel created takes the empty slot, even a memory
    // channel that no interpreter has registered.
    EXPECT_EXIT(
        {
            close(2);
            bool none = Qel_GetStdChannel(QEL_STD_ERROR) == nullptr;
            MemStream s;
            Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE, "next");
            std::_Exit(none && Qel_GetStdChannel(QEL_STD_ERROR) == chan ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ChannelRegistryDeath, Os2ProfileEndsLinesWithCrLf) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The profile is set in the child, where it cannot reach the other tests, and before the first
    // channel is created there. Both the default output translation and the word "platform" then
    // mean crlf.
    EXPECT_EXIT(
        {
            setenv("QEL_PLATFORM", "os2", 1);
            MemStream s;
            Qel_Channel chan = MemChannel(s, QEL_MASK_READ | QEL_MASK_WRITE);
            bool ok = Option(chan, "-translation") == "auto crlf";
            Qel_SetChannelOption(nullptr, chan, "-translation", "lf platform");
            ok = ok && Option(chan, "-translation") == "lf crlf";
            Qel_SetChannelOption(nullptr, chan, "-translation", "platform");
            ok = ok && Option(chan, "-translation") == "crlf crlf";
            Qel_Write(chan, "a\n", 2);
            Qel_Close(nullptr, chan);
            std::_Exit(ok && s.data == "a\r\n" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ChannelRegistryDeath, ExitFlushesAndShutsDownDrivers) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The death test runs this body again in a new process: the directory is handed
    // to it through the environment.
    std::string dir;
    // The child finds the variable set by its parent and writes to the same directory. If it made
    // its own, the parent would look for the output in the wrong place.
    if (const char *given = std::getenv("QEL_CHANNEL_EXIT_DIR")) {
        dir = given;
    } else {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qelchanXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        setenv("QEL_CHANNEL_EXIT_DIR", pattern, 1);
    }
    std::string path = dir + "/out";
    // Neither channel is flushed or closed by the test. The text in the registered file must be
    // written by Qel_Exit, and the channel that belongs to no interpreter must not upset the exit.
    EXPECT_EXIT(
        {
            Qel_Interp *interp = Qel_CreateInterp();
            Qel_Channel kept = Qel_OpenFileChannel(interp, path.c_str(), "w", 0666);
            Qel_RegisterChannel(interp, kept);
            Qel_Write(kept, "registered;", -1);
            MemStream s;
            Qel_Channel loose = MemChannel(s, QEL_MASK_WRITE, "loose");
            Qel_Write(loose, "x", 1);
            Qel_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    Qel_Channel in = Qel_OpenFileChannel(nullptr, path.c_str(), "r", 0);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(ReadAll(in), "registered;");
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);
    unlink(path.c_str());
    rmdir(dir.c_str());
    // Removed so that a repeated run in this process makes a new directory instead of using the
    // one just deleted.
    unsetenv("QEL_CHANNEL_EXIT_DIR");
}

// ---- File channels and the OS file layer ---------------------------------------

class FileChannels : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/qelchanXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        interp = Qel_CreateInterp();
    }
    void TearDown() override {
        Qel_DeleteInterp(interp);
        // The walk is depth first, so the files go before the directory that holds them, and it
        // does not follow symbolic links out of the directory.
        nftw(dir.c_str(), [](const char *p, const struct stat *, int, FTW *) { return remove(p); },
             8, FTW_DEPTH | FTW_PHYS);
    }
    std::string Path(const char *name) { return dir + "/" + name; }
    std::string dir;
    Qel_Interp *interp = nullptr;
};

TEST_F(FileChannels, AccessModesAndPermissions) {
    std::string f = Path("f");
    Qel_Channel w = Qel_OpenFileChannel(interp, f.c_str(), "w", 0640);
    ASSERT_NE(w, nullptr);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    // The process's umask may take permissions away, so the test checks that no bit outside 0640
    // is set instead of comparing the whole mode.
    EXPECT_EQ(st.st_mode & 0777 & ~0640, 0u);
    Write(w, "abc\n");
    EXPECT_EQ(Qel_Close(interp, w), QEL_OK);

    Qel_Channel a = Qel_OpenFileChannel(interp, f.c_str(), "a", 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Qel_Tell(a), 4); // append access starts at the end
    Write(a, "def\n");
    EXPECT_EQ(Qel_Close(interp, a), QEL_OK);

    Qel_Channel rw = Qel_OpenFileChannel(interp, f.c_str(), "RDWR APPEND", 0);
    ASSERT_NE(rw, nullptr);
    EXPECT_EQ(Option(rw, "-translation"), "auto lf");
    // The list form with APPEND starts at the end as well, after the 8 bytes now in the file;
    // reading from the start needs the seek that follows.
    EXPECT_EQ(Qel_Tell(rw), 8);
    EXPECT_EQ(Qel_Seek(rw, 0, 0), 0);
    EXPECT_EQ(Gets(rw), "abc");
    EXPECT_EQ(Qel_Close(interp, rw), QEL_OK);

    Qel_Channel r = Qel_OpenFileChannel(interp, f.c_str(), "r", 0);
    EXPECT_EQ(Qel_Write(r, "x", 1), -1);
    EXPECT_EQ(ReadAll(r), "abc\ndef\n");
    EXPECT_EQ(Qel_Close(interp, r), QEL_OK);

    std::string g = Path("g");
    Qel_Channel created = Qel_OpenFileChannel(interp, g.c_str(), "CREAT WRONLY EXCL", 0600);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(Qel_Close(nullptr, created), QEL_OK);
    Qel_ResetResult(interp);
    // The file exists from the call above, so EXCL makes the same request fail.
    EXPECT_EQ(Qel_OpenFileChannel(interp, g.c_str(), "CREAT WRONLY EXCL", 0600), nullptr);
    EXPECT_EQ(std::string(interp->resultString), "couldn't open \"" + g + "\": file already exists");
    EXPECT_STREQ(Qel_GetVar(interp, "errorCode", QEL_VAR_GLOBAL),
                 "POSIX EEXIST {file already exists}");
}

TEST_F(FileChannels, AccessModeMessages) {
    struct Case {
        const char *access, *message;
    } cases[] = {
        {"rw", "illegal access mode \"rw\""},
        {"CREAT", "access mode must include either RDONLY, WRONLY, or RDWR"},
        {"RDWR BOGUS", "invalid access mode \"BOGUS\": must be RDONLY, WRONLY, RDWR, APPEND, "
                       "CREAT EXCL, NOCTTY, NONBLOCK, or TRUNC"},
        {"RDWR {", "unmatched open brace in list"},
    };
    std::string f = Path("never");
    for (const Case &c : cases) {
        Qel_ResetResult(interp);
        EXPECT_EQ(Qel_OpenFileChannel(interp, f.c_str(), c.access, 0666), nullptr);
        EXPECT_STREQ(interp->resultString, c.message);
    }
    // The variable describes the latest error, so the case with the broken list has to stay last
    // in the table.
    EXPECT_NE(std::string(Qel_GetVar(interp, "errorInfo", QEL_VAR_GLOBAL))
                  .find("while processing open access modes \"RDWR {\""),
              std::string::npos);
    // Starts at a value the function does not produce, so the checks below show that the call
    // really set it.
    int seekToEnd = 7;
    // Append access is expressed through `seekToEnd` and not through O_APPEND in the flags.
    EXPECT_EQ(QelGetOpenMode(nullptr, "a+", &seekToEnd), O_RDWR | O_CREAT);
    EXPECT_EQ(seekToEnd, 1);
    // When the list names two access modes the later one counts: RDONLY replaces WRONLY and TRUNC
    // is kept.
    EXPECT_EQ(QelGetOpenMode(nullptr, "WRONLY TRUNC RDONLY", &seekToEnd), O_RDONLY | O_TRUNC);
    EXPECT_EQ(seekToEnd, 0);
    EXPECT_EQ(QelGetOpenMode(nullptr, "x", &seekToEnd), -1);
}

TEST_F(FileChannels, OneChannelPerPairOfDescriptors) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Qel_Channel rw = Qel_MakeFileChannel(fds[0], fds[1], QEL_MASK_READ | QEL_MASK_WRITE);
    ASSERT_NE(rw, nullptr);
    // The channel reads from one descriptor and writes to another; its name comes from the one it
    // writes to.
    EXPECT_STREQ(Qel_GetChannelName(rw), ("file" + std::to_string(fds[1])).c_str());
    EXPECT_EQ(Qel_MakeFileChannel(fds[0], fds[1], QEL_MASK_READ | QEL_MASK_WRITE), rw);
    // The write descriptor already belongs to `rw`, but as part of another pair, so no second
    // channel is made over it. The call after this one fails because it asks for no direction at
    // all.
    EXPECT_EQ(Qel_MakeFileChannel(fds[1], fds[1], QEL_MASK_WRITE), nullptr);
    EXPECT_EQ(Qel_MakeFileChannel(0, 0, 0), nullptr);
    EXPECT_EQ(Qel_GetChannelFile(rw, QEL_MASK_READ), Qel_GetFile(fds[0], QEL_FILE_DESCRIPTOR));
    // The line has to leave the buffer with its newline. With full buffering it would stay there,
    // and the blocking Gets below would wait on an empty pipe.
    Set(rw, "-buffering", "line");
    Write(rw, "through the pipe\n");
    EXPECT_EQ(Gets(rw), "through the pipe");
    EXPECT_EQ(Qel_Close(nullptr, rw), QEL_OK);
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1); // both descriptors closed
}

TEST_F(FileChannels, BlockingWriteWaitsOnAFullDescriptor) {
    // The descriptor is non-blocking underneath a blocking channel: writes that meet a
    // full pipe wait for the reader instead of losing data.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    Qel_Channel out = Qel_MakeFileChannel(fds[1], fds[1], QEL_MASK_WRITE);
    // 1 MiB is more than a pipe normally holds, so the writer is bound to meet EAGAIN. The reader
    // needs its own thread because the Write call below does not return before most of the text is
    // taken.
    std::string text(1 << 20, 'p');
    for (size_t i = 0; i < text.size(); i += 997) text[i] = '\n';
    std::string received;
    std::thread reader([&] {
        char buffer[8192];
        for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) received.append(buffer, n);
    });
    Write(out, text);
    // Closing the write end gives the reader its end of file, so this has to come before the join,
    // which would otherwise wait for ever.
    EXPECT_EQ(Qel_Close(nullptr, out), QEL_OK);
    reader.join();
    close(fds[0]);
    EXPECT_EQ(received, text);
}

TEST_F(FileChannels, NonBlockingFileChannel) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    Qel_Channel in = Qel_MakeFileChannel(fds[0], fds[0], QEL_MASK_READ);
    Set(in, "-blocking", "0");
    // The option reaches the descriptor itself and not just the channel's own state.
    EXPECT_NE(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    char c;
    // An empty pipe gives 0, the same count as end of file; Qel_InputBlocked is what tells them
    // apart.
    EXPECT_EQ(Qel_Read(in, &c, 1), 0);
    EXPECT_TRUE(Qel_InputBlocked(in));
    ASSERT_EQ(write(fds[1], "ab\ncd", 5), 5);
    EXPECT_EQ(Gets(in), "ab");
    EXPECT_EQ(Gets(in), "<-1>");
    EXPECT_TRUE(Qel_InputBlocked(in));
    // With the write end gone nothing can be added to "cd", so the bytes that were a partial line
    // a moment ago are now the last line.
    close(fds[1]);
    EXPECT_EQ(Gets(in), "cd");
    EXPECT_EQ(Gets(in), "<-1>");
    EXPECT_TRUE(Qel_Eof(in));
    Set(in, "-blocking", "1");
    EXPECT_EQ(fcntl(fds[0], F_GETFL) & O_NONBLOCK, 0);
    errno = 0;
    EXPECT_EQ(Qel_Tell(in), -1); // pipes have no position
    EXPECT_EQ(errno, ESPIPE);
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);
}

// Reads what is in the pipe now, without waiting.
void Drain(int fd, std::string &received) {
    // The descriptor has to be non-blocking, or the loop would wait once the pipe is empty. It
    // stops on EAGAIN as well as on end of file and does not say which.
    char buffer[8192];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) received.append(buffer, n);
}

// A non-blocking pipe channel whose reader is slow: the bytes a full pipe refuses
// wait in the output queue for the background writer, which the event loop runs.
struct SlowPipe {
    int fds[2];
    Qel_Channel out;
    std::string received;
    SlowPipe() {
        // Writing to a pipe without a reader would otherwise kill the process; ignored, the signal
        // leaves an EPIPE that the channel can report. The setting stays in force for the rest of
        // the process.
        signal(SIGPIPE, SIG_IGN);
        EXPECT_EQ(pipe(fds), 0);
        // Drain needs the read end non-blocking. This end stays with the test, which closes it,
        // while the write end belongs to the channel.
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        out = Qel_MakeFileChannel(fds[1], fds[1], QEL_MASK_WRITE);
        Set(out, "-blocking", "0");
    }
    // Runs file events and reads the pipe until `done` says so or nothing moves.
    template <typename Done> void Pump(Done done) {
        // `idle` counts rounds in a row in which no byte arrived. After 1000 of them the loop
        // gives up, so a writer that is stuck makes the test fail instead of hang.
        for (int idle = 0; !done() && idle < 1000;) {
            size_t before = received.size();
            // Emptying the pipe first makes room, so the file event that follows has a writable
            // descriptor to offer to the background writer.
            Drain(fds[0], received);
            Qel_DoOneEvent(QEL_EVENT_FILE | QEL_EVENT_NO_WAIT);
            idle = received.size() == before ? idle + 1 : 0;
        }
    }
};

std::string Pattern(size_t size) {
    std::string text(size, 'w');
    // The newlines mark positions at a step that is no power of two, so a lost, repeated or
    // swapped piece of a usual buffer size moves them and shows in the comparison.
    for (size_t i = 0; i < text.size(); i += 1009) text[i] = '\n';
    return text;
}

TEST_F(FileChannels, BackgroundWriterDrainsAClosedChannel) {
    SlowPipe p;
    std::string text = Pattern(1 << 20);
    Write(p.out, text); // accepted whole though the pipe holds far less
    EXPECT_EQ(Qel_Flush(p.out), QEL_OK);
    EXPECT_EQ(Qel_Close(nullptr, p.out), QEL_OK); // returns at once
    // The close did not wait: nothing has been read from the pipe yet, so the rest of the text is
    // still with the channel and must survive until the event loop has written it.
    EXPECT_LT(p.received.size(), text.size());
    bool ended = false;
    p.Pump([&] {
        // The read end sees end of file once the channel is destroyed.
        char c;
        // The one-byte read is tried only when the whole text is in; earlier it would take a byte
        // away from it. It gives 0 once the write end is closed and -1 while the pipe is merely
        // empty.
        ended = p.received.size() == text.size() && read(p.fds[0], &c, 1) == 0;
        return ended;
    });
    EXPECT_TRUE(ended);
    EXPECT_EQ(p.received, text);
    close(p.fds[0]);
}

TEST_F(FileChannels, BackgroundWriteErrorIsReportedOnce) {
    SlowPipe p;
    Write(p.out, Pattern(1 << 18));
    EXPECT_EQ(Qel_Flush(p.out), QEL_OK);
    close(p.fds[0]); // the reader goes away with output still queued
    // The background writer meets the error here, where no caller is waiting for a result, so the
    // channel has to keep it for the next call.
    Qel_DoOneEvent(QEL_EVENT_FILE | QEL_EVENT_NO_WAIT);
    errno = 0;
    EXPECT_EQ(Qel_Write(p.out, "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(Qel_Write(p.out, "y", 1), 1); // reported once; the queue was dropped
    // The "y" was accepted into the buffer, and the close then tries to write it to the broken
    // pipe. This is a new failure, not the first one reported again.
    EXPECT_EQ(Qel_Close(nullptr, p.out), QEL_ERROR);
    EXPECT_EQ(errno, EPIPE);
}

TEST_F(FileChannels, BlockingModeTakesOverFromTheBackgroundWriter) {
    SlowPipe p;
    std::string text = Pattern(1 << 19);
    Write(p.out, text);
    EXPECT_EQ(Qel_Flush(p.out), QEL_OK);
    std::thread reader([&] {
        // The read end was non-blocking for Drain. The thread has to wait for data instead, since
        // it would take an EAGAIN for the end and stop early.
        fcntl(p.fds[0], F_SETFL, 0);
        char buffer[8192];
        for (ssize_t n; (n = read(p.fds[0], buffer, sizeof buffer)) > 0;) {
            p.received.append(buffer, n);
        }
    });
    Set(p.out, "-blocking", "1");
    EXPECT_EQ(Qel_Flush(p.out), QEL_OK); // writes the queue in the foreground
    // The reader thread ends at end of file, so the write end has to be closed before the join.
    EXPECT_EQ(Qel_Close(nullptr, p.out), QEL_OK);
    reader.join();
    close(p.fds[0]);
    EXPECT_EQ(p.received, text);
}

TEST_F(FileChannels, WriteErrorsOnAFullDevice) {
    // Every write to this device fails with ENOSPC. Systems without it skip the test.
    Qel_Channel full = Qel_OpenFileChannel(interp, "/dev/full", "w", 0);
    if (!full) GTEST_SKIP() << "no /dev/full";
    Write(full, "x");
    errno = 0;
    EXPECT_EQ(Qel_Flush(full), QEL_ERROR);
    EXPECT_EQ(errno, ENOSPC);
    // The failed flush dropped the "x", so this write is accepted again and the close fails on a
    // fresh error of its own.
    Write(full, "y");
    EXPECT_EQ(Qel_Close(nullptr, full), QEL_ERROR);
    EXPECT_EQ(errno, ENOSPC);
}

TEST_F(FileChannels, FileHandlesAreUnique) {
    // A handle only stands for a number and a kind; descriptor 77 need not be open. Asking again
    // gives the same handle until it is freed.
    Qel_File a = Qel_GetFile(77, QEL_FILE_DESCRIPTOR);
    EXPECT_EQ(Qel_GetFile(77, QEL_FILE_DESCRIPTOR), a);
    EXPECT_NE(Qel_GetFile(78, QEL_FILE_DESCRIPTOR), a);
    int kind = 0;
    EXPECT_EQ(Qel_GetFileInfo(a, &kind), 77u);
    EXPECT_EQ(kind, QEL_FILE_DESCRIPTOR);
    int freed = 0;
    // The data is passed to this procedure when the handle is freed, which `freed` counts. The
    // handle made afterwards for the same number starts without notifier data.
    Qel_SetNotifierData(a, [](void *data) { ++*static_cast<int *>(data); }, &freed);
    Qel_FileFreeProc *proc = nullptr;
    EXPECT_EQ(Qel_GetNotifierData(a, &proc), &freed);
    EXPECT_NE(proc, nullptr);
    Qel_FreeFile(a);
    EXPECT_EQ(freed, 1);
    Qel_FreeFile(Qel_GetFile(78, QEL_FILE_DESCRIPTOR));
    Qel_File again = Qel_GetFile(77, QEL_FILE_DESCRIPTOR);
    EXPECT_EQ(Qel_GetNotifierData(again, nullptr), nullptr);
    Qel_FreeFile(again);
}

TEST_F(FileChannels, OsFileLayer) {
    std::string f = Path("os");
    Qel_File file = QelOpenFile(f.c_str(), O_RDWR | O_CREAT);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(QelWriteFile(file, 1, "hello", 5), 5);
    EXPECT_EQ(QelSeekFile(file, 1, SEEK_SET), 1);
    char buffer[8] = {};
    // Eight bytes are asked for but only "ello" is left after the seek. The zeroed buffer ends the
    // string for the comparison.
    EXPECT_EQ(QelReadFile(file, 1, buffer, 8), 4);
    EXPECT_STREQ(buffer, "ello");
    EXPECT_EQ(QelCloseFile(file), 0);
    EXPECT_EQ(QelOpenFile(Path("missing/x").c_str(), O_RDONLY), nullptr);
    Qel_File out = Qel_GetFile(1, QEL_FILE_DESCRIPTOR);
    EXPECT_EQ(QelCloseFile(out), 0); // the standard descriptors stay open
    EXPECT_NE(fcntl(1, F_GETFD), -1);
}

TEST_F(FileChannels, TemporaryFiles) {
    Qel_File temp = QelCreateTempFile("stdin for a command", 19);
    // The contents are written and the position is back at the start, so the first read below
    // returns all 19 bytes.
    ASSERT_NE(temp, nullptr);
    int fd = static_cast<int>(Qel_GetFileInfo(temp, nullptr));
    char link[64], path[4096];
    // The link in /proc leads from the open descriptor to the path of the file, which the call
    // does not give out.
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path - 1);
    ASSERT_GT(n, 0);
    // readlink does not end the string; the size passed above leaves room for this NUL.
    path[n] = '\0';
    EXPECT_NE(std::string(path).find("/qel"), std::string::npos);
    char buffer[64] = {};
    EXPECT_EQ(QelReadFile(temp, 1, buffer, sizeof buffer - 1), 19);
    EXPECT_STREQ(buffer, "stdin for a command");
    EXPECT_EQ(access(path, F_OK), 0);
    EXPECT_EQ(QelCloseFile(temp), 0);
    EXPECT_NE(access(path, F_OK), 0); // gone with its descriptor

    Qel_File empty = QelCreateTempFile(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(QelReadFile(empty, 1, buffer, 8), 0);
    EXPECT_EQ(QelCloseFile(empty), 0);
}

TEST_F(FileChannels, GetOpenFileGivesAStream) {
    std::string f = Path("stream");
    Qel_Channel chan = Qel_OpenFileChannel(interp, f.c_str(), "w", 0666);
    Qel_RegisterChannel(interp, chan);
    void *stream = nullptr;
    // The third argument asks for writing when it is 1 and for reading when it is 0, and this
    // channel was opened for writing only.
    EXPECT_EQ(Qel_GetOpenFile(interp, Qel_GetChannelName(chan), 0, 0, &stream), QEL_ERROR);
    EXPECT_EQ(std::string(interp->resultString),
              std::string("\"") + Qel_GetChannelName(chan) + "\" wasn't opened for reading");
    Qel_ResetResult(interp);
    ASSERT_EQ(Qel_GetOpenFile(interp, Qel_GetChannelName(chan), 1, 0, &stream), QEL_OK);
    std::fputs("via stdio", static_cast<FILE *>(stream));
    // The stream has a buffer of its own, and it writes through the channel's descriptor. The
    // bytes must be out before unregistering closes that descriptor.
    std::fflush(static_cast<FILE *>(stream));
    EXPECT_EQ(Qel_UnregisterChannel(interp, chan), QEL_OK);
    std::fclose(static_cast<FILE *>(stream)); // its descriptor went with the channel
    Qel_Channel in = Qel_OpenFileChannel(interp, f.c_str(), "r", 0);
    EXPECT_EQ(ReadAll(in), "via stdio");
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);

    MemStream s;
    Qel_Channel mem = MemChannel(s, QEL_MASK_READ, "memory");
    Qel_RegisterChannel(interp, mem);
    Qel_ResetResult(interp);
    EXPECT_EQ(Qel_GetOpenFile(interp, "memory", 0, 0, &stream), QEL_ERROR);
    EXPECT_STREQ(interp->resultString,
                 "\"memory\" cannot be used to get a FILE * - unsupported type");
    EXPECT_EQ(Qel_UnregisterChannel(interp, mem), QEL_OK);
}

// ---- Channel handlers and channel events ----------------------------------------

// What each handler saw, in order: "name:mask".
std::vector<std::string> handlerCalls;

struct NamedHandler {
    const char *name;
    // Lets a test act from inside the dispatch, for example delete a handler or close the channel.
    std::function<void()> then = {}; // run after recording the call
};

// `data` is the address of a NamedHandler, usually a local of the test, so the handler must be
// removed or its channel closed before that goes away. Recording comes first, so the call is on
// record whatever `then` does.
void RecordCall(void *data, int mask) {
    auto *h = static_cast<NamedHandler *>(data);
    handlerCalls.push_back(std::string(h->name) + ":" + std::to_string(mask));
    if (h->then) h->then();
}

// Runs everything that is ready without waiting.
void DrainEvents() {
    // Ends when nothing is ready. Memory channels stay ready, so with a handler still installed on
    // one this would not end; tests that drain therefore have handlers that remove themselves or
    // close their channel.
    while (Qel_DoOneEvent(QEL_EVENT_ALL | QEL_EVENT_NO_WAIT)) {}
}

class ChannelHandlers : public ::testing::Test {
protected:
    // The record is shared by all tests of this fixture and would otherwise begin with the calls
    // of the one before.
    void SetUp() override { handlerCalls.clear(); }
    void TearDown() override { DrainEvents(); }
};

TEST_F(ChannelHandlers, CalledWithTheWholeReadyMask) {
    MemStream s; // always ready both ways
    Qel_Channel chan = MemChannel(s);
    NamedHandler reader{"reader"}, writer{"writer"};
    Qel_CreateChannelHandler(chan, QEL_MASK_READ, RecordCall, &reader);
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &writer);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_FILE | QEL_EVENT_NO_WAIT), 1);
    // Newest first, each with both conditions found.
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"writer:6", "reader:6"}));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST_F(ChannelHandlers, SecondCreateReplacesTheMask) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    NamedHandler h{"h"};
    Qel_CreateChannelHandler(chan, QEL_MASK_READ, RecordCall, &h);
    // Channel, procedure and data together identify a handler. The same three again do not add a
    // second one, and the new mask replaces the old one instead of being joined to it.
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &h);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 1);
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"h:4"})); // one handler, writes only
    Qel_DeleteChannelHandler(chan, RecordCall, &h);
    Qel_DeleteChannelHandler(chan, RecordCall, &h); // gone already: nothing happens
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 0);
    EXPECT_EQ(handlerCalls.size(), 1u);
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST_F(ChannelHandlers, DeletingAHandlerNotYetCalledInTheDispatch) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    NamedHandler older{"older"}, newer{"newer"};
    // The newer handler runs first. The dispatch has to notice that the next one in its list is
    // gone, and also cope with losing the one it is just running.
    newer.then = [&] {
        Qel_DeleteChannelHandler(chan, RecordCall, &older);
        Qel_DeleteChannelHandler(chan, RecordCall, &newer); // and itself
    };
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &older);
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &newer);
    DrainEvents();
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"newer:4"}));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST_F(ChannelHandlers, EventsWithoutFileFlagStayQueued) {
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE);
    NamedHandler h{"h"};
    // The handler removes itself on its first call; without this DrainEvents would go on for ever,
    // since the channel stays writable.
    h.then = [&] { Qel_DeleteChannelHandler(chan, RecordCall, &h); };
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &h);
    // Timers only: the channel is not even polled.
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_TIMER | QEL_EVENT_NO_WAIT), 0);
    EXPECT_TRUE(handlerCalls.empty());
    DrainEvents();
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"h:4"}));
    EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK);
}

TEST_F(ChannelHandlers, CloseDropsHandlersAndQueuedEvents) {
    // Both channels are ready in one poll; the newer one's event comes first and its
    // handler closes the other, whose queued event and handler go without a call.
    MemStream s1, s2;
    Qel_Channel first = MemChannel(s1, QEL_MASK_WRITE, "first");
    Qel_Channel second = MemChannel(s2, QEL_MASK_WRITE, "second");
    NamedHandler h1{"first"}, h2{"second"};
    // Runs while the event for `first` is still queued. An event that outlived the close would
    // lead to a channel that no longer exists.
    h2.then = [&] {
        EXPECT_EQ(Qel_Close(nullptr, first), QEL_OK);
        Qel_DeleteChannelHandler(second, RecordCall, &h2);
    };
    Qel_CreateChannelHandler(first, QEL_MASK_WRITE, RecordCall, &h1);
    Qel_CreateChannelHandler(second, QEL_MASK_WRITE, RecordCall, &h2);
    DrainEvents();
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"second:4"}));
    EXPECT_EQ(s1.closes, 1);
    EXPECT_EQ(Qel_Close(nullptr, second), QEL_OK);
}

TEST_F(ChannelHandlers, HandlerClosingItsOwnChannel) {
    MemStream s;
    Qel_Channel chan = MemChannel(s);
    NamedHandler older{"older"}, newer{"newer"};
    // When this handler returns, the dispatch is back in a channel that has been closed under it.
    // It must not go on to `older` or close the driver again.
    newer.then = [&] { EXPECT_EQ(Qel_Close(nullptr, chan), QEL_OK); };
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &older);
    Qel_CreateChannelHandler(chan, QEL_MASK_WRITE, RecordCall, &newer);
    DrainEvents();
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"newer:4"}));
    EXPECT_EQ(s.closes, 1);
}

// A pipe with a channel on one end; the other end stays with the test.
struct PipeEnds {
    // A value of -1 marks an end that was handed to a channel or never opened. The destructor
    // skips it, because the channel closes its own descriptor and the number may belong to another
    // file by then.
    int fds[2] = {-1, -1};
    PipeEnds() { EXPECT_EQ(pipe(fds), 0); }
    ~PipeEnds() {
        for (int fd : fds) {
            if (fd >= 0) close(fd);
        }
    }
    // The channel takes over its end.
    Qel_Channel Reader() {
        Qel_Channel chan = Qel_MakeFileChannel(fds[0], fds[0], QEL_MASK_READ);
        fds[0] = -1;
        return chan;
    }
    Qel_Channel Writer() {
        Qel_Channel chan = Qel_MakeFileChannel(fds[1], fds[1], QEL_MASK_WRITE);
        fds[1] = -1;
        return chan;
    }
};

void SetFlag(void *data) { *static_cast<bool *>(data) = true; }

TEST_F(ChannelHandlers, BufferedInputIsReadableWithoutTheDriver) {
    PipeEnds p;
    Qel_Channel in = p.Reader();
    Set(in, "-translation", "lf");
    ASSERT_EQ(write(p.fds[1], "a\nb\n", 4), 4);
    EXPECT_EQ(Gets(in), "a"); // the pipe is empty now; "b\n" waits in the channel
    NamedHandler h{"h"};
    h.then = [&] { Qel_DeleteChannelHandler(in, RecordCall, &h); };
    Qel_CreateChannelHandler(in, QEL_MASK_READ, RecordCall, &h);
    // A blocking wait: it must not block while the buffer holds input. The timer only
    // bounds the test should it block.
    bool timedOut = false;
    Qel_TimerHandle guard = Qel_CreateTimerHandler(2000, SetFlag, &timedOut);
    // The result is 1 whether the handler or the timer ran, so `timedOut` is what shows that the
    // wait did not block.
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_ALL), 1);
    // The timer points to a local variable and must not be left to fire after the test has
    // returned.
    Qel_DeleteTimerHandler(guard);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"h:2"}));
    EXPECT_EQ(Gets(in), "b");
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);
}

TEST_F(ChannelHandlers, PartialLineWaitsForTheDriver) {
    PipeEnds p;
    Qel_Channel in = p.Reader();
    Set(in, "-blocking", "0");
    ASSERT_EQ(write(p.fds[1], "abc", 3), 3);
    EXPECT_EQ(Gets(in), "<-1>");
    EXPECT_TRUE(Qel_InputBlocked(in));
    NamedHandler h{"h"};
    h.then = [&] { Qel_DeleteChannelHandler(in, RecordCall, &h); };
    Qel_CreateChannelHandler(in, QEL_MASK_READ, RecordCall, &h);
    DrainEvents();
    EXPECT_TRUE(handlerCalls.empty()); // "abc" is buffered, but it is no line yet
    // The handler was not called, so it is still installed and this call just sets the same mask
    // again. The newline written next completes the line and makes the pipe readable.
    Qel_CreateChannelHandler(in, QEL_MASK_READ, RecordCall, &h);
    ASSERT_EQ(write(p.fds[1], "\n", 1), 1);
    EXPECT_EQ(Qel_DoOneEvent(QEL_EVENT_NO_WAIT), 1);
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"h:2"}));
    EXPECT_EQ(Gets(in), "abc");
    EXPECT_EQ(Qel_Close(nullptr, in), QEL_OK);
}

TEST_F(ChannelHandlers, QueuedOutputIsNotWritable) {
    // More than the pipe holds goes to the background writer; the channel is reported
    // writable only once all of it has been handed to the pipe.
    PipeEnds p;
    Qel_Channel out = p.Writer();
    Set(out, "-blocking", "0");
    fcntl(p.fds[0], F_SETFL, O_NONBLOCK);
    // 256 KiB, chosen to be more than the pipe takes at once, so part of it has to wait in the
    // channel.
    const size_t total = 1 << 18;
    Write(out, std::string(total, 'q'));
    ASSERT_EQ(Qel_Flush(out), QEL_OK);
    size_t drained = 0;
    auto drain = [&] {
        char buffer[8192];
        for (ssize_t n; (n = read(p.fds[0], buffer, sizeof buffer)) > 0;) drained += n;
    };
    size_t drainedAtCall = 0;
    NamedHandler h{"h"};
    // Empties the pipe and takes the count at the moment of the call. If any byte were still
    // queued in the channel, the count would fall short of `total`; counting later would hide
    // that.
    h.then = [&] {
        drain();
        drainedAtCall = drained;
        Qel_DeleteChannelHandler(out, RecordCall, &h);
    };
    Qel_CreateChannelHandler(out, QEL_MASK_WRITE, RecordCall, &h);
    // Each round makes room in the pipe and lets one event run. The limit keeps a channel that is
    // never reported writable from hanging the test.
    for (int round = 0; round < 10000 && handlerCalls.empty(); round++) {
        drain();
        Qel_DoOneEvent(QEL_EVENT_NO_WAIT);
    }
    EXPECT_EQ(handlerCalls, (std::vector<std::string>{"h:4"}));
    EXPECT_EQ(drainedAtCall, total);
    EXPECT_EQ(Qel_Close(nullptr, out), QEL_OK);
}

TEST_F(ChannelHandlers, DeletedInterpreterLosesItsEventScripts) {
    Qel_Interp *keeper = Qel_CreateInterp();
    Qel_Interp *doomed = Qel_CreateInterp();
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE, "shared");
    Qel_RegisterChannel(keeper, chan);
    Qel_RegisterChannel(doomed, chan);
    ASSERT_EQ(Qel_Eval(doomed, "fileevent shared writable {set never 1}"), QEL_OK);
    // The script removes itself after one run; the channel stays writable, so otherwise the drain
    // would not end. Each interpreter has its own script on the shared channel, and deleting
    // `doomed` must remove its script without touching this one.
    ASSERT_EQ(Qel_Eval(keeper, "fileevent shared writable {lappend runs x; "
                               "fileevent shared writable {}}"),
              QEL_OK);
    Qel_DeleteInterp(doomed);
    DrainEvents();
    EXPECT_STREQ(Qel_GetVar(keeper, "runs", QEL_VAR_GLOBAL), "x");
    // Unregistering removes the scripts too; registering again finds none.
    ASSERT_EQ(Qel_Eval(keeper, "fileevent shared writable {set x 1}"), QEL_OK);
    // Holds a reference of its own, so the channel stays open while `keeper` unregisters it and
    // registers it again.
    Qel_Interp *other = Qel_CreateInterp();
    Qel_RegisterChannel(other, chan);
    EXPECT_EQ(Qel_UnregisterChannel(keeper, chan), QEL_OK);
    Qel_RegisterChannel(keeper, chan);
    ASSERT_EQ(Qel_Eval(keeper, "fileevent shared writable"), QEL_OK);
    EXPECT_STREQ(keeper->resultString, "");
    Qel_DeleteInterp(keeper);
    Qel_DeleteInterp(other); // the last reference: closes the channel
    EXPECT_EQ(s.closes, 1);
}

TEST_F(ChannelHandlers, FailingEventScriptIsRemovedBeforeItsReport) {
    Qel_Interp *interp = Qel_CreateInterp();
    MemStream s;
    Qel_Channel chan = MemChannel(s, QEL_MASK_WRITE, "mem");
    Qel_RegisterChannel(interp, chan);
    // bgerror records the message together with the script installed at that moment. The "{}" in
    // `seen` shows that the script was already gone when the error was reported. Had it stayed, it
    // would fail again on every event, since the channel is still writable.
    ASSERT_EQ(Qel_Eval(interp, "proc bgerror m {global seen; lappend seen $m [fileevent mem writable]}; "
                               "set runs 0; fileevent mem writable {incr runs; error oops}"),
              QEL_OK);
    DrainEvents();
    EXPECT_STREQ(Qel_GetVar(interp, "runs", QEL_VAR_GLOBAL), "1");
    EXPECT_STREQ(Qel_GetVar(interp, "seen", QEL_VAR_GLOBAL), "oops {}");
    // Drops the last reference and so closes the channel, while `s` is still in scope for the
    // driver.
    Qel_DeleteInterp(interp);
}

}  // namespace
