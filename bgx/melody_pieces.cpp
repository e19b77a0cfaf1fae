// SPDX-License-Identifier: GPL-2.0-or-later
#include "bgx/melody_pieces.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <memory>
#include <vector>

#include "editor/editor_state.h"
#include "music/byte_search.h"

MelodyPieceSizes melodyPieceSizes;
std::size_t melodyPiecesTaken = 0;

namespace {

// What a piece's reader tells the main one, in memory they share, before the command's result.
struct PieceHeader {
    bool finished = false;  // the reader got to the piece's end
    bool usable = false;    // and the piece can be taken as read
    MmlReadingState start;  // the state it read the piece from, the tempo aside
    MmlReadingState end;
    uint64_t lines = 0;
    uint64_t phrases = 0;
    bool ended = false;     // the file ended in the piece
    bool markSeen = false;  // at its end-of-file mark
};

// A piece being read by a forked reader.
struct Piece {
    pid_t reader = -1;
    PieceHeader* header = nullptr;
    void* result = nullptr;
};

std::size_t processors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<std::size_t>(std::max(CPU_COUNT(&set), 1));
}

// Reads up to the block's size and below limit at from; 0 at the end or on an error.
template <std::size_t blockBytes>
std::size_t readAt(int fd, std::array<char, blockBytes>& block, uint64_t from, uint64_t limit) {
    const auto wanted = static_cast<std::size_t>(std::min<uint64_t>(blockBytes, limit - from));
    ssize_t n = 0;
    do {
        n = ::pread(fd, block.data(), wanted, static_cast<off_t>(from));
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// The first line start after from that follows a LF, below limit; limit when there is none.
uint64_t lineStartAfter(int fd, uint64_t from, uint64_t limit) {
    std::array<char, 16 * 1024> block{};
    while (from < limit) {
        const std::size_t size = readAt(fd, block, from, limit);
        if (size == 0)
            return limit;
        const std::size_t at = findFirstOf<'\n'>(block.data(), size);
        if (at < size)
            return std::min(from + at + 1, limit);
        from += size;
    }
    return limit;
}

// Where a piece may start: after the first line from the line start at from whose last byte but
// spaces, of those the reader keeps, is the end mark ";" and whose end is a LF or CR LF. There the
// phrase scan is nearly always outside any phrase; the readers check it. limit when there is
// none below it, or the file's end-of-file mark comes first.
uint64_t pieceStartFrom(int fd, uint64_t from, uint64_t limit) {
    std::array<char, 64 * 1024> block{};
    while (from < limit) {
        const std::size_t size = readAt(fd, block, from, limit);
        if (size == 0)
            return limit;
        std::size_t line = 0;
        for (;;) {
            const std::size_t end =
                line + findFirstOf<'\r', '\n', endOfFileMark>(block.data() + line, size - line);
            // A line is looked at only with the byte after its end, which tells a CR LF.
            if (end + 1 >= size)
                break;
            if (block[end] == endOfFileMark)
                return limit;
            std::size_t last = std::min(end, line + melodyLineBytes);
            while (last > line && block[last - 1] == ' ') --last;
            const bool endMark = last > line && block[last - 1] == phraseEnd;
            std::size_t next = end + 1;
            if (block[end] == '\r' && block[next] == '\n')
                ++next;
            if (endMark && block[next - 1] == '\n')
                return std::min(from + next, limit);
            line = next;
        }
        // The last line of the block is read again from its start, unless it fills the block:
        // then from the next line.
        from = line > 0 ? from + line : lineStartAfter(fd, from + size - 1, limit);
    }
    return limit;
}

}  // namespace

std::vector<MelodyPiece> cutMelodyIntoPieces(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return {};
    const auto size = static_cast<uint64_t>(info.st_size);
    const MelodyPieceSizes& sizes = melodyPieceSizes;
    const uint64_t byCount = size / std::max<uint64_t>(sizes.pieceBytes, 1);
    const auto count =
        static_cast<std::size_t>(std::min<uint64_t>({processors(), sizes.mostPieces, byCount}));
    std::vector<MelodyPiece> pieces;
    uint64_t last = 0;
    for (std::size_t j = 1; j < count; ++j) {
        const uint64_t start =
            pieceStartFrom(fd, lineStartAfter(fd, std::max(size / count * j, last), size), size);
        if (start >= size)
            break;
        const uint64_t lead =
            start <= sizes.leadBytes ? 0 : lineStartAfter(fd, start - sizes.leadBytes - 1, start);
        pieces.push_back({lead, start});
        last = start;
    }
    return pieces;
}

uint64_t pieceEnd(const std::vector<MelodyPiece>& pieces, std::size_t j) {
    return j + 1 < pieces.size() ? pieces[j + 1].start : std::numeric_limits<uint64_t>::max();
}

void forgetTempo() {
    mmlReading.loadTempo = unknownTempo;
}

bool sameReading(const MmlReadingState& guessed, const MmlReadingState& now) {
    return guessed.loadOctave == now.loadOctave && guessed.loadLength == now.loadLength &&
           guessed.repeatStep == now.repeatStep && guessed.repeatAccidental == now.repeatAccidental;
}

MmlReadingState readingAfter(const MmlReadingState& before, const MmlReadingState& end) {
    MmlReadingState after = end;
    if (end.loadTempo == unknownTempo)
        after.loadTempo = before.loadTempo;
    return after;
}

void putReading(const MmlReadingState& state) {
    mmlReading = state;
    editorState.tempo = static_cast<uint16_t>(state.loadTempo);
}

bool readLead(MelodyStream& stream, const MelodyPiece& piece) {
    const MmlObserver observer = mmlObserver;
    std::vector<uint64_t>* const cutLines = stream.cutLines;
    mmlObserver = nullptr;
    stream.cutLines = nullptr;
    seekLineReader(stream.lines, piece.lead);
    stream.stopAt = piece.start;
    while (nextBody(stream)) {
    }
    mmlObserver = observer;
    stream.cutLines = cutLines;
    const bool alone = stream.stopped && !stream.scan.pending;
    stream.stopped = false;
    return alone;
}

namespace {

void readHere(MelodyStream& stream, const PieceWork& work) {
    while (readBody(stream)) work.body(stream, work.result);
}

// In a forked reader: reads the piece up to end and tells the main reader what it found.
void readPiece(MelodyStream& stream, const PieceWork& work, const MelodyPiece& place,
               const Piece& piece, uint64_t end) {
    PieceHeader& header = *piece.header;
    if (!readLead(stream, place))
        return;
    header.start = mmlReading;
    forgetTempo();
    const uint64_t lines = stream.lineNumber;
    const uint64_t phrases = stream.phrases;
    stream.stopAt = end;
    work.startPiece(piece.result);
    while (readBody(stream)) {
        work.body(stream, piece.result);
        if (work.pieceLost())
            return;
    }
    header.end = mmlReading;
    header.lines = stream.lineNumber - lines;
    header.phrases = stream.phrases - phrases;
    header.ended = !stream.stopped;
    header.markSeen = stream.lines.markSeen;
    header.usable = !stream.scan.pending && work.finishPiece(piece.result);
    header.finished = true;
}

// Takes a piece's reading as if the main reader had read it.
void takePiece(MelodyStream& stream, const PieceWork& work, const Piece& piece) {
    const PieceHeader& header = *piece.header;
    work.take(work.result, piece.result);
    stream.lineNumber += header.lines;
    stream.phrases += header.phrases;
    putReading(readingAfter(mmlReading, header.end));
    ++melodyPiecesTaken;
}

}  // namespace

void reapPieceProcess(pid_t process) {
    int status = 0;
    while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
    }
}

void readInPieces(MelodyStream& stream, const PieceWork& work) {
    melodyPiecesTaken = 0;
    const std::vector<MelodyPiece> places = cutMelodyIntoPieces(stream.lines.fd);
    std::vector<Piece> pieces(places.size());
    if (pieces.empty()) {
        readHere(stream, work);
        return;
    }
    // Each piece's header and result in memory the readers share, a cache line apart.
    const std::size_t slot = (sizeof(PieceHeader) + work.resultBytes + 63) / 64 * 64;
    const std::size_t bytes = slot * pieces.size();
    void* const shared =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) {
        readHere(stream, work);
        return;
    }
    for (std::size_t j = 0; j < pieces.size(); ++j) {
        Piece& piece = pieces[j];
        char* const at = static_cast<char*>(shared) + j * slot;
        piece.header = std::construct_at(reinterpret_cast<PieceHeader*>(at));
        piece.result = at + sizeof(PieceHeader);
        piece.reader = ::fork();
        if (piece.reader == 0) {
            readPiece(stream, work, places[j], piece, pieceEnd(places, j));
            ::_exit(0);
        }
    }
    stream.stopAt = places.front().start;
    readHere(stream, work);
    std::size_t next = 0;
    for (; next < pieces.size() && stream.stopped; ++next) {
        const Piece& piece = pieces[next];
        stream.stopped = false;
        const uint64_t after = pieceEnd(places, next);
        const PieceHeader& header = *piece.header;
        if (piece.reader > 0)
            reapPieceProcess(piece.reader);
        const bool taken = piece.reader > 0 && header.finished && header.usable &&
                           !stream.scan.pending && work.canTake() &&
                           sameReading(header.start, mmlReading);
        stream.stopAt = after;
        if (!taken) {
            readHere(stream, work);
            continue;
        }
        takePiece(stream, work, piece);
        if (header.ended) {
            // Nothing is left to read.
            seekLineReader(stream.lines, places[next].start);
            stream.lines.ended = true;
            stream.lines.markSeen = header.markSeen;
            ++next;
            break;
        }
        seekLineReader(stream.lines, after);
        stream.stopped = true;
    }
    for (; next < pieces.size(); ++next)
        if (pieces[next].reader > 0) {
            ::kill(pieces[next].reader, SIGKILL);
            reapPieceProcess(pieces[next].reader);
        }
    ::munmap(shared, bytes);
}
