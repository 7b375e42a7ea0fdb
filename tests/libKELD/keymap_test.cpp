// The key map: look-ups into value lists, printing, insertion, files that
// cannot be read, and a whole description from the fixture writer.
#include "keld_fixture.h"
#include "keld_test_util.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

using kombra_test::TempDir;
using keld_test::ParseText;

namespace {

// AddKELDVal puts one cell at the head of the caller's list; FindNameinKELD returns that same head
// and appends the array's three values behind it, so the loop starts at list->next.
TEST(KeldLookup, AppendsToTheCallersListInFileOrder)
{
    TempDir dir;
    // The file holds an int array of three and a char; only the array is looked up here.
    const auto parsed = ParseText(dir, "KELD x {\n int a[3] = {4, 5, 6};\n char c = 200;\n}\n");
    // The list starts empty; AddKELDVal must create the head cell and store it through &list.
    keld_vals_s *list = nullptr;
    // The value is zero-initialised, so every member other than ival is zero.
    value_s first{};
    first.ival = 0x1234;
    AddKELDVal(&list, CHAR, first);
    EXPECT_EQ(0x34, list->val.ival);  // only the low byte of a char is kept

    EXPECT_EQ(list, FindNameinKELD(parsed.map.get(), "KELD.a", &list));
    std::vector<int> seen;
    // Each appended cell keeps its stored type, INT, and the values come in file order: 4, 5, 6.
    for (const keld_vals_s *cell = list->next; cell != nullptr; cell = cell->next) {
        EXPECT_EQ(INT, cell->type);
        seen.push_back(cell->val.ival);
    }
    EXPECT_EQ((std::vector<int>{4, 5, 6}), seen);

    // The second list checks that a failed look-up allocates nothing.
    keld_vals_s *untouched = nullptr;
    // An unknown name returns null and leaves the caller's pointer null.
    EXPECT_EQ(nullptr, FindNameinKELD(parsed.map.get(), "KELD.missing", &untouched));
    EXPECT_EQ(nullptr, untouched);
    // The bare top-level name holds no value of its own, so it also returns null.
    EXPECT_EQ(nullptr, FindNameinKELD(parsed.map.get(), "KELD", &untouched));
    // FreeKELDVals frees the head and the three appended cells and resets the caller's pointer to
    // null.
    FreeKELDVals(&list);
    EXPECT_EQ(nullptr, list);
}

// One value is inserted after parsing, then the whole map is printed and counted.
TEST(KeldMap, PrintAndInsert)
{
    TempDir dir;
    const auto parsed = ParseText(dir, "KELD x {\n float f = 2.5;\n string s = \"t\";\n char c = 250;\n"
                                       " struct B { int i[2] = {-1, 2}; };\n}\n");
    // A return of 1 means the insertion succeeded; the pair "a", "b" is printed as v2_a.b.
    EXPECT_EQ(1, KELD_InsertIntoKELD_INT(parsed.map.get(), "a", "b", 42));
    testing::internal::CaptureStdout();
    PrintKELD(parsed.map.get());
    // Names are printed in byte order, with upper-case B before c, and one line per value, so i[2]
    // gives two lines. The char 250 prints as 250.
    EXPECT_EQ("KELD:\nKELD.B.i - -1\nKELD.B.i - 2\nKELD.c - 250\nKELD.f - 2.5\nKELD.s - t\nv2_a.b - 42\n",
              testing::internal::GetCapturedStdout());
    // Six values: two from B.i, plus c, f, s and the inserted one.
    EXPECT_EQ(6u, KELDValueCount(parsed.map.get()));
}

// Files that are absent or not regular files fail at the open with its
// reason, without waiting on a FIFO or reading a device for ever.
TEST(KeldFiles, UnreadableFilesFailWithTheSystemError)
{
    TempDir dir;
    // Opening a FIFO for reading with no writer blocks, so the type check must come before any
    // read.
    mkfifo(dir.file("fifo.V.v3").c_str(), 0600);
    // Reading through a link to /dev/zero would never reach the end of the file.
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.V.v3"));
    // The absent file and the directory report the system's errno text; the FIFO and the device
    // link get the parser's own reason.
    const std::pair<std::string, const char *> cases[] = {
        {dir.file("absent.V.v3"), "No such file or directory"},
        {dir.str(), "Is a directory"},
        {dir.file("fifo.V.v3"), "not a regular file"},
        {dir.file("zero.V.v3"), "not a regular file"},
    };
    // Both streams are captured on each pass, so each case must print nothing on stdout and
    // exactly one stderr line.
    for (const auto &[path, reason] : cases) {
        keld_map *map = nullptr;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_STATUS(KELD_OPEN_FAILED, ParseNewKELD(&map, path.c_str()));
        EXPECT_EQ("", testing::internal::GetCapturedStdout());
        EXPECT_EQ(std::string("ParseKELD: ERROR - opening KELD: ") + reason + "\n",
                  testing::internal::GetCapturedStderr());
        // A failed open must not leave a partly built map in the caller's pointer.
        EXPECT_EQ(nullptr, map);
    }
}

// KELD_SUCCESS has a text of its own, while 0 falls through to the fallback text, so the two codes
// differ.
TEST(KeldStatus, EveryCodeHasItsText)
{
    const std::pair<int, const char *> texts[] = {
        {KELD_SUCCESS, "success"},
        {KELD_OPEN_FAILED, "description file cannot be opened or read, or none loaded"},
        {KELD_NO_IMAGE, "no memory for the description image"},
        {KELD_BAD_VERSION, "older description is not version V2.1"},
        {KELD_NO_TABLE_MEMORY, "no memory for the table offsets"},
        {KELD_NO_CONST_MEMORY, "no memory for the constant offsets"},
        {KELD_TOO_LONG, "request longer than the stored item"},
        {KELD_ITEM_EMPTY, "whole request of an empty item"},
        {KELD_BAD_TABLE, "no such table"},
        {KELD_BAD_CONST, "no such constant"},
        {KELD_NOT_ONLINE, "description file is not online"},
        {KELD_DISK_MODE, "reading from the disk is no longer supported"},
        {KELD_ITEM_ABSENT, "item not in the description"},
        {KELD_OUT_OF_DATE, "description does not cover the requested time"},
        {KELD_NO_MEMORY, "no memory for the description"},
        {KELD_SHORT_BUFFER, "buffer too small for the item"},
        {KELD_CORRUPT, "older description is corrupt"},
        {KELD_TEXT_CORRUPT, "text description does not parse"},
        {0, "Unknown KELD status"},
    };
    // Streaming the code names the entry that fails.
    for (const auto &[code, text] : texts)
        EXPECT_STREQ(text, KELDStatusText(code)) << code;
}

// Every key an item request may look up, with %d as 0, and its stored type.
const std::pair<const char *, keld_value_type> kReaderKeys[] = {
    {"mission", STRING}, {"spacecraft", STRING}, {"experiment", STRING}, {"instrument", STRING},
    {"contact", STRING}, {"s_year", INT}, {"s_day", INT}, {"s_msec", INT}, {"s_usec", INT},
    {"e_year", INT}, {"e_day", INT}, {"e_msec", INT}, {"e_usec", INT}, {"smp_id", CHAR},
    {"sen_mode", CHAR}, {"n_qual", CHAR}, {"n_cal_sets", CHAR}, {"n_tbls", CHAR}, {"n_consts", CHAR},
    {"n_status", CHAR}, {"n_sensors", INT}, {"swp_len", INT}, {"max_nss", INT}, {"data_len", INT},
    {"fill_flag", CHAR}, {"fill", INT}, {"da_method", CHAR}, {"Status0.name", STRING},
    {"Status0.state", INT}, {"Sensor0.name", STRING}, {"CalSet0.name", STRING}, {"qual_names", STRING},
    {"PitchAngle.format", INT}, {"PitchAngle.project", STRING}, {"PitchAngle.mission", STRING},
    {"PitchAngle.experiment", STRING}, {"PitchAngle.instrument", STRING},
    {"PitchAngle.vinstrument", STRING}, {"PitchAngle.num_tbls", INT}, {"PitchAngle.tbls", INT},
    {"PitchAngle.opers", INT}, {"Sensor0.d_type", CHAR}, {"Sensor0.tdw_len", CHAR},
    {"Sensor0.status", CHAR}, {"Sensor0.time_offset", INT}, {"CalSet0.use", INT},
    {"CalSet0.word_len", CHAR}, {"CalSet0.target", CHAR}, {"Table0.tbl_sca_sz", INT},
    {"Table0.tbl_ele_sz", INT}, {"Table0.tbl_type", CHAR}, {"Table0.tbl_var", CHAR},
    {"Table0.tbl_expand", CHAR}, {"Table0.crit_act_sz", INT}, {"Table0.CriticalAction.status", CHAR},
    {"Table0.CriticalAction.offset", INT}, {"Table0.CriticalAction.table", INT}, {"Table0.format", CHAR},
    {"Table0.offset", INT}, {"Table0.scale", CHAR}, {"Table0.values", INT}, {"Constant0.id", CHAR},
    {"Constant0.scale", CHAR}, {"Constant0.values", INT}, {"version", FLOAT}, {"PitchAngle.bx", INT},
    {"PitchAngle.by", INT}, {"PitchAngle.bz", INT}, {"phi_method", CHAR}, {"nano_defined", CHAR},
    {"data_lat_units", CHAR}, {"swp_reset_units", CHAR}, {"sen_reset_units", CHAR},
    {"PMI.format", INT}, {"PMI.num_angles", INT}, {"PMI.project", STRING}, {"PMI.mission", STRING},
    {"PMI.experiment", STRING}, {"PMI.instrument", STRING}, {"PMI.vinstrument", STRING},
    {"PMI.sensors", INT}, {"PMI.rot_axis", INT}, {"PMI.num_tbls", INT}, {"PMI.tbls", INT},
    {"PMI.opers", INT}, {"ref_sen_delay", FLOAT}, {"ref_sen_delay_unit", INT}, {"orbiting_body", INT},
    {"PotentialSource.format", INT}, {"PotentialSource.project", STRING},
    {"PotentialSource.mission", STRING}, {"PotentialSource.experiment", STRING},
    {"PotentialSource.instrument", STRING}, {"PotentialSource.vinstrument", STRING},
    {"PotentialSource.potential_sensor", INT}, {"PotentialSource.num_tbls", INT},
    {"PotentialSource.tbls", INT}, {"PotentialSource.opers", INT},
    {"PotentialSource.constant_value", FLOAT}, {"CalSet0.scope", CHAR}, {"max_packing", INT},
    {"header_format", CHAR}, {"TensorDefinition.rank", INT}, {"TensorDefinition.rank_lengths", INT},
    {"TensorDefinition.rank_ids", INT}, {"TensorDefinition.rank_min_vals", FLOAT},
    {"TensorDefinition.rank_max_vals", FLOAT}, {"Sensor0.spin_time_offset", INT},
    {"StartOfSpin.project", STRING}, {"StartOfSpin.mission", STRING}, {"StartOfSpin.experiment", STRING},
    {"StartOfSpin.instrument", STRING}, {"StartOfSpin.vinstrument", STRING}, {"StartOfSpin.sensor", INT},
    {"StartOfSpin.msec_adj", INT}, {"StartOfSpin.nsec_adj", INT}, {"CalSet0.d_type", CHAR},
};

// The fixture is built with 3 sensors, 2 tables and 5 values per table; every key in kReaderKeys
// must parse, with its listed type.
TEST(KeldFixture, HaldeDescriptionHoldsEveryReaderKey)
{
    TempDir dir;
    kombra_fixtures::HaldeKeldOptions options;
    options.sensors = 3;
    options.tables = 2;
    options.tableValues = 5;
    const std::string text = kombra_fixtures::HaldeDescription(options).Text();
    const auto parsed = ParseText(dir, text);
    // The parse printed nothing, so no line of the generated text was rejected.
    EXPECT_EQ("", parsed.out);
    for (const auto &[key, type] : kReaderKeys) {
        const auto values = KELDFind(parsed.map.get(), std::string("KELD.") + key);
        // ASSERT ends the test before values[0] would be read from an empty result.
        ASSERT_FALSE(values.empty()) << key;
        EXPECT_EQ(type, values[0].type) << key;
    }
    // n_sensors follows options.sensors.
    EXPECT_EQ(3, keld_test::IntAt(parsed.map.get(), "KELD.n_sensors"));
    EXPECT_EQ(3u, KELDFind(parsed.map.get(), "KELD.Constant1.values").size());
    // Index 4 is the fifth and last value of Table1, since tableValues is 5.
    EXPECT_EQ(1004, keld_test::IntAt(parsed.map.get(), "KELD.Table1.values", 4));
    // With 3 sensors only Sensor0 to Sensor2 exist.
    EXPECT_TRUE(KELDFind(parsed.map.get(), "KELD.Sensor3.name").empty());
}

// A text description reads whole only whole: cut anywhere after its first
// line it does not parse, and is never taken for an older one that is corrupt.
TEST(KeldFixture, CutTextDescriptionDoesNotReadWhole)
{
    TempDir dir;
    const std::string text = kombra_fixtures::HaldeDescription(kombra_fixtures::HaldeKeldOptions{}).Text();
    const std::string path = dir.file("HSPADV.v3");
    // The cuts are the whole text, a quarter, a half, and all but the last three bytes; only the
    // whole text reads as KELD_SUCCESS.
    for (const std::size_t cut : {text.size(), text.size() / 4, text.size() / 2, text.size() - 3}) {
        kombra_test::WriteFile(path, text.substr(0, cut));
        // Every cut file gives KELD_TEXT_CORRUPT and never KELD_CORRUPT, the status for an older
        // description.
        EXPECT_EQ(cut == text.size() ? KELD_SUCCESS : KELD_TEXT_CORRUPT, KELDFileReadsWhole(path.c_str())) << cut;
    }
}

TEST(KeldFixture, WriterEditsAndRefusesWhatTheFormatCannotHold)
{
    kombra_fixtures::KeldText k("R");
    // DeclaredSize makes n an array of 4 with only two initialisers, printed as n[4] = {1, 2}.
    k.Int("a", 1).Floats("S.f", {0.1, -2.0, 1e30}).Ints("S.n", {1, 2}).DeclaredSize("S.n", 4);
    // Setting a again replaces its value in place, so a stays first in the text. A string that
    // holds a double quote is written in single quotes.
    k.Int("a", 5).String("q", "say \"x\"");
    EXPECT_TRUE(k.Has("S.f"));
    // Removing S.f keeps struct S, because S.n is still in it.
    k.Remove("S.f");
    EXPECT_FALSE(k.Has("S.f"));
    EXPECT_EQ("KELD R {\n    int a = 5;\n    struct S {\n        int n[4] = {1, 2};\n    };\n"
              "    string q = 'say \"x\"';\n}\n",
              k.Text());
    // KeldFloatText keeps ".0" on whole numbers, so -2.0 still reads as a float, and writes 1e30
    // in exponent form.
    EXPECT_EQ("0.1", kombra_fixtures::KeldFloatText(0.1));
    EXPECT_EQ("1e+30", kombra_fixtures::KeldFloatText(1e30));
    EXPECT_EQ("-2.0", kombra_fixtures::KeldFloatText(-2.0));
    // A string holding both kinds of quote cannot be quoted either way, so it is refused.
    EXPECT_THROW(k.String("bad", "both \" and '"), std::invalid_argument);
    // S.f was accepted, but a.b needs a struct a where an int a already stands.
    EXPECT_THROW(k.Int("a.b", 1), std::invalid_argument);
}

}  // namespace
