/* The energy-angle-time stack: a time series of congruent sweeps drawn as
 * spectrogram panels sharing one time axis, an azimuth panel at the bottom
 * and one polar-angle panel per level above it, with one wedge. */
#include "Velora_plot.h"
#include "plots_int.h"

#include <cpgplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using plots::Format;

/* The one text the record's fields are left pointing at. */
constexpr const char *kBlank = " ";

float Secs(const NURV_TIME_S &t, double epoch_midnight)
{
    return static_cast<float>(nurv_time_to_epoch_secs(&t) - epoch_midnight);
}

/* Above the top panel of the record's extent, a bar over the columns of
 * the sweeps that took the stand-in value where the rest of a window
 * corrected for the potential in part are corrected, named above its right
 * end (the unit of the levels stands above the left one). */
void MarkStandInColumns(const PGSpectro *pgspec, HALDE_SWEEP **swps)
{
    if (!sweeps_potential_in_part(swps, pgspec->nx))
        return;
    const PGSpectro_domain &d = pgspec->domain;
    float xch = 0, ych = 0;
    cpgsch(pgspec->char_size);
    cpgqcs(0, &xch, &ych);
    cpgsvp(d.xndcmin, d.xndcmax, d.yndcmax + 0.05f * ych, d.yndcmax + 0.45f * ych);
    cpgswin(d.xworldmin, d.xworldmax, 0.0f, 1.0f);
    cpgsci(1);
    cpgsfs(1);
    for (int i = 0; i < pgspec->nx; ++i)
        if (!sweep_potential_corrected(swps[i]))
            cpgrect(pgspec->xbinlow[i], pgspec->xbinhigh[i], 0.0f, 1.0f);
    cpgmtxt("T", 0.55f, 1.0f, 1.0f, "black bars: stand-in s/c potential");
}

/* Leaves no pointer into this call's texts or arrays in the caller's record. */
void ForgetCallState(PGSpectro *pgspec)
{
    free_spectro_arrays(pgspec);
    pgspec->datestart = kBlank;
    pgspec->dateend = kBlank;
    pgspec->title = kBlank;
    pgspec->subtitle = kBlank;
    pgspec->ylabel = kBlank;
    pgspec->wedge.label = kBlank;
}

} // namespace

PGSpectro_ret malloc_spectro_arrays(PGSpectro *pgspec, int nx, int ny)
{
    const auto x = static_cast<std::size_t>(nx > 0 ? nx : 0);
    const auto y = static_cast<std::size_t>(ny > 0 ? ny : 0);
    /* At least one element each, so that a null pointer always means a
     * failed allocation. */
    auto floats = [](std::size_t n) { return static_cast<float *>(std::malloc((n > 0 ? n : 1) * sizeof(float))); };
    pgspec->xbinlow = floats(x);
    pgspec->xbinhigh = floats(x);
    pgspec->ybinlow = floats(y);
    pgspec->ybinhigh = floats(y);
    pgspec->z = floats(x * y);
    if (pgspec->xbinlow && pgspec->xbinhigh && pgspec->ybinlow && pgspec->ybinhigh && pgspec->z)
        return PGSPECTRO_OK;
    free_spectro_arrays(pgspec);
    return PGSPECTRO_MALLOC_FAILURE;
}

void free_spectro_arrays(PGSpectro *pgspec)
{
    for (float **p : {&pgspec->xbinlow, &pgspec->xbinhigh, &pgspec->ybinlow, &pgspec->ybinhigh, &pgspec->z}) {
        std::free(*p);
        *p = nullptr;
    }
}

int sweeps_log_autoscaler(HALDE_SWEEP **swppp, int nswp, float *psdmin, float *psdmax)
{
    constexpr float kBig = 3.4028234663852886e+37f;
    plots::ShownRange shown(PGSPECTRO_LOG);
    for (int i = 0; i < nswp; ++i) {
        const HALDE_SWEEP *s = swppp[i];
        if (s == nullptr || s->psd == nullptr || s->n_sen < 1 || s->n_lev < 1)
            continue;
        const std::size_t n = static_cast<std::size_t>(s->n_sen) * static_cast<std::size_t>(s->n_lev);
        for (std::size_t k = 0; k < n; ++k)
            shown.Take(s->psd[k], s->missing_value);
    }
    if (!shown.found()) {
        plots::PrintRangeKept("sweeps_log_autoscaler", "colour scale", *psdmin, *psdmax);
        return 0;
    }
    *psdmin = std::fmin(shown.lo(), kBig);
    *psdmax = std::fmin(shown.hi(), kBig);
    return 1;
}

HALDE_SWEEP **sweeps_on_every_level(HALDE_SWEEP **swps, int nswp)
{
    if (swps == nullptr || nswp < 1)
        return nullptr;
    const HALDE_SWEEP &first = *swps[0];
    /* Levels in the order of their mid values, which label them. */
    struct Level {
        float mid, lo, hi;
        auto operator<=>(const Level &) const = default;
    };
    const auto level = [](float lo, float hi) { return Level{0.5f * (lo + hi), lo, hi}; };
    std::vector<Level> levels;
    for (int i = 0; i < nswp; ++i) {
        const HALDE_SWEEP &s = *swps[i];
        if (s.bin_units != first.bin_units || s.psd_units != first.psd_units || s.n_sen != first.n_sen ||
            !std::equal(s.thlo, s.thlo + s.n_sen, first.thlo) || !std::equal(s.thhi, s.thhi + s.n_sen, first.thhi))
            return nullptr;
        for (int l = 0; l < s.n_lev; ++l)
            levels.push_back(level(s.elo[l], s.ehi[l]));
    }
    std::ranges::sort(levels);
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    const auto nlev = static_cast<int>(levels.size());
    std::vector<SweepPtr> made;
    for (int i = 0; i < nswp; ++i) {
        const HALDE_SWEEP &s = *swps[i];
        SweepPtr out(new_sweep_record());
        if (!out)
            return nullptr;
        *out = s;
        nullify_sweep_arrays(out.get());
        out->n_lev = nlev;
        if (malloc_sweep_arrays(out.get(), 0) != 1)
            return nullptr;
        std::copy(s.thlo, s.thlo + s.n_sen, out->thlo);
        std::copy(s.thhi, s.thhi + s.n_sen, out->thhi);
        if (s.lineage != nullptr)
            *out->lineage = *s.lineage;
        for (int u = 0; u < nlev; ++u) {
            out->elo[u] = levels[static_cast<std::size_t>(u)].lo;
            out->ehi[u] = levels[static_cast<std::size_t>(u)].hi;
        }
        std::fill(out->psd, out->psd + static_cast<std::size_t>(s.n_sen) * static_cast<std::size_t>(nlev),
                  s.missing_value);
        for (int l = 0; l < s.n_lev; ++l) {
            const auto u = static_cast<int>(std::ranges::lower_bound(levels, level(s.elo[l], s.ehi[l])) - levels.begin());
            for (int j = 0; j < s.n_sen; ++j)
                out->psd[j * nlev + u] = s.psd[j * s.n_lev + l];
        }
        made.push_back(std::move(out));
    }
    auto **array = static_cast<HALDE_SWEEP **>(std::calloc(static_cast<std::size_t>(nswp), sizeof(HALDE_SWEEP *)));
    if (array == nullptr)
        return nullptr;
    for (int i = 0; i < nswp; ++i)
        array[i] = made[static_cast<std::size_t>(i)].release();
    return array;
}

void mirvek_time_init(const NURV_TIME_S *start, const NURV_TIME_S *end, char *datestart, char *dateend,
                      PGSpectro *pgspec, double *epoch_midnight)
{
    constexpr std::size_t kDateLen = 20;
    int month = 0, day = 0;
    QanYearDoyToDate(start->year, start->doy, &month, &day);
    std::snprintf(datestart, kDateLen, "%4d-%02d-%02d", start->year, month, day);
    *epoch_midnight = QEpochSecs(start->year, month, day, 0, 0, 0, 0);
    int end_month = 0, end_day = 0;
    QanYearDoyToDate(end->year, end->doy, &end_month, &end_day);
    std::snprintf(dateend, kDateLen, "%4d-%02d-%02d", end->year, end_month, end_day);
    pgspec->datestart = datestart;
    pgspec->dateend = dateend;
    pgspec->domain.xworldmin = Secs(*start, *epoch_midnight);
    pgspec->domain.xworldmax = Secs(*end, *epoch_midnight);
    pgspec->timex = YES;
}

void Mirvek_set_vpt_win_from_pgs(PGSpectro *pgspec)
{
    const PGSpectro_domain &d = pgspec->domain;
    cpgsvp(d.xndcmin, d.xndcmax, d.yndcmin, d.yndcmax);
    cpgswin(d.xworldmin, d.xworldmax, d.yworldmin, d.yworldmax);
}

namespace {

/* The azimuth panel; top_number false leaves the top of its scale (360)
 * unnumbered where the panel is too low for PGPLOT's own spacing, so that
 * it keeps off the label of a low level panel standing on it. */
void AzPanel(PGSpectro *pgspec, HALDE_SWEEP **swps, bool top_number)
{
    pgspec->domain.yworldmin = 0.0f;
    pgspec->domain.yworldmax = 360.0f;
    Mirvek_set_vpt_win_from_pgs(pgspec);
    cpgsci(1);
    cpgmtxt("B", 2.5f, 0.0f, 0.5f, pgspec->datestart);
    if (std::string(pgspec->datestart) != pgspec->dateend)
        cpgmtxt("B", 2.5f, 1.0f, 1.0f, pgspec->dateend);
    cpgmtxt("B", 2.5f, 0.5f, 0.5f, "UT");
    float vx1, vx2, vy1, vy2, xch, ych;
    cpgqvp(0, &vx1, &vx2, &vy1, &vy2);
    cpgqcs(0, &xch, &ych);
    /* A label longer than the panel is high (a stack in a small panel)
     * reaches up beside the level panels: it then stands clear of their
     * level labels, which the widest label, "%7.2g", shows. */
    float xl = 0, yl = 0;
    cpglen(0, "Flow Az", &xl, &yl);
    float disp = 4.5f;
    if (yl > vy2 - vy1 && xch > 0) {
        float lx = 0, ly = 0;
        cpglen(0, "-0.0e+00", &lx, &ly);
        disp = std::fmax(disp, 1.5f + lx / xch);
    }
    cpgmtxt("L", disp, 0.5f, 0.5f, "Flow Az");
    /* Azimuth numbers as PGPLOT spaces them (every 100 degrees) where the
     * panel is tall enough, else every 180 or 360 degrees, else none: a
     * panel of a stack of many levels is lower than four numbers are. */
    const float room = 1.3f * ych;
    float step = 0.0f;
    std::string yopt = "BCTSNV";
    if ((vy2 - vy1) * 100.0f / 360.0f < room) {
        step = (vy2 - vy1) / 2.0f >= room ? 180.0f : 360.0f;
        if (vy2 - vy1 < room)
            yopt = "BCTS";
    }
    if (step > 0 && !top_number) {
        /* The numbers of the panel's lower half only: 0, and 180 where
         * there is room for it. */
        cpgtbox("BCTSNZXHO", 0.0f, 0, "BCTS", 180.0f, 0);
        if (vy2 - vy1 >= room) {
            cpgsvp(vx1, vx2, vy1, vy1 + (vy2 - vy1) / 2.0f);
            cpgswin(pgspec->domain.xworldmin, pgspec->domain.xworldmax, 0.0f, 180.0f);
            cpgbox("", 0.0f, 0, "NV", step, 0);
            Mirvek_set_vpt_win_from_pgs(pgspec);
        }
    } else {
        cpgtbox("BCTSNZXHO", 0.0f, 0, yopt.c_str(), step, 0);
    }
    /* Each sweep's azimuth rises with time from phi_lo; a range through 360
     * degrees runs up to the top of the panel and on from its foot, rather
     * than back down across the panel. */
    for (int i = 0; i < pgspec->nx; ++i) {
        const float x0 = pgspec->xbinlow[i], x1 = pgspec->xbinhigh[i];
        float centre = 0, half = 0;
        az_range_centre_half(swps[i]->phi_lo, swps[i]->phi_hi, &centre, &half);
        const double lo = mod360(swps[i]->phi_lo);
        const double top = lo + 2.0 * static_cast<double>(half);
        if (top <= 360.0) {
            const float x[2] = {x0, x1};
            const float y[2] = {static_cast<float>(lo), static_cast<float>(top)};
            cpgline(2, x, y);
            continue;
        }
        const auto xturn = static_cast<float>(x0 + (x1 - x0) * (360.0 - lo) / (top - lo));
        const float xa[2] = {x0, xturn};
        const float ya[2] = {static_cast<float>(lo), 360.0f};
        cpgline(2, xa, ya);
        const float xb[2] = {xturn, x1};
        const float yb[2] = {0.0f, static_cast<float>(top - 360.0)};
        cpgline(2, xb, yb);
    }
}

} // namespace

void Mirvek_az_panel(PGSpectro *pgspec, HALDE_SWEEP **swps)
{
    AzPanel(pgspec, swps, true);
}

PGSpectro_ret Mirvek_fill_angle_t_array(float *z, int nswp, int nang, HALDE_SWEEP **swps, int lev)
{
    const HALDE_SWEEP &first = *swps[0];
    if (first.n_sen != nang) {
        std::printf("Mirvek_fill_angle_t_array: nang %d != n_sen %d\n", nang, first.n_sen);
        return PGSPECTRO_SIZE_ERROR;
    }
    if (lev < 0 || lev > first.n_lev - 1) {
        std::printf("Mirvek_fill_angle_t_array: lev %d out of range 0 - %d\n", lev, first.n_lev);
        return PGSPECTRO_SIZE_ERROR;
    }
    for (int i = 0; i < nswp; ++i) {
        const HALDE_SWEEP &s = *swps[i];
        for (int j = 0; j < nang; ++j)
            z[i * nang + j] = s.psd[j * s.n_lev + lev];
    }
    return PGSPECTRO_OK;
}

PGSpectro_ret Mirvek_lev_panel(PGSpectro *pgspec, HALDE_SWEEP **swps, int lev)
{
    Mirvek_set_vpt_win_from_pgs(pgspec);
    const PGSpectro_ret filled = Mirvek_fill_angle_t_array(pgspec->z, pgspec->nx, pgspec->ny, swps, lev);
    if (filled != PGSPECTRO_OK) {
        std::printf("ERROR in Mirvek_lev_panel: Mirvek_fill_angle_t_array returned %d\n", filled);
        return filled;
    }
    const HALDE_SWEEP &first = *swps[0];
    /* Where the level panels are lower than a label and the blank that
     * keeps it apart from the next (a third of a character height, a pixel
     * or two of a small page), every n-th level is labelled. */
    float was = 1.0f, xch = 0, ych = 0;
    cpgqch(&was);
    cpgsch(pgspec->char_size);
    cpgqcs(0, &xch, &ych);
    cpgsch(was);
    const float height = pgspec->domain.yndcmax - pgspec->domain.yndcmin;
    const float needed = 1.0f * ych;
    const int every = height > 0 && height < needed ? static_cast<int>(std::ceil(needed / height)) : 1;
    const std::string label = lev % every == 0
                                  ? Format("%7.2g", 0.5 * (static_cast<double>(first.elo[lev]) + first.ehi[lev]))
                                  : std::string(kBlank);
    pgspec->ylabel = label.c_str();
    const PGSpectro_ret ret = PGSpectro_Plot(pgspec);
    pgspec->ylabel = kBlank;
    return ret;
}

PGSpectro_ret Mirvek_plot(HALDE_SWEEP **swps, int nswp, PGSpectro *pgspec, NURV_TIME_S nur_start,
                          NURV_TIME_S nur_end)
{
    if (swps == nullptr || nswp < 1) {
        std::printf("Mirvek_plot: no sweeps to plot\n");
        return PGSPECTRO_SIZE_ERROR;
    }
    for (int i = 0; i < nswp; ++i) {
        if (swps[i] == nullptr || swps[i]->n_sen < 1 || swps[i]->n_lev < 1) {
            std::printf("Mirvek_plot: sweep %d has no bins\n", i);
            return PGSPECTRO_SIZE_ERROR;
        }
    }
    for (int i = 0; i + 1 < nswp; ++i) {
        const int test = test_sweeps_congruent(swps[i], swps[i + 1]);
        if (test != 0) {
            std::printf("Mirvek_plot received incongruent sweeps at i=%d (test = %d),and failed\n", i, test);
            return PGSPECTRO_MIRVEK_INCONGRUENT;
        }
    }
    const HALDE_SWEEP &first = *swps[0];
    /* The levels drawn, from the lowest up whichever way they are listed: a
     * level the potential correction shifted wholly below zero holds no
     * data above zero energy, nor does one it shifted across zero that no
     * sweep holds a value in; neither is a panel. */
    const int nlev = first.n_lev;
    const bool levels_fall = bins_fall(first.elo, nlev);
    std::vector<int> levels;
    for (int k = 0; k < nlev; ++k) {
        const int lev = levels_fall ? nlev - 1 - k : k;
        bool shown = first.ehi[lev] > 0;
        if (shown && !(first.elo[lev] > 0)) {
            shown = false;
            for (int i = 0; i < nswp && !shown; ++i)
                shown = plots::LevelHoldsData(*swps[i], lev);
        }
        if (shown)
            levels.push_back(lev);
    }
    if (levels.empty()) {
        std::printf("Mirvek_plot: every level lies below zero or holds no data; nothing drawn\n");
        return PGSPECTRO_SIZE_ERROR;
    }
    const plots::BufferedOutput held;
    plots::WidenEqualEnds(&pgspec->zscalemin, &pgspec->zscalemax, pgspec->zlinlog);

    char datestart[20];
    char dateend[20];
    double epoch_midnight = 0;
    mirvek_time_init(&nur_start, &nur_end, datestart, dateend, pgspec, &epoch_midnight);

    if (pgspec->char_size < 0)
        pgspec->char_size = 0.49f;
    cpgsch(pgspec->char_size);

    cpgsvp(pgspec->domain.xndcmin, pgspec->domain.xndcmax, pgspec->domain.yndcmin, pgspec->domain.yndcmax);
    set_pgp_rainbow(pgspec->color_table);
    const std::string wedge_label = PSD_UNITS_STRING(first.psd_units);
    pgspec->wedge.label = wedge_label.c_str();
    float zlo = pgspec->zscalemin;
    float zhi = pgspec->zscalemax;
    if (pgspec->zlinlog == PGSPECTRO_LOG) {
        zlo = static_cast<float>(SafeLog10(zlo));
        zhi = static_cast<float>(SafeLog10(zhi));
    }
    spectro_wedge(pgspec->wedge, zlo, zhi, pgspec->zlinlog);
    cpgmtxt("T", 1.0f, 0.0f, 1.0f, BIN_UNITS_STRING(first.bin_units));

    const PGSpectro_ret made = malloc_spectro_arrays(pgspec, nswp, first.n_sen);
    if (made != PGSPECTRO_OK) {
        std::printf("ERROR: malloc_spectro_arrays returned %d\n", made);
        ForgetCallState(pgspec);
        return made;
    }
    pgspec->nx = nswp;
    pgspec->ny = first.n_sen;

    pgspec->xlinlog = PGSPECTRO_LIN;
    for (int i = 0; i < nswp; ++i) {
        pgspec->xbinlow[i] = Secs(swps[i]->btime, epoch_midnight);
        pgspec->xbinhigh[i] = Secs(swps[i]->etime, epoch_midnight);
    }
    pgspec->ylinlog = PGSPECTRO_LIN;
    for (int j = 0; j < first.n_sen; ++j) {
        pgspec->ybinlow[j] = first.thlo[j];
        pgspec->ybinhigh[j] = first.thhi[j];
    }

    /* The azimuth panel is as high as a level panel, but never so low that
     * its scale (0, 180 and 360 degrees) or its label has no room beside
     * it, as in a stack of many levels in a small panel; it then takes at
     * most half the stack. */
    const float bottom = pgspec->domain.yndcmin;
    const float total = pgspec->domain.yndcmax - bottom;
    const auto npanels = static_cast<float>(levels.size());
    float xch = 0, ych = 0, label_x = 0, label_y = 0;
    cpgqcs(0, &xch, &ych);
    cpglen(0, "Flow Az", &label_x, &label_y);
    const float h_az = std::fmax(total / (npanels + 1.0f),
                                 std::fmin(std::fmax(2.8f * ych, label_y + 0.5f * ych), total / 2.0f));
    const float h = (total - h_az) / npanels;
    pgspec->domain.yndcmin = bottom;
    pgspec->domain.yndcmax = bottom + h_az;
    AzPanel(pgspec, swps, h >= 2.2f * ych);

    pgspec->datestart = kBlank;
    pgspec->dateend = kBlank;
    pgspec->title = kBlank;
    pgspec->subtitle = kBlank;
    pgspec->xnums = NO;
    pgspec->ynums = NO;
    pgspec->draw_wedge = NO;
    pgspec->ylabel_vert = YES;
    /* 0 degrees at the bottom also for the reader's rows, which run from 180
     * degrees down. */
    const float angle_low = bins_lowest_edge(first.thlo, first.n_sen);
    const float angle_high = bins_highest_edge(first.thlo, first.thhi, first.n_sen);
    pgspec->domain.yworldmin = angle_low;
    pgspec->domain.yworldmax = angle_high;
    pgspec->skip_missing = YES;
    pgspec->zmissing = first.missing_value;
    /* The stack shows the whole window: a window corrected for the
     * potential in part says so. */
    NURV_LINEAGE_S lin;
    sweeps_lineage(swps, nswp, &lin);
    const std::string title =
        Format("%s %s %s %s %s", lin.project, lin.mission, lin.experiment, lin.instrument, lin.virtual_inst);

    /* Over the stand-in columns' bars and their note (a window corrected in
     * part) the title stands higher than PGPLOT puts it, clear of the note. */
    const bool in_part = sweeps_potential_in_part(swps, nswp);
    for (std::size_t k = 0; k < levels.size(); ++k) {
        const int lev = levels[k];
        pgspec->domain.yndcmin = bottom + h_az + static_cast<float>(k) * h;
        pgspec->domain.yndcmax = bottom + h_az + static_cast<float>(k + 1) * h;
        if (k + 1 == levels.size() && !in_part)
            pgspec->title = title.c_str();
        const PGSpectro_ret ret = Mirvek_lev_panel(pgspec, swps, lev);
        if (ret != PGSPECTRO_OK) {
            std::printf("Mirvek_lev_panel Failed on level %d returning %d\n", lev, ret);
            ForgetCallState(pgspec);
            return ret;
        }
    }
    cpgmtxt("R", 1.0f, 0.0f, 1.0f, Format("Flow %3.0f", static_cast<double>(angle_low)).c_str());
    cpgmtxt("R", 1.0f, 1.0f, 0.0f, Format("%3.0f", static_cast<double>(angle_high)).c_str());
    if (in_part)
        cpgmtxt("T", 2.4f, 0.5f, 0.5f, title.c_str());
    MarkStandInColumns(pgspec, swps);

    ForgetCallState(pgspec);
    return PGSPECTRO_OK;
}
