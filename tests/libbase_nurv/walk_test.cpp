// The record walk that judges a header and data pair whole, and what the
// reader does with a pair damaged at its start, middle or end, cut, or left
// under the marker of a fetch that did not end well.
#include "archive_fixture.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <ostream>

namespace {

using namespace archive_test;
namespace fs = std::filesystem;

// Midnight: a record of zeros (time 0) begins no earlier than the files'
// entry, so only its zeros keep it out of order.
constexpr int kStart = 0;

// The bytes of a pair, damaged in place; d is the record size.
struct Pair {
    std::string header, data;
    std::size_t d = 0;
};
using Damage = std::function<void(Pair &)>;

// How often what occurs in text.
std::size_t Count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}
const auto kNone = [](Pair &) {};

class WalkTest : public ArchiveTest {
protected:
    // Writes files and their description, catalogued to the end of the last
    // sweep (plus shift ms at the entry's begin, end_shift at its end; next:
    // the begin of a next entry, -1 none); damage changes the bytes before
    // they are written.
    NurvPaths Write(const Damage &damage, int shift = 0, NurvFiles files = Files(0, kStart, 6), int end_shift = 0,
                    int next = -1)
    {
        AddFiles(kStart, files);
        catalog.hdEntries.back().begin.msec += shift;
        catalog.hdEntries.back().end.msec += end_shift;
        if (next >= 0) {
            catalog.hdEntries.push_back(catalog.hdEntries.back());
            catalog.hdEntries.back().begin.msec = next;
            catalog.hdEntries.back().end.msec = next + 1000;
        }
        AddDescription({2003, 1, 0}, {2004, 1, 0}, Description(20, {2003, 1, 0}, {2004, 1, 0}, files.layout));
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
};

// The end record points at a header of size 65534; the marker's fetch kept
// the data file aside; a FIFO took its place; the data file is a symbolic
// link the user made to the file elsewhere, to nothing, or to itself; the
// fetch left no data file.
enum class Twist { None, HeaderMark, KeptAside, Fifo, Link, DanglingLink, LinkLoop, Missing };

struct WalkCase {
    const char *name;
    Damage damage;
    long long records, in_order;
    bool whole;
    const char *seen;
    int shift = 0;  // ms the catalog entry begins after the first record
    Twist twist = Twist::None;
    int end_shift = 0;  // ms the catalog entry ends after the last sweep
    int next = -1;      // ms of the next entry's begin, -1 none
    friend void PrintTo(const WalkCase &c, std::ostream *os) { *os << c.name; }
};

class Walks : public WalkTest, public ::testing::WithParamInterface<WalkCase> {};

// Six records a second apart and the end mark, judged by the walk, then met
// by the reader under a marker that nothing holds: a file kept aside comes
// back first, the pair is read only whole, and the marker goes only with it.
TEST_P(Walks, JudgeThePairByAllItsRecords)
{
    const WalkCase &c = GetParam();
    NurvFiles files = Files(0, kStart, 6);
    if (c.twist == Twist::HeaderMark) {
        files.headerEnd = 65534;
        files.records.back().hdrOff = {files.HeaderOffset(files.headers.size())};
    }
    const NurvPaths paths = Write(c.damage, c.shift, files, c.end_shift, c.next);
    const auto &entry = catalog.hdEntries[catalog.hdEntries.size() - (c.next >= 0 ? 2 : 1)];
    nurv_records_walk walk;
    ASSERT_STATUS(1, file_records_walk(kKey, paths.header.c_str(), paths.data.c_str(), entry.begin.yr,
                                       entry.begin.day, entry.begin.msec, entry.end.yr, entry.end.day,
                                       entry.end.msec, &walk));
    EXPECT_EQ(c.records, walk.records);
    EXPECT_EQ(c.in_order, walk.in_order);
    EXPECT_EQ(c.whole, walk.whole());
    EXPECT_EQ(c.seen, nurv_walk_text(walk));

    {
        DbFetchMarker left(paths.data);
        ASSERT_EQ(DbFetchMarker::Opened::Yes, left.Make());
        ASSERT_TRUE(c.twist != Twist::KeptAside || left.SetAside(paths.data) == DbFetchMarker::Aside::Done);
        ASSERT_TRUE(left.Release());
    }
    const std::string elsewhere = root.file("elsewhere");
    if (c.twist >= Twist::Fifo)
        fs::rename(paths.data, elsewhere);
    if (c.twist == Twist::Fifo) {
        ASSERT_EQ(0, mkfifo(paths.data.c_str(), 0600));
    }
    if (c.twist == Twist::Link || c.twist == Twist::DanglingLink || c.twist == Twist::LinkLoop)
        fs::create_symlink(c.twist == Twist::Link           ? elsewhere
                           : c.twist == Twist::DanglingLink ? root.file("nowhere")
                                                            : paths.data,
                           paths.data);
    NewReader();
    testing::internal::CaptureStdout();
    const KOMBRA_SHORT opened = Open(32, 0, 0);
    const std::string said = testing::internal::GetCapturedStdout(), seen = c.seen;
    const bool used = c.whole && (c.twist < Twist::Fifo || c.twist == Twist::Link);
    EXPECT_STATUS(used ? 1 : NURV_NO_DATA_FILE, opened);
    const std::string line =
        c.twist == Twist::Fifo ? paths.data + " is a FIFO, not a plain file; remove it"
        : c.twist == Twist::DanglingLink
            ? paths.data + " is a symbolic link to " + root.file("nowhere") + ", which is not there, not a plain file"
        : c.twist == Twist::LinkLoop
            ? paths.data + " is a symbolic link to " + paths.data + ", which leads round in a loop of links, not a "
                                                                    "plain file"
        : c.twist == Twist::Missing ? "its fetch did not end well, and left no file; the next action fetches it again"
        : used ? "its fetch did not end well, but " + seen + "; it is used as it is\n"
               : "its fetch did not end well, and " + seen + "; the next action fetches it again";
    EXPECT_NE(std::string::npos, said.find(line)) << said;
    EXPECT_EQ(c.twist == Twist::KeptAside, said.find(" kept aside by its fetch is back in place\n") != said.npos);
    EXPECT_EQ(!used, fs::exists(dbFetchMarker(paths.data)));
    EXPECT_FALSE(fs::exists(dbFetchKept(paths.data)));
}

constexpr const char *kWhole = "its records read in order from the first to its end mark";

INSTANTIATE_TEST_SUITE_P(
    Files, Walks,
    ::testing::Values(
        // (The end record read as data catalogs the entry a second longer.)
        WalkCase{"EndedByAHeaderOf65534", kNone, 7, 7, true, kWhole, 0, Twist::HeaderMark, -1000},
        WalkCase{"ZerosAtItsStart", [](Pair &p) { p.data.replace(0, 2 * p.d, 2 * p.d, '\0'); }, 7, 0, false,
                 "its records 1 to 2 of 7 are damaged"},
        WalkCase{"AnEntryRoundedPastItsFirstRecord", kNone, 7, 7, true, kWhole, 500},
        WalkCase{"ALastRecordFarPastItsEntry", [](Pair &p) { p.data.replace(5 * p.d, 4, "\x00\x09\x27\xc0", 4); },
                 7, 7, true,
                 "its records read in order from the first to its end mark, but its record 6 of 7 begins outside its "
                 "catalog entry (2003/032 00:00:00.000 to 2003/032 00:00:05.165)"},
        WalkCase{"ZerosAfterItsEndMark", [](Pair &p) { p.data.append(2 * p.d + 5, '\0'); }, 9, 9, true, kWhole},
        WalkCase{"ARecordAfterItsEndMark", [](Pair &p) { p.data += p.data.substr(0, p.d); }, 8, 7, false,
                 "its record 8 of 8 follows its end mark"},
        WalkCase{"NoEndMarkButItsEntryReached", [](Pair &p) { p.data.resize(6 * p.d); }, 6, 6, true,
                 "its records read in order from the first to the end of its catalog entry, without its end mark"},
        WalkCase{"NoEndMarkButZerosAfterItsEntryReached",
                 [](Pair &p) {
                     p.data.resize(6 * p.d);
                     p.data.append(2 * p.d, '\0');
                 },
                 8, 8, true,
                 "its records read in order from the first to the end of its catalog entry, without its end mark"},
        WalkCase{"NoEndMarkEndingJustAtItsEntry", [](Pair &p) { p.data.resize(6 * p.d); }, 6, 6, true,
                 "its records read in order from the first to the end of its catalog entry, without its end mark", 0,
                 Twist::None, 1},
        // The last record's begin and a step (the cadence, 1 s) reach the
        // entry's end, or a record is lacking.
        WalkCase{"NoEndMarkEndingWithinAStep", [](Pair &p) { p.data.resize(6 * p.d); }, 6, 6, true,
                 "its records read in order from the first to the end of its catalog entry, without its end mark", 0,
                 Twist::None, 835},
        WalkCase{"NoEndMarkEndingAStepShort", [](Pair &p) { p.data.resize(6 * p.d); }, 6, 6, false,
                 "its records end at 2003/032 00:00:05.165 without its end mark", 0, Twist::None, 836},
        // An entry end rounded to the next second is reached, to the next ten
        // not.
        WalkCase{"AnEntryEndRoundedWithinItsCadence", kNone, 7, 7, true, kWhole, 0, Twist::None, 835},
        WalkCase{"AnEntryEndRoundedPastItsCadence", kNone, 7, 7, false,
                 "its records end at 2003/032 00:00:05.165, at its end mark, short of its catalog entry's end "
                 "(2003/032 00:00:10.000)",
                 0, Twist::None, 4835},
        WalkCase{"PartOfARecordAfterItsEndMark", [](Pair &p) { p.data.append(p.d / 2, '\x01'); }, 7, 7, false,
                 "its data file ends in part of a record"},
        WalkCase{"ARepeatedRecord", [](Pair &p) { p.data.insert(2 * p.d, p.data.substr(2 * p.d, p.d)); }, 8, 8,
                 true, kWhole},
        // Record 3 of 7 set past record 4, or record 4 before record 3: the
        // odd one ends the order.
        WalkCase{"ARecordSetLater", [](Pair &p) { p.data.replace(2 * p.d, 4, "\x00\x00\x0f\xa0", 4); }, 7, 2,
                 false, "its record 3 of 7 is out of order"},
        WalkCase{"ARecordSetEarlier", [](Pair &p) { p.data.replace(3 * p.d, 4, "\x00\x00\x03\xe9", 4); }, 7, 3,
                 false, "its record 4 of 7 is out of order"},
        WalkCase{"NoEndMarkShortOfItsEntry", [](Pair &p) { p.data.resize(4 * p.d); }, 4, 4, false,
                 "its records end at 2003/032 00:00:03.165 without its end mark"},
        WalkCase{"PartOfARecordAfterItsEntryReached", [](Pair &p) { p.data.resize(6 * p.d + p.d / 2); }, 6, 6,
                 false, "its data file ends in part of a record"},
        WalkCase{"AGarbledHeader", [](Pair &p) { p.header.replace(24, 2, "\x7f\x7f"); }, 7, 0, false,
                 "its header at byte 0, which its record 1 of 7 points at, is damaged"},
        // Each record left out costs only itself; those outside the entry
        // leave the pair whole.
        WalkCase{"ZerosInItsMiddle", [](Pair &p) { p.data.replace(2 * p.d, 2 * p.d, 2 * p.d, '\0'); }, 7, 2, false,
                 "its records 3 to 4 of 7 are damaged"},
        WalkCase{"TwoRecordsSwapped",
                 [](Pair &p) {
                     const std::string third = p.data.substr(2 * p.d, p.d);
                     p.data.replace(2 * p.d, p.d, p.data.substr(3 * p.d, p.d));
                     p.data.replace(3 * p.d, p.d, third);
                 },
                 7, 2, false, "its records 3 to 4 of 7 are out of order"},
        WalkCase{"ARecordOfTheNextRecordsTime", [](Pair &p) { p.data.replace(2 * p.d, 4, "\x00\x00\x0b\xb8", 4); },
                 7, 2, false, "its record 3 of 7 is out of order"},
        WalkCase{"ASpinThatDeparts", [](Pair &p) { p.data.replace(2 * p.d + 4, 4, "\x00\x00\xea\x60", 4); }, 7, 2,
                 false, "its record 3 of 7 is damaged"},
        WalkCase{"AnEntryASpinLate", kNone, 7, 7, true, kWhole, 4000},
        WalkCase{"AnEntryBegunPastItsMargin", kNone, 7, 7, true,
                 "its records read in order from the first to its end mark, but its records 1 to 2 of 7 begin outside "
                 "its catalog entry (2003/032 00:00:05.100 to 2003/032 00:00:05.165)",
                 5100},
        WalkCase{"AnEntryEndingAMarginBeforeItsLastRecord", kNone, 7, 7, true,
                 "its records read in order from the first to its end mark, but its record 6 of 7 begins outside its "
                 "catalog entry (2003/032 00:00:00.000 to 2003/032 00:00:00.665)",
                 0, Twist::None, -4500},
        WalkCase{"ARecordWhereTheNextEntryBegins", kNone, 7, 7, true,
                 "its records read in order from the first to its end mark, but its record 6 of 7 begins outside its "
                 "catalog entry (2003/032 00:00:00.000 to 2003/032 00:00:03.965)",
                 0, Twist::None, -1200, 4500},
        WalkCase{"KeptAsideByItsFetch", kNone, 7, 7, true, kWhole, 0, Twist::KeptAside},
        WalkCase{"AFifoAtTheDataPath", kNone, 7, 7, true, kWhole, 0, Twist::Fifo},
        WalkCase{"ALinkToTheWholeFile", kNone, 7, 7, true, kWhole, 0, Twist::Link},
        WalkCase{"ALinkToNothing", kNone, 7, 7, true, kWhole, 0, Twist::DanglingLink},
        WalkCase{"ALinkToItself", kNone, 7, 7, true, kWhole, 0, Twist::LinkLoop},
        WalkCase{"NoFileLeft", kNone, 7, 7, true, kWhole, 0, Twist::Missing}),
    [](const auto &info) { return std::string(info.param.name); });

// A record that cannot be read in itself costs only itself: every record
// before it, each of its sensor sets, and every record after it are
// delivered, and it is named once.
TEST_F(WalkTest, ADamagedRecordCostsOnlyItself)
{
    NurvFiles files = Files(0, kStart, 5);
    files.layout.maxNss = 3;
    // Record 1 holds two sensor sets, the second a copy of the first.
    files.records[1].hdrOff.push_back(files.records[1].hdrOff[0]);
    files.records[1].sets.push_back(files.records[1].sets[0]);
    files.layout.dataLen = NurvDataLenFor(files.layout, files.records);
    // Record 2 names more sets than a record may hold; record 4 three sets of
    // its first header, which its room does not hold.
    files.records[2].nss = 64;
    files.records[4].nss = -3;
    Write(kNone, 0, files);
    NewReader();
    ASSERT_STATUS(1, Open(32, 0, 0));
    ASSERT_STATUS(1, Position(32, 0, 0));
    std::vector<long long> first_samples;
    KOMBRA_SHORT status = 1;
    testing::internal::CaptureStdout();
    for (int reads = 0; status == 1 && reads < 80; ++reads) {
        status = Read(reads % kSensors, reads % kSensors == kSensors - 1);
        if (rec->filled_data)
            first_samples.push_back(rec->sen_data[0]);
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_STATUS(12, status);
    EXPECT_EQ(1u, Count(said, "D: its records 3 and 5 of 6 are damaged; they are left out\n")) << said;
    EXPECT_EQ((std::vector<long long>{Sample(0, 0, 0, 0), Sample(0, 0, 1, 0), Sample(0, 1, 0, 0), Sample(0, 1, 1, 0),
                                      Sample(0, 1, 0, 0), Sample(0, 1, 1, 0), Sample(0, 3, 0, 0), Sample(0, 3, 1, 0)}),
              first_samples);
    EXPECT_EQ(0, file_records_cut(kKey, "", vnum));
}

struct ReadCase {
    const char *name;
    Damage damage;
    int shift;                 // ms the catalog entry begins after the first record
    std::vector<int> records;  // the records read, in order
    const char *line;          // the line that names what is left out
    friend void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }
};

class Readings : public WalkTest, public ::testing::WithParamInterface<ReadCase> {};

// Whatever is left out, the reading goes on with the next record that reads
// and names once what it left out.
TEST_P(Readings, GoOnPastWhatIsLeftOut)
{
    const ReadCase &c = GetParam();
    Write(c.damage, c.shift);
    NewReader();
    ASSERT_STATUS(1, Open(32, 0, 0));
    ASSERT_STATUS(1, Position(32, 0, 0));
    std::vector<int> read;
    KOMBRA_SHORT status = 1;
    testing::internal::CaptureStdout();
    for (int reads = 0; status == 1 && reads < 80; ++reads) {
        status = Read(reads % kSensors, reads % kSensors == kSensors - 1);
        for (int k = 0; k < 6 && rec->filled_data && reads % kSensors == 0; ++k)
            if (rec->sen_data[0] == Sample(0, k, 0, 0))
                read.push_back(k);
    }
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_STATUS(12, status);
    EXPECT_EQ(c.records, read);
    EXPECT_EQ(1u, Count(said, c.line)) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Readings,
    ::testing::Values(
        ReadCase{"AnEntryBegunPastItsMargin", kNone, 5100, {2, 3, 4, 5},
                 "D: its records 1 to 2 of 7 begin before its catalog entry (2003/032 00:00:05.100 to 2003/032 "
                 "00:00:05.165); they are left out\n"},
        ReadCase{"ARecordOutOfOrder", [](Pair &p) { p.data.replace(2 * p.d, 4, "\x00\x00\x0f\xa0", 4); }, 0,
                 {0, 1, 3, 4, 5}, "D: its record 3 of 7 is out of order; it is left out\n"},
        ReadCase{"ZerosInItsMiddle", [](Pair &p) { p.data.replace(2 * p.d, 2 * p.d, 2 * p.d, '\0'); }, 0,
                 {0, 1, 4, 5}, "D: its records 3 to 4 of 7 are damaged; they are left out\n"},
        ReadCase{"ARepeatedRecord", [](Pair &p) { p.data.insert(2 * p.d, p.data.substr(2 * p.d, p.d)); }, 0,
                 {0, 1, 2, 3, 4, 5}, "D: its record 4 of 8 repeats the record before it; it is read once\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// What a reading leaves out is named once in an action of the program, also
// where the reading releases the reader and reads the file again; outside
// an action each reading names it.  Each reading knows the file as cut.
TEST_F(WalkTest, WhatIsLeftOutIsNamedOnceInAnAction)
{
    Write([](Pair &p) {
        p.data.replace(2 * p.d, 2 * p.d, 2 * p.d, '\0');
        p.data.resize(5 * p.d + 5);
    });
    const auto readings = [this](int times) {
        testing::internal::CaptureStdout();
        for (int reading = 0; reading < times; ++reading) {
            free_experiment_info();
            init_nurv();
            NewReader();
            EXPECT_STATUS(1, Open(32, 0, 0));
            EXPECT_STATUS(1, Position(32, 0, 0));
            for (int reads = 0; reads < 80 && Read(reads % kSensors, reads % kSensors == kSensors - 1) == 1; ++reads) {
            }
            EXPECT_EQ(1, file_records_cut(kKey, "", vnum));
        }
        return Count(testing::internal::GetCapturedStdout(),
                     "D: its records 3 to 4 of 6 are damaged; they are left out\n");
    };
    {
        const DbAction action;
        EXPECT_EQ(1u, readings(2));
    }
    {
        const DbAction action;
        EXPECT_EQ(1u, readings(1));
    }
    EXPECT_EQ(2u, readings(2));
}

// A data file cut in a record, without its end mark: a time after the cut
// is not found; the file says where it stops, once, and is known as cut.
TEST_F(WalkTest, ACutFileStopsAtItsPartRecord)
{
    const NurvPaths paths = Write([](Pair &p) { p.data.resize(4 * p.d + 5); });
    NewReader();
    ASSERT_STATUS(1, Open(32, 0, 0));
    testing::internal::CaptureStdout();
    for (int again = 0; again < 2; ++again)
        EXPECT_NE(1, Position(32, 5, 0));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ("The file " + paths.data + ": its record 5 of 5 is cut short; its reading stops there\n", said);
    EXPECT_EQ(1, file_records_cut(kKey, "", vnum));
}

}  // namespace
