// Servers and fetch programs: each source's ordered server list, the loop
// over the listed entries, the fetch program run once per entry and server
// (with an argument list, never through a shell), and the removal of the
// files a request fetched.
#include "Promote.h"

#include "libCfg.h"
#include "libKELD.h"
#include "libant.h"
#include "libdbSQL.h"
#include "nurv.h"
#include "promote_int.h"

#include <algorithm>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

// ---- CServer ------------------------------------------------------------------

void CServer::AddServer(const char *ip)
{
    _ip_addr.emplace_back(ip != nullptr ? ip : "");
    _failures.push_back(0);
    _servers_to_use.push_back(_num_servers);
    _state.push_back(MySQL);
    ++_num_servers;
}

int CServer::RemoveServer(int i)
{
    if (_num_servers <= 1 || i < 0 || i >= _num_servers)
        return 0;
    const auto at = static_cast<size_t>(i);
    _ip_addr.erase(_ip_addr.begin() + static_cast<long>(at));
    _failures.erase(_failures.begin() + static_cast<long>(at));
    _servers_to_use.erase(_servers_to_use.begin() + static_cast<long>(at));
    _state.erase(_state.begin() + static_cast<long>(at));
    --_num_servers;
    return 1;
}

const char *CServer::GetServerIPFromID(int i) const
{
    if (i < 0 || i >= _num_servers)
        return nullptr;
    return _ip_addr[static_cast<size_t>(i)].c_str();
}

int CServer::GetNextServer(int i)
{
    if (i + 1 < _num_servers) {
        _current_good_server = i + 1;
        return i + 1;
    }
    _current_good_server = 0;
    return -1;
}

bool CServer::ServerFailure(int i)
{
    if (i < 0 || i >= _num_servers)
        return false;
    const int failures = ++_failures[static_cast<size_t>(i)];
    if (i != _current_good_server || failures <= 3)
        return false;
    const std::string address = _ip_addr[static_cast<size_t>(i)];
    if (RemoveServer(i) != 1)
        return false;
    std::fprintf(stderr, "%s is no longer a good server.... We will remove it from the list!\n", address.c_str());
    if (_current_good_server >= _num_servers)
        _current_good_server = 0;
    return true;
}

// ---- Running programs -----------------------------------------------------------

namespace {

constexpr int kDefaultFetchSeconds = 300;
// How often the wait for a program looks at it and calls the wait hook.
constexpr auto kPollPause = std::chrono::milliseconds(25);
// How long a program stopped (at its time limit, or as this program ends)
// has to end after SIGTERM before its process group is killed.
constexpr auto kStopGrace = std::chrono::seconds(3);
// How soon a marker's path that changed under a look is looked at again.
constexpr auto kLookPause = std::chrono::milliseconds(2);
// How often a file is judged while what a fetch program started holds its
// marker.
constexpr auto kJudgePause = std::chrono::milliseconds(500);

void (*g_wait_hook)() = nullptr;
// Set (from a signal handler too) when the program that runs the fetches
// ends: running fetch programs are stopped, no new one starts.
volatile sig_atomic_t g_ending = 0;

// Waits for pid without blocking; true when it ended (status filled).
bool Ended(pid_t pid, int &status)
{
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR) {
            status = -1;
            return true;
        }
    }
}

// Whether pid has ended, leaving it unreaped so that its process id (the
// id of its process group) stays taken.
bool EndedUnreaped(pid_t pid)
{
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        if (errno != EINTR)
            return true;
    return info.si_pid == pid;
}

// Ends the program pid and its process group: SIGTERM, a grace time for the
// leader to end, then SIGKILL to the group (also when the leader ended by
// itself, as what it started goes too; the group's id is its own until it
// is reaped), and the leader reaped.
void StopGroup(pid_t pid, int &status)
{
    kill(-pid, SIGTERM);
    const auto grace = std::chrono::steady_clock::now() + kStopGrace;
    while (!EndedUnreaped(pid) && std::chrono::steady_clock::now() < grace)
        std::this_thread::sleep_for(kPollPause);
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

int pro_FetchTimeLimit()
{
    const char *text = GetEnv("KOMBRA_FETCH_TIMEOUT");
    if (text == nullptr)
        return kDefaultFetchSeconds;
    char *end = nullptr;
    errno = 0;
    const long seconds = std::strtol(text, &end, 10);
    if (errno == 0 && end != text && *end == '\0' && seconds >= 1 && seconds <= 86400)
        return static_cast<int>(seconds);
    // Said once for each value: every fetch asks again.
    static std::optional<std::string> announced;
    if (!announced || *announced != text) {
        announced = text;
        std::printf("KOMBRA_FETCH_TIMEOUT is \"%.60s\", not a whole number of seconds from 1 to 86400; fetch programs "
                    "may run %d s\n",
                    text, kDefaultFetchSeconds);
        std::fflush(stdout);
    }
    return kDefaultFetchSeconds;
}

std::string ProgramEnd::Describe(const std::string &name) const
{
    if (notStarted)
        return name + " was not started, as the program is ending";
    if (stopped)
        return name + " was stopped, as the program is ending";
    if (timedOut)
        return name + " did not end within " + std::to_string(limitSeconds) + " s and was stopped";
    if (status == -1)
        return name + " could not be started";
    if (WIFEXITED(status))
        return name + " exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return name + " was ended by signal " + std::to_string(WTERMSIG(status));
    return name + " ended with wait status " + std::to_string(status);
}

ProgramEnd RunProgram(const char *program, std::vector<std::string> words, const std::function<void()> &watch,
                      int inherit, const std::function<void(long)> &started)
{
    ProgramEnd end;
    if (program == nullptr || words.empty())
        return end;
    if (g_ending != 0) {
        end.notStarted = true;
        return end;
    }
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    // The program leads a process group of its own, so that it can be ended
    // together with whatever it started.
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return end;
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // A descriptor duplicated onto itself loses its close-on-exec flag in
    // the program only.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inherit >= 0)
        posix_spawn_file_actions_adddup2(&actions, inherit, inherit);
    // Found as a shell finds a command: a name without a '/' on PATH, any
    // other path as given (so a bare name never runs from the working
    // directory unless PATH names it).
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (spawned != 0)
        return end;
    if (started)
        started(pid);

    using Clock = std::chrono::steady_clock;
    end.limitSeconds = pro_FetchTimeLimit();
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(end.limitSeconds);
    int status = 0;
    while (!Ended(pid, status)) {
        if (watch)
            watch();
        if (g_ending != 0) {
            end.stopped = true;
            StopGroup(pid, status);
            break;
        }
        if (Clock::now() >= limit) {
            end.timedOut = true;
            StopGroup(pid, status);
            std::printf("%s\n", end.Describe(BasenameOf(program)).c_str());
            std::fflush(stdout);
            break;
        }
        if (g_wait_hook != nullptr)
            g_wait_hook();
        std::this_thread::sleep_for(kPollPause);
    }
    if (watch)
        watch();
    end.status = status;
    return end;
}

int _Process(const char *program, ...)
{
    std::vector<std::string> words;
    va_list args;
    va_start(args, program);
    for (const char *word; (word = va_arg(args, const char *)) != nullptr;)
        words.emplace_back(word);
    va_end(args);
    const ProgramEnd end = RunProgram(program, std::move(words));
    return end.timedOut || end.stopped || end.notStarted ? -1 : end.status;
}

extern "C" void pro_SetWaitHook(void (*hook)(void))
{
    g_wait_hook = hook;
}

extern "C" void pro_EndFetches(int ending)
{
    g_ending = ending != 0 ? 1 : 0;
}

extern "C" void pro_SetWatchFails(int fails)
{
    g_watch_fails = fails != 0;
}

// ---- Promote: servers and fetching -----------------------------------------------

void Promote::SetupDefaultServers(unsigned src)
{
    auto *servers = new CServer;
    const KOMBRA_ULONG key = _data_sources[src];
    for (int n = 0;; ++n) {
        const char *ip = dbCfgItem(key, "NetID", n);
        if (ip == nullptr)
            break;
        servers->AddServer(ip);
    }
    _Server.push_back(servers);
}

int Promote::PromoteList()
{
    InitializeKestrun(static_cast<int>(_entryList.size()));
    int result = 1;
    _fetch_failure.clear();
    for (size_t i = 0; i < _entryList.size() && result == 1; ++i)
        result = PromoteSingleEntry(static_cast<int>(i), _entryList[i], _ServerUsed[i]);
    CloseKestrun();
    // The entry that could not be fetched, and how its program ended.
    if (result != 1) {
        std::printf("%s%s%s\n", _error_msg, _fetch_failure.empty() ? "" : ": ", _fetch_failure.c_str());
        std::fflush(stdout);
        kombra_clear_line_given();
    }
    return result;
}

namespace {

// The progress lines of one attempt: before it, and after it with the
// outcome.
std::string AttemptLine(char state, char outcome, int index, const char *name, const char *address)
{
    char line[64];
    std::snprintf(line, sizeof line, "List %c %8ld %3d %c - ", state, static_cast<long>(getpid()), index, outcome);
    return std::string(line) + name + " from " + address + "\n";
}

}  // namespace

int Promote::PromoteSingleEntry(int index, Entry *e, int src)
{
    CServer *servers =
        src >= 0 && static_cast<size_t>(src) < _Server.size() ? _Server[static_cast<size_t>(src)] : nullptr;
    int server = servers != nullptr ? servers->GetCurrentServer() : -1;
    if (server == -1)
        SetError("Config files do not have a server defined for %s!", e->GetVInst());
    const std::string name = BasenameOf(e->GetFName());
    bool fetched = false;
    while (!fetched && server != -1) {
        const std::string address = servers->GetServerIPFromID(server);
        WritePipeMessage(AttemptLine('+', 'P', index, name.c_str(), address.c_str()).c_str());
        if (_XStatus == OFF)
            std::printf("Promoting %s from %s...\n", name.c_str(), address.c_str());
        _stop_entry = false;
        fetched = PromoteHDI(e, address.c_str()) == 1;
        if (!fetched && _stop_entry) {
            SetError("Could not promote %s from %s", name.c_str(), address.c_str());
            server = -1;
        } else if (!fetched) {
            SetError("Could not promote %s from %s", name.c_str(), address.c_str());
            // A removed server's place is taken by the one that followed it,
            // which then gets its turn for this entry.
            if (servers->ServerFailure(server)) {
                if (server >= servers->GetNumServers())
                    server = servers->GetNextServer(servers->GetNumServers());
            } else {
                server = servers->GetNextServer(server);
            }
        }
        WritePipeMessage(AttemptLine('-', fetched ? 'C' : 'E', index, name.c_str(), address.c_str()).c_str());
    }
    WritePipeMessage("PercentDec\n");
    return fetched ? 1 : 0;
}

namespace {

using Clock = std::chrono::steady_clock;
using Judgement = DbFetchJudgement;

// Whether the file at path of an entry is whole, and what was seen, for the
// line that says what is done with it: the judgement the readers make (a
// header and data pair by its records for its catalog entry, a description
// by whether it reads whole as one); other files cannot be told.
Judgement JudgeWhole(const Entry *e, const std::string &path)
{
    const int type = e->GetNURVType();
    if (type == PRO_KELD_I || type == PRO_KELD_V3)
        return KELDJudgeWhole(path.c_str());
    if (type != PRO_HEADER && type != PRO_DATA)
        return {Judgement::Kind::Untold, "whether it is whole cannot be told for a file of its kind"};
    const std::string stem = path.substr(0, path.size() - 1);
    const TimeObj *b = e->GetBegTime(), *end = e->GetEndTime();
    return nurv_judge_pair(e->GetSource(), stem + "H", stem + "D", path, static_cast<int>(b->GetYear()),
                           static_cast<int>(b->GetDay()), static_cast<KOMBRA_LONG>(b->GetMSec()),
                           static_cast<int>(end->GetYear()), static_cast<int>(end->GetDay()),
                           static_cast<KOMBRA_LONG>(end->GetMSec()));
}

bool Present(const std::string &path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// What is in the place of the file at path when it is no plain file, where
// something is there (behind a link too); "" otherwise.
std::string InTheWay(const std::string &path)
{
    return Present(path) ? dbNotPlainFile(path) : std::string();
}

// One fetch of an entry's file from one server, in its steps: the claim on
// the file's marker (waiting for another fetch of it), the fetch program's
// run, the wait for what it started, and the settling of what it left.  The
// time limit of a fetch counts from the claim.
class EntryFetch {
public:
    struct Result {
        int fetched = 0;
        std::string failure;  // how it failed, for the line of a failed promotion
        bool stop = false;    // it failed whatever the server: no other is tried
    };

    EntryFetch(Entry *e, const std::string &program)
        : e_(e), name_(BasenameOf(program.c_str())), file_(LineName(PathsOf(e))), paths_(PathsOf(e)),
          limitSeconds_(pro_FetchTimeLimit()), limit_(Clock::now() + std::chrono::seconds(limitSeconds_)),
          claim_(paths_[0])
    {
    }

    // Claims the file, runs the program with words and settles the file.
    Result Run(const char *program, std::vector<std::string> words)
    {
        if (std::optional<Result> done = Claim())
            return *done;
        FetchWatch watch(paths_);
        const ProgramEnd end = RunProgram(
            program, std::move(words), [&watch] { watch.Take(); }, claim_.Inherited(),
            [this](long pid) { claim_.Started(pid); });
        const FetchClaim::Back back = WaitForWhatItStarted(end, watch);
        watch.Take();
        return Settle(end, back, watch);
    }

private:
    // The paths the program may write the entry to (a description in
    // either name form), watched while it runs.
    static std::vector<std::string> PathsOf(const Entry *e)
    {
        const std::string f = e->GetFName();
        if (e->GetNURVType() != PRO_KELD_I || f.empty())
            return {f};
        const bool v3 = f.size() > 4 && f.compare(f.size() - 4, 4, "V.v3") == 0;
        const std::string stem = f.substr(0, f.size() - (v3 ? 4 : 1));
        return {stem + "I", stem + "V.v3"};
    }
    // The name of the file for a line: the form it lies at, else its last
    // path's (a description's text form).
    static std::string LineName(const std::vector<std::string> &paths)
    {
        for (const std::string &p : paths)
            if (Present(p))
                return BasenameOf(p.c_str());
        return BasenameOf(paths.back().c_str());
    }
    std::string PresentPath() const
    {
        for (const std::string &p : paths_)
            if (Present(p))
                return p;
        return {};
    }
    static void Say(const std::string &line)
    {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    Result Failed(std::string failure, bool stop = true) const { return {0, std::move(failure), stop}; }
    // The file is there and usable: 1, or how it cannot be read.
    Result Used(const std::string &unreadable) const
    {
        if (e_->FileExists())
            return {1, {}, false};
        return Failed(unreadable, false);
    }

    // One fetch of a file at a time: another program's is waited for, at
    // most as long as a fetch may run, with the window repainting.  A fetch
    // of it that did not end well left a file that is used where whole and
    // kept aside otherwise until a whole one is there.  A result when the
    // fetch is not to run.
    std::optional<Result> Claim()
    {
        bool waited = false, timedOut = false;
        const FetchClaim::Outcome outcome =
            claim_.Take([this] { return !PresentPath().empty(); },
                        [&](bool other) {
                            if (other && !waited) {
                                waited = true;
                                Say(file_ + ": " +
                                    (claim_.OwnEarlier()
                                         ? "what this program's earlier fetch of it started still holds its fetch "
                                           "marker; this action waits for it"
                                         : "another program is fetching it; this action waits for that fetch") +
                                    " (at most " + std::to_string(limitSeconds_) + " s)");
                            }
                            if (g_ending != 0)
                                return false;
                            if (Clock::now() >= limit_) {
                                timedOut = true;
                                return false;
                            }
                            if (g_wait_hook != nullptr)
                                g_wait_hook();
                            std::this_thread::sleep_for(other ? kPollPause : kLookPause);
                            return true;
                        });
        const std::string whose = claim_.OwnEarlier() ? "this program's earlier" : "another program's";
        switch (outcome) {
        case FetchClaim::Outcome::Stopped:
            return Failed(!timedOut ? "the wait for " + whose + " fetch of it was stopped, as the program is ending"
                          : !waited ? "its fetch marker " + dbFetchMarker(paths_[0]) + " did not settle within " +
                                          std::to_string(limitSeconds_) + " s"
                          : claim_.OwnEarlier()
                              ? "what this program's earlier fetch of it started still held its fetch marker after " +
                                    std::to_string(limitSeconds_) + " s"
                              : "another program's fetch of it did not end within " + std::to_string(limitSeconds_) +
                                    " s");
        case FetchClaim::Outcome::Failed: return Failed(claim_.error());
        case FetchClaim::Outcome::Done:
            // Put in place whole meanwhile (by the fetch waited for, or
            // another process).
            if (waited)
                Say(file_ + ": " + (claim_.OwnEarlier() ? "this program's earlier" : "the other program's") +
                    " fetch of it ended well; it is used");
            e_->FileExists();
            return Result{1, {}, false};
        case FetchClaim::Outcome::Fresh:
            // A file kept aside that no marker records any more (its marker
            // was removed by hand) is never taken for the file: it is named.
            for (const std::string &p : paths_)
                if (Present(dbFetchKept(p)))
                    Say(BasenameOf(p.c_str()) + std::string(": ") + BasenameOf(dbFetchKept(p).c_str()) +
                        " beside it is recorded by no fetch marker; it is left as it is");
            break;
        case FetchClaim::Outcome::Left:
            if (std::optional<Result> used = TakeWhatWasLeft())
                return used;
            break;
        }
        if (!claim_.unlocked().empty())
            Say(file_ + ": no lock can be taken on its fetch marker here (" + claim_.unlocked() +
                "); it is fetched without one");
        if (!claim_.MakeDurable()) {
            claim_.PutBack();
            claim_.Abandon();
            return Failed(claim_.error());
        }
        return std::nullopt;
    }

    // A fetch of the file began and did not end well: the file kept aside
    // is back first where none is; what is there is used where whole, else
    // kept aside.
    std::optional<Result> TakeWhatWasLeft()
    {
        if (PresentPath().empty())
            claim_.PutBack();
        const std::string left = PresentPath();
        if (left.empty())
            return std::nullopt;
        const Judgement judged = JudgeWhole(e_, left);
        const std::string leftName = BasenameOf(left.c_str());
        if (judged.whole()) {
            Say(leftName + ": its fetch did not end well, but " + judged.seen + judged.more + "; it is used as it is");
            claim_.Remove();
            e_->FileExists();
            return Result{1, {}, false};
        }
        std::printf("%s: its fetch did not end well, and %s%s; it is fetched again\n", leftName.c_str(),
                    judged.seen.c_str(), judged.more.c_str());
        std::optional<Result> stopped;
        switch (claim_.SetAside(left)) {
        case DbFetchMarker::Aside::Done: break;
        case DbFetchMarker::Aside::Earlier:
            // The part kept aside first stays, to come back if no whole file
            // comes; this later part of a fetch of its goes.
            unlink(left.c_str());
            std::printf("%s: the part of it kept aside before stays as %s\n", leftName.c_str(),
                        dbFetchKept(left).c_str());
            break;
        case DbFetchMarker::Aside::Theirs:
            stopped = Failed(dbFetchKept(left) + " is not a file these programs kept aside; rename or remove it so "
                                                 "that the file can be fetched");
            break;
        case DbFetchMarker::Aside::Failed: stopped = Failed("cannot keep " + left + " aside: " + claim_.error()); break;
        }
        std::fflush(stdout);
        return stopped;
    }

    // What the program started may hold the marker after it ended, or run
    // on: waited for within the fetch's time limit, then stopped.  A whole
    // file put in place meanwhile is used at once: what runs on need be no
    // part of its fetch.
    FetchClaim::Back WaitForWhatItStarted(const ProgramEnd &end, FetchWatch &watch)
    {
        Clock::time_point nextLook = Clock::now();
        return claim_.TakeBack([&] {
            if (!held_) {
                held_ = true;
                Say(file_ + ": " + name_ + " has ended, but what it started still holds the file's fetch marker; "
                                           "this action waits for it (at most " +
                    std::to_string(limitSeconds_) + " s)");
            }
            watch.Take();
            const Clock::time_point now = Clock::now();
            // (A program stopped at its limit had its process group stopped
            // with it: what holds the marker then is on its way out.)
            if (!stopping_ && !end.timedOut && !end.stopped && now >= nextLook) {
                nextLook = now + kJudgePause;
                if (const std::string there = PresentPath(); !there.empty() && InTheWay(there).empty()) {
                    meanwhile_ = JudgeWhole(e_, there);
                    if (meanwhile_.whole())
                        return false;
                }
            }
            if (!stopping_ && (g_ending != 0 || now >= limit_)) {
                stopping_ = now;
                ending_ = g_ending != 0;
                // A marker held by nothing of the program's process group
                // (out of this program's reach) is waited for no longer.
                if (!claim_.Signal(SIGTERM))
                    return false;
            }
            if (stopping_ && now >= *stopping_ + kStopGrace)
                claim_.Signal(SIGKILL);
            if (stopping_ && now >= *stopping_ + 2 * kStopGrace)
                return false;
            if (g_wait_hook != nullptr)
                g_wait_hook();
            std::this_thread::sleep_for(kPollPause);
            return true;
        });
    }

    // What the fetch left: used where the program said it fetched the file
    // and it is whole (or cannot be told), or where another process put it
    // in place whole; otherwise the fetch's own part goes, and the marker
    // stays where anything is left to be judged later.
    Result Settle(const ProgramEnd &end, FetchClaim::Back back, FetchWatch &watch)
    {
        if (back == FetchClaim::Back::Stopped && meanwhile_.whole()) {
            claim_.Remove();
            Say(file_ + ": what " + name_ + " started still holds its fetch marker, but " + meanwhile_.seen +
                meanwhile_.more + "; it is used as it is");
            return Used(name_ + " left a file that cannot be read");
        }
        if (back == FetchClaim::Back::Stopped) {
            // Whatever holds it still, outside the program's process group,
            // keeps the marker: the file is not taken.
            if (PresentPath().empty())
                claim_.PutBack();
            claim_.LeaveHeld();
            return Failed(ending_ ? name_ + " has ended, but what it started still held the file's fetch marker; "
                                            "the wait for it was stopped, as the program is ending"
                                  : name_ + " has ended, but what it started still held the file's fetch marker "
                                            "after " +
                                        std::to_string(limitSeconds_) + " s");
        }
        if (back == FetchClaim::Back::Lost) {
            // Another program took the marker over and settles the file.
            return Used(name_ + " has ended, and another program took over the file's fetch marker");
        }

        // What the program started ended by itself, or was stopped.
        const std::string after = stopping_ ? (ending_ ? "was stopped, as the program is ending"
                                                       : "was stopped at the limit")
                                            : "has ended";
        std::string failure = end.Describe(name_);
        // What it started was stopped, where the program ended by itself:
        // "..., but what it started was stopped at the limit, and" before
        // what keeps the file from being taken.
        const bool jobStopped = stopping_ && !end.timedOut && !end.stopped;
        const std::string but = jobStopped ? ", but what it started " + after + ", and " : ", but ";
        // The program said it fetched the file.
        const bool word = !end.timedOut && !end.stopped && end.status == 0;
        if (word) {
            // What the program left is judged before it is used.
            const std::string wrote = PresentPath();
            const std::string odd = InTheWay(wrote);
            const Judgement judged = wrote.empty() || !odd.empty() ? Judgement{} : JudgeWhole(e_, wrote);
            if (wrote.empty()) {
                failure = jobStopped ? failure + but + "it wrote no file"
                                     : name_ + " exited with status 0 but wrote no file";
            } else if (!odd.empty()) {
                failure += but + "what it left at " + wrote + " is " + odd + ", not a plain file";
            } else if (judged.kind != Judgement::Kind::Not ||
                       (e_->GetNURVType() != PRO_HEADER && e_->GetNURVType() != PRO_DATA)) {
                claim_.Remove();
                if (held_)
                    Say(file_ + ": what " + name_ + " started " + after + ", and " + judged.seen + judged.more +
                        "; it is used as it is");
                return Used(name_ + " exited with status 0 but its file cannot be read");
            } else {
                failure += but + judged.seen + judged.more;
            }
        } else if (jobStopped) {
            failure += ", and what it started " + after;
        }
        // A program that failed, or left no whole plain file, may have left
        // part of the file: what it wrote goes; a file another may have put
        // there stays and, where whole, is used as the next action would use
        // it.
        const std::vector<std::string> kept = watch.RemoveWhatTheFetchMade(
            [this](const std::string &path) { return InTheWay(path).empty() && JudgeWhole(e_, path).whole(); });
        if (!watch.lost().empty())
            for (const std::string &k : kept) {
                const std::size_t slash = k.find_last_of('/');
                std::printf("The folder %s could not be watched during the fetch (%s): %s is kept, as another "
                            "process may have put it there\n",
                            slash == std::string::npos ? "." : k.substr(0, slash).c_str(), watch.lost().c_str(),
                            k.c_str());
            }
        for (const std::string &k : kept) {
            if (!InTheWay(k).empty())
                continue;
            const Judgement judged = JudgeWhole(e_, k);
            if (!judged.whole())
                continue;
            claim_.Remove();
            Say(file_ + ": " + end.Describe(name_) + ", but " + judged.seen + judged.more + "; it is used as it is");
            if (e_->FileExists())
                return {1, {}, false};
        }
        for (const std::string &k : kept)
            if (const std::string odd = InTheWay(k); !odd.empty())
                failure += "; " + k + " is " + odd + ", not a plain file: remove it";
        // The file kept aside comes back where none is left.  A fetch that
        // failed and left nothing lets its marker go; one that broke its word
        // (status 0 without a whole file), left a part or has one kept aside
        // keeps it, so that whatever comes later is judged before it is used.
        // A path that was there before the fetch and stayed as it was is not
        // the fetch's.
        const bool restored = PresentPath().empty() && claim_.PutBack();
        const bool left =
            std::any_of(kept.begin(), kept.end(), [&watch](const std::string &k) { return !watch.Untouched(k); });
        if (!left && !restored && !word && !claim_.HoldsAside())
            claim_.Remove();
        else
            claim_.Leave();
        std::fflush(stdout);
        return Failed(failure, false);
    }

    Entry *e_;
    const std::string name_, file_;
    std::vector<std::string> paths_;
    const int limitSeconds_;
    const Clock::time_point limit_;
    FetchClaim claim_;
    // What the program started held the marker after it ended; stopped
    // (when), as the program ends; the file judged meanwhile.
    bool held_ = false, ending_ = false;
    std::optional<Clock::time_point> stopping_;
    Judgement meanwhile_;
};

}  // namespace

int Promote::PromoteHDI(Entry *e, const char *ip)
{
    char project[DB_NAME_SIZE], mission[DB_NAME_SIZE], experiment[DB_NAME_SIZE], instrument[DB_NAME_SIZE],
        vinst[DB_VNAME_SIZE];
    if (dbKeyToStrings(e->GetSource(), project, mission, experiment, instrument, vinst) != 1)
        return 0;
    const char *found = CfgGetItem("DataPromote", 0, project, mission, experiment, instrument, vinst, nullptr);
    if (found == nullptr) {
        _fetch_failure = "no fetch program (DataPromote) is configured";
        return 0;
    }
    const std::string program = found;
    const char *type = nullptr;
    switch (e->GetNURVType()) {
    case PRO_KELD_I: type = "V"; break;
    case PRO_HEADER: type = "H"; break;
    case PRO_DATA: type = "D"; break;
    case PRO_PNUR: type = "P"; break;
    case PRO_SCF: type = "S"; break;
    case PRO_KELD_V3: type = "V.v3"; break;
    default: std::fprintf(stderr, "no type for %d\n", e->GetNURVType()); return 0;
    }
    if (e->FileExists())
        return 1;
    const std::string name = BasenameOf(program.c_str());
    if (g_ending != 0) {
        ProgramEnd notStarted;
        notStarted.notStarted = true;
        _fetch_failure = notStarted.Describe(name);
        _stop_entry = true;
        return 0;
    }
    const TimeObj *b = e->GetBegTime();
    EntryFetch fetch(e, program);
    const EntryFetch::Result result = fetch.Run(
        program.c_str(), {name, ip, type, project, mission, experiment, instrument, vinst, std::to_string(b->GetYear()),
                          std::to_string(b->GetDay()), std::to_string(b->GetMSec()), std::string(1, e->GetPreProc()),
                          std::string(1, e->GetPostProc()), "xxx", _app_name, _forcePromote == sTrue ? "1" : "0"});
    if (result.fetched != 1) {
        _fetch_failure = result.failure;
        _stop_entry = result.stop;
    }
    return result.fetched;
}

KOMBRA_BOOL Promote::DemoteAllData(KOMBRA_BOOL force)
{
    bool ok = true;
    for (size_t i = 0; i < _entryList.size() && ok; ++i) {
        Entry *e = _entryList[i];
        if (e->GetOldStatus() == OFFLINE || force == sTrue)
            ok = unlink(e->GetFName()) == 0;
    }
    return ok ? sTrue : sFalse;
}
