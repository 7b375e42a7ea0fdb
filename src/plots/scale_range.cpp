/* Autoscaled ranges of the sweep plots: the values a linear or logarithmic
 * scale can show, ranges whose ends are equal, and the radial range of the
 * levels that hold data. */
#include "Velora_plot.h"
#include "plots_int.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace plots {

// present_ is set before the scale filter, so any_present can hold while found does not: on a
// logarithmic scale the values 0 and -3 leave lo and hi at 0. The first value kept seeds both
// ends.
void ShownRange::Take(float v, float missing)
{
    if (std::isnan(v) || v == missing)
        return;
    present_ = true;
    if ((log_ && !(v > 0)) || (skip_zero_ && v == 0))
        return;
    if (!found_) {
        lo_ = hi_ = v;
        found_ = true;
    } else if (v < lo_) {
        lo_ = v;
    } else if (v > hi_) {
        hi_ = v;
    }
}

// psd is indexed sensor-major, sen * n_lev + l: with 32 levels, sensor 2 level 5 is element 69. A
// null psd or a level out of range gives false.
bool LevelHoldsData(const HALDE_SWEEP &s, int l)
{
    if (s.psd == nullptr || l < 0 || l >= s.n_lev)
        return false;
    const auto nlev = static_cast<std::size_t>(s.n_lev);
    for (std::size_t sen = 0; sen < static_cast<std::size_t>(s.n_sen > 0 ? s.n_sen : 0); ++sen) {
        const float v = s.psd[sen * nlev + static_cast<std::size_t>(l)];
        if (!std::isnan(v) && v != s.missing_value)
            return true;
    }
    return false;
}

void WidenEqualEnds(float *lo, float *hi, PGSpectro_linlog linlog)
{
    if (*lo != *hi || !std::isfinite(*lo))
        return;
    const float v = *lo;
    if (linlog == PGSPECTRO_LOG) {
        if (!(v > 0))
            return;
        *lo = v / 10.0f;
        *hi = v <= FLT_MAX / 10.0f ? v * 10.0f : FLT_MAX;
        return;
    }
    float step = 1.0f;
    // When adding or subtracting 1 leaves v unchanged (1e8 in float), the step becomes |v| / 10,
    // giving 9e7 .. 1.1e8; 3 gives 2 .. 4.
    if (v - step == v || v + step == v)
        step = std::fabs(v) / 10.0f;
    *lo = std::fmax(v - step, -FLT_MAX);
    *hi = std::fmin(v + step, FLT_MAX);
}

void PrintRangeKept(const char *who, const char *what, float lo, float hi)
{
    std::printf("%s: no value above zero for the logarithmic %s; keeping %g .. %g\n", who, what,
                static_cast<double>(lo), static_cast<double>(hi));
}

} // namespace plots

// rmin is the least low edge when every level walked has one above zero; else the least positive
// edge of a level holding data (its high edge where the low is not above zero), then the least
// positive low edge, then 0.1: lows -1 (high 0.5, with data) and 2 give 0.5. rmax falls back to
// 1.0 when no high edge is found or the highest is below zero.
void sweeps_radial_range(HALDE_SWEEP **swppp, int nswp, float *rmin, float *rmax)
{
    /* The least of a set of candidates above zero; NaN never is one. */
    struct Least {
        bool found = false;
        float v = 0;
        void Take(float x)
        {
            if (x > 0 && (!found || x < v)) {
                v = x;
                found = true;
            }
        }
    };
    Least held_edge, low_edge;
    bool any_level = false, above_zero = true;
    float highest = 0;
    for (int i = 0; swppp != nullptr && i < nswp; ++i) {
        const HALDE_SWEEP *s = swppp[i];
        if (s == nullptr || s->elo == nullptr || s->ehi == nullptr)
            continue;
        for (int l = 0; l < s->n_lev; ++l) {
            const float lo = s->elo[l], hi = s->ehi[l];
            if (!std::isnan(hi) && (!any_level || hi > highest)) {
                highest = hi;
                any_level = true;
            }
            if (!(lo > 0))
                above_zero = false;
            low_edge.Take(lo);
            if (plots::LevelHoldsData(*s, l))
                held_edge.Take(lo > 0 ? lo : hi);
        }
    }
    if (above_zero && low_edge.found)
        *rmin = low_edge.v;
    else
        *rmin = held_edge.found ? held_edge.v : low_edge.found ? low_edge.v : 0.1f;
    *rmax = any_level && highest >= 0 ? highest : 1.0f;
}
