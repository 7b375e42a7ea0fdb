// Sweep wheel plots: ranges written back, the caller's sweep unchanged, the
// two halves of a two-sweep wheel, device handling and failures.
#include "Velora_plot.h"
#include "plot_files.h"
#include "sweeps.h"

#include <cpgplot.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>

namespace {

using plot_test::MakeSweep;
using plot_test::PlotFile;

// Two contiguous energy levels, 10..100 and 100..1000, so an autoscaled radius over either sweep
// built from them runs from 10 to 1000 unless the inner edges are replaced.
const std::vector<float> kElo = {10.0f, 100.0f};
const std::vector<float> kEhi = {100.0f, 1000.0f};

// One parameter row: two sensors' values, the inner edges of the two levels, and the zmin, zmax,
// rmin and rmax the plot must write back into its options.
struct RangeCase {
    const char *name;
    std::vector<float> values;  // sensor-major, 2 sensors of 2 levels
    std::vector<float> elo;
    float zmin, zmax, rmin, rmax;
};

// Gives gtest the row's name in failure messages instead of a dump of the struct's bytes.
void PrintTo(const RangeCase &c, std::ostream *os) { *os << c.name; }

class WrittenBackRanges : public testing::TestWithParam<RangeCase> {};

TEST_P(WrittenBackRanges, AutoscaledRangesReachTheOptions)
{
    const RangeCase &c = GetParam();
    // Values are read sensor-major, index i * 2 + l, so sensor 1 at level 0 takes values[2].
    SweepPtr s = MakeSweep(2, c.elo, kEhi, [&](int i, int l) { return c.values[static_cast<std::size_t>(i * 2 + l)]; });
    SWEEP_WHEEL_OPTIONS opt;
    Set_sweep_wheel_options_default(&opt);
    PlotFile gif("GIF");
    ASSERT_TRUE(gif.open());
    // The ranges are only written back by a plot that succeeds, which needs the device opened just
    // above.
    ASSERT_EQ(PGSPECTRO_OK, Sweep_wheel_plot(s.get(), &opt));
    EXPECT_FLOAT_EQ(c.zmin, opt.zmin);
    EXPECT_FLOAT_EQ(c.zmax, opt.zmax);
    EXPECT_FLOAT_EQ(c.rmin, opt.rmin);
    EXPECT_FLOAT_EQ(c.rmax, opt.rmax);
}

// Rows: -1 is left out, so z runs 3..40; 5e37 is capped at 3.4028235e37 while the smallest value 1
// stays; inner edges -5 and -1 give rmin 0.1; a last inner edge of 0 gives rmin 0.
INSTANTIATE_TEST_SUITE_P(
    SweepWheel, WrittenBackRanges,
    testing::Values(RangeCase{"spread_values_skip_missing", {3, -1, 40, 7}, kElo, 3, 40, 10, 1000},
                    RangeCase{"capped_at_float_limit", {5e37f, 1, 2, 3}, kElo, 1, 3.4028235e37f, 10, 1000},
                    RangeCase{"negative_levels_start_at_0_1", {1, 2, 3, 4}, {-5.0f, -1.0f}, 1, 4, 0.1f, 1000},
                    RangeCase{"last_level_edge_zero", {1, 2, 3, 4}, {-5.0f, 0.0f}, 1, 4, 0, 1000}),
    [](const testing::TestParamInfo<RangeCase> &info) { return std::string(info.param.name); });

// Random levels (listed either way) shifted by random potentials in eV or
// km/s, random bins missing: the wheels' radial range spans every level that
// holds data and starts at one (at the lowest level when all lie above zero);
// a wheel is drawn exactly when its range, or one a user types, can be drawn
// and both halves hold a value.
TEST(SweepWheel, RadialRangeOfCorrectedSweepsSpansTheirData)
{
    // A fixed seed makes every round repeatable; the SCOPED_TRACE names the round that failed.
    std::mt19937 random(20261213);
    const auto uniform = [&random](double lo, double hi) {
        return static_cast<float>(std::uniform_real_distribution<double>(lo, hi)(random));
    };
    kombra_test::ScopedEnv fonts("PGPLOT_DIR", std::string("/usr/lib/pgplot5"));
    // Every round draws into this one null device, which needs no file and is closed after the
    // loop.
    ASSERT_GT(cpgopen("/NULL"), 0);
    for (int round = 0; round < 300; ++round) {
        // One to twelve levels, each starting where the last ended: edge 2 and factor 2 give 2..4,
        // then a level starting at 4.
        std::vector<float> elo(1 + random() % 12), ehi(elo.size());
        float edge = uniform(0.3, 1000);
        for (std::size_t l = 0; l < elo.size(); ++l)
            elo[l] = edge, edge *= uniform(1.2, 3), ehi[l] = edge;
        // One round in three lists the levels from highest to lowest.
        if (random() % 3 == 0)
            std::reverse(elo.begin(), elo.end()), std::reverse(ehi.begin(), ehi.end());
        // Chance, per bin, that the bin holds the missing value -1 rather than 5.
        const float missing = uniform(0, 1);
        const BIN_UNITS units = random() % 2 == 0 ? BIN_UNITS_KM_S : BIN_UNITS_EV;
        std::vector<SweepPtr> owned;
        std::vector<HALDE_SWEEP *> swps;
        // One or two sweeps of one to six sensors, sharing the levels and units but each with its
        // own potential.
        for (int n = 1 + static_cast<int>(random() % 2); n > 0; --n) {
            owned.push_back(MakeSweep(1 + static_cast<int>(random() % 6), elo, ehi,
                                      [&](int, int) { return uniform(0, 1) < missing ? -1.0f : 5.0f; }));
            swps.push_back(owned.back().get());
            swps.back()->bin_units = units;
            swps.back()->phi_sc = uniform(-5, 20);
        }
        // The potential shift can push inner edges to zero or below, which is what the radial
        // range must cope with.
        ASSERT_EQ(1, sweep_sc_potential_adjust(swps.data(), static_cast<int>(swps.size())));
        float rmin = 0, rmax = 0, lowest = swps[0]->elo[0];
        sweeps_radial_range(swps.data(), static_cast<int>(swps.size()), &rmin, &rmax);
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << rmin << " .. " << rmax);
        bool at_data = false, level_held = false;
        for (const HALDE_SWEEP *s : swps)
            for (int l = 0; l < s->n_lev; ++l) {
                lowest = std::min(lowest, s->elo[l]);
                bool held = false;
                for (int k = 0; k < s->n_sen; ++k)
                    held = held || s->psd[l + s->n_lev * k] != s->missing_value;
                // A level whose inner edge is not above zero starts at its outer edge; a level
                // holding no data, or lying wholly at or below zero, sets no bound.
                const float start = s->elo[l] > 0 ? s->elo[l] : s->ehi[l];
                if (!held || !(start > 0))
                    continue;
                EXPECT_TRUE(start >= rmin && s->ehi[l] <= rmax) << "level " << l;
                // at_data: rmin is the start of some level that holds data; level_held: such a
                // level has a positive inner edge.
                at_data = at_data || start == rmin;
                level_held = level_held || s->elo[l] > 0;
            }
        // With every inner edge above zero, rmin is the lowest level even when it holds no data;
        // otherwise it is the start of a data level whenever one has a positive inner edge.
        EXPECT_TRUE(lowest > 0 ? rmin == lowest : at_data || !level_held);
        // rmin is always positive, and the range has width whenever a level with a positive inner
        // edge holds data.
        EXPECT_TRUE(rmin > 0 && (rmin < rmax || !level_held));
        SWEEP_WHEEL_OPTIONS opt;
        Set_sweep_wheel_options_default(&opt);
        opt.rautoscale = NO;
        // One time in four a random rmin is typed instead, half of those scaled down to about
        // 1e-35 or below, and some negative.
        opt.rmin = random() % 4 == 0 ? uniform(-10, 10) * (random() % 2 == 0 ? 1.0f : 1e-35f) : rmin;
        // One time in four rmax is typed too, either equal to rmin (a range of no width) or random
        // in -10..100.
        opt.rmax = random() % 4 == 0 ? (random() % 2 == 0 ? opt.rmin : uniform(-10, 100)) : rmax;
        opt.rlinlog = random() % 4 == 0 ? PGSPECTRO_LIN : PGSPECTRO_LOG;
        // The expected verdict: a logarithmic radius needs SafeLog10(rmax) above SafeLog10(rmin),
        // a linear one only rmax above zero.
        const bool drawable = opt.rlinlog == PGSPECTRO_LOG ? SafeLog10(opt.rmax) > SafeLog10(opt.rmin) : opt.rmax > 0;
        const auto present = [](const HALDE_SWEEP *s) {
            return std::any_of(s->psd, s->psd + s->n_sen * s->n_lev, [s](float v) { return v != s->missing_value; });
        };
        // The first and last sweep are the two halves; with one sweep both are the same.
        const bool held = present(swps[0]) && present(swps.back());
        testing::internal::CaptureStdout();
        // An empty half fails with -501 too, but only a range that cannot be drawn prints "cannot
        // be drawn".
        EXPECT_EQ(drawable && held ? 0 : -501, PlotTwoSweeps(swps[0], swps.back(), &opt));
        EXPECT_EQ(drawable, testing::internal::GetCapturedStdout().find("cannot be drawn") == std::string::npos);
    }
    cpgclos();
}

TEST(SweepWheel, CallersSweepIsUnchanged)
{
    // Negative inner edges on a linear radius are clamped for drawing only.
    SweepPtr s = MakeSweep(4, {-50.0f, 100.0f, 300.0f}, {100.0f, 300.0f, 900.0f},
                           [](int i, int l) { return static_cast<float>(1 + i + 10 * l); });
    // A full copy taken before drawing, compared after each of the two plots.
    SweepPtr before(create_sweep_full_copy(s.get()));
    SWEEP_WHEEL_OPTIONS opt;
    Set_sweep_wheel_options_default(&opt);
    opt.rlinlog = PGSPECTRO_LIN;
    opt.zlinlog = PGSPECTRO_LIN;
    PlotFile gif("GIF");
    ASSERT_TRUE(gif.open());
    ASSERT_EQ(PGSPECTRO_OK, Sweep_wheel_plot(s.get(), &opt));
    plot_test::ExpectSameSweep(*before, *s);
    // The same sweep as both halves, drawn on linear scales.
    ASSERT_EQ(0, PlotTwoSweeps(s.get(), s.get(), &opt));
    plot_test::ExpectSameSweep(*before, *s);
}

TEST(SweepWheel, TitlesCarryLineageTimesAndAzimuths)
{
    // Azimuth ranges: one sweep's, and a whole spin's through 360 degrees,
    // written the long way round.
    const struct {
        float phi_lo, phi_hi;
        const char *title;
    } ranges[] = {{10.0f, 100.0f, " 10.00 < phi(azim) < 100.00"}, {180.0f, 174.24f, " 180.00 < phi(azim) < 534.24"}};
    for (const auto &r : ranges) {
        SweepPtr s = MakeSweep(2, kElo, kEhi, [](int, int) { return 2.0f; });
        s->phi_lo = r.phi_lo;
        s->phi_hi = r.phi_hi;
        SWEEP_WHEEL_OPTIONS opt;
        Set_sweep_wheel_options_default(&opt);
        PlotFile ps("CPS");
        ASSERT_TRUE(ps.open());
        ASSERT_EQ(PGSPECTRO_OK, Sweep_wheel_plot(s.get(), &opt));
        // Closed before reading so the PostScript file holds the finished page.
        ps.Close();
        const std::string texts = ps.Texts();
        for (const char *t : {" CLUSTER-2 HALDE", " 3DR", " CP3DRH", " 2001 034 10:20:30.250, 2001 034 10:20:34.000",
                              r.title, "eV", "s**3/km**6", "180"})
            EXPECT_NE(std::string::npos, texts.find(t)) << t << " in\n" << texts;
    }
}

TEST(SweepWheel, BinlessSweepIsRefused)
{
    // A zero-initialised sweep has no bins; it and a null sweep both get PGSPECTRO_SIZE_ERROR.
    HALDE_SWEEP_S empty{};
    SWEEP_WHEEL_OPTIONS opt;
    Set_sweep_wheel_options_default(&opt);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PGSPECTRO_SIZE_ERROR, Sweep_wheel_plot(&empty, &opt));
    EXPECT_EQ(PGSPECTRO_SIZE_ERROR, Sweep_wheel_plot(nullptr, &opt));
    // The printed complaints are taken and dropped so they stay out of the test log.
    testing::internal::GetCapturedStdout();
}

TEST(TwoSweeps, HalvesShowPrimaryLeftAndSecondaryRightOnThePrimarysScale)
{
    // Primary 1 everywhere but one bin of 100; secondary 100 everywhere.
    SweepPtr pri = MakeSweep(2, kElo, kEhi, [](int i, int l) { return i == 0 && l == 0 ? 100.0f : 1.0f; });
    SweepPtr sec = MakeSweep(2, kElo, kEhi, [](int, int) { return 100.0f; });
    SWEEP_WHEEL_OPTIONS opt;
    Set_sweep_wheel_options_default(&opt);
    kombra_test::TempDir dir;
    const std::string file = dir.file("two.gif");
    const std::string device = file + "/GIF";
    // With pg_device set, PlotTwoSweeps opens its own device, here a GIF in a temporary directory.
    opt.pg_device = device.c_str();
    kombra_test::ScopedEnv fonts("PGPLOT_DIR", std::string("/usr/lib/pgplot5"));

    ASSERT_EQ(0, PlotTwoSweeps(pri.get(), sec.get(), &opt));
    int id = 0;
    // A nonzero id shows the plot left its device open, so the pixel positions below can still be
    // found from its window before cpgclos.
    cpgqid(&id);
    ASSERT_NE(0, id) << "the device is left open";
    // Plotted radius 1.5 is the upper level (log radius from 10 to 1000);
    // polar 0..90 is the upper quarter of each half.
    auto at = [](float deg) {
        const double a = deg * 3.14159265358979 / 180.0;
        return plot_test::PixelOf(1.5f * static_cast<float>(std::cos(a)), 1.5f * static_cast<float>(std::sin(a)));
    };
    const auto left_upper = at(135), left_lower = at(225), right_upper = at(45);
    // Indices 16 and 255 are the lowest and highest colours of the ramp. The primary's single 100
    // is at sensor 0, level 0, the lower level, so the upper level of the left half shows 1 at
    // both angles. The right half's 100 takes the top colour of the primary's 1..100 scale.
    const auto low = plot_test::IndexColour(16), high = plot_test::IndexColour(255);
    cpgclos();
    const QImage image(QString::fromStdString(file), "GIF");
    ASSERT_FALSE(image.isNull());
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(low, plot_test::PixelColour(rgb, left_upper));
    EXPECT_EQ(low, plot_test::PixelColour(rgb, left_lower));
    EXPECT_EQ(high, plot_test::PixelColour(rgb, right_upper));

    // The ranges come back from the primary, and the autoscale flags are turned off.
    EXPECT_FLOAT_EQ(1.0f, opt.zmin);
    EXPECT_FLOAT_EQ(100.0f, opt.zmax);
    EXPECT_FLOAT_EQ(10.0f, opt.rmin);
    EXPECT_FLOAT_EQ(1000.0f, opt.rmax);
    EXPECT_EQ(NO, opt.zautoscale);
    EXPECT_EQ(NO, opt.rautoscale);
    EXPECT_FLOAT_EQ(0.0f, opt.title_just);
}

TEST(TwoSweeps, SamePlotTwiceGivesIdenticalFiles)
{
    // Eight sensors with values 1 + i * l, drawn as both halves.
    SweepPtr s = MakeSweep(8, kElo, kEhi, [](int i, int l) { return static_cast<float>(1 + i * l); });
    std::vector<std::vector<unsigned char>> files;
    for (int k = 0; k < 2; ++k) {
        PlotFile gif("GIF");
        ASSERT_TRUE(gif.open());
        SWEEP_WHEEL_OPTIONS opt;
        Set_sweep_wheel_options_default(&opt);
        ASSERT_EQ(0, PlotTwoSweeps(s.get(), s.get(), &opt));
        gif.Close();
        files.push_back(kombra_test::ReadBytes(gif.path()));
    }
    // Over 2000 bytes shows a picture was drawn; equal bytes show the second plot repeats the
    // first exactly.
    EXPECT_GT(files[0].size(), 2000u);
    EXPECT_TRUE(files[0] == files[1]);
}

TEST(TwoSweeps, FailuresReturnMinus501)
{
    SweepPtr s = MakeSweep(2, kElo, kEhi, [](int, int) { return 1.0f; });
    SWEEP_WHEEL_OPTIONS opt;
    Set_sweep_wheel_options_default(&opt);
    // A device name that cannot be opened.
    opt.pg_device = "/nosuchdevice";
    testing::internal::CaptureStdout();
    // The null secondary is refused with this message alone, before the bad device is tried.
    EXPECT_EQ(-501, PlotTwoSweeps(s.get(), nullptr, &opt));
    EXPECT_EQ("one of requested sweeps for plot is null; plot abandoned\n", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    EXPECT_EQ(-501, PlotTwoSweeps(s.get(), s.get(), &opt));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Failed to open pgplot device successfully\n"));
    // PGPLOT keeps naming the device whose opening failed: the next plot
    // must still see that none is open.
    testing::internal::CaptureStdout();
    EXPECT_EQ(-501, PlotTwoSweeps(s.get(), s.get(), &opt));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("Failed to open pgplot device successfully\n"));

    // A primary without bins is refused before a device is opened, so no
    // empty picture file is left behind.
    HALDE_SWEEP_S empty{};
    // The file is written into a fresh directory, so its absence afterwards shows no device was
    // opened.
    kombra_test::TempDir dir;
    const std::string device = dir.file("empty.gif") + "/GIF";
    opt.pg_device = device.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(-501, PlotTwoSweeps(&empty, s.get(), &opt));
    EXPECT_EQ("primary sweep for plot has no bins; plot abandoned\n", testing::internal::GetCapturedStdout());
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.gif")));
    // So is a radial range of no width, which PGPLOT can make no window of.
    opt.rautoscale = NO;
    opt.rmin = opt.rmax = 5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(-501, PlotTwoSweeps(s.get(), s.get(), &opt));
    EXPECT_EQ("PlotTwoSweeps: the radial range 5 .. 5 cannot be drawn on a logarithmic radius; plot abandoned\n",
              testing::internal::GetCapturedStdout());
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.gif")));
    // So is a half with no value to draw (Lunder's rows: every level below zero).
    opt.rautoscale = YES;
    // Every bin holds -1, so the secondary has nothing to draw even though its range can be drawn.
    SweepPtr none = MakeSweep(2, kElo, kEhi, [](int, int) { return -1.0f; });
    testing::internal::CaptureStdout();
    EXPECT_EQ(-501, PlotTwoSweeps(s.get(), none.get(), &opt));
    EXPECT_EQ("PlotTwoSweeps: the secondary sweep holds no value to draw (every bin is missing); plot abandoned\n",
              testing::internal::GetCapturedStdout());
    EXPECT_FALSE(std::filesystem::exists(dir.file("empty.gif")));
}

}  // namespace
