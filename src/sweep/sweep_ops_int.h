/* Helpers shared by the operations on sweeps; private to the sweep library. */
#pragma once

#include "Qsweep_spin.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <new>
#include <string>

namespace sweep_ops {

constexpr KOMBRA_SHORT kOk = 1;
constexpr KOMBRA_SHORT kBadArgument = -501;

/* Number of values of a sweep, 0 for a sweep of no or impossible shape. */
inline long long Cells(const HALDE_SWEEP_S *sweep)
{
    if (sweep->n_sen < 1 || sweep->n_lev < 1)
        return 0;
    return static_cast<long long>(sweep->n_sen) * sweep->n_lev;
}

/* A scratch array of n floats (contents not set), or null when n is
 * negative or memory runs out; failures are the caller's to report. */
inline std::unique_ptr<float[]> Scratch(long long n)
{
    if (n < 0 || n > std::numeric_limits<std::ptrdiff_t>::max() / static_cast<long long>(sizeof(float)))
        return nullptr;
    return std::unique_ptr<float[]>(new (std::nothrow) float[static_cast<std::size_t>(n)]());
}

/* A new sweep of n_sen x n_lev bins with the scalar fields of like, its own
 * arrays (with pa when want_pa) and a zeroed lineage; null when the arrays
 * cannot be had (malloc_sweep_arrays has printed why). */
SweepPtr NewSweepLike(const HALDE_SWEEP_S *like, int n_sen, int n_lev, bool want_pa);

/* The share of a bin's level extent (its area along the levels, from zero
 * energy up) that one sweep's measured levels must cover for the bin to
 * hold a value when sweeps are put onto the levels of another: a bin that
 * only slivers of neighbouring levels reach says nothing of what was
 * measured in it. */
constexpr float kLeastLevelCover = 0.5f;

/* CombineSweeps that also keeps in cover (one entry per destination bin,
 * set to 0 by the caller with the weights, null for none) the largest share
 * of a bin's level extent above zero that the levels of one source holding
 * a value in the bin's polar range have covered.  With cover the counts of
 * a level across zero are those of its part above zero. */
KOMBRA_SHORT CombineCovering(HALDE_SWEEP_S *swp_new, float *weight, float *cover, const HALDE_SWEEP_S *swp_old,
                             INTERP_QUANTITY interpq);

/* Makes missing every bin of the sweep whose cover is below
 * kLeastLevelCover: no measurement covers enough of it. */
void KeepCoveredBins(HALDE_SWEEP_S *sweep, const float *cover);

/* rebin_sweep; with covered_only false every bin any overlap reaches holds
 * a value (grids made from the sweep's own, which split its bins). */
HALDE_SWEEP_S *RegridSweep(const HALDE_SWEEP_S *bin_holder, const HALDE_SWEEP_S *swp, bool covered_only);

/* Sets every value of a sweep to v. */
void FillValues(HALDE_SWEEP_S *sweep, float v);

/* printf into a string. */
std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

/* Replaces a lineage text by text, cut to 99 characters. */
void SetLineageText(char (&field)[NURV_LINEAGE_LEN], const std::string &text);

} // namespace sweep_ops
