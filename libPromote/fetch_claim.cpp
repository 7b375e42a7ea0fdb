// The claim of a fetch on its file's marker: see FetchClaim in
// promote_int.h.
#include "promote_int.h"

#include "libant.h"
#include "libdbSQL.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Makes folder and the folders above it that are missing.
bool MakeFolders(const std::string &folder)
{
    if (folder.empty() || mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    const std::size_t slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0 || !MakeFolders(folder.substr(0, slash)))
        return false;
    return mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// Writes a plain file or folder to the disk; anything else at the path is
// neither opened nor waited for.
bool Sync(const std::string &path, bool folder)
{
    const int fd = folder ? open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : OpenRegularFile(path.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

}  // namespace

FetchClaim::FetchClaim(std::string file) : file_(std::move(file)), marker_(file_)
{
    const std::size_t slash = file_.find_last_of('/');
    folder_ = slash == std::string::npos ? "." : slash == 0 ? "/" : file_.substr(0, slash);
}

FetchClaim::~FetchClaim()
{
    Leave();
}

namespace {

// The markers that what this program's fetches started was left holding
// (out of their programs' reach), by identity.
std::vector<std::pair<dev_t, ino_t>> g_left_held;

bool LeftHeld(dev_t device, ino_t inode, bool forget)
{
    const auto at = std::find(g_left_held.begin(), g_left_held.end(), std::pair(device, inode));
    if (at == g_left_held.end())
        return false;
    if (forget)
        g_left_held.erase(at);
    return true;
}

// Why a folder that was made, or was there, still holds no file: a link to
// a folder that is not there (an unmounted disk), or nothing.
std::string MissingFolder(const std::string &folder)
{
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        std::string target(4096, '\0');
        const ssize_t n = readlink(folder.c_str(), target.data(), target.size());
        target.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return "its folder " + folder + " is a symbolic link to " + target + ", which is not there";
    }
    return "its folder " + folder + " is not there";
}

}  // namespace

FetchClaim::Outcome FetchClaim::Take(const std::function<bool()> &present, const std::function<bool(bool)> &wait)
{
    const std::string &path = marker_.path();
    bool madeFolders = false;
    for (bool again = false;; again = true) {
        // A path that changed under the last look is looked at again, within
        // the wait's limits.
        if (again && !wait(false))
            return Outcome::Stopped;
        bool fresh = false;
        DbFetchMarker::Opened opened = marker_.OpenExisting();
        if (opened == DbFetchMarker::Opened::Missing) {
            // A fetch that ends well puts its file in place before its
            // marker goes.
            if (present())
                return Outcome::Done;
            fresh = true;
            opened = marker_.Make();
            if (opened == DbFetchMarker::Opened::Missing) {
                if (madeFolders) {
                    error_ = "cannot make the fetch marker " + path + ": " + MissingFolder(folder_);
                    return Outcome::Failed;
                }
                if (!MakeFolders(folder_)) {
                    error_ = "cannot make the folder of the fetch marker " + path + ": " + std::strerror(errno);
                    return Outcome::Failed;
                }
                madeFolders = true;
                continue;
            }
            if (opened == DbFetchMarker::Opened::Exists)
                continue;
            if (opened == DbFetchMarker::Opened::Failed) {
                error_ = "cannot make the fetch marker " + path + ": " + marker_.error();
                return Outcome::Failed;
            }
        }
        switch (opened) {
        case DbFetchMarker::Opened::Yes: break;
        case DbFetchMarker::Opened::Blocked:
            error_ = path + " is " + marker_.error() + ", not a fetch marker; remove it";
            return Outcome::Failed;
        case DbFetchMarker::Opened::Foreign:
            error_ = path + " is not a fetch marker of these programs; rename or remove it so that the file can be "
                            "fetched";
            return Outcome::Failed;
        default:
            error_ = "cannot open the fetch marker " + path + ": " + marker_.error();
            return Outcome::Failed;
        }
        const DbFetchMarker::Lock lock = marker_.TryLock();
        locked_ = lock == DbFetchMarker::Lock::Taken;
        // Another program's fetch, also one whose program let go of its
        // descriptors or has not started it yet, is waited for.
        if (lock == DbFetchMarker::Lock::Busy || (!fresh && marker_.Runs())) {
            ownEarlier_ = LeftHeld(marker_.device(), marker_.inode(), false);
            marker_.Close();
            if (!wait(true))
                return Outcome::Stopped;
            continue;
        }
        // A marker this program cannot write is never taken over.
        if (!marker_.readOnly().empty()) {
            error_ = "cannot take over the fetch marker " + path + ": " + marker_.readOnly();
            marker_.Close();
            return Outcome::Failed;
        }
        if (lock == DbFetchMarker::Lock::Refused)
            unlocked_ = marker_.error();
        // A fetch that ended well removed the marker opened here: its file is
        // looked at afresh.  A marker made just as another fetch put the file
        // in place and went goes again.
        if (!marker_.Current()) {
            marker_.Close();
            continue;
        }
        if (fresh && present()) {
            marker_.Remove();
            continue;
        }
        // A marker taken over records this program as the fetch's at once.
        if (!fresh && !marker_.Record(0)) {
            error_ = "cannot write the fetch marker " + path + ": " + marker_.error();
            marker_.Close();
            return Outcome::Failed;
        }
        made_ = fresh;
        held_ = true;
        device_ = marker_.device();
        inode_ = marker_.inode();
        LeftHeld(device_, inode_, true);
        return fresh ? Outcome::Fresh : Outcome::Left;
    }
}

bool FetchClaim::MakeDurable()
{
    if (marker_.Record(0) && Sync(folder_, true))
        return true;
    error_ = "cannot write the fetch marker " + marker_.path() + " to the disk: " +
             (marker_.error().empty() ? std::strerror(errno) : marker_.error());
    return false;
}

void FetchClaim::Started(long group)
{
    // What the program records of itself tells that it runs when it lets go
    // of the marker; the program and what it starts hold the lock from now.
    marker_.Record(group);
    marker_.Close();
}

FetchClaim::Back FetchClaim::TakeBack(const std::function<bool()> &wait)
{
    for (;;) {
        if (marker_.OpenExisting() != DbFetchMarker::Opened::Yes || marker_.device() != device_ ||
            marker_.inode() != inode_) {
            marker_.Close();
            held_ = false;
            return Back::Lost;
        }
        const DbFetchMarker::Lock lock = marker_.TryLock();
        if (lock == DbFetchMarker::Lock::Busy || marker_.Runs()) {
            marker_.Close();
            if (!wait())
                return Back::Stopped;
            continue;
        }
        if (marker_.Current())
            return Back::Taken;
        held_ = false;
        return Back::Lost;
    }
}

bool FetchClaim::Reopen()
{
    if (marker_.fd() >= 0 && marker_.device() == device_ && marker_.inode() == inode_)
        return marker_.Current();
    if (marker_.OpenExisting() != DbFetchMarker::Opened::Yes || marker_.device() != device_ ||
        marker_.inode() != inode_) {
        marker_.Close();
        return false;
    }
    return true;
}

void FetchClaim::Abandon()
{
    if (made_ && held_) {
        marker_.Remove();
        held_ = false;
        return;
    }
    Leave();
}

void FetchClaim::LeaveHeld()
{
    if (held_ && !LeftHeld(device_, inode_, false))
        g_left_held.emplace_back(device_, inode_);
    Leave();
}

void FetchClaim::Leave()
{
    if (held_ && Reopen())
        marker_.Release();
    held_ = false;
    marker_.Close();
}

DbFetchMarker::Aside FetchClaim::SetAside(const std::string &path)
{
    if (!held_ || !Reopen())
        return DbFetchMarker::Aside::Failed;
    const DbFetchMarker::Aside aside = marker_.SetAside(path);
    error_ = marker_.error();
    return aside;
}

bool FetchClaim::HoldsAside()
{
    return held_ && Reopen() && marker_.HoldsAside();
}

bool FetchClaim::PutBack()
{
    return held_ && Reopen() && marker_.PutBack();
}

void FetchClaim::Remove()
{
    // The file reaches the disk before its marker goes: a power loss in
    // between leaves the marker, never a short file without one.
    Sync(file_, false);
    if (held_ && Reopen()) {
        marker_.DropAside();
        marker_.Remove();
        Sync(folder_, true);
    }
    held_ = false;
    marker_.Close();
}
