/*
 * Writes a commit down as a checksummed list of steps before carrying it out, and finishes such a
 * list when a run was killed on the way. In commit, stepsOf orders the steps, text and writeDraft
 * put them on disk inside the temporary directory, and renaming the draft into the output
 * directory starts the commit. On the next run, read passes the file through one check after
 * another and yields a Journal only if all of them hold; complete then takes that Journal. Both
 * paths flush the directory before they unlink the journal, so it outlives the steps it describes.
 */
#include "output/CommitJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/FatalError.h"
#include "base/Messages.h"
#include "output/Descriptor.h"
#include "output/OutputNames.h"

namespace {

using CommitJournal::Journal;
using CommitJournal::Step;

const char* const draftName = ".journal";  // in the temporary directory, until it is put in place
// With the process id appended this is the one directory name a journal may give: process 4711
// must name ".shiftsets-4711".
const std::string tempPrefix = ".shiftsets-";

FatalError cannotCommit(const std::string& dir, int error) {
    return FatalError::onStderr("Error writing output directory " + dir + ": " + std::strerror(error));
}

FatalError cannotWrite(const std::string& dir, const std::string& name, int error) {
    return FatalError::onStderr(Messages::cannotWrite(dir + "/" + name, error));
}

// The one line of a journal that is not obeyed.
FatalError refused(const std::string& dir, const std::string& reason) {
    return FatalError::onStderr(std::string(CommitJournal::fileName) + " in " + dir +
                                " is not a journal this tool wrote (" + reason +
                                "): remove it after checking the directory");
}

// CRC-32 of the first length bytes, as eight lower-case hex digits with leading zeros. The writer
// and the reader compare this text, so its form is part of the journal's format. zlib takes the
// length as a uInt, hence the pieces of at most 1 GiB.
std::string checksum(const std::string& text, std::size_t length) {
    uLong sum = crc32(0L, Z_NULL, 0);
    for (std::size_t at = 0; at < length;) {
        const uInt part = static_cast<uInt>(std::min<std::size_t>(length - at, 1u << 30));
        sum = crc32(sum, reinterpret_cast<const Bytef*>(text.data() + at), part);
        at += part;
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lx", static_cast<unsigned long>(sum));
    return hex;
}

// k is the index of the line counted from the header as 0, so the run line is entry 1 and the
// first step is entry 3.
std::string entry(std::size_t k) { return "entry " + std::to_string(k); }

// The journal's bytes: from a regular file of one name, of bounded size. A
// FIFO is opened without waiting for a writer, so that it cannot hang the run.
std::optional<std::string> readBounded(int dirFd, const std::string& dir) {
    // O_NOFOLLOW makes a symbolic link fail with ELOOP instead of opening its target. The checks
    // below look at the open descriptor, so they apply to the very file that is then read.
    Descriptor fd(::openat(dirFd, CommitJournal::fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) throw refused(dir, "it is a symbolic link");
        throw cannotCommit(dir, errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw cannotCommit(dir, errno);
    if (S_ISFIFO(st.st_mode)) throw refused(dir, "it is a FIFO");
    if (!S_ISREG(st.st_mode)) throw refused(dir, "it is not a regular file");
    if (st.st_nlink > 1) throw refused(dir, "it is a hard link to a file of another name");
    if (static_cast<std::size_t>(st.st_size) > CommitJournal::maxSize)
        throw refused(dir, "it is larger than any journal this tool writes");
    std::string text;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd.get(), buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotCommit(dir, errno);
        text.append(buffer, static_cast<std::size_t>(n));
        // The size is tested again while reading, because the file can grow after fstat.
        if (text.size() > CommitJournal::maxSize) throw refused(dir, "it is larger than any journal this tool writes");
    }
    return text;
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines. That is why
// checkFrame looks at the last byte of the text itself.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// What follows the first tab of a line; empty where there is none.
std::string argument(const std::string& line) {
    const std::size_t tab = line.find('\t');
    return tab == std::string::npos ? "" : line.substr(tab + 1);
}

// The framing: the header, the checksum line last, and the checksum of the
// lines above it. An entry that reaches outside the directory is named as
// such before anything else is said of the file.
void checkFrame(const std::string& text, const std::vector<std::string>& lines, const std::string& dir) {
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::string name = argument(lines[k]);
        if (name == ".." || name.find('/') != std::string::npos)
            throw refused(dir, entry(k) + " names a path outside the directory");
    }
    if (lines.empty() || lines[0] != CommitJournal::header)
        throw refused(dir, "its first line is not \"" + CommitJournal::header + "\"");
    if (text.back() != '\n' || lines.size() < 4 || lines.back().rfind("sum\t", 0) != 0)
        throw refused(dir, "it ends before its checksum: it was cut short");
    // The body ends with the newline before the checksum line, the same bytes that text() sums.
    const std::size_t body = text.size() - lines.back().size() - 1;
    if (argument(lines.back()) != checksum(text, body)) throw refused(dir, "its checksum does not match its entries");
}

// The run that wrote it, in this directory, and that run's temporary directory.
std::string checkIdentity(const std::vector<std::string>& lines, int dirFd, const std::string& dir) {
    unsigned long long pid = 0, inode = 0;
    char end = 0;
    // The trailing %c must find nothing, so exactly two conversions are wanted. Building the line
    // again from the numbers refuses spellings sscanf lets through: a process id of 007 would come
    // back as 7 and differ.
    if (lines[1].rfind("run\t", 0) != 0 || std::sscanf(lines[1].c_str() + 4, "%llu\t%llu%c", &pid, &inode, &end) != 2 ||
        lines[1] != "run\t" + std::to_string(pid) + "\t" + std::to_string(inode))
        throw refused(dir, entry(1) + " does not name the run that wrote it");
    struct stat here {};
    if (::fstat(dirFd, &here) != 0) throw cannotCommit(dir, errno);
    // A journal copied along with its files into another directory carries the old inode and is
    // refused here.
    if (static_cast<unsigned long long>(here.st_ino) != inode)
        throw refused(dir, "it was written in another directory");
    const std::string tempName = tempPrefix + std::to_string(pid);
    if (lines[2] != "temp\t" + tempName) throw refused(dir, entry(2) + " does not name that run's temporary directory");
    return tempName;
}

// Every step one this tool writes, on one of its own file names.
std::vector<Step> checkSteps(const std::vector<std::string>& lines, const std::string& dir) {
    std::vector<Step> steps;
    // Steps lie between the temp line and the checksum line, which is left out by k + 1.
    for (std::size_t k = 3; k + 1 < lines.size(); ++k) {
        const std::string& line = lines[k];
        const std::size_t tab = line.find('\t');
        const std::string kind = line.substr(0, tab);
        if (tab == std::string::npos || (kind != "rename" && kind != "remove"))
            throw refused(dir, entry(k) + " is not a step this tool writes");
        const std::string name = line.substr(tab + 1);
        // ".." and names with a slash were refused by checkFrame already; these are the remaining
        // names that mean no file.
        if (name.empty() || name == ".") throw refused(dir, entry(k) + " names no file");
        if (!OutputNames::isOwn(name))
            throw refused(dir, entry(k) + " names " + name + ", which is not one of this tool's files");
        steps.push_back({kind == "rename", name});
    }
    return steps;
}

// The temporary directory, where it is still there: a directory of its own,
// and every file a rename would put in place a plain file in it. Its
// descriptor, or none where it is gone.
Descriptor checkTemporaryDirectory(int dirFd, const std::string& dir, const Journal& journal) {
    Descriptor temp(::openat(dirFd, journal.tempName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (temp.get() < 0) {
        // A missing directory is no error: the caller gets an empty descriptor, and complete then
        // takes every rename as made.
        if (errno == ENOENT) return temp;
        throw refused(dir, "its temporary directory " + journal.tempName + " is not a directory");
    }
    for (std::size_t i = 0; i < journal.steps.size(); ++i) {
        const Step& step = journal.steps[i];
        struct stat st {};
        // A file that is not there was renamed by the killed run, so there is nothing to check.
        if (!step.rename || ::fstatat(temp.get(), step.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode))
            throw refused(dir, entry(i + 3) + " would put in place " + step.name + ", which is not a plain file");
    }
    return temp;
}

// renameat replaces an existing final file in one step, so readers see the old or the new one. A
// missing source is tolerated only when replaying; in a first commit it is an error.
void rename(int tempFd, int dirFd, const std::string& dir, const std::string& name, bool replaying) {
    if (::renameat(tempFd, name.c_str(), dirFd, name.c_str()) != 0 && !(replaying && errno == ENOENT))
        throw cannotWrite(dir, name, errno);
}

// A name already gone counts as removed, so the step can be repeated.
void remove(int dirFd, const std::string& dir, const std::string& name) {
    if (::unlinkat(dirFd, name.c_str(), 0) != 0 && errno != ENOENT)
        throw FatalError::onStderr("Error removing output file " + dir + "/" + name + ": " + std::strerror(errno));
}

// The steps of a commit: the completion mark removed first, the other files
// renamed in and the dropped ones removed, then the completion mark renamed
// in last.
std::vector<Step> stepsOf(int dirFd, const std::vector<std::string>& written, const std::vector<std::string>& dropped) {
    // written must be in byte-wise order, or the binary search can miss the mark. Example: with
    // "a.txt" and the mark written, "b.txt" dropped and an old mark present, the steps are remove
    // mark, rename a.txt, remove b.txt, rename mark.
    const std::string& mark = OutputNames::completionMark;
    const bool writesMark = std::binary_search(written.begin(), written.end(), mark);
    std::vector<Step> steps;
    struct stat st {};
    if (writesMark && ::fstatat(dirFd, mark.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) steps.push_back({false, mark});
    if (std::find(dropped.begin(), dropped.end(), mark) != dropped.end()) steps.push_back({false, mark});
    for (const std::string& name : written)
        if (name != mark) steps.push_back({true, name});
    for (const std::string& name : dropped)
        if (name != mark) steps.push_back({false, name});
    if (writesMark) steps.push_back({true, mark});
    return steps;
}

// The draft is flushed before commit renames it, so the journal's final name does not come to
// stand for contents still unwritten. The size limit is the reader's own: a journal that read
// would refuse stops the run before any final file is touched.
void writeDraft(int tempFd, const std::string& dir, const std::string& text) {
    if (text.size() > CommitJournal::maxSize) throw cannotCommit(dir, EFBIG);
    Descriptor draft(::openat(tempFd, draftName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (draft.get() < 0) throw cannotCommit(dir, errno);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(draft.get(), text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw cannotCommit(dir, errno);
        // write may take only part of the bytes; the loop goes on from where it stopped.
        at += static_cast<std::size_t>(n);
    }
    if (::fsync(draft.get()) != 0) throw cannotCommit(dir, errno);
}

}  // namespace

// checkFrame, checkIdentity and checkSteps expect exactly this layout, so a change here needs the
// same change there.
std::string CommitJournal::text(pid_t run, ino_t directory, const std::string& tempName,
                                const std::vector<Step>& steps) {
    std::string text =
        header + "\nrun\t" + std::to_string(run) + "\t" + std::to_string(directory) + "\ntemp\t" + tempName + "\n";
    for (const Step& step : steps) text += (step.rename ? "rename\t" : "remove\t") + step.name + "\n";
    return text + "sum\t" + checksum(text, text.size()) + "\n";
}

std::optional<Journal> CommitJournal::read(int dirFd, const std::string& dir) {
    const std::optional<std::string> text = readBounded(dirFd, dir);
    if (!text) return std::nullopt;
    if (text->empty()) throw refused(dir, "it is empty");
    const std::vector<std::string> lines = linesOf(*text);
    // The frame comes first, since the checks after it count on the number of lines and on an
    // intact text.
    checkFrame(*text, lines, dir);
    Journal journal;
    journal.tempName = checkIdentity(lines, dirFd, dir);
    journal.steps = checkSteps(lines, dir);
    // Called for its refusals only; the descriptor is closed at once and complete opens the
    // directory anew.
    checkTemporaryDirectory(dirFd, dir, journal);
    return journal;
}

void CommitJournal::complete(int dirFd, const std::string& dir, const Journal& journal) {
    const Descriptor temp = checkTemporaryDirectory(dirFd, dir, journal);
    // Whether a file still lies in the temporary directory is the only record of how far the
    // killed run got.
    const auto isInTemp = [&](const std::string& name) {
        return temp.get() >= 0 && ::faccessat(temp.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    };
    const std::vector<Step>& steps = journal.steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.rename) {
            if (isInTemp(step.name)) rename(temp.get(), dirFd, dir, step.name, true);
            continue;
        }
        // A removal of a name put in place later: made already once that is done.
        const auto later = std::find_if(steps.begin() + static_cast<std::ptrdiff_t>(i) + 1, steps.end(),
                                        [&](const Step& s) { return s.rename && s.name == step.name; });
        // Take the steps remove mark, rename a.txt, rename mark. If the mark has left the
        // temporary directory, the last step was made, and removing the mark again would lose it
        // for good. If it is still there, the removal is repeated and the later rename restores
        // it.
        if (later == steps.end() || isInTemp(step.name)) remove(dirFd, dir, step.name);
    }
    // The renames must reach the disk before the journal goes; otherwise a crash could keep the
    // journal's removal and lose some of them.
    if (::fsync(dirFd) != 0) throw cannotCommit(dir, errno);
    if (::unlinkat(dirFd, fileName, 0) != 0 && errno != ENOENT) throw cannotCommit(dir, errno);
    if (temp.get() >= 0) removeFlatDirectory(dirFd, journal.tempName.c_str(), temp.get());
    if (::fsync(dirFd) != 0) throw cannotCommit(dir, errno);
}

void CommitJournal::commit(int dirFd, const std::string& dir, TemporaryDirectory& temp,
                           const std::vector<std::string>& written, const std::vector<std::string>& dropped,
                           CommitPause& pause) {
    const std::vector<Step> steps = stepsOf(dirFd, written, dropped);
    struct stat here {};
    if (::fstat(dirFd, &here) != 0) throw cannotCommit(dir, errno);
    // The draft lies in the temporary directory, so until the rename below the output directory
    // shows no journal.
    writeDraft(temp.fd(), dir, text(::getpid(), here.st_ino, temp.name(), steps));
    // The journal's rename, each step and the journal's removal: one stepDone below for each.
    pause.startSteps(1 + steps.size() + 1);
    // The journal in place is the commit begun: from here on the next run completes it.
    if (::renameat(temp.fd(), draftName, dirFd, fileName) != 0) throw cannotCommit(dir, errno);
    // Neither the handler nor a failure below removes the temporary
    // directory any more: the journal needs its files.
    temp.forget();
    // The journal's name must be on disk before the first final file changes, or a crash could
    // leave a half-made set with no list to finish it from.
    if (::fsync(dirFd) != 0) throw cannotCommit(dir, errno);
    pause.stepDone();
    for (const Step& step : steps) {
        if (step.rename)
            rename(temp.fd(), dirFd, dir, step.name, false);
        else
            remove(dirFd, dir, step.name);
        pause.stepDone();
    }
    if (::fsync(dirFd) != 0) throw cannotCommit(dir, errno);
    // With the journal gone the commit is over; the temporary directory is cleared only now, as a
    // replay would look for its files there.
    if (::unlinkat(dirFd, fileName, 0) != 0) throw cannotCommit(dir, errno);
    pause.stepDone();
    removeFlatDirectory(dirFd, temp.name().c_str(), temp.fd());
    temp.close();
    if (::fsync(dirFd) != 0) throw cannotCommit(dir, errno);
}
