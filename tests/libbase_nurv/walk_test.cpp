// The record walk that judges a header and data pair whole, and what the
// reader does with what it finds: files damaged at their start, middle or
// end, preallocated longer than they came, without their end mark, with a
// record that cannot be read in itself, and pairs left under the marker of
// a fetch that did not end well.
#include "archive_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>

namespace {

using namespace archive_test;
namespace fs = std::filesystem;

constexpr int kStart = 14 * kHour;

// The bytes of a pair, damaged in place; d is the record size.
struct Pair {
    std::string header, data;
    std::size_t d = 0;
    void Zero(std::size_t first, std::size_t count) { data.replace(first * d, count * d, count * d, '\0'); }
};

class WalkTest : public ArchiveTest {
protected:
    // Six records stamped a second apart and the end mark, catalogued to the
    // end of the last sweep (plus shift ms at the entry's begin); damage
    // changes the bytes before they are written.
    NurvPaths Write(const std::function<void(Pair &)> &damage, int shift = 0, NurvFiles files = Files(0, kStart, 6))
    {
        AddFiles(kStart, files);
        catalog.hdEntries.back().begin.msec += shift;
        AddDescription({2003, 1, 0}, {2004, 1, 0}, 20);
        WriteCatalog();
        NurvPaths paths{PlaybackDir() + "/" + NurvFileName("CP3DRH", 2003, 32, kStart, 'H'),
                        PlaybackDir() + "/" + NurvFileName("CP3DRH", 2003, 32, kStart, 'D')};
        Pair pair{kombra_test::ReadFile(paths.header), kombra_test::ReadFile(paths.data),
                  static_cast<std::size_t>(files.layout.dataLen)};
        damage(pair);
        kombra_test::WriteFile(paths.header, pair.header);
        kombra_test::WriteFile(paths.data, pair.data);
        return paths;
    }
    KOMBRA_SHORT Walk(const NurvPaths &paths, nurv_records_walk &walk)
    {
        const auto &entry = catalog.hdEntries.back();
        return file_records_walk(kKey, paths.header.c_str(), paths.data.c_str(), entry.begin.yr, entry.begin.day,
                                 entry.begin.msec, entry.end.yr, entry.end.day, entry.end.msec, &walk);
    }
};

struct WalkCase {
    const char *name;
    std::function<void(Pair &)> damage;
    long long records, in_order;
    bool whole;
    const char *seen;
    int shift = 0;           // ms the catalog entry begins after the first record
    bool headerMark = false; // the end record points at a header of size 65534
    friend void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }
};

class Walks : public WalkTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(Walks, JudgeThePairByAllItsRecords)
{
    const WalkCase &c = GetParam();
    NurvFiles files = Files(0, kStart, 6);
    if (c.headerMark) {
        files.headerEnd = 65534;
        files.records.back().hdrOff = {files.HeaderOffset(files.headers.size())};
    }
    const NurvPaths paths = Write(c.damage, c.shift, files);
    nurv_records_walk walk;
    ASSERT_STATUS(1, Walk(paths, walk));
    EXPECT_EQ(c.records, walk.records);
    EXPECT_EQ(c.in_order, walk.in_order);
    EXPECT_EQ(c.whole, walk.whole());
    EXPECT_EQ(c.seen, nurv_walk_text(walk));
}

const auto kNone = [](Pair &) {};

INSTANTIATE_TEST_SUITE_P(
    Files, Walks,
    ::testing::Values(
        WalkCase{"Whole", kNone, 7, 7, true, "its records read in order from the first to its end mark"},
        WalkCase{"EndedByAHeaderOf65534", kNone, 7, 7, true, "its records read in order from the first to its end mark",
                 0, true},
        WalkCase{"ZerosAtItsStart", [](Pair &p) { p.Zero(0, 2); }, 7, 0, false,
                 "its records cannot be read in order from record 1 of 7 on"},
        WalkCase{"ZerosInItsMiddle", [](Pair &p) { p.Zero(3, 1); }, 7, 3, false,
                 "its records cannot be read in order from record 4 of 7 on"},
        WalkCase{"ZerosOverItsEnd", [](Pair &p) { p.Zero(4, 3); }, 7, 4, false,
                 "its records cannot be read in order from record 5 of 7 on"},
        WalkCase{"ARecordBeforeItsCatalogEntry", kNone, 7, 0, false,
                 "its records cannot be read in order from record 1 of 7 on", 500},
        WalkCase{"ZerosAfterItsEndMark", [](Pair &p) { p.data.append(2 * p.d + 5, '\0'); }, 9, 9, true,
                 "its records read in order from the first to its end mark"},
        WalkCase{"ARecordAfterItsEndMark", [](Pair &p) { p.data += p.data.substr(0, p.d); }, 8, 7, false,
                 "its records cannot be read in order from record 8 of 8 on"},
        WalkCase{"NoEndMarkButItsEntryReached", [](Pair &p) { p.data.resize(6 * p.d); }, 6, 6, true,
                 "its records read in order from the first to the end of its catalog entry, without its end mark"},
        WalkCase{"NoEndMarkShortOfItsEntry", [](Pair &p) { p.data.resize(4 * p.d); }, 4, 4, false,
                 "its records end at 2003/032 14:00:03.165 without its end mark"},
        WalkCase{"PartOfARecordAfterItsEntryReached",
                 [](Pair &p) {
                     p.data.resize(6 * p.d);
                     p.data += p.data.substr(0, p.d / 2);
                 },
                 6, 6, false, "its data file ends in part of a record"},
        WalkCase{"ARecordOfTooManySets",
                 [](Pair &p) {
                     const std::size_t nss = 2 * p.d + 16;  // after TIME, SPIN, SUN_SEN and one HDR_OFF
                     p.data[nss + 3] = 64;
                 },
                 7, 2, false, "its record 3 of 7 is damaged"},
        WalkCase{"AGarbledHeader", [](Pair &p) { p.header.replace(24, 2, "\x7f\x7f"); }, 7, 0, false,
                 "its record 1 of 7 is damaged"}),
    [](const auto &info) { return std::string(info.param.name); });

// A record that cannot be read in itself is refused with a negative status
// once every record before it, each of its sensor sets, has been delivered.
TEST_F(WalkTest, ADamagedRecordIsRefusedAfterEveryRecordBeforeIt)
{
    NurvFiles files = Files(0, kStart, 4);
    files.layout.maxNss = 2;
    // Record 1 holds two sensor sets, the second a copy of the first.
    files.records[1].hdrOff.push_back(files.records[1].hdrOff[0]);
    files.records[1].sets.push_back(files.records[1].sets[0]);
    files.layout.dataLen = NurvDataLenFor(files.layout, files.records);
    files.records[2].nss = 64;
    AddDescription({2003, 1, 0}, {2004, 1, 0}, Description(20, {2003, 1, 0}, {2004, 1, 0}, files.layout));
    AddFiles(kStart, files);
    WriteCatalog();
    NewReader();
    ASSERT_STATUS(1, Open(32, 14 * 3600, 0));
    ASSERT_STATUS(1, Position(32, 14 * 3600, 0));
    std::vector<long long> first_samples;
    KOMBRA_SHORT status = 1;
    testing::internal::CaptureStdout();
    for (int reads = 0; status == 1 && reads < 40; ++reads) {
        for (int s = 0; s < kSensors && status == 1; ++s) {
            status = Read(s, s == kSensors - 1);
            if (rec->filled_data)
                first_samples.push_back(rec->sen_data[0]);
        }
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_STATUS(NURV_REC_CORRUPT, status);
    EXPECT_NE(std::string::npos, said.find("D: its record 3 of 5 is damaged; its reading fails there\n")) << said;
    // Records 0 and 1 (two sets), both sensors each.
    EXPECT_EQ((std::vector<long long>{Sample(0, 0, 0, 0), Sample(0, 0, 1, 0), Sample(0, 1, 0, 0), Sample(0, 1, 1, 0),
                                      Sample(0, 1, 0, 0), Sample(0, 1, 1, 0)}),
              first_samples);
    EXPECT_EQ(1, file_records_cut(kKey, "", vnum));
}

// A data file cut in a record, without its end mark: a time after the cut
// is not found in the file, which says where it stops, once, and is known
// as cut.
TEST_F(WalkTest, ACutFileStopsAtItsPartRecord)
{
    const NurvPaths paths = Write([](Pair &p) { p.data.resize(4 * p.d + 5); });
    NewReader();
    ASSERT_STATUS(1, Open(32, 14 * 3600, 0));
    testing::internal::CaptureStdout();
    for (int again = 0; again < 2; ++again)
        EXPECT_NE(1, Position(32, 14 * 3600 + 5, 0));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ("The file " + paths.data + ": its record 5 of 5 is cut short; its reading stops there\n", said);
    EXPECT_EQ(1, file_records_cut(kKey, "", vnum));
}

// The reader meets a marker that nothing holds: the pair is read only where
// it is whole, a file kept aside comes back first, and the marker goes only
// with a whole pair.
struct MarkerCase {
    const char *name;
    std::function<void(Pair &)> damage;
    bool aside;  // the data file was kept aside by the fetch
    bool fifo;   // a FIFO is at the data file's path
    KOMBRA_SHORT status;
    const char *line;
    friend void PrintTo(const MarkerCase &c, std::ostream *os) { *os << c.name; }
};

class UnheldMarkers : public WalkTest, public ::testing::WithParamInterface<MarkerCase> {};

TEST_P(UnheldMarkers, ReadOnlyAWholePair)
{
    const MarkerCase &c = GetParam();
    const NurvPaths paths = Write(c.damage);
    const std::string marker = dbFetchMarker(paths.data);
    {
        // Left by a fetch of another program that did not end well.
        DbFetchMarker left(paths.data);
        ASSERT_EQ(DbFetchMarker::Opened::Yes, left.Make());
        if (c.aside) {
            ASSERT_EQ(DbFetchMarker::Aside::Done, left.SetAside(paths.data));
        }
        ASSERT_TRUE(left.Release());
    }
    if (c.fifo) {
        fs::remove(paths.data);
        ASSERT_EQ(0, mkfifo(paths.data.c_str(), 0600));
    }
    NewReader();
    testing::internal::CaptureStdout();
    const KOMBRA_SHORT opened = Open(32, 14 * 3600, 0);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_STATUS(c.status, opened);
    EXPECT_NE(std::string::npos, said.find(c.line)) << said;
    EXPECT_EQ(c.status != 1, fs::exists(marker));
    EXPECT_FALSE(fs::exists(dbFetchKept(paths.data)));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, UnheldMarkers,
    ::testing::Values(
        MarkerCase{"Whole", kNone, false, false, 1,
                   "its fetch did not end well, but its records read in order from the first to its end mark; it is "
                   "used as it is\n"},
        MarkerCase{"HalfWritten", [](Pair &p) { p.data.resize(3 * p.d + 7); }, false, false, NURV_NO_DATA_FILE,
                   "its fetch did not end well, and its records end at 2003/032 14:00:02.165 without its end mark; "
                   "the next action fetches it again"},
        MarkerCase{"KeptAsideAndMissing", kNone, true, false, 1, "kept aside by its fetch is back in place\n"},
        MarkerCase{"AFifoAtTheDataPath", kNone, false, true, NURV_NO_DATA_FILE, " is a FIFO, not a plain file; remove it"}),
    [](const auto &info) { return std::string(info.param.name); });

}  // namespace
