// Helpers of the window tests that run the programs on a generated sample
// archive and look at the pictures they write.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cpgplot.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sample_pictures {

// Points the programs' environment at a sample archive in root, read through
// its SQLite catalog.
inline void UseSampleArchive(const QByteArray &root)
{
    qputenv("KOMBRA_CONFIG", root + "/config");
    qputenv("KOMBRA_DATA", root);
    qputenv("KOMBRA_HOME", root);
    qputenv("VELORA_HOME", root);
    qputenv("KOMBRA_DB_TYPE", "SQLite");
}

// Pixels of a picture region that are neither white, black nor grey.
inline long Colourful(const QImage &image, QRect area)
{
    long n = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 60)
                ++n;
        }
    return n;
}

// Distinct colours of a picture other than white and black.
inline int PaintedColours(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xffffff);
    colours.remove(0xffffff);
    colours.remove(0);
    return static_cast<int>(colours.size());
}

// Pixels that differ between two pictures of one size (-1 for sizes that
// differ), the identification line at the foot of the page aside.
inline long ChangedPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    long n = 0;
    for (int y = 0; y < a.height() * 95 / 100; ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return n;
}

// Whether the picture keeps off its left, top and right edges: no pixel of
// the outermost column or row on those sides is other than white.
inline bool KeepsOffEdges(const QImage &image)
{
    const QRgb white = 0xffffffff;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixel(0, y) != white || image.pixel(image.width() - 1, y) != white)
            return false;
    for (int x = 0; x < image.width(); ++x)
        if (image.pixel(x, 0) != white)
            return false;
    return true;
}

using Point = std::array<double, 2>;

// The convex hull of points (Andrew's monotone chain).
inline std::vector<Point> Hull(std::vector<Point> p)
{
    std::sort(p.begin(), p.end());
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3)
        return p;
    const auto turn = [](const Point &o, const Point &a, const Point &b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<Point> h(2 * p.size());
    std::size_t k = 0;
    for (int pass = 0; pass < 2; ++pass, std::reverse(p.begin(), p.end()))
        for (std::size_t i = 0, lower = k + 1; i < p.size(); ++i) {
            while (k >= (pass == 0 ? 2 : lower) && turn(h[k - 2], h[k - 1], p[i]) <= 0)
                --k;
            h[k++] = p[i];
        }
    h.resize(k - 1);
    return h;
}

// The extent of an outline along the direction (nx, ny), in units of its
// length.
inline std::pair<double, double> Span(const std::vector<Point> &h, double nx, double ny)
{
    std::pair<double, double> s{1e300, -1e300};
    for (const Point &v : h)
        s = {std::min(s.first, v[0] * nx + v[1] * ny), std::max(s.second, v[0] * nx + v[1] * ny)};
    return s;
}

// Whether two outlines overlap by more than a device unit: no edge normal of
// either separates them (slanted numbers are judged by their slanted
// outline, not by a box around it).
inline bool Overlap(const std::vector<Point> &a, const std::vector<Point> &b)
{
    if (a.size() < 3 || b.size() < 3)
        return false;
    for (const auto *h : {&a, &b})
        for (std::size_t i = 0; i < h->size(); ++i) {
            const Point &p = (*h)[i], &q = (*h)[(i + 1) % h->size()];
            const double nx = q[1] - p[1], ny = p[0] - q[0];
            const auto [alo, ahi] = Span(a, nx, ny);
            const auto [blo, bhi] = Span(b, nx, ny);
            if (std::min(ahi, bhi) - std::max(alo, blo) <= std::hypot(nx, ny))
                return false;
        }
    return true;
}

// A text of a picture and the outline of its strokes (device units).
struct Text {
    std::string text;
    std::vector<Point> hull;
};

// The texts of each page of a PostScript picture written with
// PGPLOT_PS_VERBOSE_TEXT set.  The driver marks the strokes of every text
// PGPLOT draws (labels, titles, tick and wedge numbers alike) with comment
// lines '% Start "text"' and '% End "text"'; a stroke is "dx dy x y L" from
// (x, y), "dx dy C" on from the point reached, "x y D" a dot.
inline std::vector<std::vector<Text>> PageTexts(const std::string &path)
{
    std::vector<std::vector<Text>> pages;
    std::ifstream in(path);
    std::string line, text;
    std::vector<Point> points;
    bool inside = false;
    Point at{};
    while (std::getline(in, line)) {
        if (line.rfind("%%Page:", 0) == 0) {
            pages.emplace_back();
        } else if (line.rfind("% Start \"", 0) == 0 && line.size() > 10) {
            inside = true;
            points.clear();
            text = line.substr(9, line.size() - 10);
        } else if (line.rfind("% End \"", 0) == 0) {
            if (inside && !pages.empty() && (!points.empty() || text.find_first_not_of(' ') != std::string::npos))
                pages.back().push_back({text, Hull(points)});
            inside = false;
        } else if (inside && !line.empty() && line[0] != '%') {
            std::istringstream words(line);
            std::vector<double> v;
            for (std::string w; words >> w;) {
                char *end = nullptr;
                if (const double d = std::strtod(w.c_str(), &end); end != w.c_str() && *end == '\0') {
                    v.push_back(d);
                    continue;
                }
                const std::size_t n = v.size();
                if (w == "L" && n >= 4) {
                    points.push_back({v[n - 2], v[n - 1]});
                    at = {v[n - 2] + v[n - 4], v[n - 1] + v[n - 3]};
                    points.push_back(at);
                } else if ((w == "C" || w == "D") && n >= 2) {
                    at = w == "C" ? Point{at[0] + v[n - 2], at[1] + v[n - 1]} : Point{v[n - 2], v[n - 1]};
                    points.push_back(at);
                }
                v.clear();
            }
        }
    }
    return pages;
}

// The widest extent of an outline: it turns with its text.
inline double Diameter(const std::vector<Point> &hull)
{
    double d = 0;
    for (const Point &a : hull)
        for (const Point &b : hull)
            d = std::max(d, std::hypot(a[0] - b[0], a[1] - b[1]));
    return d;
}

// The character height (mm) each text of the pages was drawn at, 0 for a
// text without strokes: each text is drawn again at a known height (half
// the default, so that the longest line stays on the page) and the widest
// extents of the two outlines compared, which holds at any angle and for
// any characters (a parenthesis or a descender makes an outline higher
// than the digits and capitals, not wider).
inline std::vector<std::vector<double>> TextHeights(const std::vector<std::vector<Text>> &pages)
{
    std::vector<std::vector<double>> heights;
    const QByteArray verbose = qgetenv("PGPLOT_PS_VERBOSE_TEXT");
    qputenv("PGPLOT_PS_VERBOSE_TEXT", "1");
    QTemporaryDir dir;
    const std::string again = dir.filePath(QStringLiteral("again.ps")).toStdString();
    float xmm = 0, ymm = 0;
    std::vector<std::string> texts;
    if (cpgopen((again + "/PS").c_str()) > 0) {
        cpgsvp(0.0f, 1.0f, 0.0f, 1.0f);
        cpgswin(0.0f, 1.0f, 0.0f, 1.0f);
        cpgsch(0.5f);
        cpgqcs(2, &xmm, &ymm);
        for (const auto &page : pages)
            for (const Text &t : page)
                if (std::find(texts.begin(), texts.end(), t.text) == texts.end()) {
                    texts.push_back(t.text);
                    cpgptxt(0.02f, 0.5f, 0.0f, 0.0f, t.text.c_str());
                }
        cpgclos();
    }
    if (verbose.isNull())
        qunsetenv("PGPLOT_PS_VERBOSE_TEXT");
    else
        qputenv("PGPLOT_PS_VERBOSE_TEXT", verbose);
    std::vector<std::pair<std::string, double>> at_one;
    for (const auto &page : PageTexts(again))
        for (const Text &t : page)
            at_one.emplace_back(t.text, Diameter(t.hull));
    for (const auto &page : pages) {
        heights.emplace_back();
        for (const Text &t : page) {
            const auto one = std::find_if(at_one.begin(), at_one.end(), [&t](const auto &r) { return r.first == t.text; });
            heights.back().push_back(one != at_one.end() && one->second > 0 ? ymm * Diameter(t.hull) / one->second : 0.0);
        }
    }
    return heights;
}

// Whether two texts stand as lines of one block (lines of titles, of a
// legend, a column of labels): along one reading direction (a single
// character reads along any), the shorter within the length of the longer.
// Such lines stand a line spacing apart and need only keep off one
// another; any other two texts (numbers that step along an axis, a number
// beside a label turned upright) run together closer than a blank or two.
inline bool LinesOfOneBlock(const Text &ta, const Text &tb)
{
    const auto single = [](const std::string &s) {
        return std::count_if(s.begin(), s.end(), [](char c) { return c != ' '; }) <= 1;
    };
    // The reading direction: along the edge across which the outline is
    // narrowest.
    const auto reading = [](const std::vector<Point> &h) {
        double narrowest = 1e300;
        Point along{1, 0};
        for (std::size_t i = 0; i < h.size(); ++i) {
            const Point &p = h[i], &q = h[(i + 1) % h.size()];
            const double l = std::hypot(q[0] - p[0], q[1] - p[1]);
            if (l <= 0)
                continue;
            const auto [lo, hi] = Span(h, (q[1] - p[1]) / l, (p[0] - q[0]) / l);
            if (hi - lo < narrowest)
                narrowest = hi - lo, along = {(q[0] - p[0]) / l, (q[1] - p[1]) / l};
        }
        return along;
    };
    const std::vector<Point> &a = ta.hull, &b = tb.hull;
    if (a.size() < 3 || b.size() < 3)
        return false;
    const bool any_a = single(ta.text), any_b = single(tb.text);
    if (any_a && any_b)
        return false;
    const Point ra = reading(any_a ? b : a), rb = reading(any_b ? a : b);
    if (std::fabs(ra[0] * rb[0] + ra[1] * rb[1]) < std::cos(5.0 * 3.14159265358979 / 180.0))
        return false;
    const auto [alo, ahi] = Span(a, ra[0], ra[1]);
    const auto [blo, bhi] = Span(b, ra[0], ra[1]);
    return std::min(ahi, bhi) - std::max(alo, blo) >= 0.8 * std::min(ahi - alo, bhi - blo);
}

// The distance between two outlines that do not overlap.
inline double Distance(const std::vector<Point> &a, const std::vector<Point> &b)
{
    const auto to_segment = [](const Point &v, const Point &p, const Point &q) {
        const double dx = q[0] - p[0], dy = q[1] - p[1], l2 = dx * dx + dy * dy;
        const double t = l2 > 0 ? std::clamp(((v[0] - p[0]) * dx + (v[1] - p[1]) * dy) / l2, 0.0, 1.0) : 0.0;
        return std::hypot(v[0] - p[0] - t * dx, v[1] - p[1] - t * dy);
    };
    double d = 1e300;
    for (const auto *h : {&a, &b}) {
        const auto &o = h == &a ? b : a;
        for (const Point &v : *h)
            for (std::size_t i = 0; i < o.size(); ++i)
                d = std::min(d, to_segment(v, o[i], o[(i + 1) % o.size()]));
    }
    return d;
}

// Whether a text is PGPLOT's identification line ("user 13-Dec-2026 14:46"),
// which stands at the foot of a page of height device units.
inline bool Identification(const Text &t, double height)
{
    const std::string &s = t.text;
    return Span(t.hull, 0, 1).second < 0.03 * height && s.size() >= 5 && s[s.size() - 3] == ':' &&
           s.find("-20") != std::string::npos;
}

// What is wrong with the texts of a picture PageTexts reads, on pages of
// width x height device units: empty when nothing is, else the number of
// faults and the first of them, one a line: two texts whose outlines overlap
// (also two copies of one text drawn over each other), a text that reaches
// off the page, a picture without texts.  With least (mm) a text drawn at a
// character height below it is a fault as well, PGPLOT's own identification
// line at the foot of the page aside.  With apart (device units) two texts
// that are not lines of one block (LinesOfOneBlock) and stand closer than
// apart are a fault too.
inline std::string TextFaults(const std::string &path, double width, double height, double least = 0,
                              double apart = 0)
{
    const std::vector<std::vector<Text>> pages = PageTexts(path);
    const std::vector<std::vector<double>> heights = least > 0 ? TextHeights(pages) : std::vector<std::vector<double>>{};
    std::vector<std::string> faults;
    const auto said = [](const Text &t) {
        if (t.hull.empty())
            return "\"" + t.text + "\" (not drawn)";
        double x1 = 1e300, x2 = -1e300, y1 = 1e300, y2 = -1e300;
        for (const Point &p : t.hull)
            x1 = std::min(x1, p[0]), x2 = std::max(x2, p[0]), y1 = std::min(y1, p[1]), y2 = std::max(y2, p[1]);
        char b[200];
        std::snprintf(b, sizeof b, "\"%s\" (%.0f..%.0f, %.0f..%.0f)", t.text.c_str(), x1, x2, y1, y2);
        return std::string(b);
    };
    const auto box = [](const std::vector<Point> &h) {
        std::array<double, 4> b{1e300, -1e300, 1e300, -1e300};
        for (const Point &p : h)
            b = {std::min(b[0], p[0]), std::max(b[1], p[0]), std::min(b[2], p[1]), std::max(b[3], p[1])};
        return b;
    };
    for (std::size_t p = 0; p < pages.size(); ++p)
        for (std::size_t i = 0; i < pages[p].size(); ++i) {
            const std::string page = "page " + std::to_string(p + 1) + ": ";
            // PGPLOT clips at the page's edges: a text that reaches past one
            // is cut there, or not drawn at all.
            const auto off = [&](const Point &v) { return v[0] <= 0 || v[1] <= 0 || v[0] >= width || v[1] >= height; };
            const std::vector<Point> &hull = pages[p][i].hull;
            if (hull.empty() || std::any_of(hull.begin(), hull.end(), off))
                faults.push_back(page + said(pages[p][i]) + " off the page");
            for (std::size_t j = i + 1; j < pages[p].size(); ++j) {
                const std::vector<Point> &other = pages[p][j].hull;
                if (Overlap(hull, other)) {
                    faults.push_back(page + said(pages[p][i]) + " over " + said(pages[p][j]));
                    continue;
                }
                if (apart <= 0 || hull.empty() || other.empty())
                    continue;
                const auto a = box(hull), b = box(other);
                if (a[0] - b[1] >= apart || b[0] - a[1] >= apart || a[2] - b[3] >= apart || b[2] - a[3] >= apart)
                    continue;
                if (!LinesOfOneBlock(pages[p][i], pages[p][j]) && Distance(hull, other) < apart)
                    faults.push_back(page + said(pages[p][i]) + " touches " + said(pages[p][j]));
            }
            const std::string &text = pages[p][i].text;
            const bool drawn = std::any_of(text.begin(), text.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
            if (least > 0 && !hull.empty() && drawn && !Identification(pages[p][i], height) && heights[p][i] < least) {
                char mm[32];
                std::snprintf(mm, sizeof mm, " at %.2f mm", heights[p][i]);
                faults.push_back(page + said(pages[p][i]) + mm + " too small to read");
            }
        }
    if (pages.empty() || pages[0].size() < 10)
        faults.push_back(path + " holds no picture with texts");
    std::string out = faults.empty() ? "" : std::to_string(faults.size()) + " faults:\n";
    for (std::size_t k = 0; k < faults.size() && k < 8; ++k)
        out += faults[k] + "\n";
    return out;
}

// The least character height that can be read, in mm (some 8 pixels of a
// GIF page), less what the PostScript driver's whole device units take
// from a text drawn at it.
constexpr double kLegibleText = 2.35;

// How far apart texts that are not lines of one block stand at least, in
// PostScript device units (thousandths of an inch): 0.75 mm, two or three
// pixels of a GIF page, where strokes a pixel wide would otherwise run
// together.
constexpr double kApartText = 30;

// The page kinds of the programs' plots, with the index of the file kind
// ("Landscape PS File ->", "Portrait PS File ->") that draws them.  A GIF
// page (850 x 680 pixels at 85 an inch) and the X window (817 x 619 at 100)
// are drawn as PostScript pages of their size, in thousandths of an inch:
// texts are sized and placed on a page by its size alone, and PostScript
// tells which strokes belong to which text.
struct PageKind {
    const char *name;
    int plot_dev;
    int ps_width, ps_height;  // PGPLOT_PS_WIDTH and _HEIGHT (of the sheet upright); 0: the default
};
inline const PageKind kPageKinds[] = {{"landscape GIF", 2, 8000, 10000},
                                      {"portrait GIF", 3, 8000, 10000},
                                      {"landscape PS", 2, 0, 0},
                                      {"portrait PS", 3, 0, 0},
                                      {"X window", 2, 6190, 8170}};

// For its life, PostScript plots are drawn on pages of the kind, with their
// texts marked; width and height are the page's in device units.
class PostScriptPage {
public:
    explicit PostScriptPage(const PageKind &kind)
    {
        qputenv("PGPLOT_PS_VERBOSE_TEXT", "1");
        if (kind.ps_width > 0) {
            qputenv("PGPLOT_PS_WIDTH", QByteArray::number(kind.ps_width));
            qputenv("PGPLOT_PS_HEIGHT", QByteArray::number(kind.ps_height));
        }
        QTemporaryDir dir;
        const QByteArray device = dir.filePath(QStringLiteral("size.ps")).toLocal8Bit() +
                                  (kind.plot_dev == 3 ? "/VCPS" : "/CPS");
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        if (cpgopen(device.constData()) > 0) {
            cpgqvsz(3, &x1, &x2, &y1, &y2);
            cpgclos();
        }
        width = x2 - x1;
        height = y2 - y1;
    }
    ~PostScriptPage()
    {
        for (const char *name : {"PGPLOT_PS_VERBOSE_TEXT", "PGPLOT_PS_WIDTH", "PGPLOT_PS_HEIGHT"})
            qunsetenv(name);
    }
    PostScriptPage(const PostScriptPage &) = delete;
    PostScriptPage &operator=(const PostScriptPage &) = delete;

    double width = 0, height = 0;
};

}  // namespace sample_pictures
