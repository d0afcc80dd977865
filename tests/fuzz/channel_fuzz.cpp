// Channel input: the same bytes and lines come out of a channel whatever sizes
// of chunks its driver delivers and whatever its buffer size, in every
// translation mode, with or without an end-of-file character.
//
// Input: translation selector, end-of-file character (0: none), buffer size,
// seed of the chunk and operation sizes, then the bytes the driver delivers.
#include "qel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char *const kTranslations[] = {"auto", "binary", "lf", "cr", "crlf", "platform"};

// A small deterministic generator of sizes.
struct Sizes {
    uint32_t state;
    int next(int limit) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + static_cast<int>(state % static_cast<uint32_t>(limit));
    }
};

struct Source {
    std::string bytes;
    size_t position = 0;
    Sizes chunks; // chunk sizes; unused when whole
    bool whole;   // deliver all that is asked for
};

int SourceRead(void *data, char *buffer, int toRead, int *errorOut) {
    auto *s = static_cast<Source *>(data);
    *errorOut = 0;
    int n = std::min<int>(toRead, static_cast<int>(s->bytes.size() - s->position));
    if (!s->whole) n = std::min(n, s->chunks.next(17));
    std::memcpy(buffer, s->bytes.data() + s->position, static_cast<size_t>(n));
    s->position += static_cast<size_t>(n);
    return n;
}

int SourceClose(void *, Qel_Interp *) { return 0; }
void SourceWatch(void *, int) {}
int SourceReady(void *, int mask) { return mask; }
Qel_File SourceFile(void *, int) { return nullptr; }

const Qel_ChannelType kSourceDriver = {"fuzz",  nullptr, SourceClose, SourceRead,
                                       nullptr, nullptr, nullptr,     nullptr,
                                       SourceWatch, SourceReady, SourceFile};

// Reads the channel to its end by gets and reads of sizes drawn from ops, and
// returns a transcript of what each call gave.
std::string transcript(Source &source, const uint8_t *header, int bufferSize, uint32_t seed) {
    Qel_Channel chan = Qel_CreateChannel(&kSourceDriver, "fuzz0", &source, QEL_MASK_READ);
    Qel_SetChannelBufferSize(chan, bufferSize);
    if (Qel_SetChannelOption(nullptr, chan, "-translation", kTranslations[header[0] % 6]) !=
        QEL_OK) {
        std::abort();
    }
    char eofChar[2] = {static_cast<char>(header[1]), 0};
    const char *element = eofChar;
    char *eofList = Qel_Merge(1, &element);
    if (Qel_SetChannelOption(nullptr, chan, "-eofchar", eofList) != QEL_OK) std::abort();
    QelFree(eofList);

    Sizes ops{seed | 1};
    std::string out;
    std::string buffer;
    for (int ends = 0; ends < 2;) {
        int choice = ops.next(40);
        if (choice <= 10) {
            Qel_DString line;
            Qel_DStringInit(&line);
            int n = Qel_Gets(chan, &line);
            out += "G" + std::to_string(n) + ":";
            out.append(Qel_DStringValue(&line), static_cast<size_t>(std::max(n, 0)));
            Qel_DStringFree(&line);
            ends += n < 0;
        } else {
            buffer.resize(static_cast<size_t>(choice));
            int n = Qel_Read(chan, buffer.data(), choice);
            out += "R" + std::to_string(n) + ":";
            out.append(buffer.data(), static_cast<size_t>(std::max(n, 0)));
            ends += n <= 0;
        }
    }
    if (Qel_Close(nullptr, chan) != QEL_OK) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 4) return 0;
    Source whole{std::string(reinterpret_cast<const char *>(data) + 4, size - 4), 0, {1}, true};
    Source chunked{whole.bytes, 0, {data[3] * 2654435761u | 1}, false};
    std::string expected = transcript(whole, data, 4096, data[3]);
    std::string got = transcript(chunked, data, 10 + data[2] % 64, data[3]);
    if (got != expected) std::abort();
    return 0;
}
