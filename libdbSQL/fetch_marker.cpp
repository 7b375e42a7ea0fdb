// Files whose fetch has not ended: the marker a fetch keeps beside its file,
// what it says, the lock it is held by and the fetch it records.
#include "libdbSQL.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

namespace {

// A marker's first line.  A marker of an earlier version of the programs is
// empty, and so is one whose program ended just after it made it.
constexpr char kFirstLine[] = "KOMBRA fetch marker\n";
// What is read of a marker at most: its two lines are far shorter.
constexpr std::size_t kMarkerBytes = 4096;

int g_refused = 0;
// Where the process information lies; a system without it (a chroot or
// container) still fetches, with less known of the processes a marker
// records.
std::string g_proc = "/proc";

// What is at a path that is no plain file, for a line.
std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISLNK(mode))
        return "a symbolic link";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    return "no plain file";
}

// Why the marker at path, or one made there, cannot be written: its
// folder, or the marker itself.
std::string Unwritable(const std::string &path, int error)
{
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) != 0 || error == EROFS)
        return "its folder " + folder + " cannot be written (" + std::strerror(error) + ")";
    return "it cannot be written (" + std::string(std::strerror(error)) + ")";
}

// This boot's identity: a process id and start time name one process only
// until the machine starts again.
std::string BootId()
{
    std::ifstream in(g_proc + "/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// A process's start (clock ticks after boot) and process group, from the
// fields after the command name of /proc/<pid>/stat.
struct ProcessStat {
    unsigned long long start = 0;
    long group = 0;
};

std::optional<ProcessStat> StatOf(long pid)
{
    std::ifstream in(g_proc + "/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    const std::size_t paren = line.rfind(')');
    if (paren == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(paren + 1));
    std::string field;
    ProcessStat st;
    // State is field 3, the process group 5 and the start 22.
    for (int n = 3; n <= 22 && fields >> field; ++n) {
        if (n == 5)
            st.group = std::strtol(field.c_str(), nullptr, 10);
        if (n == 22)
            st.start = std::strtoull(field.c_str(), nullptr, 10);
    }
    return fields ? std::optional(st) : std::nullopt;
}

// Whether a process group has a member (zombies count until reaped).
bool GroupExists(long group)
{
    return group > 0 && (kill(static_cast<pid_t>(-group), 0) == 0 || errno == EPERM);
}

// A process as a marker records it: its id, its start (clock ticks after
// boot) and the boot it ran in.
struct Process {
    long pid = 0;
    unsigned long long start = 0;
    std::string boot;
};

// What a marker records after its first line, a line each: the program that
// made it ("maker"), the fetch program's process group ("group", whose
// leader's start it gives) and the file kept aside ("kept" device inode
// name: the name in the marker's folder that it was kept aside from).
// A marker of an earlier version of the programs holds the group line
// alone.
struct Kept {
    unsigned long long device = 0, inode = 0;
    std::string name;
};
struct Recorded {
    std::optional<Process> maker, group;
    std::optional<Kept> kept;
};

Recorded Parse(const std::string &text)
{
    Recorded r;
    if (text.size() < sizeof kFirstLine - 1)
        return r;
    std::istringstream in(text.substr(sizeof kFirstLine - 1));
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string what, word;
        words >> what;
        if (what == "maker" || what == "group") {
            Process p;
            if (!(words >> p.pid) || !(words >> word) || word != "start" || !(words >> p.start) ||
                !(words >> word) || word != "boot" || !(words >> p.boot))
                continue;
            (what == "maker" ? r.maker : r.group) = p;
        } else if (what == "kept") {
            Kept k;
            if (words >> k.device >> k.inode >> k.name && k.name.find('/') == std::string::npos && k.name != "." &&
                k.name != "..")
                r.kept = k;
        }
    }
    return r;
}

std::string Compose(const Recorded &r)
{
    std::string text = kFirstLine;
    const auto line = [&text](const char *what, const Process &p) {
        text += std::string(what) + " " + std::to_string(p.pid) + " start " + std::to_string(p.start) + " boot " +
                p.boot + "\n";
    };
    if (r.maker)
        line("maker", *r.maker);
    if (r.group)
        line("group", *r.group);
    if (r.kept)
        text += "kept " + std::to_string(r.kept->device) + " " + std::to_string(r.kept->inode) + " " + r.kept->name +
                "\n";
    return text;
}

// This process as a marker records it.
Process Self()
{
    const std::optional<ProcessStat> st = StatOf(getpid());
    return {static_cast<long>(getpid()), st ? st->start : 0, BootId()};
}

bool IsSelf(const Process &p)
{
    const Process self = Self();
    return p.pid == self.pid && p.start == self.start && p.boot == self.boot;
}

// Whether a recorded process runs: the same boot, and a process of its id
// that began when it did (any process of its id where its start cannot be
// looked at).
bool ProcessRuns(const Process &p)
{
    if (p.pid <= 0 || p.boot != BootId() || (kill(static_cast<pid_t>(p.pid), 0) != 0 && errno != EPERM))
        return false;
    const std::optional<ProcessStat> st = StatOf(p.pid);
    return !st || st->start == p.start;
}

// Whether a recorded process group still has a member, and its leader,
// when still there, is the process recorded (a process id is not given
// again while a group of that id lives).
bool GroupRuns(const Process &g)
{
    if (g.boot != BootId() || !GroupExists(g.pid))
        return false;
    const std::optional<ProcessStat> leader = StatOf(g.pid);
    return !leader || leader->start == g.start;
}

// Whether the fetch a marker's text records still runs: its program's group
// has a member, or the program that made the marker, when another, runs.
bool RecordedRuns(const std::string &text)
{
    const Recorded r = Parse(text);
    if (r.group && GroupRuns(*r.group))
        return true;
    return r.maker && !IsSelf(*r.maker) && ProcessRuns(*r.maker);
}

// Reads what a marker holds, from its start.
bool ReadAll(int fd, std::string &text)
{
    text.assign(kMarkerBytes, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return true;
}

bool Ours(const std::string &text)
{
    return text.empty() || text.compare(0, sizeof kFirstLine - 1, kFirstLine) == 0;
}

struct flock WholeFile(short type)
{
    struct flock lock{};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

// The open file description lock, unless refused here (for tests too).
int OfdLock(int fd, int command, struct flock &lock)
{
    if (g_refused >= 1) {
        errno = EINVAL;
        return -1;
    }
    return fcntl(fd, command, &lock);
}

int Flock(int fd, int operation)
{
    if (g_refused >= 2) {
        errno = ENOLCK;
        return -1;
    }
    return flock(fd, operation);
}

bool Refusal(int error)
{
    return error == EINVAL || error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether another open file description holds a lock of either kind on
// the file open at fd.
bool HeldByAnother(int fd)
{
    struct flock lock = WholeFile(F_WRLCK);
    if (OfdLock(fd, F_OFD_GETLK, lock) == 0 && lock.l_type != F_UNLCK)
        return true;
    if (Flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    Flock(fd, LOCK_UN);
    return false;
}

}  // namespace

std::string dbNotPlainFile(const std::string &path)
{
    struct stat named {};
    if (path.empty() || lstat(path.c_str(), &named) != 0)
        return {};
    if (!S_ISLNK(named.st_mode))
        return S_ISREG(named.st_mode) ? std::string() : KindOf(named.st_mode);
    // A link the user made is followed: what it points to is judged.
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        return {};
    std::string to(4096, '\0');
    const ssize_t n = readlink(path.c_str(), to.data(), to.size());
    to.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (stat(path.c_str(), &target) != 0)
        return "a symbolic link to " + to +
               (errno == ELOOP ? ", which leads round in a loop of links" : ", which is not there");
    return "a symbolic link to " + to + ", which is " + KindOf(target.st_mode);
}

std::string dbFetchMarker(const std::string &file)
{
    return file + ".fetch";
}

std::string dbFetchKept(const std::string &file)
{
    return file + ".kept";
}

DbFetchLook dbFetchLook(const std::string &file)
{
    const std::string marker = dbFetchMarker(file);
    struct stat st {};
    if (lstat(marker.c_str(), &st) != 0)
        return errno == ENOENT ? DbFetchLook{} : DbFetchLook{DbFetchState::Unknown, std::strerror(errno)};
    if (!S_ISREG(st.st_mode))
        return {DbFetchState::Blocked, KindOf(st.st_mode)};
    DbFetchMarker open(file);
    switch (open.OpenExisting()) {
    case DbFetchMarker::Opened::Yes: break;
    case DbFetchMarker::Opened::Missing: return {};
    case DbFetchMarker::Opened::Blocked: return {DbFetchState::Blocked, open.error()};
    case DbFetchMarker::Opened::Foreign: return {DbFetchState::Foreign, {}};
    case DbFetchMarker::Opened::Exists:
    case DbFetchMarker::Opened::Failed: return {DbFetchState::Unknown, open.error()};
    }
    // Any lock of another open file description on it (this process's own
    // running fetch included) says that the fetch runs, and so does the
    // fetch it records.
    if (HeldByAnother(open.fd()) || open.Runs())
        return {DbFetchState::Running, {}};
    return {DbFetchState::Unfinished, {}};
}

DbFetchState dbFetchState(const std::string &file)
{
    return dbFetchLook(file).state;
}

void dbSetFetchLocks(int refused)
{
    g_refused = refused;
}

void dbSetProcFolder(const char *folder)
{
    g_proc = folder != nullptr ? folder : "/proc";
}

// ---- DbFetchMarker -------------------------------------------------------------

DbFetchMarker::DbFetchMarker(std::string file) : file_(std::move(file)), path_(dbFetchMarker(file_)) {}

DbFetchMarker::~DbFetchMarker()
{
    Close();
}

void DbFetchMarker::Close()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

DbFetchMarker::Opened DbFetchMarker::OpenExisting()
{
    Close();
    // Never followed nor waited for: a link, a FIFO or a device there is
    // refused as it is.
    int fd;
    do {
        fd = open(path_.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    readOnly_.clear();
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
        readOnly_ = Unwritable(path_, errno);
        fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        if (error == ENOENT)
            return Opened::Missing;
        if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            error_ = KindOf(st.st_mode);
            return Opened::Blocked;
        }
        error_ = std::strerror(error);
        return Opened::Failed;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error_ = st.st_mode != 0 ? KindOf(st.st_mode) : std::strerror(errno);
        close(fd);
        return st.st_mode != 0 ? Opened::Blocked : Opened::Failed;
    }
    fd_ = fd;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    std::string text;
    if (!ReadAll(fd_, text)) {
        error_ = std::strerror(errno);
        Close();
        return Opened::Failed;
    }
    if (!Ours(text)) {
        Close();
        return Opened::Foreign;
    }
    return Opened::Yes;
}

DbFetchMarker::Opened DbFetchMarker::Make()
{
    Close();
    Recorded made;
    made.maker = Self();
    const std::string text = Compose(made);
    const auto opened = [this, &text](int fd) {
        struct stat st {};
        fstat(fd, &st);
        fd_ = fd;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        recorded_ = text;
        return Opened::Yes;
    };
    // Written and locked unnamed, then named: whoever finds it finds the
    // record (a file system without unnamed files gets it named first).
    const std::size_t slash = path_.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path_.substr(0, slash);
    int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 && errno == ENOENT)
        return Opened::Missing;
    if (fd >= 0) {
        if (pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size())) {
            struct flock lock = WholeFile(F_WRLCK);
            if (OfdLock(fd, F_OFD_SETLK, lock) != 0)
                Flock(fd, LOCK_EX | LOCK_NB);
            // Named through the process's descriptors; where they cannot be
            // reached (no /proc) it is made again, named first.
            const std::string self = g_proc + "/self/fd/" + std::to_string(fd);
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path_.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return opened(fd);
            const int error = errno;
            close(fd);
            if (error == EEXIST)
                return Opened::Exists;
        } else {
            close(fd);
        }
    }
    fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Opened::Exists;
        if (errno == ENOENT)
            return Opened::Missing;
        error_ = errno == EACCES || errno == EROFS ? Unwritable(path_, errno) : std::strerror(errno);
        return Opened::Failed;
    }
    if (pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        error_ = std::strerror(errno);
        unlink(path_.c_str());
        close(fd);
        return Opened::Failed;
    }
    return opened(fd);
}

DbFetchMarker::Lock DbFetchMarker::TryLock()
{
    if (fd_ < 0) {
        error_ = std::strerror(EBADF);
        return Lock::Refused;
    }
    // A marker open for reading only (it cannot be written here) takes a
    // lock for reading, which still meets the lock of a fetch that runs.
    const bool reading = !readOnly_.empty();
    for (;;) {
        struct flock lock = WholeFile(reading ? F_RDLCK : F_WRLCK);
        if (OfdLock(fd_, F_OFD_SETLK, lock) == 0)
            return Lock::Taken;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EACCES)
            return Lock::Busy;
        if (!Refusal(errno)) {
            error_ = std::strerror(errno);
            return Lock::Refused;
        }
        break;
    }
    // Where open file description locks are refused, a lock of the whole
    // open file (flock) is inherited and let go the same way.
    for (;;) {
        if (Flock(fd_, (reading ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0)
            return Lock::Taken;
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Lock::Busy;
        error_ = std::strerror(errno);
        return Lock::Refused;
    }
}

bool DbFetchMarker::Current() const
{
    struct stat named {};
    return fd_ >= 0 && lstat(path_.c_str(), &named) == 0 && named.st_dev == device_ && named.st_ino == inode_;
}

bool DbFetchMarker::Runs() const
{
    std::string text;
    return fd_ >= 0 && ReadAll(fd_, text) && Ours(text) && !text.empty() && RecordedRuns(text);
}

bool DbFetchMarker::Write(bool maker, long group)
{
    std::string text;
    if (!readOnly_.empty()) {
        error_ = readOnly_;
        return false;
    }
    if (fd_ < 0 || !ReadAll(fd_, text)) {
        error_ = std::strerror(fd_ < 0 ? EBADF : errno);
        return false;
    }
    Recorded r = Parse(text);
    r.maker.reset();
    if (maker)
        r.maker = Self();
    if (group > 0) {
        const std::optional<ProcessStat> leader = StatOf(group);
        r.group = Process{group, leader ? leader->start : 0, BootId()};
    } else if (group == 0) {
        r.group.reset();
    }
    text = Compose(r);
    recorded_ = text;
    if (pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()) ||
        ftruncate(fd_, static_cast<off_t>(text.size())) != 0 || fsync(fd_) != 0) {
        error_ = std::strerror(errno);
        return false;
    }
    return true;
}

bool DbFetchMarker::Record(long group)
{
    return Write(true, group);
}

bool DbFetchMarker::Release()
{
    return Write(false, -1);
}

bool DbFetchMarker::Signal(int sig) const
{
    const Recorded r = Parse(recorded_);
    if (!r.group || !GroupRuns(*r.group))
        return false;
    kill(static_cast<pid_t>(-r.group->pid), sig);
    return true;
}

namespace {

// The folder of a path, and its last name.
std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string &path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a marker's record keeps aside, where it is still that file.
std::optional<Kept> KeptThere(int fd, const std::string &folder)
{
    std::string text;
    if (fd < 0 || !ReadAll(fd, text))
        return std::nullopt;
    const Recorded r = Parse(text);
    struct stat st {};
    if (!r.kept || lstat(dbFetchKept(folder + "/" + r.kept->name).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<unsigned long long>(st.st_dev) != r.kept->device ||
        static_cast<unsigned long long>(st.st_ino) != r.kept->inode)
        return std::nullopt;
    return r.kept;
}

// Renames from to to where nothing is at to; a file system that cannot tell
// (renameat2 refused) gets a look first.
int RenameNoReplace(const std::string &from, const std::string &to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return -1;
    struct stat st {};
    if (lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return rename(from.c_str(), to.c_str());
}

// Sets or forgets the kept file of a marker's record.
bool RecordKept(int fd, const std::optional<Kept> &kept)
{
    std::string text;
    if (!ReadAll(fd, text))
        return false;
    Recorded r = Parse(text);
    r.kept = kept;
    text = Compose(r);
    return pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ftruncate(fd, static_cast<off_t>(text.size())) == 0 && fsync(fd) == 0;
}

}  // namespace

bool DbFetchMarker::HoldsAside() const
{
    return KeptThere(fd_, FolderOf(file_)).has_value();
}

DbFetchMarker::Aside DbFetchMarker::SetAside(const std::string &path)
{
    const std::string kept = dbFetchKept(path);
    if (fd_ < 0 || FolderOf(path) != FolderOf(file_)) {
        error_ = std::strerror(EBADF);
        return Aside::Failed;
    }
    // A file kept aside before stays; another's file there is never taken.
    if (HoldsAside())
        return Aside::Earlier;
    struct stat st {};
    if (lstat(kept.c_str(), &st) == 0)
        return Aside::Theirs;
    if (RenameNoReplace(path, kept) != 0) {
        const int error = errno;
        if (error == EEXIST)
            return Aside::Theirs;
        error_ = std::strerror(error);
        return Aside::Failed;
    }
    if (lstat(kept.c_str(), &st) != 0 ||
        !RecordKept(fd_, Kept{static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
                              NameOf(path)})) {
        error_ = std::strerror(errno);
        RenameNoReplace(kept, path);
        return Aside::Failed;
    }
    return Aside::Done;
}

bool DbFetchMarker::PutBack()
{
    const std::string folder = FolderOf(file_);
    const std::optional<Kept> kept = KeptThere(fd_, folder);
    if (!kept)
        return false;
    const std::string back = folder + "/" + kept->name;
    if (RenameNoReplace(dbFetchKept(back), back) != 0)
        return false;
    RecordKept(fd_, std::nullopt);
    return true;
}

void DbFetchMarker::DropAside()
{
    const std::string folder = FolderOf(file_);
    const std::optional<Kept> kept = KeptThere(fd_, folder);
    if (!kept)
        return;
    unlink(dbFetchKept(folder + "/" + kept->name).c_str());
    RecordKept(fd_, std::nullopt);
}

void DbFetchMarker::Remove()
{
    if (Current())
        unlink(path_.c_str());
    Close();
}
