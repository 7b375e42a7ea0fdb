// Internals of promotion shared by its sources.
#pragma once

// The columns of a catalog entries table (v_entries, hd_entries), in order.
inline constexpr const char *kEntryColumns[] = {"data_key", "b_yr",   "b_day", "b_msec",        "e_yr",
                                                "e_day",    "e_msec", "size",  "archive_label", "archive_date"};

#include "libdbSQL.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a fetch program did to the paths it may write an entry to, followed
// through the change notifications of their folders while it runs: which
// file arrived at each path last, and whether it was made there (written in
// place, perhaps in part) or renamed there whole.  After a failed fetch only
// a file known to be the fetch's own is removed: one made in place while it
// ran that is not whole.  A file there before, one renamed into place, one
// made whole (another process may have copied it in), and any file when the
// folder could not be watched may be another's, and stay.
class FetchWatch {
public:
    // Starts watching; the paths' folders need to exist for it.
    explicit FetchWatch(std::vector<std::string> paths);
    ~FetchWatch();
    FetchWatch(const FetchWatch &) = delete;
    FetchWatch &operator=(const FetchWatch &) = delete;

    // Takes in the notifications that came since the last call.
    void Take();
    // After a failed fetch: removes each file known to be the fetch's own,
    // whole telling whether a path's file is whole.  The files kept.
    std::vector<std::string> RemoveWhatTheFetchMade(const std::function<bool(const std::string &)> &whole);
    // Whether path was there before the fetch and nothing arrived there
    // since, as far as the watch can tell.
    bool Untouched(const std::string &path) const;
    // Why the paths could not be watched (the whole time), "" when they were.
    const std::string &lost() const { return lostWhy_; }

private:
    enum class Arrival { None, Made, Renamed };
    struct Path {
        std::string path, folder, name;
        bool before = false;
        int watch = -1;
        Arrival arrival = Arrival::None;
        dev_t device = 0;  // of the file when it arrived
        ino_t inode = 0;
    };
    void Lose(const std::string &why);
    std::vector<Path> paths_;
    int fd_ = -1;
    std::string lostWhy_;  // notifications were lost or could not be had
};

// Test hook: the watch of a fetch's folders cannot be set, as when the
// inotify limits are reached (pro_SetWatchFails).
extern bool g_watch_fails;

// The marker of a fetch of one file (dbFetchMarker), claimed by this
// program for the length of the fetch.  The claim is a lock on the marker,
// which the fetch program inherits; once the program runs, this program lets
// go of its own hold (Started), so that the lock holds exactly while the
// program or anything it started keeps it, also past the end of this
// program, and the marker records the program's process group for a fetch
// that lets go of its descriptors, and this program as the one that runs
// the fetch from before another can find the marker.  Where no lock can be
// had the fetch runs on the record alone (unlocked()).  A claim that ends
// without its file (Leave, or its end) leaves the marker without this
// program's record, so that the next action judges what is there.
class FetchClaim {
public:
    enum class Outcome {
        Done,     // the file is there and no fetch of it runs: no claim made
        Fresh,    // no fetch of the file was under way or unfinished: made anew
        Left,     // a fetch of it began and did not end well: taken over
        Stopped,  // the wait for another fetch of it ended (wait's outcome)
        Failed    // the marker could not be made, is no marker of the
                  // programs, or could not be opened (error())
    };
    enum class Back { Taken, Stopped, Lost };
    explicit FetchClaim(std::string file);
    ~FetchClaim();
    FetchClaim(const FetchClaim &) = delete;
    FetchClaim &operator=(const FetchClaim &) = delete;

    // Takes the marker there, or, where there is none and the file is not
    // there (present), makes one (and the file's missing folders).  While
    // another fetch of the file holds it or runs, wait(true) is called every
    // few hundredths of a second; when the marker's path changes under it,
    // wait(false) before each new look; a false from it gives up (Stopped).
    // A marker is made only for a fetch to come: one made as another fetch
    // of the file ended well goes again at once, so that a reader of that
    // program never meets it.  A marker made here goes again when the claim
    // fails; a folder that cannot hold it, or a marker that cannot be
    // written, fails the claim, naming it.
    Outcome Take(const std::function<bool()> &present, const std::function<bool(bool)> &wait);
    // The descriptor the fetch program inherits, -1 when unlocked.
    int Inherited() const { return locked_ ? marker_.fd() : -1; }
    // Why no lock could be taken, "" when it was.
    const std::string &unlocked() const { return unlocked_; }
    // Writes the marker and its folder entry to the disk before the fetch
    // begins, so that a power loss during the fetch leaves it; false with
    // error() when that fails.
    bool MakeDurable();
    // The fetch program runs as process group group: recorded, and this
    // program's hold let go.
    void Started(long group);
    // After the fetch program ended: takes the marker back once nothing it
    // started holds it or runs, calling wait meanwhile (a false from it
    // gives up: Stopped); Lost when the marker is no longer the one made.
    Back TakeBack(const std::function<bool()> &wait);
    // The file is whole: removes the marker (the file itself written to the
    // disk first) and a file kept aside, and lets the claim go; also where
    // what the fetch started still holds the marker.
    void Remove();
    // The fetch does not begin: a marker made here goes, one taken over stays.
    void Abandon();
    // The claim ends and the marker stays, for what the fetch left to be
    // judged: this program's record goes from it.
    void Leave();
    // The same where what the fetch started still holds the marker, out of
    // the program's reach: a later claim of this program waits for its own
    // earlier fetch (OwnEarlier).
    void LeaveHeld();
    // Whether the fetch that Take waits for, or waited for last, is what an
    // earlier fetch of this program started.
    bool OwnEarlier() const { return ownEarlier_; }
    // The file at path (the file or another name of it) did not come whole:
    // kept aside (DbFetchMarker::SetAside).
    DbFetchMarker::Aside SetAside(const std::string &path);
    // Puts the file kept aside back where the file is missing; true when it
    // did.
    bool PutBack();
    // Whether a file kept aside is recorded and there.
    bool HoldsAside();
    // Sends sig to the fetch program's process group while it is still
    // the one recorded; false when the group has no member.
    bool Signal(int sig) const { return marker_.Signal(sig); }
    const std::string &error() const { return error_; }

private:
    // The marker made or taken here, open again where it was let go.
    bool Reopen();
    std::string file_, folder_, error_, unlocked_;
    DbFetchMarker marker_;
    bool locked_ = false, made_ = false, held_ = false, ownEarlier_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
};
