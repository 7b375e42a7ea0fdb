/* Sweep cut plots: for each sweep its values along one polar direction
 * (right-hand panel, energy rising to the right) and along the opposite
 * direction (left-hand panel, energy rising to the left), so the two panels
 * read as one line through the distribution, with a legend naming each
 * sweep's data set and times. */
#include "Velora_plot.h"
#include "plots_int.h"

#include <cpgplot.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using plots::Format;

struct CutDeleter {
    void operator()(HALDE_1D_SWEEP_CUT_S *cut) const
    {
        free_1D_cut_arrays(cut);
        std::free(cut);
    }
};
using CutPtr = std::unique_ptr<HALDE_1D_SWEEP_CUT_S, CutDeleter>;

/* The two cuts of one sweep at one angle. */
struct CutPair {
    int sweep = 0;
    int angle = 0;       /* index of the angle in thetas */
    float theta = 0;     /* degrees */
    CutPtr at_theta;     /* right-hand panel */
    CutPtr opposite;     /* at 180 - theta, left-hand panel */
    std::vector<char> held; /* per level: whether the sweep holds a value in it */
};

/* Calendar fields of a time for the legend's time lines. */
struct Calendar {
    int year, month, day, hour, minute, second, msec;
};

Calendar CalendarOf(const NURV_TIME_S &t)
{
    Calendar c{};
    c.year = t.year;
    QanYearDoyToDate(t.year, t.doy, &c.month, &c.day);
    int nano = 0;
    to_hms_time(&t, &c.hour, &c.minute, &c.second, &nano);
    c.msec = static_cast<int>(static_cast<double>(t.nano) * 1e-6);
    return c;
}

/* Checks shared by both variants; false after the message. */
bool SameUnits(HALDE_SWEEP **swpp, int nswps)
{
    for (int i = 1; i < nswps; ++i) {
        if (swpp[i]->bin_units != swpp[0]->bin_units || swpp[i]->psd_units != swpp[0]->psd_units) {
            std::printf("Sweep_cuts_plot: bin or psd units for sweep 0 and %d differ\n", i);
            return false;
        }
    }
    return true;
}

bool HaveDevice(const SWEEP_CUT_OPTIONS &opt)
{
    if (plots::DeviceOpen())
        return true;
    if (cpgopen(opt.pg_device) <= 0) {
        std::printf("Failed to open pgplot device successfully\n");
        return false;
    }
    cpgshls(0, 0.0f, 1.0f, 0.0f);
    cpgshls(1, 0.0f, 0.0f, 0.0f);
    cpgpage();
    return true;
}

/* The cuts of every sweep at every angle; empty (after a message) when a
 * sweep cannot be cut. */
std::vector<CutPair> MakeCuts(HALDE_SWEEP **swpp, int nswps, const float *thetas, int ncuts, bool angle_per_sweep)
{
    std::vector<CutPair> pairs;
    for (int i = 0; i < nswps; ++i) {
        for (int c = 0; c < ncuts; ++c) {
            CutPair p;
            p.sweep = i;
            p.angle = angle_per_sweep ? i : c;
            p.theta = thetas[p.angle];
            p.at_theta.reset(sweep_1D_cut(p.theta, swpp[i]));
            p.opposite.reset(sweep_1D_cut(180.0f - p.theta, swpp[i]));
            if (!p.at_theta || !p.opposite || p.at_theta->n_lev < 1 || p.opposite->n_lev < 1) {
                std::printf("Sweep_cuts_plot: sweep %d cannot be cut at %g degrees\n", i, static_cast<double>(p.theta));
                return {};
            }
            p.held.resize(static_cast<std::size_t>(p.opposite->n_lev));
            for (int l = 0; l < p.opposite->n_lev; ++l)
                p.held[static_cast<std::size_t>(l)] = plots::LevelHoldsData(*swpp[i], l) ? 1 : 0;
            pairs.push_back(std::move(p));
        }
    }
    return pairs;
}

constexpr const char *kWho = "Sweep_cuts_plot";

/* Energy range over the level centres of the opposite cuts (every cut of a
 * sweep has the same levels), of the levels that hold data when any does:
 * a level the potential correction shifted below zero holds none, and the
 * axis would reach down to it.  Linear: from the lowest centre to the
 * highest.  Logarithmic: the smallest and largest centre above zero; with
 * none the range stays as it is, after one line.  (Centres that are NaN
 * never take part.) */
void EnergyRange(const std::vector<CutPair> &pairs, PGSpectro_linlog xlinlog, float *xmin, float *xmax)
{
    bool any_held = false;
    for (const CutPair &p : pairs)
        any_held = any_held || std::find(p.held.begin(), p.held.end(), 1) != p.held.end();
    plots::ShownRange shown(xlinlog);
    for (const CutPair &p : pairs)
        for (int k = 0; k < p.opposite->n_lev; ++k)
            if (!any_held || p.held[static_cast<std::size_t>(k)] != 0)
                shown.Take(p.opposite->ecen[k], std::numeric_limits<float>::quiet_NaN());
    if (shown.found()) {
        *xmin = shown.lo();
        *xmax = shown.hi();
    } else if (xlinlog == PGSPECTRO_LOG) {
        plots::PrintRangeKept(kWho, "energy axis", *xmin, *xmax);
    }
}

/* Value range over both cuts of every pair, from the present values (not
 * their sweep's missing value, not NaN).  Linear: the non-zero ones, or 0
 * when every present value is 0.  Logarithmic: those above zero.  Without
 * such values the range stays as it is, after one line: there is nothing to
 * draw when no value is present at all. */
void ValueRange(const std::vector<CutPair> &pairs, HALDE_SWEEP **swpp, PGSpectro_linlog ylinlog, float *ymin,
                float *ymax)
{
    plots::ShownRange shown(ylinlog, true);
    for (const CutPair &p : pairs) {
        const float missing = swpp[p.sweep]->missing_value;
        const int n = p.opposite->n_lev < p.at_theta->n_lev ? p.opposite->n_lev : p.at_theta->n_lev;
        for (int k = 0; k < n; ++k) {
            shown.Take(p.opposite->psd1D[k], missing);
            shown.Take(p.at_theta->psd1D[k], missing);
        }
    }
    if (shown.found()) {
        *ymin = shown.lo();
        *ymax = shown.hi();
    } else if (!shown.any_present()) {
        std::printf("%s: every value is missing; nothing to draw\n", kWho);
    } else if (ylinlog == PGSPECTRO_LOG) {
        plots::PrintRangeKept(kWho, "value axis", *ymin, *ymax);
    } else {
        *ymin = *ymax = 0.0f;
    }
}

/* The ranges of a cut plot as drawn, left in the options: autoscaled when
 * asked, with replace_negative energies below 0 replaced (0.1 for the low
 * end, 1.0 for the high end), equal ends widened. */
void DrawnRanges(HALDE_SWEEP **swpp, const std::vector<CutPair> &pairs, bool replace_negative,
                 SWEEP_CUT_OPTIONS *opt)
{
    if (opt->xautoscale == YES)
        EnergyRange(pairs, opt->xlinlog, &opt->xmin, &opt->xmax);
    if (replace_negative && opt->xmin < 0)
        opt->xmin = 0.1f;
    if (replace_negative && opt->xmax < 0)
        opt->xmax = 1.0f;
    plots::WidenEqualEnds(&opt->xmin, &opt->xmax, opt->xlinlog);
    if (opt->yautoscale == YES)
        ValueRange(pairs, swpp, opt->ylinlog, &opt->ymin, &opt->ymax);
    plots::WidenEqualEnds(&opt->ymin, &opt->ymax, opt->ylinlog);
}

/* How one variant lays out and labels its picture. */
struct Layout {
    float heading_x1, heading_x2, left_x1, left_x2, right_x1, right_x2, legend_x1, legend_x2, y1, y2;
    bool scale_text;        /* character heights follow the picture's height */
    bool widths_per_sweep;  /* curve widths from linethicknesses */
    bool angle_styles;      /* line style by angle rather than by sweep */
    bool end_time_line;     /* a second time line with the end time */
    float lineage_f[4];     /* legend heights of mission .. virtual_inst */
    float start_f, end_f;   /* legend heights of the time lines */
    const char *date_format, *time_format;  /* of the time lines */
};

/* The interval of the numbered ticks of an energy axis from lo to hi
 * (world units: decades when logarithmic) across width (NDC): PGPLOT's own
 * choice (0) where its numbers have room, else wide enough apart that the
 * widest number fits between two, with room to spare (a narrow panel of a
 * page of small panels). */
float NumberInterval(bool xlog, float lo, float hi, float width)
{
    const float range = std::fabs(hi - lo);
    if (!(range > 0) || !(width > 0))
        return 0.0f;
    float widest = 0;
    const auto measure = [&widest](int mantissa, int exponent) {
        char text[64] = {};
        int nc = static_cast<int>(sizeof text) - 1;
        cpgnumb(mantissa, exponent, 0, text, &nc);
        text[nc > 0 && nc < static_cast<int>(sizeof text) ? nc : 0] = '\0';
        float xl = 0, yl = 0;
        cpglen(0, text, &xl, &yl);
        widest = std::max(widest, xl);
    };
    if (xlog) {
        for (int k = static_cast<int>(std::floor(std::min(lo, hi))); k <= static_cast<int>(std::ceil(std::max(lo, hi)));
             ++k)
            measure(1, k);
        const float decades = 1.5f * widest / width * range;
        return decades > 1.0f ? std::ceil(decades) : 0.0f;
    }
    const float top = std::max(std::fabs(lo), std::fabs(hi));
    measure(-static_cast<int>(top > 1 ? top : 1), 0);
    const float interval = 1.5f * widest / width * range;
    /* PGPLOT numbers a linear axis some five to ten times. */
    if (interval <= range / 5.0f)
        return 0.0f;
    int nsub = 0;
    return cpgrnd(interval, &nsub);  // the least round number above
}

/* The numbers of a panel's energy axis in the current viewport and window
 * (x from lo to hi, either way round): as PGPLOT writes them, or at every
 * interval-th decade of a crowded logarithmic axis, which PGPLOT numbers at
 * every decade whatever interval it is given. */
void NumberAxis(bool xlog, float interval)
{
    if (!xlog || interval <= 1.0f) {
        cpgbox(xlog ? "NL" : "N", interval, 0, "", 0.0f, 0);
        return;
    }
    float wx1, wx2, wy1, wy2;
    cpgqwin(&wx1, &wx2, &wy1, &wy2);
    const auto step = static_cast<int>(interval);
    for (int k = static_cast<int>(std::ceil(std::min(wx1, wx2))); k <= static_cast<int>(std::floor(std::max(wx1, wx2)));
         ++k) {
        if (k % step != 0)
            continue;
        char text[64] = {};
        int nc = static_cast<int>(sizeof text) - 1;
        cpgnumb(1, k, 0, text, &nc);
        text[nc > 0 && nc < static_cast<int>(sizeof text) ? nc : 0] = '\0';
        cpgmtxt("B", 1.2f, (static_cast<float>(k) - wx1) / (wx2 - wx1), 0.5f, text);
    }
}

/* The energy numbers under the two panels.  The panels meet where both
 * read the lowest energy, and each would number a value just beside the
 * join, the two numbers then written over each other: each panel numbers
 * its axis as PGPLOT would, but only from a number's half width away from
 * the join (a viewport and window narrowed to match the axis). */
void EnergyNumbers(const Layout &lay, const PGXYtrace &t, float xmin, float xmax, float ymin, float ymax)
{
    const bool xlog = t.xlinlog == PGSPECTRO_LOG;
    const bool ylog = t.ylinlog == PGSPECTRO_LOG;
    const float lo = xlog ? static_cast<float>(SafeLog10(xmin)) : xmin;
    const float hi = xlog ? static_cast<float>(SafeLog10(xmax)) : xmax;
    const float y1 = ylog ? static_cast<float>(SafeLog10(ymin)) : ymin;
    const float y2 = ylog ? static_cast<float>(SafeLog10(ymax)) : ymax;
    cpgsci(1);
    cpgslw(t.text_line_width);
    cpgsch(t.label_char_size);
    float xch = 0, ych = 0;
    cpgqcs(0, &xch, &ych);
    const float gap = 1.6f * xch;
    /* Left: energy falling from xmax at its left edge to xmin at the join. */
    const float lw = lay.left_x2 - lay.left_x1;
    if (lw > gap) {
        cpgsvp(lay.left_x1, lay.left_x2 - gap, lay.y1, lay.y2);
        cpgswin(hi, lo + (gap / lw) * (hi - lo), y1, y2);
        NumberAxis(xlog, NumberInterval(xlog, lo, hi, lw));
    }
    const float rw = lay.right_x2 - lay.right_x1;
    if (rw > gap) {
        cpgsvp(lay.right_x1 + gap, lay.right_x2, lay.y1, lay.y2);
        cpgswin(lo + (gap / rw) * (hi - lo), hi, y1, y2);
        NumberAxis(xlog, NumberInterval(xlog, lo, hi, rw));
    }
}

/* Whether value k of a cut can stand on the plot's axes: a value the sweep
 * holds (not its missing value, not NaN) at a level that holds data, and on
 * a logarithmic axis above zero (a level centre as well as a value). */
std::vector<char> DrawablePoints(const HALDE_1D_SWEEP_CUT_S &cut, const std::vector<char> &held, float missing,
                                 const PGXYtrace &t)
{
    const int n = std::min(cut.n_lev, static_cast<int>(held.size()));
    std::vector<char> drawable(static_cast<std::size_t>(n > 0 ? n : 0), 0);
    for (int k = 0; k < n; ++k) {
        const float x = cut.ecen[k], y = cut.psd1D[k];
        const bool present = held[static_cast<std::size_t>(k)] != 0 && !std::isnan(y) && y != missing;
        drawable[static_cast<std::size_t>(k)] =
            present && (t.xlinlog != PGSPECTRO_LOG || x > 0) && (t.ylinlog != PGSPECTRO_LOG || y > 0) ? 1 : 0;
    }
    return drawable;
}

/* The curve of a cut through its drawable points only, in runs of
 * neighbouring levels, so that it breaks where the sweep holds nothing in
 * the cut's direction (its missing value, zero counts among them) or where
 * a level holds no data at all (one shifted below zero by the potential
 * correction, say), rather than falling to the frame's floor there; a run
 * of one level is marked by the trace's symbol.  The frame that t asks for
 * and the legend entry come first; t is left with no frame to draw. */
void PlotCurve(PGXYtrace &t, const HALDE_1D_SWEEP_CUT_S &cut, const std::vector<char> &drawable)
{
    t.x = nullptr;
    t.y = nullptr;
    t.npts = 0;
    PGXYtrace_plot(&t);
    t.YoNbox = NO;
    const Yes_or_No legend = t.YoNlegend, symbol = t.YoNsymbol;
    t.YoNlegend = NO;
    const int n = std::min(cut.n_lev, static_cast<int>(drawable.size()));
    for (int l = 0; l < n;) {
        int end = l;
        while (end < n && drawable[static_cast<std::size_t>(end)] != 0)
            ++end;
        if (end > l) {
            t.x = cut.ecen + l;
            t.y = cut.psd1D + l;
            t.npts = end - l;
            t.YoNsymbol = t.npts == 1 ? YES : symbol;
            PGXYtrace_plot(&t);
        }
        l = end + 1;
    }
    t.YoNlegend = legend;
    t.YoNsymbol = symbol;
}

/* A cut angle as it was asked for, in at least four places ("  30",
 * "42.5"): the shortest text that reads back as the same float, never
 * rounded to fewer digits. */
std::string AngleText(float theta)
{
    char text[32] = {};
    const auto [end, ec] = std::to_chars(text, text + sizeof text - 1, theta);
    const std::string angle(text, ec == std::errc() ? end : text);
    return angle.size() < 4 ? std::string(4 - angle.size(), ' ') + angle : angle;
}

/* A legend line broken at blanks into pieces no longer than room (NDC) at
 * the character height in force, the pieces after the first indented; a
 * line that fits, or a word longer than room, stays whole. */
std::vector<std::string> BreakToFit(const std::string &line, float room)
{
    const auto length = [](const std::string &text) {
        float xl = 0, yl = 0;
        cpglen(0, text.c_str(), &xl, &yl);
        return xl;
    };
    if (length(line) <= room)
        return {line};
    std::vector<std::string> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t start = line.find_first_not_of(' ', at);
        if (start == std::string::npos)
            break;
        const std::size_t end = std::min(line.find(' ', start), line.size());
        const std::string word = line.substr(start, end - start);
        if (!pieces.empty() && length(pieces.back() + " " + word) <= room)
            pieces.back() += " " + word;
        else
            pieces.push_back(pieces.empty() ? word : "  " + word);
        at = end;
    }
    return pieces.empty() ? std::vector<std::string>{line} : pieces;
}

/* Where the legend's lines stand: the NDC extent of the legend box and,
 * for line k of pair m, its height in the box (0 foot .. 1 top). */
struct LegendPlace {
    float y1 = 0, y2 = 1;
    std::vector<float> just;  /* at m * lines + k */
};

/* The legend of pairs lines lines each, of character height size, in the
 * box from y1 to y2 (NDC): pair m, line k at the height 1 - (m + f[k]) /
 * pairs, each pair owning an equal share.  Where that puts lines closer
 * than a character height (many cuts, a low picture), the lines are set a
 * character height apart, with a blank line between pairs while there is
 * room; a legend that then outgrows the box extends it up and down about
 * its middle, from no lower than foot to no higher than top (NDC), and sets
 * its lines closer only where that is too low for them. */
LegendPlace PlaceLegend(int pairs, int lines, const float *f, float size, float y1, float y2, float foot, float top)
{
    LegendPlace place;
    place.y1 = y1;
    place.y2 = y2;
    const float height = y2 - y1;
    for (int m = 0; m < pairs; ++m)
        for (int k = 0; k < lines; ++k)
            place.just.push_back(1.0f - (static_cast<float>(m) + f[k]) / static_cast<float>(pairs));
    if (pairs < 1 || lines < 1 || !(height > 0))
        return place;

    float was = 1.0f, xch = 0, ch = 0;
    cpgqch(&was);
    cpgsch(size);
    cpgqcs(0, &xch, &ch);
    cpgsch(was);
    float closest = height;
    for (int k = 0; k + 1 < lines; ++k)
        closest = std::min(closest, (f[k + 1] - f[k]) * height / static_cast<float>(pairs));
    if (pairs > 1)
        closest = std::min(closest, (1.0f + f[0] - f[lines - 1]) * height / static_cast<float>(pairs));
    if (closest >= ch)
        return place;

    /* A text is centred on its line sample, its baseline 0.4 of a height
     * below it: its strokes reach 0.25 of a height above the sample and,
     * with descenders, 0.65 below. */
    const float above = 0.35f * ch;
    const float below = 0.75f * ch;
    const int n = pairs * lines;
    float step = ch;
    float blank = 0;
    if (pairs > 1)
        blank = std::clamp((height - above - below - static_cast<float>(n - 1) * step) / static_cast<float>(pairs - 1),
                           0.0f, step);
    float span = above + static_cast<float>(n - 1) * step + static_cast<float>(pairs - 1) * blank + below;
    float first = y2 - (height - span) / 2.0f;  /* the block of lines centred in the box */
    if (span > height) {
        foot = std::min(foot, y1);
        top = std::max(top, y2);
        if (span > top - foot) {
            step = (top - foot - above - below) / static_cast<float>(std::max(n - 1, 1));
            span = top - foot;
        }
        place.y1 = std::clamp((y1 + y2 - span) / 2.0f, foot, top - span);
        place.y2 = place.y1 + span;
        first = place.y2;
    }
    const float box = place.y2 - place.y1;
    float y = first - above;
    for (int m = 0; m < pairs; ++m) {
        for (int k = 0; k < lines; ++k) {
            place.just[static_cast<std::size_t>(m * lines + k)] = (y - place.y1) / box;
            y -= step;
        }
        y -= blank;
    }
    return place;
}

void SetPanel(PGXYtrace &t, float x1, float x2, float y1, float y2)
{
    t.plot_domain.xndcmin = x1;
    t.plot_domain.xndcmax = x2;
    t.plot_domain.yndcmin = y1;
    t.plot_domain.yndcmax = y2;
}

void Draw(HALDE_SWEEP **swpp, std::vector<CutPair> &pairs, const SWEEP_CUT_OPTIONS &opt, const Layout &lay,
          float xmin, float xmax, float ymin, float ymax)
{
    PGXYtrace t{};
    PGXYtrace_set_defaults(&t);
    t.xlinlog = opt.xlinlog;
    t.ylinlog = opt.ylinlog;
    t.box_thickness = static_cast<int>(opt.linethickness);
    t.text_line_width = static_cast<int>(opt.linethickness);
    if (lay.scale_text) {
        const float h = opt.yndcmax - opt.yndcmin;
        t.label_char_size = h / 0.8f;
        t.title_char_size = 1.5f * h / 0.8f;
        t.legend_text_char_size = 0.7f * h / 0.8f;
    }
    /* A picture of little height, or on a page of small panels, keeps its
     * texts legible. */
    t.label_char_size = PGSpectro_legible_char_size(t.label_char_size);
    t.title_char_size = PGSpectro_legible_char_size(t.title_char_size);
    t.legend_text_char_size = PGSpectro_legible_char_size(t.legend_text_char_size);
    t.skip_ymissing = YES;
    t.ymissing = swpp[0]->missing_value;
    t.plot_domain.yworldmin = ymin;
    t.plot_domain.yworldmax = ymax;
    t.legend_domain.xndcmin = lay.legend_x1;
    t.legend_domain.xndcmax = lay.legend_x2;
    t.legend_domain.yndcmin = lay.y1;
    t.legend_domain.yndcmax = lay.y2;

    /* Heading over both panels.  A legend taller than the panels may reach
     * up beside the heading and down beside the energy label, as far as the
     * panel where they end short of it. */
    constexpr const char *kHeading = "Cuts of HALDE Sweep Data";
    cpgsvp(lay.heading_x1, lay.heading_x2, lay.y1, lay.y2);
    const float middle = (lay.heading_x1 + lay.heading_x2) / 2.0f;
    float xl = 0, yl = 0, xch = 0, ych = 0;
    cpgsch(t.title_char_size);
    cpgslw(t.text_line_width);
    cpgmtxt("T", 1.0f, 0.5f, 0.5f, kHeading);
    cpglen(0, kHeading, &xl, &yl);
    cpgqcs(0, &xch, &ych);
    const float legend_top = middle + xl / 2.0f < lay.legend_x1 ? 0.98f : lay.y2 + 0.7f * ych;
    cpgsch(t.label_char_size);
    const std::string energy_label = Format("%s (%s)", BIN_UNITS_STRING(pairs[0].at_theta->bin_units), "Flow Dir");
    /* Below the energy numbers with a blank between, as their exponents
     * reach down. */
    cpgmtxt("B", 2.5f, 0.5f, 0.5f, energy_label.c_str());
    cpglen(0, energy_label.c_str(), &xl, &yl);
    cpgqcs(0, &xch, &ych);
    const float legend_foot = middle + xl / 2.0f < lay.legend_x1 ? 0.02f : lay.y1 - 1.5f * ych;
    t.xlabel = " ";
    t.title = " ";
    t.title_just = 1.0f;
    t.title_disp = 1.0f;
    t.YoNXnumlab = NO;  /* the energy numbers follow both panels */

    /* The legend's lines of each pair: its lineage, then its times. */
    std::vector<std::vector<std::string>> legend(pairs.size());
    /* The points each curve can draw; a cut without any, on either panel,
     * says so in its legend. */
    std::vector<std::vector<char>> at_theta(pairs.size()), opposite(pairs.size());
    for (std::size_t m = 0; m < pairs.size(); ++m) {
        const CutPair &p = pairs[m];
        const float missing = swpp[p.sweep]->missing_value;
        at_theta[m] = DrawablePoints(*p.at_theta, p.held, missing, t);
        opposite[m] = DrawablePoints(*p.opposite, p.held, missing, t);
    }
    /* A legend line is drawn as far as the page's edge, smaller where it
     * is longer than the legend is wide, down to the least legible height:
     * whether a line fits is asked at that height. */
    cpgsch(PGSpectro_legible_char_size(0.0f));
    const float text_x = lay.legend_x1 + 1.2f * t.legend_line_length_frac * (lay.legend_x2 - lay.legend_x1);
    const float room = 0.99f - text_x;
    const auto fits = [room](const std::string &line) {
        float xl = 0, yl = 0;
        cpglen(0, line.c_str(), &xl, &yl);
        return xl <= room;
    };
    for (std::size_t m = 0; m < pairs.size(); ++m) {
        const CutPair &p = pairs[m];
        const NURV_LINEAGE_S &lin = *p.at_theta->lineage;
        legend[m] = {lin.mission, lin.experiment, lin.instrument, lin.virtual_inst};
        const Calendar b = CalendarOf(p.opposite->starttime);
        const Calendar e = CalendarOf(p.opposite->endtime);
        const bool empty = std::ranges::count(at_theta[m], 1) + std::ranges::count(opposite[m], 1) == 0;
        /* Time lines too long for the page at a legible height (a cut
         * without data says so at the end of its start line, on a narrow
         * page) leave out first the blanks that align the angles, then the
         * dates, which the wheels' titles over the cuts give with the
         * times. */
        std::string start, end;
        for (int form = 0; form < 3; ++form) {
            std::string angle = AngleText(p.theta);
            if (form > 0)
                angle.erase(0, angle.find_first_not_of(' '));
            const auto date = [&](const Calendar &c) {
                return form < 2 ? Format(lay.date_format, c.year, c.month, c.day) + " " : std::string();
            };
            const auto time = [&](const Calendar &c) {
                return Format(lay.time_format, c.hour, c.minute, c.second, c.msec);
            };
            start = "Cut " + angle + "\xb0: " + date(b) + time(b) + (empty ? " (no data)" : "");
            end = "-> " + date(e) + time(e);
            if (fits(start) && (!lay.end_time_line || fits(end)))
                break;
        }
        legend[m].push_back(start);
        if (lay.end_time_line)
            legend[m].push_back(end);
    }
    /* A line that is too long even so (a long lineage name) is broken into
     * pieces that fit, each piece a line of the legend: the lines of a pair
     * are then spaced evenly, as the lines of a pair that fits are. */
    const std::size_t roles = legend.empty() ? 0 : legend[0].size();
    std::vector<std::vector<std::vector<std::string>>> pieces(pairs.size());
    std::vector<std::size_t> slots(roles, 1), slot(roles, 0);
    for (std::size_t m = 0; m < pairs.size(); ++m)
        for (std::size_t k = 0; k < roles; ++k) {
            pieces[m].push_back(BreakToFit(legend[m][k], room));
            slots[k] = std::max(slots[k], pieces[m][k].size());
        }
    std::size_t lines = 0;
    for (std::size_t k = 0; k < roles; ++k)
        slot[k] = lines, lines += slots[k];
    std::vector<float> f(lay.lineage_f, lay.lineage_f + 4);
    f.push_back(lay.start_f);
    if (lay.end_time_line)
        f.push_back(lay.end_f);
    if (lines != f.size()) {
        f.clear();
        for (std::size_t k = 0; k < lines; ++k)
            f.push_back(static_cast<float>(k + 1) / static_cast<float>(lines + 1));
    }
    const LegendPlace place = PlaceLegend(static_cast<int>(pairs.size()), static_cast<int>(lines), f.data(),
                                          t.legend_text_char_size, lay.y1, lay.y2, legend_foot, legend_top);
    t.legend_domain.yndcmin = place.y1;
    t.legend_domain.yndcmax = place.y2;
    auto legend_line = [&](std::size_t m, std::size_t k) {
        t.legend_text = pieces[m][k][0].c_str();
        t.legend_just = place.just[m * lines + slot[k]];
    };
    /* The further pieces of a broken line: texts without a line sample. */
    auto rest_of_line = [&](std::size_t m, std::size_t k) {
        const Yes_or_No line = t.YoNline, box = t.YoNbox;
        t.YoNline = NO;
        t.YoNbox = NO;
        t.x = nullptr;
        t.y = nullptr;
        t.npts = 0;
        for (std::size_t p = 1; p < pieces[m][k].size(); ++p) {
            t.legend_text = pieces[m][k][p].c_str();
            t.legend_just = place.just[m * lines + slot[k] + p];
            PGXYtrace_plot(&t);
        }
        t.YoNline = line;
        t.YoNbox = box;
    };
    auto style_curves = [&](const CutPair &p, std::size_t m) {
        t.colour = opt.colours[p.sweep];
        t.linestyle = opt.linestyles[lay.angle_styles ? p.angle : p.sweep];
        t.line_width = static_cast<int>(lay.widths_per_sweep ? opt.linethicknesses[p.sweep] : opt.linethickness);
        if (m > 0)
            t.YoNbox = NO;
    };

    /* Right-hand panel: the cuts at theta, with the lineage legend. */
    SetPanel(t, lay.right_x1, lay.right_x2, lay.y1, lay.y2);
    t.plot_domain.xworldmin = xmin;
    t.plot_domain.xworldmax = xmax;
    t.YoNYnumlab = NO;
    t.YoNlegendbox = NO;
    for (std::size_t m = 0; m < pairs.size(); ++m) {
        CutPair &p = pairs[m];
        style_curves(p, m);
        for (std::size_t k = 0; k < 4; ++k) {
            legend_line(m, k);
            if (k == 0) {
                PlotCurve(t, *p.at_theta, at_theta[m]);
            } else {
                t.x = nullptr;
                t.y = nullptr;
                t.npts = 0;
                PGXYtrace_plot(&t);
            }
            rest_of_line(m, k);
        }
    }

    /* Left-hand panel: the opposite cuts, energy rising to the left, with
     * the time legend. */
    SetPanel(t, lay.left_x1, lay.left_x2, lay.y1, lay.y2);
    t.plot_domain.xworldmin = xmax;
    t.plot_domain.xworldmax = xmin;
    t.title = " ";
    t.YoNYnumlab = YES;
    const std::string value_label = PSD_UNITS_STRING(pairs[0].at_theta->psd_units);
    t.ylabel = value_label.c_str();
    t.YoNbox = YES;
    for (std::size_t m = 0; m < pairs.size(); ++m) {
        CutPair &p = pairs[m];
        style_curves(p, m);
        legend_line(m, 4);
        PlotCurve(t, *p.opposite, opposite[m]);
        rest_of_line(m, 4);
        if (lay.end_time_line) {
            t.x = nullptr;
            t.y = nullptr;
            t.npts = 0;
            legend_line(m, 5);
            PGXYtrace_plot(&t);
            rest_of_line(m, 5);
        }
    }
    EnergyNumbers(lay, t, xmin, xmax, ymin, ymax);
}

} // namespace

PGSpectro_ret Set_Sweep_cut_options_default(SWEEP_CUT_OPTIONS *scopp)
{
    scopp->linethickness = 1.0f;
    scopp->xlinlog = PGSPECTRO_LOG;
    scopp->ylinlog = PGSPECTRO_LOG;
    scopp->yautoscale = YES;
    scopp->xautoscale = YES;
    scopp->xmin = 1.0f;
    scopp->xmax = 10.0f;
    scopp->ymin = 1.0f;
    scopp->ymax = 10.0f;
    scopp->xndcmin = 0.1f;
    scopp->xndcmax = 0.9f;
    scopp->yndcmin = 0.1f;
    scopp->yndcmax = 0.9f;
    scopp->pg_device = "/xser";
    return PGSPECTRO_OK;
}

PGSpectro_ret Sweep_n_cuts_plot(HALDE_SWEEP **swpp, int nswps, float *thetas, SWEEP_CUT_OPTIONS *scutopt)
{
    if (nswps < 1) {
        std::printf("Sweep_cuts_plot: zero sweeps requested!\n");
        return PGSPECTRO_TRACE_ERROR;
    }
    if (scutopt->nswps != nswps) {
        std::printf("Sweep_cuts_plot: nswps differs from that in scutop\n");
        return PGSPECTRO_TRACE_ERROR;
    }
    if (!SameUnits(swpp, nswps))
        return PGSPECTRO_TRACE_ERROR;
    std::vector<CutPair> pairs = MakeCuts(swpp, nswps, thetas, 1, true);
    if (pairs.empty() || !HaveDevice(*scutopt))
        return PGSPECTRO_TRACE_ERROR;
    const plots::BufferedOutput held;

    DrawnRanges(swpp, pairs, true, scutopt);

    const float x0 = scutopt->xndcmin;
    const float w = scutopt->xndcmax - scutopt->xndcmin;
    Layout lay{};
    lay.heading_x1 = x0;
    lay.heading_x2 = x0 + 0.625f * w;
    lay.left_x1 = x0;
    lay.left_x2 = x0 + 0.3125f * w;
    lay.right_x1 = x0 + 0.3125f * w;
    lay.right_x2 = x0 + 0.625f * w;
    lay.legend_x1 = x0 + 0.6875f * w;
    lay.legend_x2 = scutopt->xndcmax;
    lay.y1 = scutopt->yndcmin;
    lay.y2 = scutopt->yndcmax;
    lay.scale_text = true;
    lay.widths_per_sweep = true;
    lay.angle_styles = false;
    lay.end_time_line = true;
    lay.lineage_f[0] = 0.143f;
    lay.lineage_f[1] = 0.286f;
    lay.lineage_f[2] = 0.429f;
    lay.lineage_f[3] = 0.571f;
    lay.start_f = 0.714f;
    lay.end_f = 0.857f;
    lay.date_format = "%4.4d-%2.2d-%2.2d";
    lay.time_format = "%2.2d:%2.2d:%2.2d.%3.3d";
    Draw(swpp, pairs, *scutopt, lay, scutopt->xmin, scutopt->xmax, scutopt->ymin, scutopt->ymax);
    return PGSPECTRO_OK;
}

PGSpectro_ret Sweep_cuts_plot(HALDE_SWEEP **swpp, int nswps, float *thetas, int ncuts, SWEEP_CUT_OPTIONS *scutopt)
{
    if (nswps < 1 || ncuts < 1) {
        std::printf("Sweep_cuts_plot: zero sweeps or cuts requested!\n");
        return PGSPECTRO_TRACE_ERROR;
    }
    if (scutopt->nswps != nswps || scutopt->ncuts != ncuts) {
        std::printf("Sweep_cuts_plot: nswps or ncuts differ from those in scutop\n");
        return PGSPECTRO_TRACE_ERROR;
    }
    if (!SameUnits(swpp, nswps))
        return PGSPECTRO_TRACE_ERROR;
    std::vector<CutPair> pairs = MakeCuts(swpp, nswps, thetas, ncuts, false);
    if (pairs.empty() || !HaveDevice(*scutopt))
        return PGSPECTRO_TRACE_ERROR;

    DrawnRanges(swpp, pairs, false, scutopt);

    Layout lay{};
    lay.heading_x1 = 0.1f;
    lay.heading_x2 = 0.6f;
    lay.left_x1 = 0.1f;
    lay.left_x2 = 0.35f;
    lay.right_x1 = 0.35f;
    lay.right_x2 = 0.6f;
    lay.legend_x1 = 0.65f;
    lay.legend_x2 = 0.9f;
    lay.y1 = 0.1f;
    lay.y2 = 0.9f;
    lay.scale_text = false;
    lay.widths_per_sweep = false;
    lay.angle_styles = true;
    lay.end_time_line = false;
    lay.lineage_f[0] = 0.167f;
    lay.lineage_f[1] = 0.333f;
    lay.lineage_f[2] = 0.5f;
    lay.lineage_f[3] = 0.667f;
    lay.start_f = 0.833f;
    lay.end_f = 0.0f;
    lay.date_format = "%4d-%02d-%02d";
    lay.time_format = "%02d:%02d:%02d.%03d";
    Draw(swpp, pairs, *scutopt, lay, scutopt->xmin, scutopt->xmax, scutopt->ymin, scutopt->ymax);
    return PGSPECTRO_OK;
}
