/* New sweeps from old: bin-by-bin arithmetic between two sweeps, regridding
 * onto another sweep's grid, scaling and the value range of a set. */
#include "sweep_ops_int.h"
#include "sweep_alloc_int.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

using namespace sweep_ops;

namespace {

// Returned by rebin_n_sweeps when its output array cannot be allocated or not one sweep rebins.
constexpr KOMBRA_SHORT kRebinFailed = -507;
/* Divisors below this (100 times the smallest normal float) give no
 * quotient. */
constexpr double kTinyDivisor = 1.1754943508222875e-36;

} // namespace

// A negative congruence result refuses the pair; zero takes the secondary bin for bin, and above
// zero first regrids it onto the primary's grid. The result is always a full copy of the primary,
// handed to the caller.
HALDE_SWEEP_S *sweep_arithmetic(const HALDE_SWEEP_S *swp_pri, const HALDE_SWEEP_S *swp_sec, ARITH_OPER oper)
{
    const int c = test_sweeps_congruent(swp_pri, swp_sec);
    if (c < 0 || swp_pri->psd == nullptr || swp_sec->psd == nullptr)
        return nullptr;

    /* The operand on the primary's grid: the secondary itself, or averaged
     * onto a copy of the primary (bins it does not reach, or covers with less
     * than kLeastLevelCover of their level extent, are missing). */
    SweepPtr regridded;
    const HALDE_SWEEP_S *operand = swp_sec;
    if (c > 0) {
        regridded.reset(create_sweep_full_copy(swp_pri));
        auto weight = Scratch(Cells(swp_pri));
        auto cover = Scratch(Cells(swp_pri));
        if (!regridded || !weight || !cover)
            return nullptr;
        if (CombineCovering(regridded.get(), weight.get(), cover.get(), swp_sec,
                            diff_or_integral(swp_pri->psd_units)) != kOk)
            return nullptr;
        KeepCoveredBins(regridded.get(), cover.get());
        operand = regridded.get();
    }

    SweepPtr result(create_sweep_full_copy(swp_pri));
    if (!result)
        return nullptr;
    const long long n = Cells(result.get());
    const float a_missing = result->missing_value;
    const float b_missing = operand->missing_value;
    float *a = result->psd;
    const float *b = operand->psd;
    // Addition and subtraction leave the primary's value unchanged where either operand is
    // missing; multiplication and division make such a bin the primary's missing value, and
    // division does so too where the divisor's magnitude is below kTinyDivisor, e.g. 1e-37.
    switch (oper) {
    case ADD:
    case SUBTRACT:
        for (long long i = 0; i < n; ++i)
            if (a[i] != a_missing && b[i] != b_missing)
                a[i] = oper == ADD ? a[i] + b[i] : a[i] - b[i];
        break;
    case MULTIPLY:
        for (long long i = 0; i < n; ++i)
            a[i] = (a[i] == a_missing || b[i] == b_missing) ? a_missing : a[i] * b[i];
        break;
    case DIVIDE:
        for (long long i = 0; i < n; ++i)
            a[i] = (a[i] == a_missing || b[i] == b_missing || std::fabs(b[i]) < kTinyDivisor) ? a_missing : a[i] / b[i];
        break;
    // An unknown operation still returns a sweep, with every bin set to missing, rather than null.
    default:
        std::printf("Unknown Arithmetic Operation for Sweep; missing vals returned\n");
        FillValues(result.get(), a_missing);
        break;
    }
    return result.release();
}

HALDE_SWEEP_S *rebin_sweep(const HALDE_SWEEP_S *bin_holder, const HALDE_SWEEP_S *swp)
{
    return RegridSweep(bin_holder, swp, true);
}

// The output is built from swp's record but takes the bin holder's counts and edges, and copies
// swp's lineage when it has one. Bins start at zero before CombineCovering fills them from swp;
// with covered_only, KeepCoveredBins then applies the cover scratch, which is left null otherwise.
HALDE_SWEEP_S *sweep_ops::RegridSweep(const HALDE_SWEEP_S *bin_holder, const HALDE_SWEEP_S *swp, bool covered_only)
{
    if (bin_holder->bin_units != swp->bin_units) {
        std::printf("rebin_sweep failed; bin-units don't match\n");
        return nullptr;
    }
    SweepPtr out(sweep_alloc::NewRecord(*swp));
    if (!out) {
        std::printf("rebin_sweep failed to malloc ptr\n");
        return nullptr;
    }
    nullify_sweep_arrays(out.get());
    out->n_sen = bin_holder->n_sen;
    out->n_lev = bin_holder->n_lev;
    const KOMBRA_SHORT status = malloc_sweep_arrays(out.get(), 0);
    if (status != kOk) {
        std::printf("rebin_sweep malloc_sweep_arrays returned %d - Oops!\n", status);
        return nullptr;
    }
    // std::max keeps a negative count from reaching copy_n.
    std::copy_n(bin_holder->thlo, std::max(out->n_sen, 0), out->thlo);
    std::copy_n(bin_holder->thhi, std::max(out->n_sen, 0), out->thhi);
    std::copy_n(bin_holder->elo, std::max(out->n_lev, 0), out->elo);
    std::copy_n(bin_holder->ehi, std::max(out->n_lev, 0), out->ehi);
    if (swp->lineage != nullptr)
        copy_lineage(out->lineage, swp->lineage);
    auto weight = Scratch(Cells(out.get()));
    auto cover = covered_only ? Scratch(Cells(out.get())) : nullptr;
    if (!weight || (covered_only && !cover)) {
        std::printf("rebin_sweep failed to malloc ptr\n");
        return nullptr;
    }
    FillValues(out.get(), 0.0f);
    if (CombineCovering(out.get(), weight.get(), cover.get(), swp, diff_or_integral(swp->psd_units)) != kOk)
        return nullptr;
    if (covered_only)
        KeepCoveredBins(out.get(), cover.get());
    return out.release();
}

// Sweeps are rebinned in order, and the walk stops at the first one that fails: with five sweeps
// where the third fails, *nrebinned is 2 and kOk is returned. Only when none succeeds, nswps of
// zero included, is the array freed and *swpsoutppp set to null.
KOMBRA_SHORT rebin_n_sweeps(const HALDE_SWEEP_S *bin_holder, int nswps, HALDE_SWEEP_S **swpsinpp, int *nrebinned,
                            HALDE_SWEEP_S ***swpsoutppp)
{
    *nrebinned = 0;
    const int n = std::max(nswps, 0);
    auto **out = sweep_alloc::NewArray<HALDE_SWEEP_S *>(n, true);
    *swpsoutppp = out;
    if (out == nullptr) {
        std::printf("Malloc error in rebin_n_sweeps\n");
        return kRebinFailed;
    }
    int made = 0;
    while (made < n && (out[made] = rebin_sweep(bin_holder, swpsinpp[made])) != nullptr)
        ++made;
    if (made == 0) {
        free_sweep_set(n, out);
        *swpsoutppp = nullptr;
        std::printf("rebin_n_sweeps failed to rebin even 1 sweep\n");
        return kRebinFailed;
    }
    *nrebinned = made;
    return kOk;
}

// The range is seeded from the first present value whose magnitude exceeds kTiny, then widened
// over every present value, zeros included; a NaN never replaces an end under std::min and
// std::max. Ends are capped at kBig and swapped if crossed.
void sweeps_autoscaler(HALDE_SWEEP_S **swppp, int nswp, float *psdmin, float *psdmax)
{
    constexpr float kTiny = 1.1754943508222875e-36f;
    constexpr float kBig = 3.4028234663852886e+37f;
    constexpr float kSmallest = 1.1754943508222875e-38f;
    float lo = kTiny;
    float hi = kTiny;
    auto usable = [&](int i) { return swppp[i] != nullptr && swppp[i]->psd != nullptr; };

    /* Seed with the first clearly non-zero value. */
    for (int i = 0; i < nswp && std::fabs(lo) < 10 * kTiny; ++i) {
        if (!usable(i))
            continue;
        const HALDE_SWEEP_S *s = swppp[i];
        const long long n = Cells(s);
        for (long long k = 0; k < n; ++k) {
            if (std::fabs(s->psd[k]) > kTiny && s->psd[k] != s->missing_value) {
                // The break ends only this sweep's search; later sweeps are searched only while
                // the seed is still within ten times kTiny of zero.
                lo = hi = s->psd[k];
                break;
            }
        }
    }
    for (int i = 0; i < nswp; ++i) {
        if (!usable(i))
            continue;
        const HALDE_SWEEP_S *s = swppp[i];
        const long long n = Cells(s);
        for (long long k = 0; k < n; ++k) {
            if (s->psd[k] == s->missing_value)
                continue;
            lo = std::min(lo, s->psd[k]);
            hi = std::max(hi, s->psd[k]);
        }
    }
    auto clamp_big = [&](float v) { return std::fabs(v) > kBig ? (v > 0 ? kBig : -kBig) : v; };
    hi = clamp_big(hi);
    lo = clamp_big(lo);
    if (lo > hi)
        std::swap(lo, hi);
    // A range narrower than kSmallest is widened: all values 2 give 2 .. 2.2, all -3 give -3 ..
    // 3.3, and with no present value at all the ends are kTiny and 1.1 times kTiny.
    if (hi - lo >= kSmallest) {
        *psdmin = lo;
        *psdmax = hi;
        return;
    }
    *psdmin = lo;
    *psdmax = std::fabs(lo) >= kSmallest ? static_cast<float>(1.1 * std::fabs(lo)) : 1.0f;
}

// Missing bins keep their missing value; every other bin is multiplied, so a mult of 0 zeroes
// them.
void sweep_scaler(HALDE_SWEEP_S *swpp, float mult)
{
    const long long n = Cells(swpp);
    for (long long i = 0; i < n; ++i)
        if (swpp->psd[i] != swpp->missing_value)
            swpp->psd[i] *= mult;
    /* The mark is cut rather than run past the field. */
    if (swpp->lineage != nullptr)
        append_lineage_mark(swpp->lineage->experiment, lineage_scale_mark(mult).c_str(), 94);
}

// Weights are read theta-major, element l + n_lev * s: with 4 levels, theta bin 2 level 1 is
// element 9.
void print_weight(const float *weight, int n_sen, int n_lev)
{
    std::printf("Weights[theta][level] array is:\n");
    std::printf("-------------------------------\n");
    for (int s = 0; s < n_sen; ++s) {
        std::printf("\nTheta bin %d; levels commence at 0\n", s);
        for (int l = 0; l < n_lev; ++l)
            std::printf("%8.3g  ", static_cast<double>(weight[l + static_cast<long long>(n_lev) * s]));
    }
    std::printf("\n");
}
