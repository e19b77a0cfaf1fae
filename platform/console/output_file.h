// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The output file of a command-line program (Relpitch, bgx): written into a temporary file beside
// the output's name, which takes the name only when it is whole and on the disk, so an error, a
// full disk, the file-size limit or an interrupting signal leaves no partial output. For "-" the
// output is made in an unnamed file of TMPDIR and copied to standard output at the end (the
// formats go back to their headers). Bytes go out through a block of pending bytes, or straight
// to fd for a writer of its own.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class OutputProblem : uint8_t {
    none,
    system,           // error holds the errno
    present,          // something has the name, and the output replaces nothing
    notRegular,       // something that is no regular file has the name (kind: its mode)
    theInput,         // the name is the input file's (the same file, by device and inode)
    temporaryFolder,  // for "-": the unnamed file in TMPDIR failed (error holds the errno)
};

struct OutputRules {
    bool replace = false;         // an existing regular file may be replaced
    bool standardOutput = false;  // "-" names standard output
    // The input, which the output never replaces; nullptr when there is none.
    const struct stat* input = nullptr;
};

struct OutputFile {
    std::string name;             // as given, for messages
    std::string temporary;        // the file written, until it takes the name; empty for "-"
    std::string temporaryFolder;  // for "-": where the unnamed file is
    int fd = -1;
    bool replace = false;
    bool toStandardOutput = false;
    OutputProblem problem = OutputProblem::none;
    int error = 0;              // errno of the first failure
    mode_t kind = 0;            // for notRegular: the mode of what has the name
    std::vector<char> pending;  // bytes not yet written
    std::size_t pendingSize = 0;
};

// Ends the program on TERM, INT and HUP after removing a temporary output: as the signal would, or
// with the exit code given (non-zero). A closed standard output (SIGPIPE) and the file-size limit
// (SIGXFSZ) become write errors ("File too large"). A signal the caller ignores stays ignored.
void setUpOutputSignals(int interruptedExit = 0);

// Checks the name and creates the temporary file; false with problem set. pendingBytes: the
// size of the block of pending bytes (0: every write goes out at once).
bool createOutput(OutputFile& output, const std::string& name, const OutputRules& rules,
                  std::size_t pendingBytes = 0);
// Appends bytes, and a line with its CR LF. A failure is kept in the record (the first one).
void writeOutput(OutputFile& output, std::string_view bytes);
void writeOutputLine(OutputFile& output, std::string_view line);
// Writes the pending bytes out and empties the block.
void writePending(OutputFile& output);
// Writes bytes at a position already written (a header put right at the end).
void writeOutputAt(OutputFile& output, std::string_view bytes, off_t at);
// Notes a failure of a writer that wrote to fd itself.
void failOutput(OutputFile& output, int error);

// Room for room bytes after the pending ones (room at most the block's size), to be put in place
// and then taken with endOutputRoom; valid until the next call of any of these.
inline char* outputRoom(OutputFile& output, std::size_t room) {
    if (output.pendingSize + room > output.pending.size())
        writePending(output);
    return output.pending.data() + output.pendingSize;
}
inline void endOutputRoom(OutputFile& output, std::size_t used) {
    output.pendingSize += used;
}

// Writes what is pending, puts the file on the disk and gives it the output's name (only while no
// entry has it, unless the rules replace), then syncs the folder; for "-", copies the output to
// standard output. On any failure the temporary file is removed. False with problem set.
bool closeOutput(OutputFile& output);
// Removes the temporary file of an output given up.
void discardOutput(OutputFile& output);

// What the failure was, for a message: "not a regular file", "File too large", ...
std::string outputProblemText(const OutputFile& output);
// The file the failure is about, for a message: the name, or for "-" the unnamed file in TMPDIR
// or standard output itself.
std::string outputProblemPlace(const OutputFile& output);
// A file type that is no regular file as a reason: "is a directory", "is a FIFO, not a regular
// file", ...
std::string notRegularText(mode_t mode);
// Why a file to be read did not open (errno error; EINVAL from the console's opening of a file to
// read means another kind of file): "is a FIFO (named pipe), not a regular file", "Permission
// denied", ...
std::string readProblemText(const std::string& path, int error);

// The default output name: the input's, with its extension (if any) replaced.
std::string replaceExtension(const std::string& input, std::string_view extension);
