// What a reader does with a file under the marker of a fetch: reads it,
// judges it first where the fetch did not end well, or leaves it unread and
// says why.  The data reader and the description reader take this one road.
#include "libdbSQL.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace {

bool There(const std::string &path)
{
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

// The files noted removed, and their guard.
std::mutex g_removed_guard;
std::set<std::string> g_removed;

}  // namespace

void dbFetchNoteRemoved(const std::string &file)
{
    const std::lock_guard<std::mutex> hold(g_removed_guard);
    g_removed.insert(file);
}

std::string dbFetchNothingThere(const std::string &file)
{
    const std::lock_guard<std::mutex> hold(g_removed_guard);
    if (There(file))
        g_removed.erase(file);
    return g_removed.contains(file) ? "what it left was not whole and was removed by this program" : "left no file";
}

std::string dbFetchLeavesUnread(const std::string &file, const std::vector<std::string> &names,
                                const std::function<DbFetchJudgement()> &judge)
{
    const auto present = [&names] { return std::any_of(names.begin(), names.end(), There); };
    // The name the file lies at, for a line.
    const auto named = [&] {
        const auto at = std::find_if(names.begin(), names.end(), There);
        return at != names.end() ? *at : file;
    };
    const DbFetchLook look = dbFetchLook(file);
    const std::string marker = dbFetchMarker(file);
    switch (look.state) {
    case DbFetchState::None:
        // A file kept aside whose marker was removed by hand is recorded
        // nowhere else: it is named, never taken for the file.
        if (!present())
            for (const std::string &name : names)
                if (There(dbFetchKept(name))) {
                    std::printf("%s: %s beside it is recorded by no fetch marker; it is left as it is\n",
                                BasenameOf(name.c_str()), BasenameOf(dbFetchKept(name).c_str()));
                    std::fflush(stdout);
                }
        return {};
    case DbFetchState::Foreign: return {};
    case DbFetchState::Running: return "a fetch of it is under way";
    case DbFetchState::Blocked: return marker + " is " + look.detail + ", not a fetch marker; remove it";
    case DbFetchState::Unknown:
        return "whether a fetch of it runs cannot be told, as its fetch marker " + marker +
               " cannot be looked at: " + look.detail;
    case DbFetchState::Unfinished: break;
    }
    DbFetchMarker held(file);
    const DbFetchMarker::Opened opened = held.OpenExisting();
    if (opened == DbFetchMarker::Opened::Missing)
        return {};
    if (opened != DbFetchMarker::Opened::Yes || held.TryLock() == DbFetchMarker::Lock::Busy || held.Runs())
        return "a fetch of it is under way";
    if (!held.Current())
        return {};
    if (!present() && held.PutBack()) {
        std::printf("The file %s kept aside by its fetch is back in place\n", named().c_str());
        std::fflush(stdout);
    }
    const DbFetchJudgement judged = judge();
    switch (judged.kind) {
    case DbFetchJudgement::Kind::Whole:
        held.DropAside();
        held.Remove();
        std::printf("%s: its fetch did not end well, but %s; it is used as it is\n", BasenameOf(named().c_str()),
                    judged.seen.c_str());
        std::fflush(stdout);
        return {};
    case DbFetchJudgement::Kind::Blocked: return "its fetch did not end well, and " + judged.seen + "; remove it";
    default:
        return "its fetch did not end well, and " + judged.seen +
               "; the next action fetches it again where a server is configured for its source";
    }
}
