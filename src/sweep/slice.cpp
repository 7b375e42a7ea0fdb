/* The azimuthal slice: one sweep of a source for the slice program, either
 * the sweep of a whole spin that holds an azimuth or a gathered sweep,
 * optionally in pitch angle and potential-corrected; and the end time that
 * covers a number of sweeps or spins from a start time. */
#include "Qsweep_spin.h"
#include "sweep_alloc_int.h"
#include "sweep_int.h"

#include "libCfg.h"
#include "libant.h"
#include "libdbSQL.h"
#include "nurv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace {

constexpr double kDegrees = 57.29577951308232;
/* How far after a file's last record the end-time search looks for the
 * next file. */
constexpr float kNextFileWithinSecs = 86400.0f;

/* Replaces the template's polar bins by n pitch-angle bins over 0..180
 * degrees (equal in cosine with mu_bins) and sizes its value and pitch-angle
 * arrays to them.  False when memory runs out. */
bool MakePitchTemplate(HALDE_SWEEP_S *tmpl, int n, T_OR_F mu_bins)
{
    /* The sweep's arrays are malloc'd, as free_sweep_arrays expects. */
    const auto cells = static_cast<long long>(n) * tmpl->n_lev;
    float *thlo = sweep_alloc::NewArray<float>(n);
    float *thhi = sweep_alloc::NewArray<float>(n);
    float *psd = sweep_alloc::NewArray<float>(cells, true);
    float *pa = tmpl->pa != nullptr ? sweep_alloc::NewArray<float>(cells, true) : nullptr;
    if (thlo == nullptr || thhi == nullptr || psd == nullptr || (tmpl->pa != nullptr && pa == nullptr)) {
        std::free(thlo);
        std::free(thhi);
        std::free(psd);
        std::free(pa);
        return false;
    }
    std::free(tmpl->thlo);
    std::free(tmpl->thhi);
    std::free(tmpl->psd);
    std::free(tmpl->pa);
    tmpl->thlo = thlo;
    tmpl->thhi = thhi;
    tmpl->psd = psd;
    tmpl->pa = pa;
    tmpl->n_sen = n;
    if (mu_bins == QPTRUE) {
        set_equal_bins(thlo, thhi, n, 1.0f, -1.0f);
        const auto angle = [](float c) { return static_cast<float>(std::acos(std::clamp(c, -1.0f, 1.0f)) * kDegrees); };
        for (int i = 0; i < n; ++i) {
            thlo[i] = angle(thlo[i]);
            thhi[i] = angle(thhi[i]);
        }
        thlo[0] = 0.0f;
        thhi[n - 1] = 180.0f;
    } else {
        set_equal_bins(thlo, thhi, n, 0.0f, 180.0f);
    }
    return true;
}

/* Index of the first sweep of the first spin that begins at or after the
 * start: the first sweep read when its spin begins there (a spin of one
 * sweep always does), else the first of the spin after it.  Negative when
 * the set holds no such sweep. */
int FirstWholeSpin(HALDE_SWEEP_S **sweeps, int n, const NURV_TIME_S &start, HALDE_GATHER_GAPS_S gaps,
                   float gath_secs)
{
    if (n > 0 && compare_nurv_time(&sweeps[0]->suntime, &start) != T2_LATER)
        return 0;
    const int end = iend_sweep_gather(sweeps, n, 0, GATHER_SPINS, gaps, gath_secs, 1);
    return end < 0 ? end : end + 1;
}

/* The sweeps of the set that begin inside start .. end (the reading begins
 * with the sweep running at the start and ends with the one after the end):
 * the index of the first, and how many. */
std::pair<int, int> SweepsBeginningIn(HALDE_SWEEP_S **sweeps, int n, const NURV_TIME_S &start,
                                      const NURV_TIME_S &end)
{
    int first = 0;
    while (first < n && compare_nurv_time(&sweeps[first]->btime, &start) == T2_LATER)
        ++first;
    int after = first;
    while (after < n && compare_nurv_time(&sweeps[after]->btime, &end) != T1_LATER)
        ++after;
    return {first, after - first};
}

/* The sweep of the first whole spin of the set that holds az, or null. */
HALDE_SWEEP_S *SliceOfFirstSpin(HALDE_SWEEP_S **sweeps, int n, int ispinstart, float az, HALDE_GATHER_GAPS_S gaps,
                                float gath_secs)
{
    const int ispinend =
        ispinstart < 0 ? -1 : iend_sweep_gather(sweeps, n, ispinstart, GATHER_SPINS, gaps, gath_secs, 1);
    if (ispinstart < 0 || ispinend < 0) {
        puts("Failed to locate spin");
        return nullptr;
    }
    HALDE_SPIN3D_S view{};
    view.btime = sweeps[ispinstart]->btime;
    view.etime = sweeps[ispinend]->etime;
    view.tspin = 4.0f;
    view.n_swp = ispinend - ispinstart + 1;
    view.sweeppp = sweeps + ispinstart;
    const int iaz = find_az_sweep(&view, az);
    return iaz < 0 ? nullptr : create_sweep_full_copy(sweeps[ispinstart + iaz]);
}

} // namespace

int find_az_sweep(const HALDE_SPIN3D_S *spin, float az)
{
    const int n = spin->n_swp;
    if (n == 1)
        return 0;
    if (n < 1 || spin->sweeppp == nullptr)
        return -1;
    for (int i = 0; i < n; ++i) {
        const float lo = spin->sweeppp[i]->phi_lo;
        float hi = spin->sweeppp[i]->phi_hi;
        float next = spin->sweeppp[(i + 1) % n]->phi_lo;
        if (lo > hi)
            hi += 360.0f;
        if (lo > next)
            next += 360.0f;
        for (const float a : {az, az + 360.0f}) {
            if (lo <= a && a <= hi)
                return i;
            if (hi <= a && a <= next)
                return (next - hi) / 2.0f > a - hi ? i : (i + 1) % n;
        }
    }
    return -1;
}

HALDE_SWEEP_S *HaldeGetAzSliceV2(NURV_LINEAGE_S *lineage, NURV_TIME_S *btime, NURV_TIME_S *etime, float az,
                                 BIN_UNITS_E bin_units, PSD_UNITS_E psd_units, HALDE_PITCH_ANGLE_OPTS_S *paopts,
                                 PHISC_CHOICE_E phiscch, float phisc_value, float phisc_gapsecs,
                                 HALDE_GATHER_CHOICE_E gatch, HALDE_GATHER_GAPS_S gaps, float gath_secs,
                                 int gath_swp_spins)
{
    HALDE_SLICE_HELD_S held{};
    return HaldeGetAzSliceHeld(lineage, btime, etime, az, bin_units, psd_units, paopts, phiscch, phisc_value,
                               phisc_gapsecs, gatch, gaps, gath_secs, gath_swp_spins, &held);
}

std::string slice_held_text(const HALDE_SLICE_HELD_S &held, const char *who)
{
    if (held.held >= held.asked)
        return {};
    const bool same_day = held.btime.year == held.held_end.year && held.btime.doy == held.held_end.doy;
    const std::string next = held.corrected ? "took the stand-in s/c potential where they are corrected for it"
                                            : "is corrected for the s/c potential where they took the stand-in value";
    return "The " + std::string(who) + " slice holds the first " + std::to_string(held.held) + " of the " +
           std::to_string(held.asked) + " sweeps asked for, from " + sweep_time_text(held.btime) + " to " +
           sweep_time_text(held.held_end, !same_day) + ": sweep " + std::to_string(held.held + 1) + " " + next +
           ", and no slice averages the two";
}

HALDE_SWEEP_S *HaldeGetAzSliceHeld(NURV_LINEAGE_S *lineage, NURV_TIME_S *btime, NURV_TIME_S *etime, float az,
                                   BIN_UNITS_E bin_units, PSD_UNITS_E psd_units, HALDE_PITCH_ANGLE_OPTS_S *paopts,
                                   PHISC_CHOICE_E phiscch, float phisc_value, float phisc_gapsecs,
                                   HALDE_GATHER_CHOICE_E gatch, HALDE_GATHER_GAPS_S gaps, float gath_secs,
                                   int gath_swp_spins, HALDE_SLICE_HELD_S *held)
{
    *held = HALDE_SLICE_HELD_S{};
    const NURV_TIME_S caller_end = *etime;
    const NURV_TIME_S start = *btime;
    if (gatch == NO_GATHER) {
        *etime = *btime;
        add_secs_to_nurv_time(etime, 16.0f);
    }
    const T_OR_F_E do_pa = paopts->do_pa;
    int n = 0;
    HALDE_SWEEP_S **sweeps = nullptr;
    KOMBRA_SHORT status = -501;
    const unsigned long said = kombra_clear_lines();
    switch (phiscch) {
    case NO_SC_POT_CORR:
        status = GetNHaldeSweeps(lineage, btime, etime, bin_units, psd_units, do_pa, &n, &sweeps);
        break;
    case DO_SC_POT_CORR:
    case CONST_SC_POT:
        status = GetNPotCorrectedHaldeSweeps(lineage, btime, etime, bin_units, psd_units, do_pa,
                                             phiscch == CONST_SC_POT ? QPTRUE : QPFALSE, phisc_value,
                                             phisc_gapsecs, &n, &sweeps);
        break;
    default:
        printf("Unknown SC Potential Choice");
        break;
    }
    /* 12: the reading ended at the end of the data, on whole sweeps, as the
     * potential-corrected reading takes it too. */
    if (status != 1 && status != 12) {
        if (!kombra_clear_line_since(said)) {
            printf("HaldeGetAzSliceV2 failed to get sweeps ret= %d.", status);
            puts(" Try another source/time?");
        }
        free_sweep_set(sweeps != nullptr ? n : 0, sweeps);
        *etime = caller_end;
        return nullptr;
    }

    if (do_pa == QPTRUE) {
        const HALDE_PITCH_ANGLE_OPTS_S each{QPTRUE, sweeps[0]->n_sen, QPFALSE};
        HALDE_SWEEP_S **rebinned = nullptr;
        int nrebinned = 0;
        const KOMBRA_SHORT rst = Rebin_n_sweeps_to_pa(sweeps, n, 1, &each, &rebinned, &nrebinned);
        if (rst != 1)
            printf("Lunder failed to rebin each sweep in pa, ret = %d\n", rst);
        free_sweep_set(n, sweeps);
        sweeps = rebinned;
        n = rebinned != nullptr ? nrebinned : 0;
        if (n < 1) {
            free_sweep_set(n, sweeps);
            *etime = caller_end;
            return nullptr;
        }
    }

    SweepPtr tmpl(create_sweep_full_copy(sweeps[0]));
    if (tmpl && do_pa == QPTRUE && (paopts->n_pabins < 1 || !MakePitchTemplate(tmpl.get(), paopts->n_pabins, paopts->mu_bins)))
        tmpl.reset();
    HALDE_SWEEP_S *result = nullptr;
    if (tmpl) {
        const int ispinstart = FirstWholeSpin(sweeps, n, start, gaps, gath_secs);
        if (gatch == NO_GATHER) {
            result = SliceOfFirstSpin(sweeps, n, ispinstart, az, gaps, gath_secs);
        } else {
            /* A group of seconds holds the sweeps that begin in the window,
             * from the first; a group of sweeps the number asked for from
             * the first that begins in it (the window ends with the last of
             * them); a group of spins the whole spins. */
            auto [istart, count] = SweepsBeginningIn(sweeps, n, start, *etime);
            if (gatch == GATHER_SPINS) {
                istart = ispinstart;
                count = n - ispinstart;
            } else if (gatch == GATHER_SWEEPS && count > 0) {
                count = n - istart;
            } else if (count == 0) {
                const NURV_LINEAGE_S &l = *lineage;
                printf("No sweep of %s %s %s %s %s begins from %s to %s; nothing to gather\n", l.project, l.mission,
                       l.experiment, l.instrument, l.virtual_inst, sweep_time_text(start).c_str(),
                       sweep_time_text(*etime, start.year != etime->year || start.doy != etime->doy).c_str());
                kombra_clear_line_given();
            }
            HALDE_SWEEP_S **gathered = nullptr;
            int ngat = 0;
            if (istart >= 0 && count > 0 &&
                gather_sweeps(sweeps + istart, count, tmpl.get(), gatch, gaps, gath_secs, gath_swp_spins, &gathered,
                              &ngat) == 1) {
                if (ngat > 0)
                    result = create_sweep_full_copy(gathered[0]);
                free_sweep_set(ngat, gathered);
                /* The group asked for, and the part of it the slice holds. */
                const int asked = iend_sweep_gather(sweeps + istart, count, 0, gatch, gaps, gath_secs, gath_swp_spins);
                if (result != nullptr && asked >= 0) {
                    const int last = iend_sweep_correction(sweeps + istart, 0, asked);
                    *held = {last + 1, asked + 1, sweep_potential_corrected(sweeps[istart]), sweeps[istart]->btime,
                             sweeps[istart + last]->etime};
                }
            }
        }
    }
    free_sweep_set(n, sweeps);
    *etime = caller_end;
    return result;
}

KOMBRA_SHORT nurv_n_spin_sweep_etime(NURV_LINEAGE_S *lngp, NURV_TIME_S *btimep, NURV_TIME_S *etimep,
                                     T_OR_F_E do_pa, HALDE_GATHER_CHOICE_E gathch, int n2count)
{
    *etimep = *btimep;
    add_secs_to_nurv_time(etimep, 4.0f);
    NURV_LINEAGE_S copy{};
    if (sweep_read_lineage(*lngp, do_pa, &copy) != 1)
        return -501;
    nur_data *nurp = nullptr;
    KOMBRA_ULONG key = 0;
    KOMBRA_SHORT status = sweep_reader_open(&copy, &nurp, &key);
    lngp->vsn = copy.vsn;
    if (status != 1)
        return status;
    NURV_TIME_S current = *btimep;
    NURV_TIME_S limit = *etimep;
    const unsigned long said = kombra_clear_lines();
    sweep_promote_passes(current, limit, {key}, "Trying to promote data: Pass %d\n");
    status = sweep_open_since(current, limit, key, nurp, copy.vsn, said);
    if (status != 1) {
        if (!kombra_clear_line_since(said))
            puts("Error init_nur_file");
        free_experiment_info();
        return status;
    }

    NURV_TIME_S rec_end{}, sun{};
    /* At a file's end the search goes on in the file that follows, as the
     * reading loop does, when that file begins within a day. */
    const auto next_file = [&]() {
        NURV_TIME_S from{}, horizon{};
        set_times_from_nur(&from, &rec_end, &sun, nurp);
        horizon = rec_end;
        add_secs_to_nurv_time(&horizon, kNextFileWithinSecs);
        const KOMBRA_SHORT moved = next_nurv_file(key, copy, &current, &horizon, nurp);
        if (moved != 1) {
            printf("No data of %s %s %s %s %s after %s within a day: the search for the end time stops there\n",
                   copy.project, copy.mission, copy.experiment, copy.instrument, copy.virtual_inst,
                   sweep_time_text(rec_end).c_str());
            kombra_clear_line_given();
        }
        return moved;
    };
    if (gathch == GATHER_SWEEPS) {
        while (n2count-- > 0) {
            limit = current;
            add_secs_to_nurv_time(&limit, 4.0f);
            KOMBRA_SHORT nsen = -1;
            if (sweep_sensor_count(key, current, limit, &nsen) != 1 || nsen < 0) {
                status = -514;
                break;
            }
            int isen = 0;
            status = read2filled_sensor(key, &copy, nurp, nsen, &isen, QPTRUE);
            /* A damaged record ended the file before this sweep: the sweep
             * is the next file's first. */
            if (status != 1 && sweep_file_ended(key, copy, status)) {
                status = next_file();
                if (status != 1)
                    break;
                ++n2count;
                continue;
            }
            if (status != 1)
                break;
            status = read_drec(key, copy.exten, copy.vsn, nurp, static_cast<KOMBRA_SHORT>(isen), 1, 1);
            /* The sweep running at the start began before it: the sweeps
             * counted are those that begin at or after it, as gathered. */
            NURV_TIME_S began{};
            set_times_from_nur(&began, &rec_end, &sun, nurp);
            if (compare_nurv_time(&began, btimep) == T2_LATER)
                ++n2count;
            /* The sweep was the file's last: the next one begins the next file. */
            if (sweep_end_mark(status) && n2count > 0)
                status = next_file();
            else if (sweep_end_mark(status))
                status = 1;
            if (status != 1)
                break;
        }
        set_times_from_nur(&current, etimep, &sun, nurp);
    } else if (gathch == GATHER_SPINS) {
        /* To the first whole spin, then on by n2count spins.  A file that
         * ends on the way is followed into the next, whose first record
         * begins the next spin unless it holds more of the spin left. */
        const auto next_spin = [&]() {
            NURV_TIME_S left{};
            set_times_from_nur(&current, &rec_end, &left, nurp);
            KOMBRA_SHORT step = advance_nur_file_spin_start(key, nurp, &copy, &current, &limit, 0);
            while (sweep_end_mark(step)) {
                step = next_file();
                if (step != 1)
                    return step;
                set_times_from_nur(&current, &rec_end, &sun, nurp);
                if (compare_nurv_time(&left, &sun) == T2_LATER)
                    return step;
                step = advance_nur_file_spin_start(key, nurp, &copy, &current, &limit, 0);
            }
            return step;
        };
        /* The record the positioning found begins a whole spin when its
         * spin begins at or after the start (a spin of one sweep always
         * does); else the first whole spin is the next. */
        const auto at_spin_start = [&]() {
            KOMBRA_SHORT nsen = -1;
            int isen = 0;
            if (sweep_sensor_count(key, current, limit, &nsen) != 1 || nsen < 0 ||
                read2filled_sensor(key, &copy, nurp, nsen, &isen, QPFALSE) != 1)
                return false;
            NURV_TIME_S from{}, to{}, spin{};
            set_times_from_nur(&from, &to, &spin, nurp);
            return compare_nurv_time(&spin, btimep) != T2_LATER;
        };
        status = at_spin_start() ? 1 : next_spin();
        while (status == 1 && n2count-- > 0)
            status = next_spin();
        set_times_from_nur(etimep, &rec_end, &sun, nurp);
    } else {
        status = -518;
    }
    free_experiment_info();
    return status;
}
