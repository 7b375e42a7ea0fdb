// Combining by overlap area and gathering sweeps into groups, against
// hand-computed areas, averages and group boundaries.
#include "sweep_builders.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using sweep_test::Grid;
using sweep_test::MakeSweep;
using sweep_test::Values;

namespace {

const Grid kHalves{{0, 90, 180}, {1, 2}};

// ---- Congruence --------------------------------------------------------------

TEST(Congruence, FirstDifferenceAnswersInUnitsSizesEdgesOrder)
{
    auto a = MakeSweep(kHalves, {1, 2});
    auto b = MakeSweep(kHalves, {5, 6});
    EXPECT_EQ(0, test_sweeps_congruent(a.get(), b.get()));
    b->thhi[0] = 91;
    EXPECT_EQ(4, test_sweeps_congruent(a.get(), b.get()));
    b->psd_units = PSD_UNITS_CNTS_ACCUM;
    EXPECT_EQ(-1, test_sweeps_congruent(a.get(), b.get()));
    b->bin_units = BIN_UNITS_KM_S;
    EXPECT_EQ(-2, test_sweeps_congruent(a.get(), b.get()));

    auto c = MakeSweep({{0, 90, 180}, {1, 2.5f}}, {1, 2});
    EXPECT_EQ(3, test_sweeps_congruent(a.get(), c.get()));
    auto d = MakeSweep({{0, 90, 180}, {1, 2, 3}}, {1, 2, 3, 4});
    EXPECT_EQ(1, test_sweeps_congruent(a.get(), d.get()));
    auto e = MakeSweep({{0, 180}, {1, 2}}, {1});
    EXPECT_EQ(2, test_sweeps_congruent(a.get(), e.get()));
}

// ---- Overlap-area combining ---------------------------------------------------

TEST(Combine, IdenticalGridReproducesSourceAndKeepsMissingBins)
{
    auto src = MakeSweep({{0, 60, 120, 180}, {1, 2, 4}}, {1, 2, 0, 4, 5, 6});
    auto dst = MakeSweep({{0, 60, 120, 180}, {1, 2, 4}}, {0, 0, 0, 0, 0, 0});
    std::vector<float> weight(6, 0.0f);
    EXPECT_STATUS(1, CombineSweeps(dst.get(), weight.data(), src.get(), DIFFERENTIAL));
    const auto got = Values(dst.get());
    const std::vector<float> want{1, 2, 0, 4, 5, 6};
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_FLOAT_EQ(want[i], got[i]) << "bin " << i;
    EXPECT_EQ(0.0f, weight[2]) << "a missing source bin gives no weight";
    // Weight of sensor 0 (0..60), level 1 (2..4): (cos 0 - cos 60) (16 - 4) / 2.
    EXPECT_NEAR(3.0, weight[1], 1e-5);
}

TEST(Combine, HalvesOfEqualAreaAverageDifferentialValues)
{
    auto src = MakeSweep(kHalves, {2, 4});
    auto dst = MakeSweep({{0, 180}, {1, 2}}, {0});
    std::vector<float> weight(1, 0.0f);
    CombineSweeps(dst.get(), weight.data(), src.get(), DIFFERENTIAL);
    EXPECT_FLOAT_EQ(3.0f, dst->psd[0]);
    // Both halves: (cos 0 - cos 180) (4 - 1) / 2.
    EXPECT_NEAR(3.0, weight[0], 1e-5);
}

TEST(Combine, UnequalLevelOverlapsWeighByArea)
{
    // Levels 0..1 and 1..2 under one destination level 0..2: areas 0.5 and 1.5.
    auto src = MakeSweep({{0, 90}, {0, 1, 2}}, {2, 4});
    auto dst = MakeSweep({{0, 90}, {0, 2}}, {0});
    std::vector<float> weight(1, 0.0f);
    CombineSweeps(dst.get(), weight.data(), src.get(), DIFFERENTIAL);
    EXPECT_FLOAT_EQ((2 * 0.5f + 4 * 1.5f) / 2.0f, dst->psd[0]);
}

TEST(Combine, PartialOverlapOnlyCountsTheSharedPart)
{
    // Destination 45..135 takes 45..90 of the first source bin and 90..135
    // of the second: equal areas (cos 45 - cos 90 = cos 90 - cos 135).
    auto src = MakeSweep(kHalves, {10, 20});
    auto dst = MakeSweep({{45, 135}, {1, 2}}, {0});
    std::vector<float> weight(1, 0.0f);
    CombineSweeps(dst.get(), weight.data(), src.get(), DIFFERENTIAL);
    EXPECT_FLOAT_EQ(15.0f, dst->psd[0]);
}

TEST(Combine, RepeatedCallsAverageSeveralSources)
{
    auto a = MakeSweep(kHalves, {2, 0});
    auto b = MakeSweep(kHalves, {4, 8});
    auto dst = MakeSweep(kHalves, {0, 0});
    std::vector<float> weight(2, 0.0f);
    CombineSweeps(dst.get(), weight.data(), a.get(), DIFFERENTIAL);
    CombineSweeps(dst.get(), weight.data(), b.get(), DIFFERENTIAL);
    EXPECT_FLOAT_EQ(3.0f, dst->psd[0]);
    EXPECT_FLOAT_EQ(8.0f, dst->psd[1]) << "the missing bin of a adds nothing";
}

TEST(Combine, EachCallTakesThePolarEdgesAsTheyAreNow)
{
    // Equal halves average 2 and 4 to 3; with the dividing edge moved to 60
    // degrees (in place, same sweep) the bins weigh 0.5 and 1.5.
    auto src = MakeSweep(kHalves, {2, 4});
    const struct {
        float edge, want;
    } rows[] = {{90, 3.0f}, {60, 3.5f}, {90, 3.0f}};
    for (const auto &r : rows) {
        src->thhi[0] = src->thlo[1] = r.edge;
        auto dst = MakeSweep({{0, 180}, {1, 2}}, {0});
        std::vector<float> weight(1, 0.0f);
        CombineSweeps(dst.get(), weight.data(), src.get(), DIFFERENTIAL);
        EXPECT_FLOAT_EQ(r.want, dst->psd[0]) << "edge at " << r.edge;
    }
}

TEST(Combine, CountsAreAveragedPerAreaAndConservedAndTheSourceIsUntouched)
{
    // Two source bins of area 1.5 with 2 and 4 counts onto one bin of area 3.
    auto src = MakeSweep(kHalves, {2, 4}, PSD_UNITS_CNTS_ACCUM);
    auto dst = MakeSweep({{0, 180}, {1, 2}}, {0}, PSD_UNITS_CNTS_ACCUM);
    std::vector<float> weight(1, 0.0f);
    CombineSweeps(dst.get(), weight.data(), src.get(), INTEGRAL);
    EXPECT_FLOAT_EQ(6.0f, dst->psd[0]);
    EXPECT_EQ(2.0f, src->psd[0]);
    EXPECT_EQ(4.0f, src->psd[1]);
}

TEST(Combine, IntegralSourceWithAZeroAreaBinKeepsItsValue)
{
    // A bin of no polar width has no area: dividing the source in place
    // would have lost its count.
    auto src = MakeSweep({{0, 0, 180}, {1, 2}}, {7, 4}, PSD_UNITS_CNTS_ACCUM);
    auto dst = MakeSweep({{0, 180}, {1, 2}}, {0}, PSD_UNITS_CNTS_ACCUM);
    std::vector<float> weight(1, 0.0f);
    CombineSweeps(dst.get(), weight.data(), src.get(), INTEGRAL);
    EXPECT_EQ(7.0f, src->psd[0]);
    EXPECT_FLOAT_EQ(4.0f, dst->psd[0]);
}

TEST(Bins, InbinEdgesAndGaps)
{
    const float lo[] = {0, 10, 30};
    const float hi[] = {10, 20, 40};
    EXPECT_EQ(0, inbin(0, lo, hi, 3));
    EXPECT_EQ(1, inbin(10, lo, hi, 3)) << "a shared edge belongs to the upper bin";
    EXPECT_EQ(-1, inbin(25, lo, hi, 3)) << "gap between bins";
    EXPECT_EQ(2, inbin(40, lo, hi, 3)) << "top edge of the last bin";
    EXPECT_EQ(-1, inbin(40.5f, lo, hi, 3));
    EXPECT_EQ(-1, inbin(-1, lo, hi, 3));
    EXPECT_EQ(-1, inbin(5, lo, hi, 0));
}

// ---- Gathering -----------------------------------------------------------------

// n sweeps, sweep i beginning at begins[i] seconds and lasting 0.5 s, with the
// sun time of spins[i] (in seconds) and the value i + 1.
struct Series {
    std::vector<SweepPtr> owned;
    std::vector<HALDE_SWEEP_S *> ptrs;

    Series(const std::vector<double> &begins, const std::vector<int> &spins = {})
    {
        for (std::size_t i = 0; i < begins.size(); ++i) {
            auto s = MakeSweep(kHalves, {static_cast<float>(i + 1), static_cast<float>(10 * (i + 1))});
            to_nurv_time(2003, 45, 0, 0, 0, 0, &s->btime);
            add_secs_to_nurv_time(&s->btime, static_cast<float>(begins[i]));
            s->etime = s->btime;
            add_secs_to_nurv_time(&s->etime, 0.5f);
            to_nurv_time(2003, 45, 0, 0, spins.empty() ? 0 : spins[i], 0, &s->suntime);
            s->phi_lo = static_cast<float>(i);
            s->phi_hi = static_cast<float>(i) + 0.5f;
            ptrs.push_back(s.get());
            owned.push_back(std::move(s));
        }
    }
    int n() const { return static_cast<int>(ptrs.size()); }
    HALDE_SWEEP_S **data() { return ptrs.data(); }
};

HALDE_GATHER_GAPS_S Gaps()
{
    HALDE_GATHER_GAPS_S gaps{};
    sweep_spin_gap_defaults(&gaps);
    return gaps;
}

std::vector<std::pair<int, int>> Groups(Series &s, HALDE_GATHER_CHOICE choice, float secs, int count)
{
    std::vector<std::pair<int, int>> groups;
    for (int i = 0; i < s.n();) {
        const int end = iend_sweep_gather(s.data(), s.n(), i, choice, Gaps(), secs, count);
        if (end < i)
            return groups;
        groups.emplace_back(i, end);
        i = end + 1;
    }
    return groups;
}

using GroupList = std::vector<std::pair<int, int>>;

TEST(Gather, Defaults)
{
    const auto gaps = Gaps();
    EXPECT_EQ(1.0f, gaps.sweep_gap);
    EXPECT_EQ(4.5f, gaps.spin_gap);
}

TEST(Gather, SweepGroupsEndAtTheCountOrAtALongGap)
{
    Series even({0, 1, 2, 3, 4, 5, 6});
    EXPECT_EQ((GroupList{{0, 2}, {3, 5}, {6, 6}}), Groups(even, GATHER_SWEEPS, 0, 3));
    Series gap({0, 1, 10, 11, 12});
    EXPECT_EQ((GroupList{{0, 1}, {2, 4}}), Groups(gap, GATHER_SWEEPS, 0, 3));
}

TEST(Gather, SpinGroupsFollowTheSunTimeAndStopAtLongGaps)
{
    Series spins({0, 1, 2, 4, 5, 6, 8, 9}, {0, 0, 0, 4, 4, 4, 8, 8});
    EXPECT_EQ((GroupList{{0, 2}, {3, 5}, {6, 7}}), Groups(spins, GATHER_SPINS, 0, 1));
    EXPECT_EQ((GroupList{{0, 5}, {6, 7}}), Groups(spins, GATHER_SPINS, 0, 2));
    // Spins 4 s apart, then 20 s: two spins may span 9 s, so the jump ends
    // the group of two early.
    Series jump({0, 1, 4, 5, 24, 25}, {0, 0, 4, 4, 24, 24});
    EXPECT_EQ((GroupList{{0, 3}, {4, 5}}), Groups(jump, GATHER_SPINS, 0, 2));
    // A last sweep that opens a new spin is left for the next group.
    Series opens({0, 1, 4}, {0, 0, 4});
    EXPECT_EQ((GroupList{{0, 1}, {2, 2}}), Groups(opens, GATHER_SPINS, 0, 5));
}

TEST(Gather, OneSunTimeForTheWholeSetIsOneGroup)
{
    Series one({0, 1, 2, 3}, {7, 7, 7, 7});
    EXPECT_EQ(3, iend_sweep_gather(one.data(), one.n(), 0, GATHER_SPINS, Gaps(), 0, 1));
    EXPECT_EQ(3, iend_sweep_gather(one.data(), one.n(), 1, GATHER_SPINS, Gaps(), 0, 4));
}

TEST(Gather, SecondGroupsByEndTime)
{
    Series s({0, 1, 2, 3, 4});
    EXPECT_EQ((GroupList{{0, 1}, {2, 3}, {4, 4}}), Groups(s, GATHER_SECS, 2.0f, 0));
    EXPECT_EQ((GroupList{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}), Groups(s, GATHER_SECS, 0.0f, 0));
}

TEST(Gather, BoundsAndChoicesWithoutGroups)
{
    Series s({0, 1, 2});
    EXPECT_EQ(2, iend_sweep_gather(s.data(), 3, 2, NO_GATHER, Gaps(), 0, 1)) << "the last sweep is a group of one";
    EXPECT_EQ(-1, iend_sweep_gather(s.data(), 3, 0, NO_GATHER, Gaps(), 0, 1));
    EXPECT_EQ(-1, iend_sweep_gather(s.data(), 3, 0, static_cast<HALDE_GATHER_CHOICE>(9), Gaps(), 0, 1));
    EXPECT_EQ(-1, iend_sweep_gather(s.data(), 3, 0, GATHER_SWEEPS, Gaps(), 0, 0));
    EXPECT_EQ(-1, iend_sweep_gather(s.data(), 3, 0, GATHER_SPINS, Gaps(), 0, 0));
    testing::internal::CaptureStdout();
    EXPECT_EQ(-519, iend_sweep_gather(s.data(), 3, 3, GATHER_SWEEPS, Gaps(), 0, 1));
    EXPECT_EQ(-519, iend_sweep_gather(s.data(), 3, -1, GATHER_SWEEPS, Gaps(), 0, 1));
    EXPECT_EQ("iend_sweep_gather started out of bounds; istart, nswps = 3, 3\n"
              "iend_sweep_gather started out of bounds; istart, nswps = -1, 3\n",
              testing::internal::GetCapturedStdout());
}

TEST(Gather, GroupsAreAveragedOntoTheTemplateWithTheirTimes)
{
    Series s({0, 1, 2, 3, 4});
    s.owned[1]->psd[1] = 0; // missing in one sweep of the first group
    std::strcpy(s.owned[3]->lineage->mission, "SECOND");
    auto binh = MakeSweep({{0, 180}, {1, 2}}, {99});
    HALDE_SWEEP_S **out = nullptr;
    int n = 0;
    ASSERT_STATUS(1, gather_sweeps(s.data(), s.n(), binh.get(), GATHER_SWEEPS, Gaps(), 0, 3, &out, &n));
    ASSERT_EQ(2, n);
    // Group 0-2: bins (1, 10), (2, -), (3, 30) over halves of equal area.
    EXPECT_FLOAT_EQ((1 + 10 + 2 + 3 + 30) / 5.0f, out[0]->psd[0]);
    EXPECT_FLOAT_EQ((4 + 40 + 5 + 50) / 4.0f, out[1]->psd[0]);
    EXPECT_EQ(SAME_TIME, compare_nurv_time(&out[1]->btime, &s.owned[3]->btime));
    EXPECT_EQ(SAME_TIME, compare_nurv_time(&out[1]->etime, &s.owned[4]->etime));
    EXPECT_EQ(3.0f, out[1]->phi_lo);
    EXPECT_EQ(4.5f, out[1]->phi_hi);
    EXPECT_STREQ("SECOND", out[1]->lineage->mission);
    EXPECT_EQ(1, out[1]->n_sen) << "the template's grid";
    EXPECT_EQ(nullptr, out[2]) << "unused entries of the array stay null";
    free_sweep_set(s.n(), out);
}

// Sweeps over every azimuth gather into a whole turn from the first's start.
TEST(Gather, GroupOfEveryAzimuthIsAWholeTurn)
{
    Series s({0, 0, 0, 0});
    const float edges[] = {90, 210, 330, 90, 100};
    for (std::size_t i = 0; i < 4; ++i)
        s.ptrs[i]->phi_lo = edges[i], s.ptrs[i]->phi_hi = edges[i + 1];
    HALDE_SWEEP_S **out = nullptr;
    int n = 0;
    ASSERT_STATUS(1, gather_sweeps(s.data(), s.n(), s.ptrs[0], GATHER_SWEEPS, Gaps(), 0, s.n(), &out, &n));
    EXPECT_EQ(90.0f, out[0]->phi_lo);
    EXPECT_EQ(450.0f, out[0]->phi_hi);
    free_sweep_set(s.n(), out);
}

// A spin is cut where the sweeps' correction for the potential ("_scpot")
// changes: corrected sweeps are never averaged with stand-in ones.
TEST(Gather, SpinsAreCutWhereThePotentialCorrectionChanges)
{
    Series s({0, 1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 4, 4, 4, 4});
    for (int i : {1, 2, 4, 5, 6, 7})
        std::strcat(s.owned[i]->lineage->virtual_inst, "_scpot");
    HALDE_SWEEP_S **out = nullptr;
    int n = 0;
    ASSERT_STATUS(1, gather_sweeps(s.data(), s.n(), s.ptrs[0], GATHER_SPINS, Gaps(), 0, 1, &out, &n));
    ASSERT_EQ(4, n);
    for (int g = 0; g < n; ++g)  // the means of sweeps 0, 1-2, 3 and 4-7
        EXPECT_FLOAT_EQ((std::vector<float>{1, 2.5f, 4, 6.5f}[g]), out[g]->psd[0]) << g;
    free_sweep_set(s.n(), out);
}

// ---- Sweeps corrected for slightly different potentials -----------------------

// The area along the levels of r1 .. r2 from zero up (r squared, as the bin
// areas take it).
double Extent(double r1, double r2)
{
    const double a = std::max(r1, 0.0), b = std::max(r2, 0.0);
    return b > a ? b * b - a * a : 0.0;
}

// Random grids and values (some missing), sweeps corrected for potentials a
// little off one another (mV) or further (up to 2 V), in each unit: the
// gathered group, and each sweep regridded onto the first, against the
// uncorrected values shifted by hand.  A level holds the overlap-weighted
// mean of what its sweeps measured in it when the measured levels of one of
// them cover half of it or more; else it is missing.
TEST(Gather, CorrectedLevelsHoldOnlyWhatTheirSweepsMeasured)
{
    std::mt19937 random(75);
    const auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    int thin = 0, held = 0;
    for (int round = 0; round < 300; ++round) {
        const PSD_UNITS units = std::vector<PSD_UNITS>{PSD_UNITS_CNTS_ACCUM, PSD_UNITS_DIFF_ENERGY_FLUX,
                                                       PSD_UNITS_S3_PER_KM6}[static_cast<std::size_t>(round % 3)];
        Grid grid;
        const int n_sen = 1 + below(4), n_lev = 5 + below(8), n = 2 + below(5);
        for (int s = 0; s <= n_sen; ++s)
            grid.th.push_back(180.0f * static_cast<float>(s) / static_cast<float>(n_sen));
        const double e0 = uniform(0.5, 3), ratio = uniform(1.3, 2.0);
        for (int l = 0; l <= n_lev; ++l)
            grid.lev.push_back(static_cast<float>(e0 * std::pow(ratio, l)));
        const double phi0 = uniform(0, grid.lev[3]);
        const bool close = below(10) < 7;
        std::vector<SweepPtr> raw, owned;
        std::vector<HALDE_SWEEP_S *> ptrs;
        for (int i = 0; i < n; ++i) {
            std::vector<float> values;
            for (int c = 0; c < n_sen * n_lev; ++c)
                values.push_back(below(7) == 0 ? 0.0f : static_cast<float>(std::pow(10.0, uniform(-3, 3))));
            raw.push_back(MakeSweep(grid, values, units));
            raw.back()->phi_sc = static_cast<float>(
                i == 0 ? phi0 : phi0 + (close ? uniform(-1e-2, 1e-2) : uniform(-2, 2)));
            to_nurv_time(2003, 45, 0, 1, 40, 100000000 * i, &raw.back()->btime);
            raw.back()->etime = raw.back()->btime;
            owned.emplace_back(create_sweep_full_copy(raw.back().get()));
            ptrs.push_back(owned.back().get());
        }
        ASSERT_STATUS(1, sweep_sc_potential_adjust(ptrs.data(), n));

        // Sweep i by hand: its levels shifted by its potential, a level
        // below zero emptied, energy flux scaled by the square of the ratio
        // of the shifted to the measured mid energy.
        const auto shifted = [&](int i, int k, bool high) {
            float e = high ? raw[i]->ehi[k] : raw[i]->elo[k];
            e -= raw[i]->phi_sc;
            return e;
        };
        const auto value = [&](int i, int s, int k) {
            const float v = raw[i]->psd[k + n_lev * s];
            if (v == 0.0f || shifted(i, k, false) < 0)
                return 0.0;
            if (units != PSD_UNITS_DIFF_ENERGY_FLUX)
                return static_cast<double>(v);
            const double was = (grid.lev[k] + grid.lev[k + 1]) / 2.0;
            const double now = (static_cast<double>(shifted(i, k, false)) + shifted(i, k, true)) / 2.0;
            return v * now * now / (was * was);
        };
        // The bin (s, l) of the first sweep's levels from the sweeps listed;
        // 0 (missing) when none covers half of it; nan when one covers half
        // of it to within rounding.  Bins that only slivers reach are counted.
        const auto expected = [&](const std::vector<int> &from, int s, int l) {
            const double lo = shifted(0, l, false), hi = shifted(0, l, true);
            double sum = 0, weight = 0, best = 0;
            for (int i : from) {
                double covered = 0;
                for (int k = 0; k < n_lev; ++k) {
                    const double v = value(i, s, k);
                    const double klo = shifted(i, k, false), khi = shifted(i, k, true);
                    const double w = Extent(std::max(lo, klo), std::min(hi, khi));
                    if (v == 0 || w == 0)
                        continue;
                    covered += w;
                    weight += w;
                    sum += w * (units == PSD_UNITS_CNTS_ACCUM ? v / Extent(klo, khi) : v);
                }
                best = std::max(best, Extent(lo, hi) > 0 ? covered / Extent(lo, hi) : 0.0);
            }
            if (std::fabs(best - 0.5) < 1e-4)
                return std::nan("");
            if (best < 0.5) {
                thin += best > 0;
                return 0.0;
            }
            ++held;
            return sum / weight * (units == PSD_UNITS_CNTS_ACCUM ? Extent(lo, hi) : 1.0);
        };
        const auto check = [&](const HALDE_SWEEP_S *got, const std::vector<int> &from, const char *what) {
            for (int s = 0; s < n_sen; ++s)
                for (int l = 0; l < n_lev; ++l) {
                    const double want = expected(from, s, l);
                    const float v = got->psd[l + n_lev * s];
                    if (std::isnan(want))
                        continue;
                    EXPECT_NEAR(want, v, 1e-4 * want)
                        << what << ", round " << round << ", units " << units << ", bin " << s << " level " << l
                        << " (" << got->elo[l] << " .. " << got->ehi[l] << "), " << from.size() << " sweeps";
                }
        };

        HALDE_SWEEP_S **out = nullptr;
        int ngat = 0;
        ASSERT_STATUS(1, gather_sweeps(ptrs.data(), n, ptrs[0], GATHER_SWEEPS, Gaps(), 0, n, &out, &ngat));
        ASSERT_EQ(1, ngat);
        std::vector<int> all(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
            all[static_cast<std::size_t>(i)] = i;
        check(out[0], all, "gathered");
        free_sweep_set(n, out);
        for (int i = 1; i < n; ++i) {
            SweepPtr regridded(rebin_sweep(ptrs[0], ptrs[i]));
            ASSERT_NE(nullptr, regridded);
            check(regridded.get(), {i}, "regridded");
        }
    }
    // Both halves were tried: bins that hold a value, and bins that only
    // slivers of other levels reach.
    EXPECT_GT(held, 10000);
    EXPECT_GT(thin, 100);
}

TEST(Gather, FailingGroupLeavesNothing)
{
    Series s({0, 1, 2});
    auto binh = MakeSweep(kHalves, {0, 0});
    HALDE_SWEEP_S *stale[1]{};
    HALDE_SWEEP_S **out = stale;
    int n = 7;
    testing::internal::CaptureStdout();
    EXPECT_STATUS(-518, gather_sweeps(s.data(), s.n(), binh.get(), GATHER_SPINS, Gaps(), 0, 0, &out, &n));
    EXPECT_EQ("iend returned -1\n", testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0, n);
    testing::internal::CaptureStdout();
    EXPECT_STATUS(-518, gather_sweeps(s.data(), s.n(), binh.get(), NO_GATHER, Gaps(), 0, 1, &out, &n));
    testing::internal::GetCapturedStdout();
    ASSERT_STATUS(1, gather_sweeps(s.data(), 1, binh.get(), NO_GATHER, Gaps(), 0, 1, &out, &n));
    EXPECT_EQ(1, n);
    free_sweep_set(1, out);
}

} // namespace
