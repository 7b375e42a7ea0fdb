// Fetching through servers: server lists and their failures, the fetch
// program's exact argument vectors (hostile names included), files already
// on disk, entries of no known type, removing fetched files, the claim of a
// fetch on its file's marker; and the times of a request.
#include "keld_fixture.h"
#include "promote_env.h"
#include "promote_int.h"

#include <signal.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>

namespace {

using namespace promote_test;

TEST(TimeObjTest, ComparesAndFormats)
{
    const TimeObj t(2004, 5, 3600000 + 2 * 60000 + 3004);
    EXPECT_EQ("20040050102", t.GetTimeStr(FILENAME));
    EXPECT_EQ("2004/005 01:02:03", t.GetTimeStr(NICE_FMT));
    EXPECT_EQ("2004:005:01:02:03", t.GetTimeStr(COLON_SEP));
    EXPECT_EQ("01:02:03.04", t.GetTimeStr(WITH_MSEC));
    const TimeObj same(2004, 5, 3723004), later(2004, 6, 0), earlier(2003, 365, 86399999);
    EXPECT_EQ(0, t.CompareWith(&t));
    EXPECT_EQ(0, t.CompareWith(&same));
    EXPECT_EQ(-1, t.CompareWith(&later));
    EXPECT_EQ(1, t.CompareWith(&earlier));
}

TEST(CServerTest, FailuresMoveOnAndRemoveTheCurrentServer)
{
    CServer s("a");
    s.AddServer("b");
    EXPECT_EQ(0, s.GetCurrentServer());
    EXPECT_EQ(1, s.GetNextServer(0));
    EXPECT_EQ(-1, s.GetNextServer(1));
    EXPECT_EQ(0, s.GetCurrentServer());
    // Only failures of the current server count towards its removal.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(s.ServerFailure(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(s.ServerFailure(0));
    EXPECT_TRUE(s.ServerFailure(0));
    EXPECT_EQ(1, s.GetNumServers());
    EXPECT_STREQ("b", s.GetServerIPFromID(0));
    // The last server stays.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(s.ServerFailure(0));
    EXPECT_EQ(1, s.GetNumServers());
    EXPECT_EQ(-1, CServer().GetCurrentServer());
}

class Fetching : public PromoteTest {
protected:
    // A request of 14:30 to 16:30 listing header and data files (or the
    // files `which` names); listed is what the listing returned.
    Promote &Listed(const char *app = "UNKNOWN", KOMBRA_BOOL force = sFalse, int which = PRO_HD)
    {
        request = std::make_unique<Promote>(app, force);
        request->SetBTime(2003, 32, H(14, 30));
        request->SetETime(2003, 32, H(16, 30));
        request->SetXStatus(OFF);
        request->AddSource(kKey);
        listed = request->BuildDBList(which, OFFLINE, 1000);
        return *request;
    }
    std::unique_ptr<Promote> request;
    int listed = 0;
};

// The first server lacks the files: each entry is tried there, then on the
// next one.
TEST_F(Fetching, FailedServersHandOnToTheNext)
{
    Configure({"srvA", "srvB"});
    for (const char *name : {"CP3DRH20030321400H", "CP3DRH20030321400D", "CP3DRH20030321500H", "CP3DRH20030321500D"})
        OnServer("srvB", name);
    OpenCatalog();
    Promote &p = Listed();
    ASSERT_EQ(4u, p.GetEntryListSize());
    EXPECT_EQ(1, p.PromoteList());
    // The server list is shared by the entries: once srvB answered, it is
    // tried first.
    EXPECT_EQ((std::vector<std::vector<std::string>>{Fetch("srvA", "H", H(14)), Fetch("srvB", "H", H(14)),
                                                     Fetch("srvB", "D", H(14)), Fetch("srvB", "H", H(15)),
                                                     Fetch("srvB", "D", H(15))}),
              Runs());
    // A second promotion finds every file there and runs nothing.
    EXPECT_EQ(1, p.PromoteList());
    EXPECT_EQ(5u, Runs().size());
    // Removing the fetched files.
    EXPECT_EQ(sTrue, p.DemoteAllData(sFalse));
    EXPECT_FALSE(Entry::Online((Dir() + "/CP3DRH20030321400H").c_str()));
}

// A server dropped after its fourth failure hands this entry to the server
// that took its place, not to the one after that.
TEST_F(Fetching, RemovedServerDoesNotSkipTheNext)
{
    Configure({"srvA", "srvB", "srvC"});
    OnServer("srvB", "CP3DRH20030321400H");
    OnServer("srvB", "CP3DRH20030321400D");
    OpenCatalog();
    Promote &p = Listed();
    p.GetServers(0)->ServerFailure(0);
    p.GetServers(0)->ServerFailure(0);
    p.GetServers(0)->ServerFailure(0);
    EXPECT_EQ(1, p.PromoteSingleEntry(0, p.GetEntry(0), 0));
    EXPECT_EQ((std::vector<std::vector<std::string>>{Fetch("srvA", "H", H(14)), Fetch("srvB", "H", H(14))}), Runs());
    EXPECT_EQ(2, p.GetServers(0)->GetNumServers());
}

// Every server failing stops the promotion at that entry with its message;
// no server at all says so.
TEST_F(Fetching, NoServerCanFetch)
{
    OpenCatalog();
    Promote &p = Listed();
    EXPECT_EQ(0, p.PromoteList());
    EXPECT_EQ(1u, Runs().size());
    EXPECT_STREQ("Could not promote CP3DRH20030321400H from srvA", p.GetErrorMessage());

    Configure({});
    Promote &q = Listed();
    EXPECT_EQ(0, q.PromoteList());
    EXPECT_STREQ("Config files do not have a server defined for CP3DRH!", q.GetErrorMessage());
    EXPECT_EQ(1u, Runs().size());
}

// Files put on disk before the fetch are not fetched; an entry of no known
// type fails and runs nothing.
TEST_F(Fetching, PresentFilesAndUnknownTypesRunNothing)
{
    OpenCatalog();
    Promote &p = Listed();
    OnDisk("CP3DRH20030321400H");
    EXPECT_EQ(1, p.PromoteHDI(p.GetEntry(0), "srvA"));
    p.GetEntry(1)->SetNURVType(3);
    EXPECT_EQ(0, p.PromoteHDI(p.GetEntry(1), "srvA"));
    EXPECT_TRUE(Runs().empty());
}

// Names, addresses and paths holding blanks, quotes, ';' and $(...) reach
// the program as single words and run nothing; long words are not cut, and
// the error text stays within its 256 bytes.
TEST_F(Fetching, HostileWordsAreSingleArguments)
{
    const std::string program = root.file("bin dir/fetch 'it'; $(touch " + root.file("pwned") + ")");
    Install(program);
    const std::string server = "srv; touch " + root.file("pwned2") + " `id` $(id)" + std::string(600, 'x');
    Configure({server}, program);
    OpenCatalog();
    const std::string app = "My App \"quoted\" $(touch " + root.file("pwned3") + ")" + std::string(2000, 'y');
    Promote &p = Listed(app.c_str(), sTrue);
    EXPECT_EQ(0, p.PromoteList());
    auto expected = Fetch(server, "H", H(14), "2", app, std::filesystem::path(program).filename().string());
    expected.back() = "1";
    ASSERT_EQ(1u, Runs().size());
    EXPECT_EQ(expected, Runs()[0]);
    for (const char *name : {"pwned", "pwned2", "pwned3"})
        EXPECT_FALSE(std::filesystem::exists(root.file(name))) << name;
    EXPECT_EQ(255u, std::string(p.GetErrorMessage()).size());
}

// A DataPromote named without a folder is found as a shell finds a command:
// on PATH, never in the working directory, where a decoy of the same name
// waits.
struct BareNameCase {
    const char *name;
    bool onPath;  // the stand-in is in the folder PATH names
};

void PrintTo(const BareNameCase &c, std::ostream *os)
{
    *os << c.name;
}

class BareProgramName : public Fetching, public ::testing::WithParamInterface<BareNameCase> {};

TEST_P(BareProgramName, IsLookedForOnPathOnly)
{
    const std::string bin = root.file("path-bin"), work = root.file("work");
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(work);
    if (GetParam().onPath)
        Install(bin + "/fetch_data");
    kombra_test::WriteFile(work + "/fetch_data", "#!/bin/sh\necho ran > '" + root.file("decoy-ran") + "'\n");
    std::filesystem::permissions(work + "/fetch_data", std::filesystem::perms::owner_all);
    Configure({"srvA"}, "fetch_data");
    OnServer("srvA", "CP3DRH20030321400H");
    OpenCatalog();
    kombra_test::ScopedEnv path("PATH", bin);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(work);
    Promote &p = Listed();
    const int fetched = p.PromoteHDI(p.GetEntry(0), "srvA");
    std::filesystem::current_path(before);
    EXPECT_EQ(GetParam().onPath ? 1 : 0, fetched);
    EXPECT_EQ(GetParam().onPath ? 1u : 0u, Runs().size());
    EXPECT_FALSE(std::filesystem::exists(root.file("decoy-ran")));
}

INSTANTIATE_TEST_SUITE_P(Fetching, BareProgramName,
                         ::testing::Values(BareNameCase{"OnPath", true}, BareNameCase{"NotOnPath", false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A fetch program that leaves half the file and fails, never ends (only
// then the time limit is shortened, so that a slow start is never cut),
// says 0 and leaves nothing, or leaves a job out of its reach holding the
// marker (waited for until the limit, or until the program ends): the
// promotion fails with one line naming the file and how the program ended,
// and no part of the file is left to be taken for the whole.  A path there
// before stays; the part an unfinished fetch left (the earlier of two) is
// back in place, never a user's "<file>.kept"; the marker goes only with a
// plain failure that left nothing.  While it waits the wait hook runs.  A
// second promotion in the same program waits for what its own earlier fetch
// left holding the marker, and says so.
enum class Before { Nothing, Link, LeftPart, EarlierPartAside, UsersKeptFile };

struct FailedFetchCase {
    const char *name;
    const char *standin;  // or the text of a script
    std::string ended;    // how the program ended, at the end of the line
    Before before = Before::Nothing;
    const char *left = "(nothing)";  // what is at the entry's path after
    bool markerStays = false;
    bool ending = false;    // the program ends once the job runs
    const char *next = "";  // a line of a second promotion, while the job runs
};

void PrintTo(const FailedFetchCase &c, std::ostream *os)
{
    *os << c.name;
}

int g_hook_calls = 0;
bool g_end_once_the_job_runs = false;
std::string g_job_pid;  // where the job left running writes its process id

class FailedFetch : public Fetching, public ::testing::WithParamInterface<FailedFetchCase> {};

TEST_P(FailedFetch, LeavesNoPartOfTheFile)
{
    const FailedFetchCase &c = GetParam();
    const std::string program = root.file("bin/fetch_data");
    const bool script = std::string_view(c.standin).starts_with("#!");
    if (!script) {
        Install(program, c.standin);
    } else {
        std::filesystem::remove(program);
        kombra_test::WriteFile(program, c.standin);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    }
    OnServer("srvA", "CP3DRH20030321400H");
    const std::string path = Dir() + "/CP3DRH20030321400H";
    std::filesystem::create_directories(Dir());
    if (c.before == Before::Link)
        std::filesystem::create_symlink(root.file("elsewhere"), path);
    if (c.before >= Before::LeftPart) {
        // Left by a fetch of another program that did not end well.
        kombra_test::WriteFile(path, "earlier part");
        DbFetchMarker left(path);
        ASSERT_EQ(DbFetchMarker::Opened::Yes, left.Make());
        if (c.before == Before::EarlierPartAside) {
            ASSERT_EQ(DbFetchMarker::Aside::Done, left.SetAside(path));
            kombra_test::WriteFile(path, "later part");
        }
        ASSERT_TRUE(left.Release());
    }
    if (c.before == Before::UsersKeptFile)
        kombra_test::WriteFile(dbFetchKept(path), "my notes");
    OpenCatalog();
    const bool hangs = std::string(c.standin) == "fetch_hang_standin" || (script && !c.ending);
    kombra_test::ScopedEnv limit("KOMBRA_FETCH_TIMEOUT", hangs ? std::optional<std::string>("1") : std::nullopt);
    g_job_pid = root.file("job.pid");
    kombra_test::ScopedEnv job("JOB_PID", g_job_pid);
    g_end_once_the_job_runs = c.ending;
    g_hook_calls = 0;
    pro_SetWaitHook([] {
        ++g_hook_calls;
        if (g_end_once_the_job_runs && std::filesystem::exists(g_job_pid))
            pro_EndFetches(1);
    });
    Promote &p = Listed();
    testing::internal::CaptureStdout();
    const int fetched = p.PromoteList();
    const std::string said = testing::internal::GetCapturedStdout();
    if (*c.next != '\0') {
        testing::internal::CaptureStdout();
        EXPECT_EQ(0, p.PromoteList());
        const std::string again = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, again.find(c.next)) << again;
    }
    pro_SetWaitHook(nullptr);
    pro_EndFetches(0);
    for (int i = 0; script && i < 1000 && !std::filesystem::exists(g_job_pid); ++i)
        usleep(10000);
    if (script)
        kill(std::stoi(kombra_test::ReadFile(g_job_pid)), SIGKILL);
    EXPECT_EQ(0, fetched);
    // The line names the file and ends with how the program ended.
    const std::size_t at = said.find("Could not promote CP3DRH20030321400H from srvA: ");
    ASSERT_NE(std::string::npos, at) << said;
    EXPECT_TRUE(said.substr(at, said.find('\n', at) - at).ends_with(c.ended)) << said;
    const auto held = [](const std::string &p) -> std::string {
        return std::filesystem::is_symlink(p) ? "(a link)"
               : std::filesystem::exists(p)   ? kombra_test::ReadFile(p)
                                              : "(nothing)";
    };
    EXPECT_EQ(c.left, held(path));
    EXPECT_EQ(c.before == Before::UsersKeptFile ? "my notes" : "(nothing)", held(dbFetchKept(path)));
    EXPECT_EQ(c.markerStays, std::filesystem::exists(dbFetchMarker(path)));
    if (hangs) {
        EXPECT_GT(g_hook_calls, 0);
    }
}

// A job in a session of its own that keeps the marker's lock, its process
// id at $JOB_PID once it runs.
constexpr const char *kJob = "#!/bin/sh\nsetsid sh -c 'echo $$ > \"$JOB_PID~\"; mv \"$JOB_PID~\" \"$JOB_PID\"; "
                             "exec sleep 600' </dev/null >/dev/null 2>&1 &\nexit 1\n";
constexpr const char *kJobHeld = "fetch_data has ended, but what it started still held the file's fetch marker";

INSTANTIATE_TEST_SUITE_P(
    Fetching, FailedFetch,
    ::testing::Values(
        FailedFetchCase{"ExitsAfterHalfTheFile", "fetch_partial_standin", "fetch_data exited with status 1"},
        FailedFetchCase{"NeverEnds", "fetch_hang_standin", "fetch_data did not end within 1 s and was stopped"},
        FailedFetchCase{"PathThereBefore", "fetch_partial_standin", "fetch_data exited with status 1", Before::Link,
                        "(a link)"},
        FailedFetchCase{"ExitsZeroWritingNothing", "fetch_empty_standin",
                        "fetch_data exited with status 0 but wrote no file", Before::Nothing, "(nothing)", true},
        FailedFetchCase{"AfterAnUnfinishedFetch", "fetch_partial_standin", "fetch_data exited with status 1",
                        Before::LeftPart, "earlier part", true},
        FailedFetchCase{"AfterTwoUnfinishedFetches", "fetch_partial_standin", "fetch_data exited with status 1",
                        Before::EarlierPartAside, "earlier part", true},
        FailedFetchCase{"BesideAUsersKeptFile", "fetch_partial_standin",
                        "CP3DRH20030321400H.kept is not a file these programs kept aside; rename or remove it so "
                        "that the file can be fetched",
                        Before::UsersKeptFile, "earlier part", true},
        FailedFetchCase{"LeavesAJobOutOfReach", kJob, kJobHeld + std::string(" after 1 s"), Before::Nothing,
                        "(nothing)", true, false,
                        "CP3DRH20030321400H: what this program's earlier fetch of it started still holds its fetch "
                        "marker; this action waits for it (at most 1 s)\n"},
        FailedFetchCase{"LeavesAJobOutOfReachAsTheProgramEnds", kJob,
                        kJobHeld + std::string("; the wait for it was stopped, as the program is ending"),
                        Before::Nothing, "(nothing)", true, true}),
    [](const auto &info) { return std::string(info.param.name); });

const auto kAbsent = [] { return false; };
const auto kNoWait = [](bool) { return false; };

// The claim of a fetch on its file's marker.
class Claims : public ::testing::Test {
protected:
    // Another program that makes the file's marker for a fetch, lets its
    // claim go when left is set, and stays open until it is killed; -1 when
    // it made no marker.
    pid_t AnotherProgramClaims(bool left)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        const pid_t pid = fork();
        if (pid == 0) {
            FetchClaim claim(file);
            const bool fresh = claim.Take(kAbsent, kNoWait) == FetchClaim::Outcome::Fresh;
            if (left)
                claim.Leave();
            (void)!write(ready[1], fresh ? "y" : "n", 1);
            if (fresh)
                pause();
            _exit(0);
        }
        char fresh = 0;
        const bool made = read(ready[0], &fresh, 1) == 1 && fresh == 'y';
        close(ready[0]);
        close(ready[1]);
        return made ? pid : -1;
    }
    void TearDown() override
    {
        dbSetFetchLocks(0);
        dbSetProcFolder(nullptr);
    }
    kombra_test::TempDir root;
    const std::string file = root.file("HSPAD20010901800D");
};

// Without any lock, another program finds the marker made for a fetch with
// the record of the program that made it: it waits, and takes the marker
// over only once that program is gone.
TEST_F(Claims, AMarkerRecordsItsMakerBeforeAnotherCanFindIt)
{
    dbSetFetchLocks(2);
    const pid_t maker = AnotherProgramClaims(false);
    ASSERT_GT(maker, 0);
    EXPECT_EQ(DbFetchState::Running, dbFetchState(file));
    int waits = 0;
    FetchClaim other(file);
    EXPECT_EQ(FetchClaim::Outcome::Stopped, other.Take(kAbsent, [&](bool) { return ++waits < 3; }));
    EXPECT_EQ(3, waits);
    kill(maker, SIGKILL);
    waitpid(maker, nullptr, 0);
    EXPECT_EQ(DbFetchState::Unfinished, dbFetchState(file));
    EXPECT_EQ(FetchClaim::Outcome::Left, other.Take(kAbsent, kNoWait));
}

// What the fetch program left running in its process group is waited for
// after the program ended, also when it let go of the inherited lock, and
// taken back once it went (told to by the file $2; $1 the lock).
TEST_F(Claims, WhatTheProgramLeftInItsGroupIsWaitedFor)
{
    FetchClaim claim(file);
    ASSERT_EQ(FetchClaim::Outcome::Fresh, claim.Take(kAbsent, kNoWait));
    ASSERT_TRUE(claim.MakeDurable());
    ASSERT_GE(claim.Inherited(), 0);
    const std::string go = root.file("go");
    const ProgramEnd end = RunProgram(
        "/bin/sh",
        {"sh", "-c", "eval \"exec $1<&-\"; (until [ -e \"$2\" ]; do sleep 0.01; done) </dev/null &", "sh",
         std::to_string(claim.Inherited()), go},
        nullptr, claim.Inherited(), [&claim](long pid) { claim.Started(pid); });
    ASSERT_EQ(0, end.status);
    int waits = 0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60 * KOMBRA_TEST_TIME_SCALE);
    EXPECT_EQ(FetchClaim::Back::Taken, claim.TakeBack([&] {
        if (++waits == 1)
            kombra_test::WriteFile(go, "");
        usleep(10000);
        return std::chrono::steady_clock::now() < guard;
    }));
    EXPECT_GT(waits, 0);
    kombra_test::WriteFile(go, "");
    claim.Remove();
    EXPECT_FALSE(std::filesystem::exists(dbFetchMarker(file)));
}

// A file's folder that is a link to a folder that is not there (an
// unmounted disk): the claim fails at once, naming the folder.
TEST_F(Claims, AFolderThatCannotHoldTheMarkerFailsTheClaim)
{
    const std::string folder = root.file("SPINPAD");
    std::filesystem::create_symlink(root.file("unmounted/SPINPAD"), folder);
    FetchClaim claim(folder + "/HSPAD20010901800D");
    int waits = 0;
    EXPECT_EQ(FetchClaim::Outcome::Failed, claim.Take(kAbsent, [&](bool) { return ++waits < 100; }));
    EXPECT_EQ("cannot make the fetch marker " + folder + "/HSPAD20010901800D.fetch: its folder " + folder +
                  " is a symbolic link to " + root.file("unmounted/SPINPAD") + ", which is not there",
              claim.error());
}

// A program still open whose claim ended (its fetch did not end well) leaves
// the marker to the next: a second program takes it over at once and is
// recorded in it before its fetch starts, so that a third waits for it (no
// lock helps here).
TEST_F(Claims, AMarkerLeftByAProgramStillOpenIsTakenOverAndRecordsTheTaker)
{
    dbSetFetchLocks(2);
    const pid_t first = AnotherProgramClaims(true);
    ASSERT_GT(first, 0);
    FetchClaim second(file);
    EXPECT_EQ(FetchClaim::Outcome::Left, second.Take(kAbsent, kNoWait));
    const pid_t third = fork();
    if (third == 0)
        _exit(dbFetchState(file) == DbFetchState::Running ? 0 : 1);
    int status = -1;
    waitpid(third, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
}

// Without the process information (a chroot or container without /proc)
// the marker is still made and held; a folder is said to be missing only
// where it is.
TEST_F(Claims, AMarkerIsMadeWithoutProc)
{
    dbSetProcFolder(root.file("no-proc").c_str());
    FetchClaim claim(file);
    EXPECT_EQ(FetchClaim::Outcome::Fresh, claim.Take(kAbsent, kNoWait)) << claim.error();
    EXPECT_EQ(DbFetchState::Running, dbFetchState(file));
    claim.Leave();
    EXPECT_EQ(DbFetchState::Unfinished, dbFetchState(file));
    const std::string folder = root.file("SPINPAD");
    std::filesystem::create_symlink(root.file("unmounted"), folder);
    FetchClaim unmounted(folder + "/HSPAD20010901800D");
    int waits = 0;
    EXPECT_EQ(FetchClaim::Outcome::Failed, unmounted.Take(kAbsent, [&](bool) { return ++waits < 100; }));
    EXPECT_NE(std::string::npos,
              unmounted.error().find(" is a symbolic link to " + root.file("unmounted") + ", which is not there"))
        << unmounted.error();
}

// A folder this program cannot write: no marker is made there, none is
// taken over, and the line says why (as another user where the tests run as
// root).
TEST_F(Claims, AFolderThatCannotBeWrittenIsNamed)
{
    const std::string folder = root.file("readonly");
    std::filesystem::create_directories(folder);
    {
        DbFetchMarker left(folder + "/B");
        ASSERT_EQ(DbFetchMarker::Opened::Yes, left.Make());
        ASSERT_TRUE(left.Release());
    }
    chmod(root.path().c_str(), 0755);
    chmod(dbFetchMarker(folder + "/B").c_str(), 0444);
    chmod(folder.c_str(), 0555);
    int said[2];
    ASSERT_EQ(0, pipe(said));
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            (void)!write(said[1], "(no other user)", 15);
            _exit(0);
        }
        std::string errors;
        for (const char *name : {"/A", "/B"}) {
            FetchClaim claim(folder + name);
            errors += (claim.Take(kAbsent, kNoWait) == FetchClaim::Outcome::Failed ? "" : "(claimed) ") +
                      claim.error() + "\n";
        }
        (void)!write(said[1], errors.data(), errors.size());
        _exit(0);
    }
    close(said[1]);
    std::string errors(4096, '\0');
    errors.resize(static_cast<std::size_t>(std::max<ssize_t>(0, read(said[0], errors.data(), errors.size()))));
    close(said[0]);
    waitpid(child, nullptr, 0);
    chmod(folder.c_str(), 0755);
    if (errors == "(no other user)")
        GTEST_SKIP() << "the tests run as root and cannot become another user";
    const std::string why = ": its folder " + folder + " cannot be written (Permission denied)\n";
    EXPECT_EQ("cannot make the fetch marker " + folder + "/A.fetch" + why + "cannot take over the fetch marker " +
                  folder + "/B.fetch" + why,
              errors);
}

// The time limit of a fetch: KOMBRA_FETCH_TIMEOUT seconds, 300 when unset or
// not a usable number.
TEST(FetchTimeLimit, ComesFromTheSetting)
{
    const std::pair<std::optional<std::string>, int> cases[] = {{std::nullopt, 300}, {"2", 2},      {"86400", 86400},
                                                                {"0", 300},          {"-5", 300},   {"2s", 300},
                                                                {"", 300},           {"86401", 300}};
    for (const auto &[value, seconds] : cases) {
        kombra_test::ScopedEnv env("KOMBRA_FETCH_TIMEOUT", value);
        EXPECT_EQ(seconds, pro_FetchTimeLimit()) << value.value_or("(unset)");
    }
}

// A listing while another connection keeps the catalog locked and the
// program ends its waits: the entry is BAD, and no line blames the
// configuration, as the busy catalog has said why.
TEST_F(Fetching, ACatalogLockedAsTheProgramEndsBlamesNoConfiguration)
{
    OpenCatalog();
    sqlite3 *other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(root.file("nurv.db3").c_str(), &other));
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr));
    dbEndWaits(1);
    Entry e;
    e.SetSource(kKey);
    e.SetBTime(2003, 32, H(14));
    testing::internal::CaptureStderr();
    e.FillEntry(PRO_HEADER);
    const std::string said = testing::internal::GetCapturedStderr();
    dbEndWaits(0);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(BAD, e.GetStatus());
    EXPECT_EQ(std::string::npos, said.find("PostTimePath")) << said;
}

// A description left by a fetch that did not end well, under its marker
// that nothing holds: used as it is where it reads whole, kept aside and
// fetched again where it is cut.
TEST_F(Fetching, ALeftDescriptionIsUsedOnlyWhole)
{
    OnServer("srvA", "CP3DRH20030010000I");
    OpenCatalog();
    const std::string text = kombra_fixtures::HaldeDescription().Text(), v3 = Dir() + "/CP3DRH20030010000V.v3";
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut" : "whole");
        std::filesystem::remove_all(Dir());
        std::filesystem::create_directories(Dir());
        kombra_test::WriteFile(v3, cut ? text.substr(0, text.size() / 2) : text);
        {
            DbFetchMarker left(Dir() + "/CP3DRH20030010000I");
            ASSERT_EQ(DbFetchMarker::Opened::Yes, left.Make());
            ASSERT_TRUE(left.Release());
        }
        Promote &p = Listed("UNKNOWN", sFalse, PRO_KELD_I);
        ASSERT_EQ(1, listed);
        const std::size_t runs = Runs().size();
        testing::internal::CaptureStdout();
        EXPECT_EQ(1, p.PromoteHDI(p.GetEntry(0), "srvA"));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos,
                  said.find(cut ? "CP3DRH20030010000V.v3: its fetch did not end well, and it does not read whole as a "
                                  "description (text description does not parse); it is fetched again\n"
                                : "CP3DRH20030010000V.v3: its fetch did not end well, but it reads whole as a "
                                  "description; it is used as it is\n"))
            << said;
        EXPECT_EQ(runs + (cut ? 1 : 0), Runs().size());
    }
}

// The lines of a description's fetch name it in its text form, as it comes.
TEST_F(Fetching, ADescriptionFetchedIsNamedInItsTextForm)
{
    OnServer("srvA", "CP3DRH20030010000I");
    OpenCatalog();
    dbSetFetchLocks(2);
    Promote &p = Listed("UNKNOWN", sFalse, PRO_KELD_I);
    ASSERT_EQ(1, listed);
    testing::internal::CaptureStdout();
    p.PromoteHDI(p.GetEntry(0), "srvA");
    const std::string said = testing::internal::GetCapturedStdout();
    dbSetFetchLocks(0);
    EXPECT_NE(std::string::npos, said.find("CP3DRH20030010000V.v3: no lock can be taken on its fetch marker here"))
        << said;
}

TEST_F(Fetching, PlainInterfaceToleratesNullAndRepeats)
{
    OpenCatalog();
    pro_AddSource(nullptr, kKey);
    pro_FreePromote(nullptr);
    EXPECT_EQ(sFalse, pro_PromoteAll(nullptr));
    EXPECT_EQ(sFalse, pro_NeedToPromote(nullptr));
    EXPECT_EQ(0, pro_DemoteAll(nullptr));
    void *p = pro_InitPromote(2003, 32, H(14, 30), 2003, 32, H(14, 40), 0);
    EXPECT_EQ(sFalse, pro_NeedToPromote(p));  // no source
    pro_AddSource(p, 0);
    pro_AddSource(p, kKey);
    pro_AddSource(p, kKey);
    EXPECT_EQ(1u, static_cast<Promote *>(p)->GetSources().size());
    pro_FreePromote(p);

    Promote q("UNKNOWN", sFalse);
    q.SetBTime(2003, 32, 1, 2, 3, 4);
    q.AddSource(kKey);
    q.SetETime(2003, 32, 1, 2, 3, 5);
    q.SetXStatus(OFF);
    EXPECT_EQ(0, q.BuildDBList(PRO_HEADER, OFFLINE, 10));  // nothing at 01:02:03.004
    EXPECT_EQ(0, pro_PromotePNUR(kKey));                   // nothing on a server: the fetch fails
}

}  // namespace
