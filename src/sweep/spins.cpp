/* Spins: runs of consecutive sweeps that share one sun-sensor time, read one
 * at a time or all over a range into spin records that own copies of their
 * sweeps. */
#include "Qsweep_spin.h"
#include "sweep_alloc_int.h"
#include "sweep_int.h"

#include "libCfg.h"
#include "libant.h"
#include "libdbSQL.h"
#include "nurv.h"

#include <cstdio>
#include <memory>
#include <new>

namespace {

// Two sweeps belong to one spin when compare_nurv_time reports their sun times as SAME_TIME.
bool SameSun(const HALDE_SWEEP_S *a, const HALDE_SWEEP_S *b)
{
    return compare_nurv_time(&a->suntime, &b->suntime) == SAME_TIME;
}

// Converts a time to epoch seconds so that sun times and end times can be subtracted as plain
// doubles.
double Epoch(const NURV_TIME_S &t)
{
    return nurv_time_to_epoch_secs(&t);
}

/* Fills spin with copies of the count sweeps from first; false (the spin's
 * sweeps freed) when a copy cannot be had. */
bool CopyRun(HALDE_SPIN3D_S *spin, HALDE_SWEEP_S **first, int count, float tspin)
{
    spin->sweeppp = sweep_alloc::NewArray<HALDE_SWEEP_S *>(count, true);
    // n_swp is set before the null check so that free_spin_data, reached from a failed sweep copy,
    // sees how many entries the array holds.
    spin->n_swp = count;
    if (spin->sweeppp == nullptr) {
        spin->n_swp = 0;
        return false;
    }
    for (int i = 0; i < count; ++i) {
        spin->sweeppp[i] = create_sweep_full_copy(first[i]);
        if (spin->sweeppp[i] == nullptr) {
            // Drops every copy made so far together with the array, so a spin that fails to fill
            // owns nothing.
            free_spin_data(spin);
            return false;
        }
    }
    spin->tspin = tspin;
    // The spin spans from its first sweep's sun time to its last sweep's end time.
    spin->btime = first[0]->suntime;
    spin->etime = first[count - 1]->etime;
    return true;
}

} // namespace

KOMBRA_SHORT GetHaldeSpin(NURV_LINEAGE_S *lineage, NURV_TIME_S *btime, BIN_UNITS_E bin_units, PSD_UNITS_E psd_units,
                          T_OR_F_E do_pa, HALDE_SPIN3D_S *spin)
{
    NURV_TIME_S begin = *btime;
    NURV_TIME_S end = begin;
    // The 4 s window after btime is used only to open the data, find a filled sensor and read the
    // spin rate; the sweeps themselves are read over a later window.
    add_secs_to_nurv_time(&end, 4.0f);
    nur_data *nurp = nullptr;
    KOMBRA_ULONG key = 0;
    KOMBRA_SHORT status = sweep_reader_open(lineage, &nurp, &key);
    if (status != 1)
        return status;
    KOMBRA_ULONG pa_key = 0;
    if (do_pa == QPTRUE && sweep_field_data_key(*lineage, &pa_key) != 1) {
        puts("Error getting pa_data key");
        free_experiment_info();
        return -501;
    }
    // Marks the clear-line position so that sweep_open_since can leave out its generic failure
    // lines when a later line already gave the reason.
    const unsigned long said = kombra_clear_lines();
    sweep_promote_passes(begin, end, {key, do_pa == QPTRUE ? pa_key : 0}, "Trying to promote data: Pass %d\n");
    status = sweep_open_since(begin, end, key, nurp, lineage->vsn, said);
    if (status != 1) {
        if (!kombra_clear_line_since(said))
            puts("Error init_nur_file");
        free_experiment_info();
        return status;
    }
    if (do_pa == QPTRUE && !sweep_pitch_source_usable(key, *lineage, &pa_key))
        do_pa = QPFALSE;

    KOMBRA_SHORT nsen = -1;
    int isen = 0;
    if (sweep_sensor_count(key, begin, end, &nsen) != 1 ||
        read2filled_sensor(key, lineage, nurp, nsen, &isen, QPTRUE) != 1) {
        puts("GetHaldeSpin failed to find filled sensor");
        free_experiment_info();
        return -501;
    }
    NURV_TIME_S rec_begin{}, rec_end{}, sun{};
    set_times_from_nur(&rec_begin, &rec_end, &sun, nurp);
    // The reader's spin_rate divided by 1000 becomes tspin, the spin period that sets the reading
    // window and is stored on the spin.
    const float tspin = static_cast<float>(nurp->spin_rate / 1000.0);
    free_experiment_info();
    // The window starts at the sun time and lasts two periods (tspin 4 gives 8 s), so the run that
    // begins at the sun time falls inside it.
    begin = sun;
    end = sun;
    add_secs_to_nurv_time(&end, 2.0f * tspin);

    int nswp = 0;
    HALDE_SWEEP_S **sweeps = nullptr;
    status = GetNHaldeSweeps(lineage, &begin, &end, bin_units, psd_units, do_pa, &nswp, &sweeps);
    if (status != 1) {
        puts("Error GetHaldeSpin failed to GetNHaldeSweeps");
        // A failed read may leave sweeps null; a count of 0 then frees nothing.
        free_sweep_set(sweeps != nullptr ? nswp : 0, sweeps);
        return -501;
    }
    if (nswp < 1) {
        printf("GetHaldeSpin got nswp = %d sweeps; out of range\n", nswp);
        free_sweep_set(nswp, sweeps);
        return -501;
    }
    /* The run of sweeps of the first sweep's sun time, the last included. */
    int count = 1;
    // Counts the leading sweeps that share sweeps[0]'s sun time: sun times A, A, B give count 2.
    while (count < nswp && SameSun(sweeps[count], sweeps[0]))
        ++count;
    *spin = HALDE_SPIN3D_S{};
    // The spin gets its own copies, so the whole read set is freed right after, whether or not
    // copying succeeded.
    const bool copied = CopyRun(spin, sweeps, count, tspin);
    free_sweep_set(nswp, sweeps);
    if (!copied) {
        puts("GetHaldeSpin failed to fill spin");
        return -501;
    }
    return 1;
}

KOMBRA_SHORT GetNHaldeSpins(NURV_LINEAGE_S *lineage, NURV_TIME_S *btime, NURV_TIME_S *etime, BIN_UNITS_E bin_units,
                            PSD_UNITS_E psd_units, T_OR_F_E do_pa, int *nspins, HALDE_SPIN3D_S ***spinppp)
{
    int nswp = 0;
    HALDE_SWEEP_S **sweeps = nullptr;
    const KOMBRA_SHORT status = GetNHaldeSweeps(lineage, btime, etime, bin_units, psd_units, do_pa, &nswp, &sweeps);
    if (status != 1) {
        printf("GetNHaldeSpins failed to get sweeps ret = %d,nswp=%d\n", status, nswp);
        free_sweep_set(sweeps != nullptr ? nswp : 0, sweeps);
        return -501;
    }

    // Each change of sun time between neighbours starts a new spin, and the sun-time gaps are
    // summed: sun times 0, 0, 4, 4, 8 give nspin 3, periods 8 and tspin 8 / 2 = 4.
    int nspin = 1;
    double periods = 0.0;
    for (int i = 1; i < nswp; ++i)
        if (!SameSun(sweeps[i], sweeps[i - 1])) {
            ++nspin;
            periods += Epoch(sweeps[i]->suntime) - Epoch(sweeps[i - 1]->suntime);
        }
    // With a single spin there is no gap, so tspin is the span from the first sun time to the last
    // end time.
    const auto tspin = static_cast<float>(nspin == 1 ? Epoch(sweeps[nswp - 1]->etime) - Epoch(sweeps[0]->suntime)
                                                     : periods / (nspin - 1));

    auto **spins = sweep_alloc::NewArray<HALDE_SPIN3D_S *>(nspin, true);
    if (spins == nullptr) {
        puts("GetNHaldeSpins failed to malloc spin ptrs");
        free_sweep_set(nswp, sweeps);
        return -501;
    }
    int stored = 0;
    // Groups each run by equality with the run's first sweep; stored never exceeds nspin, the size
    // of the array.
    for (int first = 0; first < nswp && stored < nspin;) {
        int last = first;
        while (last + 1 < nswp && SameSun(sweeps[last + 1], sweeps[first]))
            ++last;
        sweep_alloc::MallocPtr<HALDE_SPIN3D_S> spin(sweep_alloc::NewRecord<HALDE_SPIN3D_S>());
        // A run whose record or copy fails is skipped, and MallocPtr frees the unused record, so
        // stored can end below nspin.
        if (spin && CopyRun(spin.get(), sweeps + first, last - first + 1, tspin))
            spins[stored++] = spin.release();
        first = last + 1;
    }
    if (stored < nspin)
        printf("GetNHaldeSpins got %d out of %d spins\n", stored, nspin);
    *nspins = stored;
    free_sweep_set(nswp, sweeps);
    if (stored == 0) {
        puts("GetNHaldeSpins got zero spins");
        // The spins stored so far are freed before the pointer array itself is released.
        free_n_spins(spins, nspin);
        std::free(spins);
        return -501;
    }
    *spinppp = spins;
    return 1;
}

void fill_spin3d(HALDE_SPIN3D_S * /*spin*/, NURV_LINEAGE_S * /*lineage*/, nur_data * /*nurp*/, KOMBRA_ULONG /*dkey*/,
                 BIN_UNITS_E /*bin_units*/, PSD_UNITS_E /*psd_units*/, PHI_ZERO_E /*frame*/, T_OR_F_E /*do_pa*/)
{
}
