// The claim of a fetch on its file's marker: what another program sees of a
// claim from the moment the marker is there, the wait for what a fetch
// program started (known by the lock it inherited, or by its process group),
// and a folder that cannot hold a marker.
#include "promote_env.h"
#include "promote_int.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace promote_test;
namespace fs = std::filesystem;

class Claims : public ::testing::Test {
protected:
    void TearDown() override { dbSetFetchLocks(0); }
    kombra_test::TempDir root;
    const std::string file = root.file("HSPAD20010901800D");
};

// Without any lock, another program finds the marker made for a fetch with
// the record of the program that made it: it waits, and takes the marker
// over only once that program is gone.
TEST_F(Claims, AMarkerRecordsItsMakerBeforeAnotherCanFindIt)
{
    dbSetFetchLocks(2);
    int ready[2];
    ASSERT_EQ(0, pipe(ready));
    const pid_t maker = fork();
    if (maker == 0) {
        FetchClaim claim(file);
        const bool fresh = claim.Take([] { return false; }, [](bool) { return false; }) == FetchClaim::Outcome::Fresh;
        (void)!write(ready[1], fresh ? "y" : "n", 1);
        pause();
        _exit(0);
    }
    char fresh = 0;
    ASSERT_EQ(1, read(ready[0], &fresh, 1));
    EXPECT_EQ('y', fresh);
    EXPECT_EQ(DbFetchState::Running, dbFetchState(file));
    int waits = 0;
    FetchClaim other(file);
    EXPECT_EQ(FetchClaim::Outcome::Stopped, other.Take([] { return false; }, [&](bool) { return ++waits < 3; }));
    EXPECT_EQ(3, waits);
    kill(maker, SIGKILL);
    waitpid(maker, nullptr, 0);
    EXPECT_EQ(DbFetchState::Unfinished, dbFetchState(file));
    EXPECT_EQ(FetchClaim::Outcome::Left, other.Take([] { return false; }, [](bool) { return false; }));
    close(ready[0]);
    close(ready[1]);
}

// What the fetch program left running is waited for after it ended: a
// process in a session of its own that keeps the inherited lock, or one of
// its process group that closed every descriptor.  Both go once told to.
struct HeldCase {
    const char *name;
    const char *script;  // $1 the descriptor of the lock, $2 the file that tells the holder to go
};

void PrintTo(const HeldCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeldAfterTheProgram : public Claims, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldAfterTheProgram, IsWaitedFor)
{
    FetchClaim claim(file);
    ASSERT_EQ(FetchClaim::Outcome::Fresh, claim.Take([] { return false; }, [](bool) { return false; }));
    ASSERT_TRUE(claim.MakeDurable());
    ASSERT_GE(claim.Inherited(), 0);
    const std::string go = root.file("go");
    const ProgramEnd end = RunProgram("/bin/sh", {"sh", "-c", GetParam().script, "sh",
                                                  std::to_string(claim.Inherited()), go},
                                      nullptr, claim.Inherited(), [&claim](long pid) { claim.Started(pid); });
    ASSERT_EQ(0, end.status);
    int waits = 0;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60 * KOMBRA_TEST_TIME_SCALE);
    const FetchClaim::Back back = claim.TakeBack([&] {
        if (++waits == 1)
            kombra_test::WriteFile(go, "");
        usleep(10000);
        return std::chrono::steady_clock::now() < guard;
    });
    EXPECT_EQ(FetchClaim::Back::Taken, back);
    EXPECT_GT(waits, 0);
    claim.Remove();
    EXPECT_FALSE(fs::exists(dbFetchMarker(file)));
}

INSTANTIATE_TEST_SUITE_P(
    Claims, HeldAfterTheProgram,
    ::testing::Values(HeldCase{"ByTheLockInASessionOfItsOwn",
                               "setsid sh -c 'until [ -e \"$1\" ]; do sleep 0.01; done' sh \"$2\" </dev/null &"},
                      HeldCase{"ByItsProcessGroupWithoutTheLock",
                               "eval \"exec $1<&-\"; (until [ -e \"$2\" ]; do sleep 0.01; done) </dev/null &"}),
    [](const auto &info) { return std::string(info.param.name); });

// A file's folder that is a link to a folder that is not there (an
// unmounted disk): the claim fails at once, naming the folder.
TEST_F(Claims, AFolderThatCannotHoldTheMarkerFailsTheClaim)
{
    const std::string folder = root.file("SPINPAD");
    fs::create_symlink(root.file("unmounted/SPINPAD"), folder);
    FetchClaim claim(folder + "/HSPAD20010901800D");
    int waits = 0;
    EXPECT_EQ(FetchClaim::Outcome::Failed, claim.Take([] { return false; }, [&](bool) { return ++waits < 100; }));
    EXPECT_EQ("cannot make the fetch marker " + folder + "/HSPAD20010901800D.fetch: its folder " + folder +
                  " is a symbolic link to " + root.file("unmounted/SPINPAD") + ", which is not there",
              claim.error());
}

}  // namespace
