/* Gathering: cutting a time-ordered sweep set into groups of sweeps, spins
 * or seconds and averaging each group onto a template grid. */
#include "sweep_ops_int.h"
#include "sweep_alloc_int.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace sweep_ops;

namespace {

constexpr KOMBRA_SHORT kGatherFailed = -518;
constexpr int kStartOutOfBounds = -519;

double Secs(const NURV_TIME_S &t)
{
    return nurv_time_to_epoch_secs(&t);
}

int EndOfSweepGroup(HALDE_SWEEP_S **swppp, int nswps, int istart, float sweep_gap, int count)
{
    const double t0 = Secs(swppp[istart]->btime);
    const double span = static_cast<double>(count) * sweep_gap;
    for (int k = istart + 1;; ++k) {
        if (k - istart >= count)
            return k - 1;
        if (k > nswps - 1)
            return nswps - 1;
        if (Secs(swppp[k]->btime) - t0 > span)
            return k - 1;
    }
}

/* Every index stays below nswps: the walk stops at the last sweep. */
int EndOfSpinGroup(HALDE_SWEEP_S **swppp, int nswps, int istart, float spin_gap, int count)
{
    NURV_TIME_S ref = swppp[istart]->suntime;
    const double t0 = Secs(ref);
    const double span = static_cast<double>(count) * spin_gap;
    int k = istart;
    int spins = 0;
    while (spins < count && k < nswps - 1) {
        while (compare_nurv_time(&swppp[k]->suntime, &ref) == SAME_TIME) {
            if (k == nswps - 1)
                return k;
            ++k;
        }
        ++spins;
        if (Secs(swppp[k]->suntime) - t0 > span)
            return k - 1;
        ref = swppp[k]->suntime;
    }
    return k - 1;
}

int EndOfSecondsGroup(HALDE_SWEEP_S **swppp, int nswps, int istart, float gsecs)
{
    const double t0 = Secs(swppp[istart]->btime);
    for (int k = istart + 1;; ++k) {
        if (k > nswps - 1)
            return nswps - 1;
        if (Secs(swppp[k]->etime) - t0 > gsecs)
            return k - 1;
    }
}

} // namespace

/* A group never averages corrected sweeps with those that took the stand-in
 * value in a gap of the potential. */
int iend_sweep_correction(HALDE_SWEEP_S **swppp, int istart, int iend)
{
    const bool corrected = sweep_potential_corrected(swppp[istart]);
    for (int k = istart + 1; k <= iend; ++k)
        if (sweep_potential_corrected(swppp[k]) != corrected)
            return k - 1;
    return iend;
}

namespace {

/* Azimuths closer than this (degrees) count as one: the edges of
 * neighbouring sweeps, and of the same azimuth a spin later, agree only to
 * the rounding of the reader's angles. */
constexpr double kSameAzimuth = 1e-3;

/* How far from `from` the azimuth `to` lies the way the spacecraft turns,
 * 0 <= d < 360. */
double Onwards(double from, double to)
{
    double d = std::fmod(to - from, 360.0);
    if (d < 0)
        d += 360.0;
    return d >= 360.0 ? 0.0 : d;
}

/* The width of a sweep's azimuth range: a range of a whole turn or more
 * (a gathered sweep's) is the whole turn. */
double AzWidth(const HALDE_SWEEP_S *sweep)
{
    const double lo = sweep->phi_lo, hi = sweep->phi_hi;
    return hi - lo >= 360.0 ? 360.0 : Onwards(lo, hi);
}

} // namespace

void sweeps_az_range(HALDE_SWEEP_S *const *sweeps, int n, float *phi_lo, float *phi_hi)
{
    if (n < 1)
        return;
    /* Each sweep's range as an arc measured from the first sweep's start,
     * in the order of their starts; a start a rounding short of a turn is
     * that start again. */
    struct Arc {
        double begin, end;
        int sweep;
    };
    const double anchor = sweeps[0]->phi_lo;
    std::vector<Arc> arcs;
    arcs.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        double begin = Onwards(anchor, sweeps[i]->phi_lo);
        if (begin > 360.0 - kSameAzimuth)
            begin = 0.0;
        arcs.push_back({begin, begin + AzWidth(sweeps[i]), i});
    }
    std::stable_sort(arcs.begin(), arcs.end(), [](const Arc &a, const Arc &b) { return a.begin < b.begin; });

    /* The covered runs: `first` the sweep that opens a run, `last` the one
     * that reaches furthest in it. */
    struct Run {
        double begin, end;
        int first, last;
    };
    std::vector<Run> runs;
    for (const Arc &a : arcs) {
        if (!runs.empty() && a.begin <= runs.back().end + kSameAzimuth) {
            if (a.end > runs.back().end) {
                runs.back().end = a.end;
                runs.back().last = a.sweep;
            }
            continue;
        }
        runs.push_back({a.begin, a.end, a.sweep, a.sweep});
    }

    /* The gaps between the runs, the last run's reach past a turn closing
     * those it passes over; the widest gap is what the sweeps leave out.
     * Of gaps equally wide, the one before the first sweep's start. */
    const Run &wrap = runs.back();
    const double over = wrap.end - 360.0;
    double widest = 360.0 - wrap.end;
    int opens = 0, closes = static_cast<int>(runs.size()) - 1;
    for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
        const bool passed = over > runs[k].end;
        const double gap = runs[k + 1].begin - (passed ? over : runs[k].end);
        if (gap > widest + kSameAzimuth) {
            widest = gap;
            opens = static_cast<int>(k + 1);
            closes = passed ? static_cast<int>(runs.size()) - 1 : static_cast<int>(k);
        }
    }
    if (widest <= kSameAzimuth) {
        /* Every azimuth: a whole turn from the first sweep's start. */
        *phi_lo = sweeps[0]->phi_lo;
        *phi_hi = sweeps[0]->phi_lo + 360.0f;
        return;
    }
    *phi_lo = sweeps[runs[static_cast<std::size_t>(opens)].first]->phi_lo;
    *phi_hi = sweeps[runs[static_cast<std::size_t>(closes)].last]->phi_hi;
}

void sweep_spin_gap_defaults(HALDE_GATHER_GAPS_S *gaps)
{
    gaps->sweep_gap = 1.0f;
    gaps->spin_gap = 4.5f;
}

int iend_sweep_gather(HALDE_SWEEP_S **swppp, int nswps, int istart, HALDE_GATHER_CHOICE gather, HALDE_GATHER_GAPS gaps,
                      float gsecs, int gswp_spin)
{
    if (istart == nswps - 1)
        return istart;
    if (istart > nswps - 1 || istart < 0) {
        std::printf("iend_sweep_gather started out of bounds; istart, nswps = %d, %d\n", istart, nswps);
        return kStartOutOfBounds;
    }
    switch (gather) {
    case GATHER_SWEEPS:
        /* A group of fewer than one sweep ends before it begins. */
        return gswp_spin < 1 ? -1 : EndOfSweepGroup(swppp, nswps, istart, gaps.sweep_gap, gswp_spin);
    case GATHER_SPINS:
        return gswp_spin < 1 ? -1 : EndOfSpinGroup(swppp, nswps, istart, gaps.spin_gap, gswp_spin);
    case GATHER_SECS:
        return EndOfSecondsGroup(swppp, nswps, istart, gsecs);
    default:
        return -1;
    }
}

KOMBRA_SHORT gather_sweeps(HALDE_SWEEP_S **swppp, int nswp, const HALDE_SWEEP_S *binh, HALDE_GATHER_CHOICE gatch,
                           HALDE_GATHER_GAPS gaps, float gath_secs, int gath_swp_spins, HALDE_SWEEP_S ***gath_swpppp,
                           int *ngat)
{
    return gather_sweeps_each_correction(swppp, nswp, binh, nullptr, gatch, gaps, gath_secs, gath_swp_spins,
                                         gath_swpppp, ngat);
}

KOMBRA_SHORT gather_sweeps_each_correction(HALDE_SWEEP_S **swppp, int nswp, const HALDE_SWEEP_S *binh,
                                           const HALDE_SWEEP_S *other, HALDE_GATHER_CHOICE gatch,
                                           HALDE_GATHER_GAPS gaps, float gath_secs, int gath_swp_spins,
                                           HALDE_SWEEP_S ***gath_swpppp, int *ngat)
{
    *gath_swpppp = nullptr;
    *ngat = 0;
    std::vector<SweepPtr> groups;
    const long long cells = std::max(Cells(binh), other != nullptr ? Cells(other) : 0);
    auto weight = Scratch(cells);
    auto cover = Scratch(cells);
    if (!weight || !cover) {
        std::printf("gather_sweeps failed to malloc weight array\n");
        return kGatherFailed;
    }
    for (int istart = 0; istart < nswp;) {
        int iend = iend_sweep_gather(swppp, nswp, istart, gatch, gaps, gath_secs, gath_swp_spins);
        if (iend < 0) {
            std::printf("iend returned %d\n", iend);
            return kGatherFailed;
        }
        iend = iend_sweep_correction(swppp, istart, iend);
        const HALDE_SWEEP_S *first = swppp[istart];
        const HALDE_SWEEP_S *last = swppp[iend];
        const bool corrected = sweep_potential_corrected(first);
        const HALDE_SWEEP_S *tmpl = other != nullptr && sweep_potential_corrected(binh) != corrected &&
                                            sweep_potential_corrected(other) == corrected
                                        ? other
                                        : binh;
        SweepPtr group(create_sweep_full_copy(tmpl));
        if (!group)
            return kGatherFailed;
        /* The group marks its empty bins as its sources do. */
        group->missing_value = first->missing_value;
        FillValues(group.get(), 0.0f);
        std::fill_n(weight.get(), Cells(tmpl), 0.0f);
        std::fill_n(cover.get(), Cells(tmpl), 0.0f);
        const INTERP_QUANTITY interp = diff_or_integral(tmpl->psd_units);
        for (int i = istart; i <= iend; ++i)
            if (CombineCovering(group.get(), weight.get(), cover.get(), swppp[i], interp) != kOk)
                return kGatherFailed;
        KeepCoveredBins(group.get(), cover.get());
        group->btime = first->btime;
        group->suntime = first->suntime;
        group->phi_sc = first->phi_sc;
        if (first->lineage != nullptr)
            copy_lineage(group->lineage, first->lineage);
        group->etime = last->etime;
        /* A group of a spin or more covers more than its first and last
         * sweeps' azimuths span. */
        sweeps_az_range(swppp + istart, iend - istart + 1, &group->phi_lo, &group->phi_hi);
        groups.push_back(std::move(group));
        istart = iend + 1;
    }

    /* The caller's array has one entry per input sweep. */
    auto **out = sweep_alloc::NewArray<HALDE_SWEEP_S *>(nswp > 0 ? nswp : 0, true);
    if (out == nullptr) {
        std::printf("gather_sweeps failed to malloc sweep pointer array\n");
        return kGatherFailed;
    }
    for (std::size_t i = 0; i < groups.size(); ++i)
        out[i] = groups[i].release();
    *gath_swpppp = out;
    *ngat = static_cast<int>(groups.size());
    return kOk;
}

int keep_sweeps_beginning_in(HALDE_SWEEP_S **swppp, int n, const NURV_TIME_S *begin, const NURV_TIME_S *end)
{
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        HALDE_SWEEP_S *sweep = swppp[i];
        swppp[i] = nullptr;
        if (sweep == nullptr)
            continue;
        if (compare_nurv_time(&sweep->btime, begin) != T2_LATER &&
            compare_nurv_time(&sweep->btime, end) != T1_LATER) {
            swppp[kept++] = sweep;
        } else {
            free_sweep_arrays(sweep);
            std::free(sweep);
        }
    }
    return kept;
}
