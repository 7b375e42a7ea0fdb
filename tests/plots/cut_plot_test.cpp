// Sweep cut plots: refusals, ranges written back, the two panels and the
// legend texts, and the caller's sweeps unchanged.
#include "../widgets/sample_pictures.h"
#include "Velora_plot.h"
#include "plot_files.h"
#include "sweeps.h"

#include <cpgplot.h>

namespace {

using plot_test::MakeSweep;
using plot_test::PlotFile;

// Six polar bins of 30 degrees; levels centred 5 .. 20000 eV.
struct Cuts {
    std::vector<SweepPtr> owned;
    std::vector<HALDE_SWEEP_S *> swps;
    std::vector<QPGLine_colour> colours{QPGRED, QPGBLUE, QPGGREEN};
    std::vector<QPGLinestyle> styles{QPGSOLID, QPGDASHED, QPGDOT};
    std::vector<float> widths{2.0f, 1.0f, 1.0f};
    SWEEP_CUT_OPTIONS opt{};

    explicit Cuts(int n)
    {
        for (int k = 0; k < n; ++k) {
            owned.push_back(MakeSweep(6, {4, 90, 15000}, {6, 110, 25000},
                                      [k](int s, int l) { return s == 0 ? 0.0f : static_cast<float>((k + 1) * (s + 1) * (l + 1)); }));
            swps.push_back(owned.back().get());
        }
        Set_Sweep_cut_options_default(&opt);
        opt.nswps = n;
        opt.colours = colours.data();
        opt.linestyles = styles.data();
        opt.linethicknesses = widths.data();
    }
};

TEST(CutPlot, RefusalsComeBeforeAnyDrawing)
{
    Cuts c(3);
    std::vector<float> thetas{30, 60, 90};
    c.opt.nswps = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(PGSPECTRO_TRACE_ERROR, Sweep_n_cuts_plot(c.swps.data(), 3, thetas.data(), &c.opt));
    EXPECT_EQ(PGSPECTRO_TRACE_ERROR, Sweep_n_cuts_plot(c.swps.data(), 0, thetas.data(), &c.opt));
    c.opt.nswps = 3;
    c.owned[2]->bin_units = BIN_UNITS_KM_S;
    EXPECT_EQ(PGSPECTRO_TRACE_ERROR, Sweep_n_cuts_plot(c.swps.data(), 3, thetas.data(), &c.opt));
    c.opt.ncuts = 2;
    EXPECT_EQ(PGSPECTRO_TRACE_ERROR, Sweep_cuts_plot(c.swps.data(), 3, thetas.data(), 1, &c.opt));
    EXPECT_EQ("Sweep_cuts_plot: nswps differs from that in scutop\n"
              "Sweep_cuts_plot: zero sweeps requested!\n"
              "Sweep_cuts_plot: bin or psd units for sweep 0 and 2 differ\n"
              "Sweep_cuts_plot: nswps or ncuts differ from those in scutop\n",
              testing::internal::GetCapturedStdout());
    char state[16] = {};
    int len = sizeof state;
    cpgqinf("STATE", state, &len);
    EXPECT_STREQ("CLOSED", state) << "no device was opened";
}

TEST(CutPlot, OneSweepAtThirtyDegrees)
{
    Cuts c(1);
    SweepPtr before(create_sweep_full_copy(c.swps[0]));
    float theta = 30;
    PlotFile ps("CPS");
    ASSERT_TRUE(ps.open());
    ASSERT_EQ(PGSPECTRO_OK, Sweep_n_cuts_plot(c.swps.data(), 1, &theta, &c.opt));
    plot_test::ExpectSameSweep(*before, *c.swps[0]);
    // Energy from the level centres; the value range from both cuts (the
    // bin 0..30 degrees holds zeros, which never take part: the 150-degree
    // cut's 5, 10, 15 decide).
    EXPECT_FLOAT_EQ(5.0f, c.opt.xmin);
    EXPECT_FLOAT_EQ(20000.0f, c.opt.xmax);
    EXPECT_FLOAT_EQ(5.0f, c.opt.ymin);
    EXPECT_FLOAT_EQ(15.0f, c.opt.ymax);
    ps.Close();
    const std::string texts = ps.Texts();
    for (const char *t : {"Cuts of HALDE Sweep Data", "eV (Flow Dir)", "CLUSTER-2", "HALDE", "3DR", "CP3DRH",
                          "2001-02-03 10:20:30.250", "-> 2001-02-03 10:20:34.000", "s**3/km**6"})
        EXPECT_NE(std::string::npos, texts.find(t)) << t << " in\n" << texts;
}

TEST(CutPlot, PanelsAndLegendInTheirPlaces)
{
    Cuts c(2);
    std::vector<float> thetas{45, 45};
    PlotFile gif("GIF");
    ASSERT_TRUE(gif.open());
    cpgpage();
    ASSERT_EQ(PGSPECTRO_OK, Sweep_n_cuts_plot(c.swps.data(), 2, thetas.data(), &c.opt));
    const auto red = plot_test::IndexColour(QPGRED), blue = plot_test::IndexColour(QPGBLUE);
    gif.Close();
    const QImage image = gif.Image();
    // Default extent: left panel NDC x 0.1..0.35, right 0.35..0.6, legend
    // 0.65..0.9; each sweep's curves in its colour on both panels.
    auto count_in = [&](float x1, float x2, const plot_test::Rgb &c) {
        const QImage part = image.copy(static_cast<int>(x1 * 849), 0, static_cast<int>((x2 - x1) * 849), 680);
        return plot_test::CountColour(part, c);
    };
    EXPECT_GT(count_in(0.1f, 0.35f, red), 20);
    EXPECT_GT(count_in(0.36f, 0.6f, red), 20);
    EXPECT_GT(count_in(0.36f, 0.6f, blue), 20);
    EXPECT_GT(count_in(0.65f, 0.9f, blue), 5) << "legend samples";
    EXPECT_EQ(0, count_in(0.61f, 0.64f, red)) << "nothing between panels and legend";
}

// A level without data in any polar bin (as the potential correction leaves
// one) is left out of the autoscaled energy axis, and no curve runs down to it
// on an axis that holds it: the right panel's curve, from 100 to 50 on values
// of 1 to 100, keeps off the panel's lower part.  Nor does a curve fall to the
// floor where only its own bin lacks a value (the sample stores zero counts
// as its missing value 0), though the level holds data in other bins, or
// holds one a logarithmic axis cannot show.
TEST(CutPlot, LevelsWithoutDataAreLeftOut)
{
    const struct {
        const char *name;
        float missing, fill;  // level 0's value in the cut's bin (the first case: in every bin)
        PGSpectro_linlog ylinlog;
        int foot;  // the row from which the panel's lower part holds no curve
    } cases[] = {{"a level without data", -1, -1, PGSPECTRO_LOG, 340},
                 {"zero counts in the cut's bin", 0, 0, PGSPECTRO_LIN, 460},
                 {"below zero on a logarithmic axis", -1, -5, PGSPECTRO_LOG, 340}};
    Cuts c(1);
    float theta = 15;
    for (const int run : {0, 1, 2, 3, 4, 5}) {
        const auto &cs = cases[run / 2];
        SCOPED_TRACE(cs.name);
        const Yes_or_No autoscale = run % 2 == 0 ? YES : NO;
        c.swps[0]->missing_value = cs.missing;
        for (int i = 0; i < 6; ++i)
            for (int l = 0; l < 3; ++l)
                c.swps[0]->psd[l + 3 * i] = l == 0   ? (i == 0 || run < 2 ? cs.fill : 10.0f)
                                            : i == 0 ? 150.0f - 50 * l
                                            : i == 5 ? 1.0f
                                                     : 10.0f;
        c.opt.ylinlog = cs.ylinlog;
        c.opt.xautoscale = autoscale;
        c.opt.xmin = 1;
        c.opt.xmax = 1e5f;
        PlotFile gif("GIF");
        ASSERT_TRUE(gif.open());
        ASSERT_EQ(PGSPECTRO_OK, Sweep_n_cuts_plot(c.swps.data(), 1, &theta, &c.opt));
        EXPECT_FLOAT_EQ(autoscale == NO ? 1.0f : run < 2 ? 100.0f : 5.0f, c.opt.xmin);
        const auto red = plot_test::IndexColour(QPGRED);
        gif.Close();
        const QImage image = gif.Image();
        const auto red_in = [&](int y1, int y2) {  // rows of the right panel, NDC x 0.36..0.59 of 850
            return plot_test::CountColour(image.copy(306, y1, 195, y2 - y1), red);
        };
        EXPECT_GT(red_in(68, 340), 20) << "the curve";
        EXPECT_EQ(0, red_in(cs.foot, 598)) << "a line down to the level without data";
    }
}

// The legend says each cut's angle as it was asked for, and that a cut
// holds no data.
// The legend says each cut's angle as it was asked for and notes a cut
// without data; a time line too long for the page at the least legible
// height leaves out the blanks that align the angles, then the dates, and a
// line too long even so is broken at its blanks: every legend text legible
// and on the page.
TEST(CutPlot, LegendSaysTheAngleAndACutWithoutData)
{
    const struct {
        const char *name;
        const char *device;
        const char *product;       // of the second sweep
        std::vector<std::string> lines;  // legend lines drawn, among others
    } cases[] = {
        {"room for every line", "CPS", "CP3DRH",
         {"Cut 42.5\xb0: 2001-02-03 10:20:30.250", "Cut 47.5\xb0: 2001-02-03 10:20:30.250 (no data)",
          "-> 2001-02-03 10:20:34.000", "-> 2001-02-03 10:20:34.000"}},
        {"a portrait page: no room for the dates of a cut without data", "VCPS", "CP3DRH",
         {"Cut 42.5\xb0: 2001-02-03 10:20:30.250", "Cut 47.5\xb0: 10:20:30.250 (no data)", "-> 10:20:34.000"}},
        {"no room for a long name", "VCPS", "CP3DRH_scpot_part_pa with a name longer than the page",
         {"CP3DRH_scpot_part_pa with a name longer", "  than the page"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Cuts cuts(2);
        std::fill(cuts.swps[1]->psd, cuts.swps[1]->psd + 18, cuts.swps[1]->missing_value);
        std::snprintf(cuts.owned[1]->lineage->virtual_inst, sizeof cuts.owned[1]->lineage->virtual_inst, "%s",
                      c.product);
        std::vector<float> thetas{42.5f, 47.5f};
        PlotFile ps(c.device);
        ASSERT_TRUE(ps.open());
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        cpgqvsz(3, &x1, &x2, &y1, &y2);
        ASSERT_EQ(PGSPECTRO_OK, Sweep_n_cuts_plot(cuts.swps.data(), 2, thetas.data(), &cuts.opt));
        ps.Close();
        const std::string texts = "\n" + ps.Texts();
        for (const std::string &line : c.lines)
            EXPECT_NE(std::string::npos, texts.find("\n" + line + "\n")) << line << " in" << texts;
        const std::string faults = sample_pictures::TextFaults(ps.path(), x2 - x1, y2 - y1,
                                                               sample_pictures::kLegibleText);
        EXPECT_EQ("", faults);
    }
}

TEST(CutPlot, OlderVariantCutsEverySweepAtEveryAngle)
{
    Cuts c(2);
    c.opt.ncuts = 2;
    std::vector<float> thetas{30, 90};
    PlotFile ps("CPS");
    ASSERT_TRUE(ps.open());
    ASSERT_EQ(PGSPECTRO_OK, Sweep_cuts_plot(c.swps.data(), 2, thetas.data(), 2, &c.opt));
    EXPECT_FLOAT_EQ(5.0f, c.opt.xmin);
    EXPECT_FLOAT_EQ(20000.0f, c.opt.xmax);
    EXPECT_FLOAT_EQ(2.0f * 5 * 3, c.opt.ymax) << "second sweep, bin 120..150, top level";
    ps.Close();
    const std::string texts = ps.Texts();
    EXPECT_NE(std::string::npos, texts.find("  30")) << texts;
    EXPECT_NE(std::string::npos, texts.find("  90"));
    EXPECT_EQ(std::string::npos, texts.find("->")) << "no end-time line";
}

TEST(CutPlot, OpensItsDeviceWhenNoneIsOpen)
{
    Cuts c(1);
    float theta = 60;
    kombra_test::TempDir dir;
    const std::string file = dir.file("cuts.gif");
    const std::string device = file + "/GIF";
    c.opt.pg_device = device.c_str();
    kombra_test::ScopedEnv fonts("PGPLOT_DIR", std::string("/usr/lib/pgplot5"));
    ASSERT_EQ(PGSPECTRO_OK, Sweep_n_cuts_plot(c.swps.data(), 1, &theta, &c.opt));
    int id = 0;
    cpgqid(&id);
    ASSERT_NE(0, id);
    cpgclos();
    EXPECT_GT(std::filesystem::file_size(file), 2000u);
}

}  // namespace
