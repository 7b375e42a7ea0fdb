/* Mirvek's plot and export actions.  Both read the widgets into the working
 * members, read the sweeps of the source (with the potential correction when
 * asked), rebin them to pitch angle, gather them onto a template of custom
 * energy and pitch-angle bins, and then draw them or write them to a file.
 * Every sweep set is freed before an action returns, on every path. */
#include "mirvek.h"

#include "Qsweep_export.h"
#include "Velora_plot.h"
#include "cpgplot.h"
#include "fetch_wait.h"
#include "kve_cdf.h"
#include "kve_flat.h"
#include "libant.h"
#include "libdbSQL.h"
#include "mirvek_boxes.h"
#include "plot_device.h"
#include "wheel_pager.h"
#include "widget_values.h"

#include <stdlib.h>
#include <unistd.h>

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

/* The longest device name the plot action hands to PGPLOT. */
constexpr std::size_t kMaxDeviceName = 499;
constexpr double kDegreesPerRadian = 57.29577951308232;
/* Seconds gathered into one sweep: at most a leap year. */
constexpr float kMaxGatherSecs = 366.0f * 86400.0f;

bool is_multi_spacecraft(const NURV_LINEAGE_S &lineage)
{
    return std::strncmp(lineage.mission, "C1234", 5) == 0;
}

void print_line(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
}

/* Replaces a sweep's float array by a new one of n zeroed entries, taken
 * with calloc as the sweep model releases it with free; null when memory
 * runs out. */
float *replace_floats(float *&array, int n)
{
    std::free(array);
    array = static_cast<float *>(std::calloc(static_cast<std::size_t>(std::max(n, 1)), sizeof(float)));
    return array;
}

/* A time as the messages show it: "2001-090 18:00:00". */
std::string time_text(const NURV_TIME_S &t)
{
    int h, m, sec, nano;
    to_hms_time(&t, &h, &m, &sec, &nano);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%03d %02d:%02d:%02d", t.year, t.doy, h, m, sec);
    return text;
}

struct ContentsDeleter {
    void operator()(KvCDFContents *c) const { KvFreeCDFContentsObj(c); }
};
struct OptionsDeleter {
    void operator()(KvOptions *o) const { KvFreeOptionsObj(o); }
};

} // namespace

/* ---- Steps shared by both actions -------------------------------------------- */

void MirvekBox::readActionWidgets()
{
    freeSweeps();
    lng1 = NURV_LINEAGE_S{};
    lineage->grab_lineage(&lng1);
    startendbox->GetStartTimeFromTimeBox(&idft1);
    startendbox->GetEndTimeFromTimeBox(&idft2);
    bin_units = static_cast<BIN_UNITS_E>(energy_units->currentIndex());
    psdu = static_cast<PSD_UNITS_E>(psd_units->currentIndex());
    set_pa_opts_defaults(&paopts);
    switch (lineage->pachoice->currentIndex()) {
    case 1:
        paopts.do_pa = QPTRUE;
        paopts.mu_bins = QPFALSE;
        paopts.n_pabins = widgets::edit_int(lineage->npa);
        break;
    case 2:
        paopts.do_pa = QPTRUE;
        paopts.mu_bins = QPTRUE;
        paopts.n_pabins = widgets::edit_int(lineage->npa);
        break;
    default:
        paopts.do_pa = QPFALSE;
        break;
    }
}

bool MirvekBox::fieldsUsable(int id) const
{
    using widgets::int_field_usable;
    using widgets::real_field_usable;
    const bool custom = energy_bins->currentIndex() == 1;
    const bool user_range = custom && energy_scale->currentIndex() == 1;
    const bool potential = energy_sc_pot->currentIndex() == DO_SC_POT_CORR || energy_sc_pot->currentIndex() == CONST_SC_POT;
    const bool plot = id == 0 || id == 1;
    return (paopts.do_pa != QPTRUE || int_field_usable(lineage->npa, "number of pitch-angle bins")) &&
           real_field_usable(lineage->gathern, "gather n") &&
           (!potential || real_field_usable(sc_pot_val, "s/c potential value")) &&
           (!potential || real_field_usable(sc_pot_gap_secs, "s/c potential gap secs")) &&
           (energy_sc_pot->currentIndex() != DO_SC_POT_CORR ||
            widgets::potential_gap_usable(sc_pot_gap_secs, "s/c potential gap secs")) &&
           (!custom || int_field_usable(nebins, "number of custom energy bins")) &&
           (!user_range || real_field_usable(emin, "custom bins min")) &&
           (!user_range || real_field_usable(emax, "custom bins max")) &&
           (!plot || real_field_usable(psdmin, "phase space min")) &&
           (!plot || real_field_usable(psdmax, "phase space max")) &&
           (!plot || real_field_usable(plot_tgap, "t-fill gaps < (s)"));
}

bool MirvekBox::timesUsable(bool spectrogram) const
{
    const NURV_TIME_COMPARE order = compare_nurv_time(&idft1, &idft2);
    if (order == T1_LATER) {
        std::printf("The end time %s is before the start time %s (the Start and End time fields); nothing %s\n",
                    time_text(idft2).c_str(), time_text(idft1).c_str(), spectrogram ? "drawn" : "done");
    } else if (order == SAME_TIME && spectrogram) {
        std::printf("The start and end times are both %s (the Start and End time fields): a spectrogram needs the "
                    "end after the start; nothing drawn\n",
                    time_text(idft1).c_str());
    } else {
        return true;
    }
    std::fflush(stdout);
    return false;
}

bool MirvekBox::binCountsUsable() const
{
    const bool custom = energy_bins->currentIndex() == 1;
    const int nebin = custom ? widgets::edit_int(nebins) : 1;
    const bool pa = paopts.do_pa == QPTRUE;
    const char *too_few = custom && nebin < 1 ? "custom energy" : pa && paopts.n_pabins < 1 ? "pitch-angle" : nullptr;
    if (too_few != nullptr) {
        std::printf("The number of %s bins must be at least 1\n", too_few);
        std::fflush(stdout);
        return false;
    }
    const char *too_many = custom && nebin > widgets::kMaxBins                 ? "custom energy"
                           : pa && paopts.n_pabins > widgets::kMaxBins ? "pitch-angle"
                                                                        : nullptr;
    if (too_many != nullptr) {
        std::printf("The number of %s bins must be at most %d\n", too_many, widgets::kMaxBins);
        std::fflush(stdout);
        return false;
    }
    /* Bins over a user range that cannot be divided would be drawn and
     * exported with edges below zero or of no width. */
    if (custom && energy_scale->currentIndex() == 1) {
        const float lo = widgets::edit_float(emin), hi = widgets::edit_float(emax);
        const bool same = lo == hi;
        const bool below = energy_linlog->currentIndex() == PGSPECTRO_LOG && !(lo > 0 && hi > 0);
        if (same || below) {
            std::printf("The custom energy bins cannot %s from %g to %g: %s (fields custom bins min, max)\n",
                        same ? "run" : "be spaced logarithmically", static_cast<double>(lo), static_cast<double>(hi),
                        same ? "the ends must differ" : "both ends must be above 0");
            std::fflush(stdout);
            return false;
        }
    }
    const int gather = lineage->gatherchoice->currentIndex();
    if (gather == GATHER_SECS) {
        const float secs = widgets::edit_float(lineage->gathern);
        if (!(secs > 0.0f && secs <= kMaxGatherSecs)) {
            std::printf("The seconds to gather must be more than 0 and at most %g, not %g (field gather n)\n",
                        static_cast<double>(kMaxGatherSecs), static_cast<double>(secs));
            std::fflush(stdout);
            return false;
        }
    } else if (widgets::edit_int(lineage->gathern) < 1) {
        std::printf("The number of sweeps or spins to gather must be at least 1, not \"%s\" (field gather n)\n",
                    lineage->gathern->text().left(60).toStdString().c_str());
        std::fflush(stdout);
        return false;
    }
    if (custom && pa) {
        const std::string what = "The custom bins (" + std::to_string(paopts.n_pabins) + " pitch angles x " +
                                 std::to_string(nebin) + " energies) of one sweep";
        return widgets::values_within_bound(static_cast<long long>(paopts.n_pabins) * nebin, what.c_str());
    }
    return true;
}

bool MirvekBox::sweepsUsable(bool plot) const
{
    if (paopts.do_pa == QPTRUE) {
        bool angles = false;
        for (int i = 0; i < nswp && !angles; ++i)
            angles = swppp[i] != nullptr && swppp[i]->pa != nullptr;
        if (!angles) {
            const std::string source = sweep_field_source_text(lng1);
            std::printf("Pitch-angle binning needs the magnetic field of %s from %s to %s, which none of the %d "
                        "sweeps read has; nothing %s\n",
                        source.empty() ? "a field source, which this project lacks," : source.c_str(),
                        time_text(idft1).c_str(), time_text(idft2).c_str(), nswp, plot ? "drawn" : "written");
            std::fflush(stdout);
            return false;
        }
    }
    /* What gathering makes: at most one sweep per read sweep (fewer when
     * several are gathered into one), each of the template's bins. */
    const HALDE_SWEEP_S *first = swppp[0];
    const long long levels = energy_bins->currentIndex() == 1 ? widgets::edit_int(nebins) : first->n_lev;
    const long long angles = paopts.do_pa == QPTRUE ? paopts.n_pabins : first->n_sen;
    long long sweeps = nswp;
    const int n = widgets::edit_int(lineage->gathern);
    if (lineage->gatherchoice->currentIndex() != GATHER_SECS && n > 1)
        sweeps = (sweeps + n - 1) / n;
    const std::string what = std::string(plot ? "The plot" : "The export") + " of " + std::to_string(sweeps) +
                             " sweeps of " + std::to_string(angles) + " angles x " + std::to_string(levels) +
                             " levels";
    return widgets::values_within_bound(sweeps * angles * levels, what.c_str());
}

int MirvekBox::readSweeps()
{
    KOMBRA_SHORT status;
    const int choice = energy_sc_pot->currentIndex();
    const unsigned long said = kombra_clear_lines();
    switch (choice) {
    case NO_SC_POT_CORR:
        status = GetNHaldeSweeps(&lng1, &idft1, &idft2, bin_units, psdu, paopts.do_pa, &nswp, &swppp);
        break;
    case DO_SC_POT_CORR:
    case CONST_SC_POT:
        status = GetNPotCorrectedHaldeSweeps(&lng1, &idft1, &idft2, bin_units, psdu, paopts.do_pa,
                                             choice == CONST_SC_POT ? QPTRUE : QPFALSE,
                                             widgets::edit_float(sc_pot_val), widgets::edit_float(sc_pot_gap_secs),
                                             &nswp, &swppp);
        break;
    default:
        print_line("Unknown SC Potential Choice");
        status = -501;
        break;
    }
    /* 12: the sweeps were read up to the end of a file, all of them whole. */
    if (status == 12)
        status = 1;
    if (status == 1 && (swppp == nullptr || nswp < 1))
        status = 1200;
    /* A catalog that stayed busy in this action has said so, and so has a
     * reading that said why it failed: the generic line would add nothing. */
    if (status != 1 && dbActionCatalogBusy() != 1 && !kombra_clear_line_since(said)) {
        std::printf("MIRVEK failed initial Get Sweeps returning %d. Try another source/time?\n", status);
        std::fflush(stdout);
    }
    if (status != 1)
        freeSweeps();
    return status;
}

int MirvekBox::rebinToPitchAngle()
{
    HALDE_PITCH_ANGLE_OPTS_S own{};
    own.do_pa = QPTRUE;
    own.n_pabins = swppp[0]->n_sen;
    own.mu_bins = QPFALSE;
    HALDE_SWEEP_S **rebinned = nullptr;
    int nrebinned = 0;
    const KOMBRA_SHORT status = Rebin_n_sweeps_to_pa(swppp, nswp, 1, &own, &rebinned, &nrebinned);
    freeSweeps();
    if (status != 1 || nrebinned < 1) {
        free_sweep_set(nrebinned, rebinned);
        std::printf("Mirvek failed to rebin each sweep in pa, ret = %d\n", status);
        std::fflush(stdout);
        return status != 1 ? status : -506;
    }
    swppp = rebinned;
    nswp = nrebinned;
    return 1;
}

SweepPtr MirvekBox::gatherTemplate(const HALDE_SWEEP_S *first) const
{
    SweepPtr templ(create_sweep_full_copy(first));
    if (!templ) {
        print_line("Mirvek has no memory for the template sweep of the gathering\n");
        return nullptr;
    }
    if (energy_bins->currentIndex() == 1) {
        const int n = widgets::edit_int(nebins);
        float lo, hi;
        if (energy_scale->currentIndex() == 1) {
            lo = widgets::edit_float(emin);
            hi = widgets::edit_float(emax);
        } else {
            /* The first positive low edge from the lowest level up (the
             * highest level's when none is), whichever way the levels are
             * listed. */
            lo = 0.1f;
            const bool fall = bins_fall(first->elo, first->n_lev);
            for (int k = 0; k < first->n_lev; ++k) {
                lo = first->elo[fall ? first->n_lev - 1 - k : k];
                if (lo > 0)
                    break;
            }
            if (lo < 0)
                lo = 0.1f;
            hi = first->n_lev > 0 ? bins_highest_edge(first->elo, first->ehi, first->n_lev) : 1.0f;
            if (hi < 0)
                hi = 1.0f;
        }
        float *elo = replace_floats(templ->elo, n);
        float *ehi = replace_floats(templ->ehi, n);
        if (elo == nullptr || ehi == nullptr) {
            std::printf("Mirvek has no memory for %d custom energy bins\n", n);
            std::fflush(stdout);
            return nullptr;
        }
        set_equal_bins_linlog(elo, ehi, n, lo, hi, static_cast<PGSpectro_linlog>(energy_linlog->currentIndex()));
        templ->n_lev = n;
    }
    if (paopts.do_pa == QPTRUE) {
        const int n = paopts.n_pabins;
        float *lo = replace_floats(templ->thlo, n);
        float *hi = replace_floats(templ->thhi, n);
        if (lo == nullptr || hi == nullptr) {
            std::printf("Mirvek has no memory for %d pitch-angle bins\n", n);
            std::fflush(stdout);
            return nullptr;
        }
        if (paopts.mu_bins == QPFALSE) {
            set_equal_bins(lo, hi, n, 0.0f, 180.0f);
        } else {
            set_equal_bins(lo, hi, n, 1.0f, -1.0f);
            for (int s = 0; s < n; ++s) {
                lo[s] = static_cast<float>(std::acos(std::clamp(lo[s], -1.0f, 1.0f)) * kDegreesPerRadian);
                hi[s] = static_cast<float>(std::acos(std::clamp(hi[s], -1.0f, 1.0f)) * kDegreesPerRadian);
            }
            lo[0] = 0.0f;
            hi[n - 1] = 180.0f;
        }
        templ->n_sen = n;
    }
    std::free(templ->psd);
    templ->psd = nullptr;
    std::free(templ->pa);
    templ->pa = nullptr;
    return templ;
}

int MirvekBox::gatherOntoTemplate()
{
    const HALDE_SWEEP_S *first = swppp[0];
    SweepPtr templ = gatherTemplate(first);
    /* In a window corrected for the potential in part the records of the
     * sweeps the stand-in value took keep their own levels, as the corrected
     * ones keep theirs, unless custom energy bins were asked for: each kind
     * on the levels of its first sweep, never on those of the other. */
    SweepPtr other;
    if (templ && energy_bins->currentIndex() != 1 && sweeps_potential_in_part(swppp, nswp)) {
        const bool corrected = sweep_potential_corrected(first);
        const auto of_other = std::find_if(swppp, swppp + nswp, [corrected](const HALDE_SWEEP_S *s) {
            return s != nullptr && sweep_potential_corrected(s) != corrected;
        });
        other = gatherTemplate(*of_other);
        if (!other)
            templ.reset();
    }
    if (!templ) {
        freeSweeps();
        return -501;
    }

    HALDE_GATHER_GAPS_S gaps;
    sweep_spin_gap_defaults(&gaps);
    if (std::strcmp(lng1.instrument, "PAD") == 0)
        gaps.sweep_gap = gaps.spin_gap;
    HALDE_SWEEP_S **gathered = nullptr;
    int ngat = 0;
    const KOMBRA_SHORT status = gather_sweeps_each_correction(
        swppp, nswp, templ.get(), other.get(), static_cast<HALDE_GATHER_CHOICE>(lineage->gatherchoice->currentIndex()),
        gaps, widgets::edit_float(lineage->gathern), widgets::edit_int(lineage->gathern), &gathered, &ngat);
    freeSweeps();
    if (status != 1 || ngat < 1) {
        free_sweep_set(ngat, gathered);
        std::printf("gather sweeps failed returning %d\n", status);
        std::fflush(stdout);
        return status != 1 ? status : -518;
    }
    swppp = gathered;
    nswp = ngat;
    return 1;
}

bool MirvekBox::keepWindowSweeps(bool plot)
{
    /* What the reading positioned at may begin before the start, and the
     * reading ends with the record after the end.  Gathering then starts
     * with the first sweep of the window, so that a group across the start
     * keeps the sweeps of the window as its own (its times saying so), and
     * the last group ends with the last sweep of the window. */
    nswp = keep_sweeps_beginning_in(swppp, nswp, &idft1, &idft2);
    if (nswp > 0)
        return true;
    std::printf("No record of %s %s %s %s %s begins from %s to %s (the Start and End time fields); nothing %s\n",
                lng1.project, lng1.mission, lng1.experiment, lng1.instrument, lng1.virtual_inst,
                time_text(idft1).c_str(), time_text(idft2).c_str(), plot ? "drawn" : "written");
    std::fflush(stdout);
    freeSweeps();
    return false;
}

void MirvekBox::freeSweeps()
{
    free_sweep_set(nswp, cong_swps);
    cong_swps = nullptr;
    free_sweep_set(nswp, swppp);
    swppp = nullptr;
    nswp = 0;
}

/* ---- Plot -------------------------------------------------------------------- */

namespace {

/* Whether the wheels of four spacecraft stand two across and two down on
 * the open page: a landscape page wide enough for two wheels' title lines
 * at the least legible height.  Each wheel is then twice as high as in a
 * strip of the page's width, which leaves a wheel small and most of the
 * strip empty (a stack takes the page's width for its time axis, wheels
 * with cuts for the cuts beside them). */
bool wheels_fit_two_across();

} // namespace

void MirvekBox::slotPlot(int id)
{
    if (id != 0 && id != 1)
        return;
    const DbAction action;
    written_files_.clear();
    readActionWidgets();
    const int type = plottype->currentIndex();
    if (!fieldsUsable(id) || !binCountsUsable() || !timesUsable(type == 0) ||
        (id == 1 && !widgets::stem_usable(plot_file_edit->text(), "plot file stem")))
        return;

    PGSpectro_set_defaults(&pgspectro);
    pgspectro.color_table = static_cast<PGSpectro_col>(plot_col->currentIndex());
    pgspectro.zlinlog = static_cast<PGSpectro_linlog>(psd_linlog->currentIndex());
    pgspectro.zscalemin = widgets::edit_float(psdmin);
    pgspectro.zscalemax = widgets::edit_float(psdmax);
    pgspectro.zmissing = 0.0f;
    pgspectro.skip_missing = YES;
    pgspectro.xgapsize = widgets::edit_float(plot_tgap);
    pgspectro.xgapfill = pgspectro.xgapsize > 0 ? YES : NO;
    const bool autoscale = psd_scale->currentIndex() == 0;

    std::string device;
    auto pages = widgets::PlotDevice::Pages::Unnumbered;
    if (id == 0) {
        const int window = widgets::edit_int(plot_win_edit);
        device = (window >= 1 && window <= 255 ? std::to_string(window) : std::string("53")) + "/Xserv";
    } else {
        static const char *const types[] = {"/GIF", "/VGIF", "/CPS", "/VCPS"};
        int kind = plot_dev->currentIndex();
        if (kind < 0 || kind > 3)
            kind = 0;
        const bool gif = kind < 2;
        const char *extension = type == 0 ? (gif ? ".gif" : ".eps") : (gif ? "#.gif" : ".ps");
        device = plot_file_edit->text().toStdString() + extension + types[kind];
        /* A wheel sequence into GIF files numbers them at the "#" put
         * before the extension; a "#" of the stem is kept as typed. */
        if (type != 0 && gif)
            pages = widgets::PlotDevice::Pages::Numbered;
    }

    widgets::PlotDevice plot;
    if (device.size() > kMaxDeviceName || plot.open(device, pages) < 1) {
        std::printf("Failed to open pgplot device %s successfully\n", device.c_str());
        print_line("If file check write permissions; if Xwindow, check pgxwin server\n");
        if (device.size() > kMaxDeviceName)
            std::printf("The device name is %zu characters long; at most %zu are taken\n", device.size(),
                        kMaxDeviceName);
        else if (!plot.reason().empty())
            std::printf("%s\n", plot.reason().c_str());
        std::fflush(stdout);
        return;
    }
    cpgshls(0, 0.0f, 1.0f, 0.0f);
    cpgshls(1, 0.0f, 0.0f, 0.0f);
    /* Without a terminal PGPLOT's prompt between pages would read nothing
     * and let the sequence flash by; the sequence waits in the window. */
    wheels_wait_ = id == 0 && type != 0 && mirvek::wheels_wait_in_window();
    wheels_stopped_ = false;
    if (wheels_wait_)
        cpgask(0);

    const int panels = is_multi_spacecraft(lng1) ? 4 : 1;
    const bool two_across = panels == 4 && type == 1 && wheels_fit_two_across();
    cpgsubp(two_across ? 2 : 1, two_across ? 2 : panels);
    bool drawn = false;
    if (panels > 1 && type != 0) {
        plotSpacecraftWheelPages(type, two_across, autoscale, &drawn);
    } else {
        for (int p = 0; p < panels; ++p) {
            if (wheels_stopped_)
                break;
            if (plotPanel(p, panels, type, autoscale, &drawn))
                continue;
            /* A spacecraft the archive holds none of the product for has
             * been named by the reading; its panel says so and the others
             * are drawn.  Any other failure ends the plot. */
            if (panels == 1 || sweep_source_catalogued(&lng1, paopts.do_pa) != 0)
                break;
            drawPanelNote(mirvek::no_data_note(lng1, paopts.do_pa));
            drawn = true;
        }
    }
    /* PGPLOT's identification line, once for the page of a spectrogram (a
     * page of wheels is identified as it is drawn). */
    if (drawn && type == 0)
        cpgiden();
    freeSweeps();
    // Quit or a signal came while the sweeps were read: the program ends.
    plot.close(drawn && !widgets::nothing_written_as_ending());
    for (const std::string &f : plot.files())
        written_files_ << QString::fromStdString(f);
}

namespace {

/* The least character height that stays legible in the current panel, in
 * PGPLOT's character-size units and as NDC extents of the panel. */
struct LeastText {
    float size = 1.0f;
    float x = 0.0f, y = 0.0f;
};

LeastText least_text()
{
    LeastText least;
    float was = 1.0f;
    cpgqch(&was);
    least.size = PGSpectro_legible_char_size(0.0f);
    cpgsch(least.size);
    cpgqcs(0, &least.x, &least.y);
    cpgsch(was);
    return least;
}

/* Length (NDC of the panel) of a text at the character height size. */
float text_length(const char *text, float size)
{
    float was = 1.0f;
    cpgqch(&was);
    cpgsch(size);
    float xl = 0.0f, yl = 0.0f;
    cpglen(0, text, &xl, &yl);
    cpgsch(was);
    return xl;
}

/* The energy-angle-time stack of a spacecraft's panel on a page of four
 * panels: its texts at no less than the least legible height, and the
 * stack's height leaving room for the dates and time numbers below it and
 * the title lines above it (a panel is a quarter of the page high, where the
 * defaults of a page of one leave a few millimetres). */
void four_panel_stack(PGSpectro *spec)
{
    const LeastText least = least_text();
    spec->char_size = std::max(spec->char_size, least.size);
    const float ych = least.y * spec->char_size / least.size;
    spec->domain.yndcmin = std::max(spec->domain.yndcmin, 4.0f * ych);
    spec->domain.yndcmax = std::min(spec->domain.yndcmax, 1.0f - 3.5f * ych);
}

/* The widest title line of a wheel (its times) and the widest legend line
 * of its cuts (a cut's angle and start time) as the plots write them on a
 * page of four panels: without the blanks that align the angles of a page
 * of one, which the cuts leave out where a line would not fit. */
constexpr const char *kWheelTimes = " 2000 000 00:00:00.000, 2000 000 00:00:00.000 ";
constexpr const char *kCutTime = "Cut 90\xb0: 2000-00-00 00:00:00.000";

bool wheels_fit_two_across()
{
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    cpgqvsz(2, &x1, &x2, &y1, &y2);
    float was = 1.0f;
    cpgqch(&was);
    cpgsch(PGSpectro_legible_char_size(0.0f));
    float xch = 0, ych = 0, xl = 0, yl = 0;
    cpgqcs(2, &xch, &ych);
    cpglen(2, kWheelTimes, &xl, &yl);
    cpgsch(was);
    return x2 - x1 > y2 - y1 && (x2 - x1) / 2.0f >= 2.0f * xl + 2.0f * ych;
}

/* The wheel (and cuts) of a spacecraft's panel on a page of four panels,
 * at the least legible text height.  The wheel's viewport leaves room for
 * its five title lines above and its radius label below, so that they stay
 * inside the panel and off the neighbouring panels' texts.  With cuts the
 * wheel stands at the left, as far in as its titles (which the two halves
 * write from the centre outwards) reach, and the cuts to the right of the
 * titles, their legend lines ending at the panel's right edge.  Where that
 * leaves the two cut panels narrower than a line of their legend (a
 * portrait page), the cuts stand right of the wheel's colour bar instead,
 * under its titles, when they are larger there. */
void four_panel_wheel(int type, bool two_across, SWEEP_WHEEL_OPTIONS_S *wheel, SWEEP_CUT_OPTIONS_S *cuts)
{
    const LeastText least = least_text();
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    cpgqvsz(2, &x1, &x2, &y1, &y2);
    const float aspect = y2 > y1 ? (x2 - x1) / (y2 - y1) : 1.0f;
    wheel->text_scale = least.size;
    /* The radius label's baseline 4 character heights below the wheel,
     * the top title line's 4.5 above it. */
    wheel->yndcmin = 4.6f * least.y;
    wheel->yndcmax = 1.0f - 5.6f * least.y;
    const float side = (wheel->yndcmax - wheel->yndcmin) / aspect;
    if (type != 2) {
        /* A panel half the page wide: the wheel in its middle, under its
         * titles (which the two halves write from the middle outwards), as
         * wide as the panel leaves room for its label and numbers on the
         * left and its colour bar and numbers on the right. */
        if (two_across) {
            const float half = std::min(side / 2.0f, 0.5f - 8.0f * least.x);
            wheel->xndcmin = 0.5f - half;
            wheel->xndcmax = 0.5f + half;
        }
        return;
    }
    const float titles = text_length(kWheelTimes, least.size);
    const float centre = std::max(titles + least.x, side / 2.0f + 6.0f * least.x);
    wheel->xndcmin = centre - side / 2.0f;
    wheel->xndcmax = centre + side / 2.0f;
    /* Right of the titles and of the colour bar with its numbers; the value
     * label and numbers of the cuts on their left. */
    const float wheel_end = std::max(centre + titles, wheel->xndcmax + 8.0f * least.x);
    cuts->xndcmin = wheel_end + 4.0f * least.x;
    /* The legend's lines begin 0.7625 of the cuts' width in (a sample line
     * after the gap that follows the two panels). */
    const float legend = 1.02f * text_length(kCutTime, least.size);
    const auto right_end = [legend](float from) { return std::min(0.98f, from + (0.99f - legend - from) / 0.7625f); };
    cuts->xndcmax = right_end(cuts->xndcmin);
    cuts->yndcmin = 4.0f * least.y;
    cuts->yndcmax = 1.0f - 3.0f * least.y;
    /* Right of the colour bar (its place and width, its numbers, the widest
     * a power of ten with its exponent), a blank, and the numbers and value
     * label (two lines at most) of the cuts. */
    const float bar = (1.5f + 1.5f + 0.7f) * least.x + text_length("10\\u-44\\d", least.size);
    const float cut_side = (0.4f + 2.4f + 1.3f + 0.7f) * least.x;
    const float beside = wheel->xndcmax + bar + cut_side;
    /* The heading ("Cuts of HALDE Sweep Data", half as high again as the
     * other texts) below the wheel's lowest title line. */
    const float below_titles = wheel->yndcmax - 3.2f * least.y;
    const float panels = 0.625f * (cuts->xndcmax - cuts->xndcmin);
    const float panels_beside = 0.625f * (right_end(beside) - beside);
    if (panels < legend &&
        panels_beside * (below_titles - cuts->yndcmin) > panels * (cuts->yndcmax - cuts->yndcmin)) {
        cuts->xndcmin = beside;
        cuts->xndcmax = right_end(beside);
        cuts->yndcmax = below_titles;
    }
}

} // namespace

/* ---- Drawing the wheels -------------------------------------------------------- */

MirvekBox::WheelOptions::WheelOptions()
{
    Set_sweep_wheel_options_default(&wheel);
    Set_Sweep_cut_options_default(&cuts);
    cuts.nswps = 2;
    cuts.colours = colours;
    cuts.linestyles = styles;
    cuts.linethicknesses = thicknesses;
}

void MirvekBox::setWheelOptions(int type, float rmin, float rmax, WheelOptions *o) const
{
    SWEEP_WHEEL_OPTIONS_S &wheel = o->wheel;
    wheel.rmin = rmin;
    wheel.rmax = rmax;
    wheel.color_table = pgspectro.color_table;
    wheel.zlinlog = pgspectro.zlinlog;
    wheel.rlinlog = static_cast<PGSpectro_linlog>(energy_linlog->currentIndex());
    /* The wheels share the panel's colour range (autoscaled over all its
     * records when asked), as the stack does: a range of the first wheel
     * alone would clip the values of later wheels above it. */
    wheel.zautoscale = NO;
    wheel.rautoscale = NO;
    wheel.zmin = pgspectro.zscalemin;
    wheel.zmax = pgspectro.zscalemax;
    wheel.skip_missing = YES;
    if (type != 2)
        return;
    /* The wheel above its cuts, on either page shape: beside them its
     * titles, which a half draws from the middle outwards, and its colour
     * bar would run into the cuts, and the cuts' legend would have no room
     * to be read. */
    wheel.text_scale = 0.6f;
    wheel.xndcmin = 0.15f;
    wheel.xndcmax = 0.75f;
    wheel.yndcmin = 0.48f;
    wheel.yndcmax = 0.84f;
    SWEEP_CUT_OPTIONS_S &cuts = o->cuts;
    cuts.xlinlog = wheel.rlinlog;
    cuts.ylinlog = wheel.zlinlog;
    cuts.xautoscale = NO;
    cuts.yautoscale = NO;
    cuts.xmin = wheel.rmin;
    cuts.xmax = wheel.rmax;
    cuts.ymin = wheel.zmin;
    cuts.ymax = wheel.zmax;
    cuts.xndcmin = 0.12f;
    cuts.xndcmax = 0.95f;
    cuts.yndcmin = 0.06f;
    cuts.yndcmax = 0.36f;
}

bool MirvekBox::drawWheel(HALDE_SWEEP_S *sweep, int type, WheelOptions *o, bool *drawn)
{
    if (PlotTwoSweeps(sweep, sweep, &o->wheel) != 0)
        return false;
    *drawn = true;
    if (type == 2) {
        HALDE_SWEEP *pair[2] = {sweep, sweep};
        Sweep_n_cuts_plot(pair, 2, o->thetas, &o->cuts);
    }
    return true;
}

void MirvekBox::drawPanelNote(const std::string &note)
{
    cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
    cpgswin(0.0f, 1.0f, 0.0f, 1.0f);
    cpgsci(1);
    cpgsch(std::max(pgspectro.char_size, PGSpectro_legible_char_size(0.0f)));
    cpgptxt(0.5f, 0.5f, 0.0f, 0.5f, note.c_str());
}

void MirvekBox::writeBackRanges(HALDE_SWEEP_S **shown, int n, float zmin, float zmax)
{
    /* The energy range of the levels drawn, as the wheels' radial range:
     * above zero, so that custom bins can be made over it. */
    float shown_min = 0, shown_max = 0;
    sweeps_radial_range(shown, n, &shown_min, &shown_max);
    emin->setText(widgets::number_text(shown_min));
    emax->setText(widgets::number_text(shown_max));
    psdmin->setText(widgets::number_text(zmin));
    psdmax->setText(widgets::number_text(zmax));
}

bool MirvekBox::readPanel(int panel, int panels, float *rmin, float *rmax)
{
    if (panels == 4)
        std::snprintf(lng1.mission, sizeof lng1.mission, "%s", SC_NAME(panel));
    if (readSweeps() != 1)
        return false;
    if (!sweepsUsable(true)) {
        freeSweeps();
        return false;
    }
    if (!keepWindowSweeps(true))
        return false;
    if (paopts.do_pa == QPTRUE && rebinToPitchAngle() != 1)
        return false;
    if (gatherOntoTemplate() != 1)
        return false;
    /* The wheels of the panel share one radial range, over the levels of
     * the template every gathered sweep is on. */
    sweeps_radial_range(swppp, nswp, rmin, rmax);
    return true;
}

namespace {

/* Whether a panel's records give its drawing nothing to show, which the
 * drawing then says (a wheel refused, or for the stack no level left): no
 * record holds a value to draw and, for the stack (type 0), no level of the
 * first lies wholly above zero energy (such levels are drawn, empty). */
bool nothing_to_show(HALDE_SWEEP_S *const *sweeps, int n, int type)
{
    if (std::any_of(sweeps, sweeps + n, sweep_holds_value))
        return false;
    const HALDE_SWEEP_S *first = sweeps[0];
    for (int l = 0; type == 0 && l < first->n_lev; ++l)
        if (first->elo[l] > 0 && first->ehi[l] > 0)
            return false;
    return true;
}

} // namespace

bool MirvekBox::autoscalePanel(HALDE_SWEEP_S **sweeps, int type, bool autoscale, bool first)
{
    pgspectro.zmissing = sweeps[0]->missing_value;
    /* A panel with nothing to show has no range to find: its drawing says
     * why, which the autoscaler's line on finding no value would only come
     * before. */
    if (nothing_to_show(sweeps, nswp, type))
        return false;
    /* A logarithmic scale takes its range from the values it can show.  The
     * first panel drawn sets the scale the others share. */
    if (autoscale && first) {
        if (pgspectro.zlinlog == PGSPECTRO_LOG)
            sweeps_log_autoscaler(sweeps, nswp, &pgspectro.zscalemin, &pgspectro.zscalemax);
        else
            sweeps_autoscaler(sweeps, nswp, &pgspectro.zscalemin, &pgspectro.zscalemax);
    }
    return true;
}

bool MirvekBox::plotPanel(int panel, int panels, int type, bool autoscale, bool *drawn)
{
    cpgpage();
    PGSpectro_domain_set_defaults(&pgspectro.domain);
    pgspectro.wedge.disp = 2.5f;
    if (panels == 4) {
        pgspectro.char_size = 1.4f;
        four_panel_stack(&pgspectro);
    }
    float rmin = 0, rmax = 0;
    if (!readPanel(panel, panels, &rmin, &rmax))
        return false;
    autoscalePanel(swppp, type, autoscale, !*drawn);
    HALDE_SWEEP_S **shown = swppp;

    if (type == 0) {
        const HALDE_SWEEP_S *holder = swppp[0];
        const bool congruent = std::all_of(swppp, swppp + nswp, [holder](const HALDE_SWEEP_S *s) {
            return test_sweeps_congruent(holder, s) == 0;
        });
        pg_ret_val = congruent ? Mirvek_plot(swppp, nswp, &pgspectro, idft1, idft2) : PGSPECTRO_MIRVEK_INCONGRUENT;
        /* The records of a window corrected for the potential in part are on
         * two kinds of levels, corrected and not: the stack shows each on
         * its own levels, with a panel for every level of either kind (and
         * marks the columns of the records not corrected), rather than
         * regridding one kind onto the other's levels, which would show
         * values at levels no record measured them at. */
        if (pg_ret_val == PGSPECTRO_MIRVEK_INCONGRUENT && sweeps_potential_in_part(swppp, nswp))
            cong_swps = sweeps_on_every_level(swppp, nswp);
        if (pg_ret_val == PGSPECTRO_MIRVEK_INCONGRUENT && cong_swps == nullptr) {
            cong_swps = static_cast<HALDE_SWEEP_S **>(std::calloc(static_cast<std::size_t>(nswp), sizeof *cong_swps));
            if (cong_swps == nullptr) {
                std::printf("Mirvek failed to malloc the regridded sweep array\n");
                std::fflush(stdout);
                return false;
            }
            for (int i = 0; i < nswp; ++i) {
                cong_swps[i] = rebin_sweep(holder, swppp[i]);
                if (cong_swps[i] == nullptr) {
                    std::printf("Mirvek failed to regrid sweep %d onto the bins of the first\n", i);
                    std::fflush(stdout);
                    return false;
                }
            }
        }
        if (pg_ret_val == PGSPECTRO_MIRVEK_INCONGRUENT) {
            /* The colour range of the values as regridded, which are drawn. */
            autoscalePanel(cong_swps, type, autoscale, !*drawn);
            pg_ret_val = Mirvek_plot(cong_swps, nswp, &pgspectro, idft1, idft2);
            shown = cong_swps;
        }
        *drawn = *drawn || pg_ret_val == PGSPECTRO_OK;
        writeBackRanges(shown, nswp, pgspectro.zscalemin, pgspectro.zscalemax);
        freeSweeps();
        return true;
    }

    WheelOptions options;
    setWheelOptions(type, rmin, rmax, &options);
    /* A record that holds no value is left out and the others drawn; when
     * none holds one, the first wheel is refused with the line that says
     * why. */
    const bool any_value = std::any_of(swppp, swppp + nswp, sweep_holds_value);
    int left_out = 0;
    for (int i = 0; i < nswp; ++i) {
        if (any_value && !sweep_holds_value(swppp[i])) {
            ++left_out;
            continue;
        }
        /* The wheels share their grid and ranges: one that cannot be drawn
         * (it has said why) leaves the others undrawn as well, its page
         * blank and so unwritten. */
        if (!drawWheel(swppp[i], type, &options, drawn))
            break;
        cpgiden();
        if (wheels_wait_ &&
            !mirvek::ask_next_wheel(this, QString::fromLatin1(lng1.mission), i + 1, nswp, i == nswp - 1)) {
            wheels_stopped_ = true;
            break;
        }
        cpgpage();
    }
    if (left_out > 0) {
        std::printf("%d of the %d records of %s %s %s %s %s hold no value to draw; their wheels are left out\n",
                    left_out, nswp, lng1.project, lng1.mission, lng1.experiment, lng1.instrument, lng1.virtual_inst);
        std::fflush(stdout);
    }
    /* The colour range drawn, which the wheels share. */
    writeBackRanges(shown, nswp, options.wheel.zmin, options.wheel.zmax);
    freeSweeps();
    return true;
}

void MirvekBox::plotSpacecraftWheelPages(int type, bool two_across, bool autoscale, bool *drawn)
{
    /* The gathered sweeps of each spacecraft, all read before the first
     * page: page k shows the k-th wheel of each in its own panel. */
    struct Spacecraft {
        HALDE_SWEEP_S **sweeps = nullptr;
        int n = 0;
        WheelOptions options;
        std::string note;
        bool refused = false;  /* a wheel could not be drawn: nor can the others */
        Spacecraft() = default;
        Spacecraft(const Spacecraft &) = delete;
        Spacecraft &operator=(const Spacecraft &) = delete;
        ~Spacecraft() { free_sweep_set(n, sweeps); }
    };
    constexpr int kSpacecraft = 4;
    std::array<Spacecraft, kSpacecraft> craft;
    std::vector<int> wheels(kSpacecraft, 0);
    const QString asked = QString::fromLatin1(lng1.mission);
    bool scaled = false;
    for (int p = 0; p < kSpacecraft; ++p) {
        float rmin = 0, rmax = 0;
        if (!readPanel(p, kSpacecraft, &rmin, &rmax)) {
            /* A spacecraft the archive holds none of the product for has
             * been named by the reading; its panel says so on every page.
             * Any other failure ends the reading: the spacecraft read are
             * drawn. */
            if (sweep_source_catalogued(&lng1, paopts.do_pa) != 0)
                break;
            craft[static_cast<std::size_t>(p)].note = mirvek::no_data_note(lng1, paopts.do_pa);
            wheels[static_cast<std::size_t>(p)] = mirvek::kNoDataNote;
            continue;
        }
        scaled = autoscalePanel(swppp, type, autoscale, !scaled) || scaled;
        Spacecraft &c = craft[static_cast<std::size_t>(p)];
        setWheelOptions(type, rmin, rmax, &c.options);
        c.sweeps = swppp;
        c.n = nswp;
        swppp = nullptr;
        nswp = 0;
        wheels[static_cast<std::size_t>(p)] = c.n;
    }

    const std::vector<std::vector<int>> pages = mirvek::wheel_pages(wheels);
    const int npages = static_cast<int>(pages.size());
    for (int k = 0; k < npages && !wheels_stopped_; ++k) {
        cpgpage();
        for (int p = 0; p < kSpacecraft; ++p) {
            Spacecraft &c = craft[static_cast<std::size_t>(p)];
            const int wheel = pages[static_cast<std::size_t>(k)][static_cast<std::size_t>(p)];
            cpgpanl(two_across ? p % 2 + 1 : 1, two_across ? p / 2 + 1 : p + 1);
            if (wheel == mirvek::kNoDataNote) {
                drawPanelNote(c.note);
                *drawn = true;
            } else if (wheel >= 0 && !c.refused && !sweep_holds_value(c.sweeps[wheel])) {
                /* A record of nothing is named in its panel, as a spacecraft
                 * without data is. */
                drawPanelNote(std::string(SC_NAME(p)) + ": record " + std::to_string(wheel + 1) +
                              " holds no value to draw");
                *drawn = true;
            } else if (wheel >= 0 && !c.refused) {
                four_panel_wheel(type, two_across, &c.options.wheel, &c.options.cuts);
                c.refused = !drawWheel(c.sweeps[wheel], type, &c.options, drawn);
            }
        }
        cpgiden();
        if (wheels_wait_ && !mirvek::ask_next_wheel(this, asked, k + 1, npages, k == npages - 1))
            wheels_stopped_ = true;
    }
    /* The ranges of the last spacecraft drawn, as a panel after panel would
     * leave them. */
    for (int p = kSpacecraft - 1; p >= 0; --p) {
        const Spacecraft &c = craft[static_cast<std::size_t>(p)];
        if (c.n > 0) {
            writeBackRanges(c.sweeps, c.n, c.options.wheel.zmin, c.options.wheel.zmax);
            break;
        }
    }
}

/* ---- Export ------------------------------------------------------------------ */

void MirvekBox::slotExp()
{
    const DbAction action;
    written_files_.clear();
    readActionWidgets();
    if (!fieldsUsable(-1) || !binCountsUsable() || !timesUsable(false) ||
        !widgets::stem_usable(exp_file_edit->text().simplified(), "export file stem"))
        return;
    int status;
    /* The closing line is for a failure no earlier line of its step has
     * said why. */
    unsigned long said = kombra_clear_lines();
    if (is_multi_spacecraft(lng1)) {
        print_line("Multi-spacecraft export not supported\n");
        kombra_clear_line_given();
        status = -504;
    } else {
        if (readSweeps() != 1)
            return;
        if (!sweepsUsable(false)) {
            freeSweeps();
            return;
        }
        if (!keepWindowSweeps(false))
            return;
        if (paopts.do_pa == QPTRUE && rebinToPitchAngle() != 1)
            return;
        said = kombra_clear_lines();
        status = gatherOntoTemplate();
        if (status == 1) {
            if (!widgets::nothing_written_as_ending())
                exportFile(exp_file_edit->text().simplified(), exp_opt->currentIndex());
            freeSweeps();
            return;
        }
    }
    if (!kombra_clear_line_since(said)) {
        std::printf("GetNHaldeSweeps returned error %d. Try another source/time?\n", status);
        std::fflush(stdout);
    }
    freeSweeps();
}

/* The writer puts its file into a private folder beside the user's file;
 * only a file written without error replaces the user's, so a failed export
 * removes only what it wrote itself. */
bool MirvekBox::exportFile(const QString &stem, int format)
{
    namespace fs = std::filesystem;
    KvCDFContents *made = nullptr;
    const int made_status = nsweeps2KvCDFContents(swppp, nswp, &made);
    std::unique_ptr<KvCDFContents, ContentsDeleter> contents(made);
    if (made_status != 1) {
        std::printf("nsweeps2KvCDFContents returned %d\n", made_status);
        std::fflush(stdout);
        return false;
    }
    std::unique_ptr<KvOptions, OptionsDeleter> options(KvMakeOptionsObj());
    if (!options)
        return false;
    KvOptions *o = options.get();
    o->header = ATTACHED;
    o->rec_numbering = NUM_OFF;
    o->priority = REPLACE;
    o->object_type = TS;
    o->attr_delim = ',';
    o->data_delim = ',';
    o->time_sep_attr = 'T';
    o->time_sep_data = 'T';
    o->fp_display = stdout;

    const std::string text = stem.toStdString();
    const std::size_t slash = text.rfind('/');
    const std::string path = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? text : text.substr(slash + 1);
    contents->io_f_name = KvNewStr(name.c_str());
    if (!path.empty())
        contents->io_f_path = KvNewStr(path.c_str());

    /* Without its private folder the writer would write straight over the
     * user's file and remove it when the write fails: no folder, no export.
     * The folder is named after this process, so that the folders of
     * processes ended during an export go with the next one. */
    const std::string base = path.empty() ? std::string("./") : path;
    const std::string prefix = ".mirvek-export-";
    widgets::remove_stale_private_folders(base, prefix);
    std::string folder = base + prefix + std::to_string(getpid()) + "-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
        const int err = errno;
        std::printf("Cannot make the private folder %s for the export: %s; nothing written\n", folder.c_str(),
                    std::strerror(err));
        std::fflush(stdout);
        return false;
    }
    if (contents->io_f_path != STR_NULL)
        std::free(contents->io_f_path);
    contents->io_f_path = KvNewStr((folder + "/").c_str());

    const bool cdf = format == 3;
    if (!cdf) {
        static const KvSOptions_f_type types[] = {CAA, EXCHANGE, TABULAR};
        o->f_type = types[format >= 0 && format < 3 ? format : 0];
        if (o->f_type != TABULAR) {
            o->attr_delim = ',';
            o->data_delim = ',';
            o->rec_end = '$';
            o->row_end = '\n';
        }
    }
    const long status = cdf ? KvWriteCSDSgenCDF(contents.get(), o) : KvWriteCSDSgenFlat(contents.get(), o);
    if (status != 0) {
        std::printf(cdf ? "KvWriteCSDSgenCDF returned %ld\n" : "KvWriteCSDSgenFlat returned %ld\n", status);
        char *message = KvErrStr(static_cast<int>(status));
        std::printf("%s", message != nullptr ? message : "");
        std::free(message);
        /* The writer names its file in the private folder: the user knows
         * it by the name it was to have. */
        std::string reason = KvLastFileError();
        const std::string scratch = folder + "/";
        for (std::size_t at; (at = reason.find(scratch)) != std::string::npos;)
            reason.replace(at, scratch.size(), path);
        if (!reason.empty())
            std::printf("%s\n", reason.c_str());
        std::fflush(stdout);
    }
    bool moved = status == 0 || status == -1;
    std::error_code ec;
    if (moved) {
        for (const auto &entry : fs::directory_iterator(folder, ec)) {
            const std::string target = path + entry.path().filename().string();
            fs::rename(entry.path(), target, ec);
            if (ec) {
                std::printf("Could not write export file %s: %s\n", target.c_str(), ec.message().c_str());
                moved = false;
                continue;
            }
            std::printf("Wrote export file %s\n", target.c_str());
            std::fflush(stdout);
            written_files_ << QString::fromStdString(target);
        }
    }
    fs::remove_all(folder, ec);
    return moved;
}
