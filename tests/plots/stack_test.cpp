// The energy-angle-time stack: refusals before drawing, the level panels'
// colours, layout, texts, and the record left behind.
#include "../widgets/sample_pictures.h"
#include "Velora_plot.h"
#include "plot_files.h"
#include "sweeps.h"

#include <cpgplot.h>

namespace {

using plot_test::MakeSweep;
using plot_test::PlotFile;

// nswp sweeps of 4 seconds each from 10:20:30, 2 polar bins and 3 levels
// (mid values 15, 150, 1500); value 10 i + 3 j + l.
struct Stack {
    std::vector<SweepPtr> owned;
    std::vector<HALDE_SWEEP_S *> swps;
    PGSpectro spec{};
    NURV_TIME_S start{}, end{};

    explicit Stack(int nswp)
    {
        for (int i = 0; i < nswp; ++i) {
            owned.push_back(MakeSweep(2, {10, 100, 1000}, {20, 200, 2000},
                                      [i](int j, int l) { return static_cast<float>(10 * i + 3 * j + l); }));
            to_nurv_time(2001, 34, 10, 20, 30 + 4 * i, 0, &owned.back()->btime);
            to_nurv_time(2001, 34, 10, 20, 34 + 4 * i, 0, &owned.back()->etime);
            swps.push_back(owned.back().get());
        }
        PGSpectro_set_defaults(&spec);
        spec.zscalemin = 0;
        spec.zscalemax = 60;
        to_nurv_time(2001, 34, 10, 20, 30, 0, &start);
        to_nurv_time(2001, 34, 10, 20, 30 + 4 * nswp, 0, &end);
    }
    PGSpectro_ret Plot() { return Mirvek_plot(swps.data(), static_cast<int>(swps.size()), &spec, start, end); }
};

TEST(Stack, IncongruentSweepsAreRefusedBeforeDrawing)
{
    Stack st(3);
    st.owned[2]->psd_units = PSD_UNITS_CNTS_ACCUM;
    PlotFile gif("GIF");
    ASSERT_TRUE(gif.open());
    cpgpage();
    testing::internal::CaptureStdout();
    EXPECT_EQ(PGSPECTRO_MIRVEK_INCONGRUENT, st.Plot());
    EXPECT_EQ("Mirvek_plot received incongruent sweeps at i=1 (test = -1),and failed\n",
              testing::internal::GetCapturedStdout());
    const auto background = plot_test::IndexColour(0);
    gif.Close();
    const QImage image = gif.Image();
    EXPECT_EQ(static_cast<long>(image.width()) * image.height(), plot_test::CountColour(image, background));
}

TEST(Stack, NoSweepsIsASizeError)
{
    Stack st(0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PGSPECTRO_SIZE_ERROR, Mirvek_plot(nullptr, 0, &st.spec, st.start, st.end));
    testing::internal::GetCapturedStdout();
}

TEST(Stack, TopPanelShowsTheTopLevelAndTheRecordIsLeftClean)
{
    Stack st(4);
    st.spec.char_size = -1;
    PlotFile gif("GIF");
    ASSERT_TRUE(gif.open());
    ASSERT_EQ(PGSPECTRO_OK, st.Plot());

    // Four equal panels: azimuth, levels 0, 1, 2; the last one stays set.
    EXPECT_FLOAT_EQ(0.1f + 3 * 0.2f, st.spec.domain.yndcmin);
    EXPECT_FLOAT_EQ(0.1f + 4 * 0.2f, st.spec.domain.yndcmax);
    EXPECT_FLOAT_EQ(0.49f, st.spec.char_size);
    EXPECT_EQ(nullptr, st.spec.z);
    EXPECT_EQ(nullptr, st.spec.xbinlow);
    EXPECT_STREQ(" ", st.spec.title);
    EXPECT_STREQ(" ", st.spec.datestart);
    EXPECT_STREQ(" ", st.spec.wedge.label);
    EXPECT_FLOAT_EQ(10 * 3600 + 20 * 60 + 30, st.spec.domain.xworldmin);

    // Cell of sweep i, polar bin j at level 2: value 10 i + 3 j + 2 on 0..60.
    std::vector<std::array<int, 2>> at;
    std::vector<plot_test::Rgb> want;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 2; ++j) {
            at.push_back(plot_test::PixelOf(st.spec.domain.xworldmin + 4.0f * static_cast<float>(i) + 2.0f,
                                            45.0f + 90.0f * static_cast<float>(j)));
            want.push_back(plot_test::IndexColour(16 + (239 * (10 * i + 3 * j + 2)) / 60));
        }
    gif.Close();
    const QImage image = gif.Image();
    for (std::size_t k = 0; k < at.size(); ++k)
        EXPECT_TRUE(plot_test::Near(want[k], plot_test::PixelColour(image, at[k]))) << "cell " << k;
}

// The azimuth panel draws each sweep's range rising with time; a range
// through 360 degrees runs up to the top and on from the foot, never back
// down across the panel.
TEST(Stack, AzimuthPanelFollowsTheTurn)
{
    struct Probe {
        float t, az;  // seconds into the sweep, degrees
        bool ink;
    };
    struct Case {
        const char *name;
        float lo, hi;
        std::vector<Probe> probes;
    };
    const float turn = 4.0f * 180.0f / 354.24f;  // where a whole spin from 180 passes 360
    for (const Case &c : {Case{"one sector", 10, 100, {{2, 55, true}, {2, 200, false}}},
                          Case{"a whole spin through 360", 180, 174.24f,
                               {{turn / 2, 270, true}, {(turn + 4) / 2, 87.12f, true}, {3, 176, false}}}}) {
        SCOPED_TRACE(c.name);
        Stack st(1);
        st.owned[0]->phi_lo = c.lo;
        st.owned[0]->phi_hi = c.hi;
        PlotFile gif("GIF");
        ASSERT_TRUE(gif.open());
        ASSERT_EQ(PGSPECTRO_OK, st.Plot());
        // The azimuth panel: the lowest of four.
        cpgsvp(st.spec.domain.xndcmin, st.spec.domain.xndcmax, 0.1f, 0.3f);
        cpgswin(st.spec.domain.xworldmin, st.spec.domain.xworldmax, 0, 360);
        std::vector<std::array<int, 2>> at;
        for (const Probe &p : c.probes)
            at.push_back(plot_test::PixelOf(st.spec.domain.xworldmin + p.t, p.az));
        const auto ink = plot_test::IndexColour(1);
        gif.Close();
        const QImage image = gif.Image();
        for (std::size_t k = 0; k < at.size(); ++k) {
            bool found = false;  // within a pixel of the probe
            for (int dx = -1; dx <= 1; ++dx)
                for (int dy = -1; dy <= 1; ++dy)
                    found = found || plot_test::Near(ink, plot_test::PixelColour(image, {at[k][0] + dx, at[k][1] + dy}));
            EXPECT_EQ(c.probes[k].ink, found) << "probe " << k;
        }
    }
}

// A level the potential correction shifted wholly below zero is no panel,
// nor one it shifted across zero that holds no data; one across zero with
// data is.  With no panel left nothing is drawn.
TEST(Stack, LevelsBelowZeroAreNoPanels)
{
    const struct {
        const char *name;
        float lo, hi;
        bool data;
        int panels;  // of levels
    } cases[] = {{"wholly below zero", -20, -10, true, 2}, {"across zero without data", -5, 5, false, 2},
                 {"across zero with data", -5, 5, true, 3}, {"every level below zero", -20, -10, true, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Stack st(2);
        for (const SweepPtr &s : st.owned) {
            s->elo[0] = c.lo, s->ehi[0] = c.hi;
            if (c.panels == 0)
                s->elo[1] = s->elo[2] = -2, s->ehi[1] = s->ehi[2] = -1;
            for (int j = 0; j < 2 && !c.data; ++j)
                s->psd[3 * j] = s->missing_value;
        }
        PlotFile ps("CPS");
        ASSERT_TRUE(ps.open());
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.panels == 0 ? PGSPECTRO_SIZE_ERROR : PGSPECTRO_OK, st.Plot());
        EXPECT_EQ(c.panels == 0 ? "Mirvek_plot: every level lies below zero or holds no data; nothing drawn\n" : "",
                  testing::internal::GetCapturedStdout());
        ps.Close();
        if (c.panels > 0) {  // the top panel, of one more than the levels drawn
            EXPECT_FLOAT_EQ(0.9f - 0.8f / static_cast<float>(c.panels + 1), st.spec.domain.yndcmin);
        }
        EXPECT_EQ(c.panels == 3, ps.Texts().find(c.lo < -10 ? "    -15" : "      0") != std::string::npos);
    }
}

// In a small panel the azimuth panel of a stack of many levels keeps room
// for its scale: "180" at its left, besides the "180" at the top; the level
// labels, every n-th level's where the panels are lower than a label, stand
// a blank apart (half their height) one above the other.
TEST(Stack, ScalesInASmallPanel)
{
    const struct {
        std::size_t nlev;
        float char_size;  // 0: the default
    } cases[] = {{30, 0}, {12, 1.4f}, {24, 1.4f}};
    for (const auto [nlev, char_size] : cases) {
        SCOPED_TRACE(nlev);
        std::vector<float> lo(nlev), hi(nlev);
        for (std::size_t l = 0; l < lo.size(); ++l)
            lo[l] = 10.0f * static_cast<float>(l + 1), hi[l] = lo[l] + 10.0f;
        Stack st(1);
        st.owned[0] = MakeSweep(2, lo, hi, [](int, int) { return 30.0f; });
        st.swps = {st.owned[0].get()};
        if (char_size > 0)
            st.spec.char_size = char_size;
        PlotFile ps("CPS");
        ASSERT_TRUE(ps.open());
        cpgsubp(1, 4);
        cpgpage();
        ASSERT_EQ(PGSPECTRO_OK, st.Plot());
        ps.Close();
        const std::string texts = "\n" + ps.Texts();
        EXPECT_NE(texts.find("\n180\n"), texts.rfind("\n180\n")) << texts;
        std::vector<std::array<double, 2>> labels;  // foot and top of each level label
        for (const auto &page : sample_pictures::PageTexts(ps.path()))
            for (const sample_pictures::Text &t : page)
                if (t.text.size() == 7 && std::strtod(t.text.c_str(), nullptr) >= 10 && !t.hull.empty()) {
                    const auto [foot, top] = std::ranges::minmax(t.hull, {}, [](const auto &v) { return v[1]; });
                    labels.push_back({foot[1], top[1]});
                }
        std::ranges::sort(labels);
        ASSERT_GE(labels.size(), 3u);
        for (std::size_t k = 1; k < labels.size(); ++k)
            EXPECT_GE(labels[k][0] - labels[k - 1][1], (labels[k][1] - labels[k][0]) / 2.0) << k;
    }
}

TEST(Stack, TextsOfTheStack)
{
    Stack st(2);
    PlotFile ps("CPS");
    ASSERT_TRUE(ps.open());
    ASSERT_EQ(PGSPECTRO_OK, st.Plot());
    ps.Close();
    const std::string texts = ps.Texts();
    for (const char *t : {"Flow Az", "UT", "2001-02-03", "CLUSTERII CLUSTER-2 HALDE 3DR CP3DRH", "     15",
                          "1.5e+02", "1.5e+03", "Flow   0", "180", "s**3/km**6", "eV"})
        EXPECT_NE(std::string::npos, texts.find(t)) << t << " in\n" << texts;
    EXPECT_EQ(texts.find("2001-02-03"), texts.rfind("2001-02-03")) << "one date for one day";
}

// Records of two kinds of levels (a window corrected in part) go onto the
// levels of both, each holding its own values at its own levels only; records
// that differ in more than their levels are refused.
TEST(Stack, RecordsOnEveryLevel)
{
    Stack st(2);
    st.owned[1]->elo[0] += 2;  // shifted at its low edge only
    st.owned[1]->elo[1] += 2, st.owned[1]->ehi[1] += 2;
    HALDE_SWEEP **on = sweeps_on_every_level(st.swps.data(), 2);
    ASSERT_NE(nullptr, on);
    ASSERT_EQ(5, on[0]->n_lev);
    // Mid values 15, 16, 150, 152, 1500 (the top levels are the same).
    EXPECT_EQ((std::vector<float>{10, 12, 100, 102, 1000}), std::vector<float>(on[1]->elo, on[1]->elo + 5));
    const float m = -1;  // the sweeps' missing value
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ((std::vector<float>{3.0f * j, m, 3.0f * j + 1, m, 3.0f * j + 2}),
                  std::vector<float>(on[0]->psd + 5 * j, on[0]->psd + 5 * j + 5));
        EXPECT_EQ((std::vector<float>{m, 10 + 3.0f * j, m, 11 + 3.0f * j, 12 + 3.0f * j}),
                  std::vector<float>(on[1]->psd + 5 * j, on[1]->psd + 5 * j + 5));
    }
    free_sweep_set(2, on);
    st.owned[1]->thhi[0] = 80;
    EXPECT_EQ(nullptr, sweeps_on_every_level(st.swps.data(), 2));
}

TEST(Stack, FillRefusesSizesTheFirstSweepLacks)
{
    Stack st(1);
    std::vector<float> z(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(PGSPECTRO_SIZE_ERROR, Mirvek_fill_angle_t_array(z.data(), 1, 3, st.swps.data(), 0));
    EXPECT_EQ(PGSPECTRO_SIZE_ERROR, Mirvek_fill_angle_t_array(z.data(), 1, 2, st.swps.data(), 3));
    EXPECT_EQ("Mirvek_fill_angle_t_array: nang 3 != n_sen 2\n"
              "Mirvek_fill_angle_t_array: lev 3 out of range 0 - 3\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(PGSPECTRO_OK, Mirvek_fill_angle_t_array(z.data(), 1, 2, st.swps.data(), 2));
    EXPECT_EQ((std::vector<float>{2.0f, 5.0f}), z);
}

}  // namespace
