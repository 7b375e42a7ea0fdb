// Mirvek's main window and its plot and export actions on the sample
// archive: defaults, stem dialogs, device names, pictures and exported
// files checked by independent readers, and the failure paths.
#include "../kve/cdf_dump.h"
#include "../widgets/sample_pictures.h"
#include "../widgets/stdout_capture.h"
#include "archive_server.h"
#include "Helpbwin.h"
#include "kve_cdf.h"
#include "kve_flat.h"
#include "lunder.h"
#include "lunder_boxes.h"
#include "mirvek.h"
#include "mirvek_boxes.h"
#include "support.h"
#include "sample_archive.h"
#include "wheel_pager.h"
#include "widget_values.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

namespace {

std::string ReadAll(const QString &path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

class MirvekTest : public QObject {
    Q_OBJECT

    QTemporaryDir archive_, out_;
    QByteArray display_;  // set when run under scripts/with-xvfb
    QString file(const char *name) const { return out_.filePath(QString::fromLatin1(name)); }
    // A flat file of the output folder read back; its status in *status.
    KvCDFContents *readFlat(const char *stem, const char *extn, int *status) const
    {
        KvCDFContents *c = KvMakeCDFContentsObj();
        c->io_f_path = KvNewStr((out_.path().toStdString() + "/").c_str());
        c->io_f_name = KvNewStr(stem);
        c->io_f_extn = const_cast<char *>(extn);
        KvOptions *o = KvMakeOptionsObj();
        StdoutCapture quiet;
        *status = KvGetCSDSgenFlat(c, o);
        c->io_f_extn = STR_NULL;
        KvFreeOptionsObj(o);
        return c;
    }
    // CLUSTER-1's CPPADL from 18:00:04 to 18:00:16, corrected for the
    // potential with a gap limit under the sample's EFW spacing: the first
    // two records took the stand-in value, the others are corrected.
    static void setWindowCorrectedInPart(MirvekBox &box)
    {
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CPPADL")));
        box.energy_sc_pot->setCurrentIndex(DO_SC_POT_CORR);
        box.sc_pot_gap_secs->setText(QStringLiteral("5"));
        box.startendbox->setSSecond(4);
        box.startendbox->setESecond(16);
        box.startendbox->setEMinute(0);
    }
    // The window from `from` to `to` (seconds of day).
    static void setWindow(mirvek::TimeBox *t, int from, int to)
    {
        t->setSHour(from / 3600), t->setSMinute(from / 60 % 60), t->setSSecond(from % 60);
        t->setEHour(to / 3600), t->setEMinute(to / 60 % 60), t->setESecond(to % 60);
    }
    std::string press(MirvekBox &box, const char *button)
    {
        StdoutCapture capture;
        box.findChild<QPushButton *>(QString::fromLatin1(button))->click();
        return capture.take();
    }

private slots:
    void initTestCase()
    {
        kombra_sample::SampleOptions options;
        options.docDir = kombra_test::SourceDir() + "/doc";
        kombra_sample::WriteSampleArchive(archive_.path().toStdString(), options);
        const QByteArray root = archive_.path().toLocal8Bit();
        sample_pictures::UseSampleArchive(root);
        qputenv("PGPLOT_DIR", "/usr/lib/pgplot5");
        display_ = qgetenv("DISPLAY");
        qunsetenv("DISPLAY");
    }

    void defaults()
    {
        MirvekBox box;
        for (QComboBox *c : box.findChildren<QComboBox *>()) {
            const bool log = c == box.energy_linlog || c == box.psd_linlog;
            QCOMPARE(c->currentIndex(), log ? 1 : 0);
        }
        QCOMPARE(box.plottype->count(), 3);
        QCOMPARE(box.plot_dev->itemText(3), QStringLiteral("Portrait PS File ->"));
        QCOMPARE(box.exp_opt->itemText(0), QStringLiteral("Ascii Cluster Exchange 2"));
        QCOMPARE(box.energy_sc_pot->toolTip(), QStringLiteral("Uses EFW for Cluster; otherwise only const used"));
        QCOMPARE(box.psdmin->text() + box.psdmax->text(), QStringLiteral("1.0000010.0000"));
        QCOMPARE(box.emin->text() + box.emax->text() + box.nebins->text(), QStringLiteral("10.001000.0010"));
        QCOMPARE(box.plot_win_edit->maxLength(), 3);
        QCOMPARE(box.plot_file_edit->text() + box.exp_file_edit->text(), QStringLiteral("mirvek_plotmirvek_data"));
        QCOMPARE(box.startendbox->objectName(), QStringLiteral("Start/End Times"));
        QVERIFY(box.helpbwin->isHidden());
        // The archive carries the whole linked set of help pages.
        for (const char *page : {"mirvek.html", "mirvek_plot.html", "mirvek_export.html", "lunder_slicemap.html"})
            QVERIFY2(QFileInfo::exists(archive_.filePath(QStringLiteral("doc/") + page)), page);
    }

    void stemDialogs()
    {
        MirvekBox box;
        QString asked;
        widgets::set_file_dialog_answer([&asked](widgets::FileDialog, const QString &start) {
            asked = start;
            return start == QStringLiteral("mirvek_plot") ? QStringLiteral("/tmp/p") : QString();
        });
        box.findChild<QPushButton *>(QStringLiteral("plot_browse"))->click();
        box.findChild<QPushButton *>(QStringLiteral("exp_browse"))->click();
        widgets::set_file_dialog_answer({});
        QCOMPARE(asked, QStringLiteral("mirvek_data"));
        QCOMPARE(box.plot_file_edit->text(), QStringLiteral("/tmp/p"));
        QCOMPARE(box.exp_file_edit->text(), QStringLiteral("mirvek_data"));  // cancelled
    }

    // "Save..." and "Restore..." through the window's own widgets; a
    // cancelled dialog names no file.
    void settingsRoundTrip()
    {
        MirvekBox box;
        QString answer = file("mirvek.settings");
        widgets::set_file_dialog_answer([&answer](widgets::FileDialog, const QString &) { return answer; });
        box.plot_dev->setCurrentIndex(3);
        box.exp_file_edit->setText(QStringLiteral("a=b"));
        box.startendbox->setEMinute(7);
        press(box, "Save...");
        box.plot_dev->setCurrentIndex(0);
        box.exp_file_edit->clear();
        box.startendbox->setEMinute(1);
        press(box, "Restore...");
        answer.clear();
        const std::string cancelled = press(box, "Save...");
        widgets::set_file_dialog_answer({});
        QCOMPARE(box.plot_dev->currentIndex(), 3);
        QCOMPARE(box.exp_file_edit->text(), QStringLiteral("a=b"));
        NURV_TIME_S end;
        box.startendbox->GetEndTimeFromTimeBox(&end);
        QCOMPARE(end.sec, 18 * 3600 + 7 * 60);
        QCOMPARE(cancelled, std::string("Error opening  for save\n"));
    }

    // Devices that do not open (no display, no folder) report their names.
    void deviceNames_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("window 0") << "0" << 0 << -1 << "device 53/Xserv ";
        QTest::newRow("window 256") << "256" << 0 << -1 << "device 53/Xserv ";
        QTest::newRow("no number") << "x" << 0 << -1 << "device 53/Xserv ";
        QTest::newRow("window 3") << "3" << 0 << -1 << "device 3/Xserv ";
        QTest::newRow("wheels, GIF") << "3" << 1 << 0 << "/no/such/mirvek_plot#.gif/GIF ";
        QTest::newRow("stack, PS") << "3" << 0 << 2 << "/no/such/mirvek_plot.eps/CPS ";
        QTest::newRow("cuts, VPS") << "3" << 2 << 3 << "/no/such/mirvek_plot.ps/VCPS ";
    }
    void deviceNames()
    {
        QFETCH(QString, window);
        QFETCH(int, type);
        QFETCH(int, kind);
        QFETCH(QString, line);
        MirvekBox box;
        box.plot_win_edit->setText(window);
        box.plottype->setCurrentIndex(type);
        box.plot_dev->setCurrentIndex(std::max(kind, 0));
        box.plot_file_edit->setText(QStringLiteral("/no/such/mirvek_plot"));
        const std::string out = press(box, kind < 0 ? "Plot Xwin" : "Print to File");
        QVERIFY2(out.find(line.toStdString() + "successfully\n") != std::string::npos, out.c_str());
        QVERIFY(out.find("If file check write permissions; if Xwindow, check pgxwin server\n") != std::string::npos);
        QVERIFY(out.find("Get Sweeps") == std::string::npos);  // nothing read
    }

    void spectrogramAndWheels()
    {
        MirvekBox box;
        box.plot_file_edit->setText(file("stack"));
        std::string out = press(box, "Print to File");
        QVERIFY2(out.find("ail") == std::string::npos, out.c_str());
        const QImage stack(file("stack.gif"));
        QCOMPARE(stack.size(), QSize(850, 680));
        QVERIFY(sample_pictures::PaintedColours(stack) > 40);  // cells of many levels and the wedge
        // The autoscaled colour range and the instrument's levels are written back.
        QVERIFY(box.psdmin->text().toFloat() > 0 && box.psdmax->text().toFloat() > box.psdmin->text().toFloat());
        QVERIFY(box.emin->text() != QStringLiteral("10.00") && box.emax->text().toFloat() > 1000);
        const QString stack_range = box.psdmin->text() + " " + box.psdmax->text();

        box.plottype->setCurrentIndex(1);
        box.plot_file_edit->setText(file("w#eel"));  // a "#" of the stem is kept
        out = press(box, "Print to File");
        QVERIFY2(out.find("ail") == std::string::npos, out.c_str());
        // The lines name the files kept, never PGPLOT's scratch pages.
        QVERIFY2(out.find("Wrote plot file " + file("w#eel1.gif").toStdString() + "\n") != std::string::npos &&
                     out.find("%PGPLOT") == std::string::npos,
                 out.c_str());
        QVERIFY(box.writtenFiles().size() > 10);
        QCOMPARE(box.writtenFiles().first(), file("w#eel1.gif"));
        // The wheels share the stack's range: none is clipped to the first's.
        QCOMPARE(box.psdmin->text() + " " + box.psdmax->text(), stack_range);
        QVERIFY(sample_pictures::PaintedColours(QImage(box.writtenFiles().last())) > 20);

        // A shorter sequence under the same stem: its pages are exactly the
        // files under the stem; other files beside them stay.
        const int longer = static_cast<int>(box.writtenFiles().size());
        kombra_test::WriteFile(file("wheel_notes.txt").toStdString(), "notes\n");
        box.lineage->gathern->setText(QStringLiteral("5"));
        out = press(box, "Print to File");
        const int shorter = static_cast<int>(box.writtenFiles().size());
        QVERIFY2(shorter >= 1 && shorter < longer, out.c_str());
        for (int page = 1; page <= longer; ++page)
            QCOMPARE(QFile::exists(out_.filePath(QStringLiteral("w#eel%1.gif").arg(page))), page <= shorter);
        QVERIFY(QFile::exists(file("wheel_notes.txt")));
        box.lineage->gathern->setText(QStringLiteral("1"));

        box.plottype->setCurrentIndex(2);
        box.plot_dev->setCurrentIndex(2);
        box.plot_file_edit->setText(file("cuts"));
        QVERIFY(press(box, "Print to File").find("ail") == std::string::npos);
        QVERIFY(ReadAll(file("cuts.ps")).rfind("%!PS", 0) == 0);
    }

    // The colour range written back is the one drawn: plotted again with it
    // as the user range, the picture is the same.  On the default
    // logarithmic scale the range holds values above zero only.
    void writtenBackRangeIsDrawn_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("picture");
        QTest::newRow("spectrogram") << 0 << QStringLiteral(".gif");
        QTest::newRow("wheels") << 1 << QStringLiteral("1.gif");
    }
    void writtenBackRangeIsDrawn()
    {
        QFETCH(int, type);
        QFETCH(QString, picture);
        MirvekBox box;
        box.plottype->setCurrentIndex(type);
        QCOMPARE(box.psd_linlog->currentText(), QStringLiteral("Log"));
        QStringList drawn;
        for (const char *stem : {"auto", "user"}) {
            box.plot_file_edit->setText(file(stem) + QStringLiteral("_range"));
            const std::string out = press(box, "Print to File");
            QVERIFY2(out.find("ail") == std::string::npos, out.c_str());
            drawn << file(stem) + QStringLiteral("_range") + picture;
            box.psd_scale->setCurrentIndex(1);
        }
        QVERIFY2(box.psdmin->text().toFloat() > 0, qPrintable(box.psdmin->text()));
        QVERIFY(box.psdmax->text().toFloat() > box.psdmin->text().toFloat());
        const QImage automatic(drawn[0]), user(drawn[1]);
        QVERIFY(!automatic.isNull());
        // The fields hold 6 significant digits: a pixel on a bin's edge may
        // change, never a bin.
        const long changed = sample_pictures::ChangedPixels(automatic, user);
        QVERIFY2(changed >= 0 && changed < 20, qPrintable(QString::number(changed)));
    }

    // On every page kind no text of a plot is drawn over another or runs
    // into one, none reaches off the page, and those of wheels and cuts are
    // large enough to read, in counts and in phase-space density, and with
    // cuts that hold no data.
    void textsKeepApart_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("mission");
        QTest::addColumn<QString>("product");  // of 3DR; empty: the default PAD product
        QTest::addColumn<int>("units");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("gap");      // s/c potential gap secs; empty: no correction
        QTest::addColumn<int>("pa");           // pitch-angle binning
        const struct {
            const char *name; int type; const char *mission, *product; int units; const char *gap = ""; int pa = 0;
        } plots[] = {
            {"spectrogram", 0, "CLUSTER-1", "", 0}, {"four spacecraft", 0, "C1234", "", 0},
            {"two of four spacecraft", 0, "C1234", "CP3DRH", 0}, {"wheels", 1, "CLUSTER-1", "", 0},
            {"wheels and cuts", 2, "CLUSTER-1", "", 0},
            {"wheels and cuts in phase-space density", 2, "CLUSTER-1", "", PSD_UNITS_S3_PER_KM6},
            {"four spacecraft wheels", 1, "C1234", "", 0}, {"four spacecraft wheels and cuts", 2, "C1234", "", 0},
            {"four spacecraft wheels and cuts in phase-space density", 2, "C1234", "", PSD_UNITS_S3_PER_KM6},
            {"two of four spacecraft wheels and cuts", 2, "C1234", "CP3DRH", 0},
            {"spectrogram corrected in part", 0, "CLUSTER-1", "", 0, "5"},
            {"wheels and cuts in pitch angle", 2, "CLUSTER-1", "", 0, "", 1},
            {"four spacecraft wheels and cuts in pitch angle", 2, "C1234", "", 0, "", 1},
            {"four spacecraft in pitch angle", 0, "C1234", "", 0, "", 1}};
        for (const auto &plot : plots)
            for (int page = 0; page < static_cast<int>(std::size(sample_pictures::kPageKinds)); ++page)
                QTest::addRow("%s, %s", plot.name, sample_pictures::kPageKinds[page].name)
                    << plot.type << QString::fromLatin1(plot.mission) << QString::fromLatin1(plot.product)
                    << plot.units << page << QString::fromLatin1(plot.gap) << plot.pa;
    }
    void textsKeepApart()
    {
        QFETCH(int, type);
        QFETCH(QString, mission);
        QFETCH(QString, product);
        QFETCH(int, units);
        QFETCH(int, page);
        QFETCH(QString, gap);
        QFETCH(int, pa);
        const sample_pictures::PageKind &kind = sample_pictures::kPageKinds[page];
        const sample_pictures::PostScriptPage sheet(kind);
        QVERIFY(sheet.width > 0);
        MirvekBox box;
        box.lineage->miss->setCurrentIndex(box.lineage->miss->findText(mission));
        if (!product.isEmpty()) {
            box.lineage->inst->setCurrentIndex(box.lineage->inst->findText(QStringLiteral("3DR")));
            box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(product));
        }
        box.psd_units->setCurrentIndex(units);
        box.energy_sc_pot->setCurrentIndex(gap.isEmpty() ? NO_SC_POT_CORR : DO_SC_POT_CORR);
        box.sc_pot_gap_secs->setText(gap);
        box.lineage->pachoice->setCurrentIndex(pa);
        box.startendbox->setESecond(12);
        box.startendbox->setEMinute(0);
        box.plottype->setCurrentIndex(type);
        box.plot_dev->setCurrentIndex(kind.plot_dev);
        box.plot_file_edit->setText(file("texts"));
        const std::string out = press(box, "Print to File");
        QVERIFY2(out.find("ail") == std::string::npos, out.c_str());
        // The stack's level labels share the height of their narrow panels;
        // the texts of wheels and cuts, and of four spacecraft, are kept legible.
        const bool four = mission == QStringLiteral("C1234");
        const std::string path = file(type == 0 ? "texts.eps" : "texts.ps").toStdString();
        const std::string faults =
            sample_pictures::TextFaults(path, sheet.width, sheet.height,
                                        type != 0 || four ? sample_pictures::kLegibleText : 0, sample_pictures::kApartText);
        QVERIFY2(faults.empty(), faults.c_str());
        // A window corrected in part marks the columns of stand-in sweeps.
        QCOMPARE(ReadAll(QString::fromStdString(path)).find("stand-in s/c potential") != std::string::npos,
                 !gap.isEmpty());
        // Four spacecraft: on every page each text naming one (its titles and
        // legend, or its note) stands in its own panel, CLUSTER-1 at the top;
        // wheels on a landscape page wide enough stand two across and two
        // down, CLUSTER-2 right of CLUSTER-1.
        if (!four)
            return;
        const bool two_across = type == 1 && kind.plot_dev == 2 && std::string_view(kind.name) != "X window";
        const auto pages = sample_pictures::PageTexts(path);
        QVERIFY(!pages.empty());
        for (const auto &texts : pages) {
            // On a portrait page the two cut panels, centred under their
            // heading and ending 0.45 of the cut picture's width before the
            // legend's texts, are nearly as wide as a line of the legend.
            double heading = 0, legend = 0, legend_width = 0;
            for (const sample_pictures::Text &t : texts) {
                if (t.hull.empty())
                    continue;
                const auto [lo, hi] = std::ranges::minmax(t.hull, {}, [](const auto &v) { return v[0]; });
                if (t.text == "Cuts of HALDE Sweep Data" && heading == 0)
                    heading = (lo[0] + hi[0]) / 2;
                else if (t.text.rfind("Cut ", 0) == 0 && legend == 0)
                    legend = lo[0], legend_width = hi[0] - lo[0];
            }
            const bool portrait_cuts = type == 2 && kind.plot_dev == 3;
            QVERIFY2(!portrait_cuts || (legend > heading && 0.625 / 0.45 * (legend - heading) > 0.7 * legend_width),
                     qPrintable(QStringLiteral("%1 %2 %3").arg(heading).arg(legend).arg(legend_width)));
            std::set<int> named;
            for (const sample_pictures::Text &t : texts) {
                const std::size_t at = t.text.find("CLUSTER-");
                if (at == std::string::npos || t.hull.empty())
                    continue;
                const double top = std::ranges::max(t.hull, {}, [](const auto &v) { return v[1]; })[1];
                double middle = 0;
                for (const auto &v : t.hull)
                    middle += v[0] / static_cast<double>(t.hull.size());
                const int sc = t.text[at + 8] - '0';
                const int panel = two_across ? 2 * static_cast<int>(2.0 * (1.0 - top / sheet.height)) +
                                                   static_cast<int>(2.0 * middle / sheet.width) + 1
                                             : static_cast<int>(4.0 * (1.0 - top / sheet.height)) + 1;
                QVERIFY2(panel == sc,
                         qPrintable(QString::fromStdString(t.text) + QStringLiteral(" in panel %1").arg(panel)));
                named.insert(sc);
            }
            QCOMPARE(named, (std::set<int>{1, 2, 3, 4}));
        }
    }

    // Wheels of the low-energy product corrected for the potential (its
    // lowest level shifted below zero): each picture announced holds a wheel
    // painted over most of the square about its centre, not a blank disc in
    // a rim of the measured levels, and so do custom bins over the range
    // written back.  Custom bins from below zero on a logarithmic scale, or
    // of no radius, are refused with their line, no picture written.
    void correctedWheels_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("units");
        QTest::addColumn<QString>("custom");  // the custom bins' min, max and scale; empty: the range written back
        QTest::addColumn<QString>("refusal");
        QTest::newRow("wheels, Speed km/s") << 1 << 1 << "" << "";
        QTest::newRow("wheels and cuts, eV, bins from below zero")
            << 2 << 0 << "-0.844786 1287.34 Log"
            << "The custom energy bins cannot be spaced logarithmically from -0.844786 to 1287.34: both ends must be "
               "above 0 (fields custom bins min, max)\n";
        QTest::newRow("wheels, eV, bins of no radius")
            << 1 << 0 << "-5 0 Linear"
            << "PlotTwoSweeps: the radial range 0.1 .. 0 cannot be drawn on a linear radius; plot abandoned\n";
    }
    void correctedWheels()
    {
        QFETCH(int, type);
        QFETCH(int, units);
        QFETCH(QString, custom);
        QFETCH(QString, refusal);
        MirvekBox box;
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CPPADL")));
        box.energy_sc_pot->setCurrentIndex(DO_SC_POT_CORR);
        box.energy_units->setCurrentIndex(units);
        box.startendbox->setESecond(12);
        box.startendbox->setEMinute(0);
        box.plottype->setCurrentIndex(type);
        for (const char *stem : {"corrected", refusal.isEmpty() ? "custom" : "refused"}) {
            box.plot_file_edit->setText(file(stem));
            const std::string said = press(box, "Print to File");
            if (stem[0] == 'r') {
                QCOMPARE(QString::fromStdString(said), refusal);
                QVERIFY(box.writtenFiles().isEmpty() && !QFile::exists(file("refused1.gif")));
                return;
            }
            QVERIFY2(said.find("%PGPLOT") == std::string::npos && said.find("ail") == std::string::npos, said.c_str());
            const std::string wrote = "Wrote plot file ";
            int announced = 0;
            for (std::size_t at = said.find(wrote); at != std::string::npos; at = said.find(wrote, at + 1), ++announced) {
                const std::size_t from = at + wrote.size();
                const std::string path = said.substr(from, said.find('\n', from) - from);
                const QImage page(QString::fromStdString(path));
                const int half = page.height() * (type == 1 ? 19 : 10) / 100;
                const int cy = page.height() * (type == 1 ? 525 : 340) / 1000;
                const QRect square(page.width() * 45 / 100 - half, cy - half, 2 * half, 2 * half);
                QVERIFY2(sample_pictures::Colourful(page, square) > 2L * half * half, path.c_str());
            }
            QVERIFY2(announced > 0 && announced == box.writtenFiles().size(), said.c_str());
            QVERIFY2(box.emin->text().toFloat() > 0, qPrintable(box.emin->text()));
            box.energy_bins->setCurrentIndex(1);
            box.energy_scale->setCurrentIndex(1);
            if (const QStringList range = custom.split(' '); range.size() == 3) {
                box.emin->setText(range[0]);
                box.emax->setText(range[1]);
                box.energy_linlog->setCurrentIndex(box.energy_linlog->findText(range[2]));
            }
        }
    }

    // A window corrected for the potential in part whose first record took
    // the stand-in value.  The stack draws each record on its own levels, a
    // panel for every level of either kind above zero that holds data, and
    // takes its colour range from the records' own values, as the export of
    // the window holds them; never a value of one kind at the other's level.
    // A wheel sequence on a custom bin below the lowest level the stand-in
    // value leaves, so that the records of the sweeps that took it hold no
    // value there (the first two, the export says): each record that holds
    // one is a wheel; those that do not are counted in a line (one
    // spacecraft) or named in their panel on their page (four).
    void windowCorrectedInPart()
    {
        MirvekBox box;
        setWindowCorrectedInPart(box);
        const sample_pictures::PostScriptPage sheet(sample_pictures::kPageKinds[2]);
        box.plot_dev->setCurrentIndex(2);
        int status = 0;
        const auto exported = [&](const char *name) {
            box.exp_file_edit->setText(file(name));
            box.plot_file_edit->setText(file(name));
            const std::string said = press(box, "Export");
            KvCDFContents *c = readFlat(name, ".cef", &status);
            return std::pair{said, c};
        };
        auto [said, c] = exported("in_part");
        QVERIFY(said.find("(corrected in part)\n") != std::string::npos);
        QCOMPARE(status, 0);
        for (const char *name : {"level", "level_delta", "psd", "sc_potential"})
            QVERIFY2(KvGetVarByName(c, name) >= 0, name);
        const auto data = [&c](const char *name) {
            return static_cast<const float *>(c->vardata[KvGetVarByName(c, name)]->data);
        };
        const float *mid = data("level"), *half = data("level_delta"), *psd = data("psd"), *phi = data("sc_potential");
        const long nl = c->vardata[KvGetVarByName(c, "level")]->dim_sizes[0];
        const long per = nl * c->vardata[KvGetVarByName(c, "psd")]->dim_sizes[0];
        QVERIFY2(c->n_recs > 2 && phi[0] == -1e31f, "the first record took the stand-in value");
        std::map<std::pair<float, float>, bool> levels;  // edges of every record's levels: whether one holds data
        float lo = 0, hi = 0;
        for (long k = 0; k < c->n_recs; ++k)
            for (long l = 0; l < nl; ++l) {
                bool &held = levels[{mid[k * nl + l] - half[k * nl + l], mid[k * nl + l] + half[k * nl + l]}];
                for (long i = l; i < per; i += nl) {
                    const float v = psd[k * per + i];
                    held = held || v != 0;
                    if (v > 0)
                        lo = lo > 0 ? std::min(lo, v) : v, hi = std::max(hi, v);
                }
            }
        KvFreeCDFContentsObj(c);
        std::multiset<std::string> want;
        for (const auto &[edges, held] : levels)
            if (edges.second > 0 && (edges.first > 0 || held))
                want.insert(QString::asprintf("%7.2g", 0.5 * (edges.first + edges.second)).toStdString());
        said = press(box, "Print to File");
        QVERIFY2(said.find("Wrote plot file") != std::string::npos, said.c_str());
        std::multiset<std::string> labels;
        auto pages = sample_pictures::PageTexts(file("in_part.eps").toStdString());
        QCOMPARE(pages.size(), std::size_t{1});
        for (const sample_pictures::Text &t : pages[0])
            if (t.text.size() == 7 && std::isdigit(static_cast<unsigned char>(t.text.back())) &&
                t.text.find(':') == std::string::npos)
                labels.insert(t.text);
        QCOMPARE(labels, want);
        QVERIFY2(std::fabs(box.psdmin->text().toFloat() / lo - 1) < 1e-4 &&
                     std::fabs(box.psdmax->text().toFloat() / hi - 1) < 1e-4,
                 qPrintable(box.psdmin->text() + " " + box.psdmax->text()));

        box.energy_bins->setCurrentIndex(1);
        box.energy_scale->setCurrentIndex(1);
        box.nebins->setText(QStringLiteral("1"));
        box.emin->setText(QStringLiteral("1.2"));
        box.emax->setText(QStringLiteral("2.6"));
        std::tie(said, c) = exported("no_value");
        QCOMPARE(status, 0);
        const long cells = c->vardata[2]->dim_sizes[0] * c->vardata[2]->dim_sizes[1];
        std::vector<bool> held;
        for (long k = 0; k < c->n_recs; ++k) {
            const float *v = static_cast<const float *>(c->vardata[2]->data) + k * cells;
            held.push_back(std::any_of(v, v + cells, [](float x) { return x != 0; }));
        }
        KvFreeCDFContentsObj(c);
        QCOMPARE(held, (std::vector<bool>{false, false, true, true}));
        box.plottype->setCurrentIndex(1);
        said = press(box, "Print to File");
        QVERIFY2(said.find("2 of the 4 records of CLUSTERII CLUSTER-1 HALDE PAD CPPADL hold no value to draw; their "
                           "wheels are left out\n") != std::string::npos, said.c_str());
        QCOMPARE(sample_pictures::PageTexts(file("no_value.ps").toStdString()).size(), std::size_t{2});
        // Four spacecraft: the two that hold the product name their first
        // two records on the first two pages, and draw the others after.
        box.lineage->miss->setCurrentIndex(box.lineage->miss->findText(QStringLiteral("C1234")));
        said = press(box, "Print to File");
        pages = sample_pictures::PageTexts(file("no_value.ps").toStdString());
        QCOMPARE(pages.size(), std::size_t{4});
        for (std::size_t p = 0; p < pages.size(); ++p)
            for (const char *sc : {"CLUSTER-1", "CLUSTER-2"}) {
                const std::string note = std::string(sc) + ": record " + std::to_string(p + 1) + " holds no value to draw";
                QCOMPARE(std::ranges::count(pages[p], note, &sample_pictures::Text::text), p < 2 ? 1L : 0L);
                QCOMPARE(std::ranges::count(pages[p], " " + std::string(sc) + " HALDE", &sample_pictures::Text::text),
                         p < 2 ? 0L : 2L);  // the titles of a wheel's two halves
            }
    }

    void fourSpacecraftAndFailures()
    {
        MirvekBox box;
        box.lineage->miss->setCurrentIndex(box.lineage->miss->findText(QStringLiteral("C1234")));
        QVERIFY(box.lineage->miss->currentIndex() >= 0);
        box.plot_file_edit->setText(file("four"));
        QVERIFY(press(box, "Print to File").find("ail") == std::string::npos);
        QCOMPARE(QImage(file("four.gif")).size(), QSize(850, 680));
        box.exp_file_edit->setText(file("four"));
        QCOMPARE(press(box, "Export"), std::string("Multi-spacecraft export not supported\n"));

        // A product two spacecraft lack: each is named, once, and its panel
        // (the lower half of the page) says so; the other two are drawn.
        box.lineage->inst->setCurrentIndex(box.lineage->inst->findText(QStringLiteral("3DR")));
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CP3DRH")));
        box.plot_file_edit->setText(file("two"));
        std::string said = press(box, "Print to File");
        for (const std::string sc : {"CLUSTER-1", "CLUSTER-2", "CLUSTER-3", "CLUSTER-4"})
            QVERIFY2((said.find("No data of CLUSTERII " + sc + " HALDE 3DR CP3DRH: the archive holds none of CP3DRH "
                                "for " + sc + " at any time, so no other time would help; choose a source it "
                                "holds\n") != std::string::npos) == (sc > "CLUSTER-2"),
                     said.c_str());
        QVERIFY2(!HasGenericLine(said), said.c_str());
        const QImage two(file("two.gif"));
        QCOMPARE(two.size(), QSize(850, 680));
        for (const int panel : {2, 3}) {
            long dark = 0;
            for (int y = two.height() * panel / 4; y < two.height() * (panel + 1) / 4; ++y)
                for (int x = 0; x < two.width(); ++x)
                    dark += qGray(two.pixel(x, y)) < 128 ? 1 : 0;
            QVERIFY2(dark > 100, qPrintable(QString::number(dark)));
        }
        // An instrument and a product that do not belong together.
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CPPADH")));
        said = press(box, "Print to File");
        QCOMPARE(said, std::string("The instrument 3DR of CLUSTERII CLUSTER-1 HALDE has no product CPPADH (it is a "
                                   "product of PAD); choose a product of 3DR: CP3DRH, CP3DRL\n"));
        box.lineage->inst->setCurrentIndex(0);
        box.lineage->virins->setCurrentIndex(0);

        // No data for the time: the line that says so and no generic one
        // around it, the earlier plot and export kept.
        box.lineage->miss->setCurrentIndex(box.lineage->miss->findText(QStringLiteral("CLUSTER-1")));
        box.startendbox->bDoyspinBox->setValue(120);
        box.startendbox->eDoyspinBox->setValue(120);
        const std::string earlier = ReadAll(file("four.gif"));
        std::string out = press(box, "Print to File");
        QVERIFY2(out.find("No data of CLUSTERII CLUSTER-1 HALDE SPINPAD HSPAD from 2001/120 18:00:00 to 18:01:00: the "
                          "archive holds none for that time; choose a time it holds\n") != std::string::npos &&
                     !HasGenericLine(out),
                 out.c_str());
        QCOMPARE(ReadAll(file("four.gif")), earlier);
        QVERIFY(box.writtenFiles().isEmpty());

        box.startendbox->bDoyspinBox->setValue(90);
        box.startendbox->eDoyspinBox->setValue(90);
        box.energy_bins->setCurrentIndex(1);
        box.nebins->setText(QStringLiteral("0"));
        QCOMPARE(press(box, "Print to File"), std::string("The number of custom energy bins must be at least 1\n"));
        // Counts that would keep the window busy for hours are refused as
        // soon, before anything is read.
        box.nebins->setText(QStringLiteral("100000000"));
        QCOMPARE(press(box, "Print to File"),
                 std::string("The number of custom energy bins must be at most 10000\n"));
        box.energy_bins->setCurrentIndex(0);
        box.lineage->pachoice->setCurrentIndex(2);
        box.lineage->npa->setText(QStringLiteral("-3"));
        QCOMPARE(press(box, "Export"), std::string("The number of pitch-angle bins must be at least 1\n"));
        box.lineage->npa->setText(QStringLiteral("10001"));
        QCOMPARE(press(box, "Export"), std::string("The number of pitch-angle bins must be at most 10000\n"));
        box.lineage->pachoice->setCurrentIndex(0);
        box.lineage->gatherchoice->setCurrentIndex(0);
        box.lineage->gathern->setText(QStringLiteral("0"));
        QCOMPARE(press(box, "Export"),
                 std::string("The number of sweeps or spins to gather must be at least 1, not \"0\" (field gather n)\n"));
        box.lineage->gathern->setText(QStringLiteral("1"));
        // A gap limit of the potential data that no spacing passes.
        box.energy_sc_pot->setCurrentIndex(DO_SC_POT_CORR);
        box.sc_pot_gap_secs->setText(QStringLiteral("-5"));
        QCOMPARE(press(box, "Export"), std::string("The gap limit of the s/c potential data must be more than 0 s, "
                                                   "not -5 (field s/c potential gap secs); nothing done\n"));
        // A potential that leaves no level wholly above zero energy: the
        // refusal says so, and no line on the colour scale comes before it.
        box.energy_sc_pot->setCurrentIndex(CONST_SC_POT);
        box.sc_pot_val->setText(QStringLiteral("900"));
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CPPADL")));
        box.plottype->setCurrentIndex(1);
        out = press(box, "Print to File");
        QVERIFY2(out.rfind("PlotTwoSweeps: the primary sweep holds no value to draw (no level lies wholly above zero "
                           "energy, the highest running from below zero to ",
                           0) == 0,
                 out.c_str());
        box.plottype->setCurrentIndex(0);
        QCOMPARE(press(box, "Print to File"),
                 std::string("Mirvek_plot: every level lies below zero or holds no data; nothing drawn\n"));
        box.energy_sc_pot->setCurrentIndex(NO_SC_POT_CORR);
        box.plot_file_edit->setText(QString(600, QLatin1Char('p')));
        out = press(box, "Print to File");
        QVERIFY(out.rfind("Failed to open pgplot device ppp", 0) == 0);
        QVERIFY2(out.find("\nThe device name is 608 characters long; at most 499 are taken\n") != std::string::npos,
                 out.c_str());
    }

    // On the X window: a spectrogram, then wheel sequences that wait in the
    // window between wheels (the dialog answered in advance), never at
    // PGPLOT's prompt on the standard input.
    void xWindow()
    {
        if (display_.isEmpty())
            QSKIP("no X display (run under scripts/with-xvfb)");
        qputenv("DISPLAY", display_);
        MirvekBox box;
        QVERIFY(press(box, "Plot Xwin").find("ail") == std::string::npos);
        box.plottype->setCurrentIndex(1);
        box.startendbox->setESecond(12);
        box.startendbox->setEMinute(0);
        struct Asked {
            QString source;
            int shown, total;
            bool last;
        };
        QList<Asked> asked;
        int next_answers = 0;
        mirvek::set_next_wheel_answer([&](const QString &source, int shown, int total, bool last) {
            asked.append({source, shown, total, last});
            return next_answers-- > 0;
        });
        next_answers = 99;  // through to the last wheel
        std::string out = press(box, "Plot Xwin");
        QVERIFY2(out.find("ail") == std::string::npos && out.find("RETURN") == std::string::npos, out.c_str());
        QVERIFY(box.psdmax->text() != QStringLiteral("10.0000"));
        QVERIFY(asked.size() >= 3);
        for (int i = 0; i < asked.size(); ++i) {
            QCOMPARE(asked[i].source, QStringLiteral("CLUSTER-1"));
            QCOMPARE(asked[i].shown, i + 1);
            QCOMPARE(asked[i].total, static_cast<int>(asked.size()));
            QCOMPARE(asked[i].last, i + 1 == asked.size());
        }

        asked.clear();
        next_answers = 1;  // "Next Wheel" once, then "Stop"
        box.plottype->setCurrentIndex(2);
        out = press(box, "Plot Xwin");
        QVERIFY2(out.find("ail") == std::string::npos && out.find("RETURN") == std::string::npos, out.c_str());
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked.last().shown, 2);
        QVERIFY(!asked.last().last);

        // Four spacecraft wait once a page, for its four panels together.
        asked.clear();
        next_answers = 0;  // "Stop" after the first page
        box.lineage->miss->setCurrentIndex(box.lineage->miss->findText(QStringLiteral("C1234")));
        out = press(box, "Plot Xwin");
        mirvek::set_next_wheel_answer({});
        QVERIFY2(out.find("ail") == std::string::npos && out.find("RETURN") == std::string::npos, out.c_str());
        QCOMPARE(asked.size(), 1);
        QVERIFY(asked[0].source == QStringLiteral("C1234") && asked[0].total >= 3 && !asked[0].last);
        qunsetenv("DISPLAY");
    }

    void exports()
    {
        MirvekBox box;  // the 3D product, rebinned to pitch angle
        box.lineage->inst->setCurrentIndex(box.lineage->inst->findText(QStringLiteral("3DR")));
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CP3DRH")));
        box.lineage->pachoice->setCurrentIndex(2);
        box.lineage->npa->setText(QStringLiteral("10"));
        box.energy_bins->setCurrentIndex(1);
        box.exp_file_edit->setText(QStringLiteral("  ") + file("run  1") + QStringLiteral(" "));
        for (const int format : {1, 0, 2, 3}) {  // CEF 2 replaces CEF 1 (both .cef)
            box.exp_opt->setCurrentIndex(format);
            const std::string out = press(box, "Export");
            QVERIFY2(out.find("io_f_") == std::string::npos && out.find("returned") == std::string::npos, out.c_str());
            QCOMPARE(box.writtenFiles().size(), 1);
            const char *extension[] = {".cef", ".cef", ".qft", ".cdf"};
            const std::string kept = "Wrote export file " + file("run 1").toStdString() + extension[format] + "\n";
            QVERIFY2(out.find(kept) != std::string::npos, out.c_str());
        }
        // CEF 2: one variable block per variable, one record end per gathered
        // sweep: the minute's 15 whole spins of 31 sweeps and the sweep of
        // its end, none after it.
        const std::string cef = ReadAll(file("run 1.cef"));
        QVERIFY(cef.rfind("!@.cef2@", 0) == 0 && cef.find("FILE_NAME = run 1.cef\n") != std::string::npos);
        const std::string data = cef.substr(cef.find("DATA_UNTIL"));
        constexpr long kSweeps = 15 * 31 + 1;
        QCOMPARE(std::count(data.begin(), data.end(), '$'), kSweeps);
        QCOMPARE(static_cast<int>(QString::fromStdString(cef).count(QStringLiteral("\nEND_VARIABLE"))), 10);
        // The table: every data row read by Python's csv with the same number of fields.
        int status = 0;
        const std::string rows = kve_test::RunProgram(
            {"python3", "-c",
             "import csv,sys\nr=[x for x in csv.reader(open(sys.argv[1]),delimiter=' ',skipinitialspace=True)"
             " if x and x[0][:2].isdigit()]\nprint(len(r),len({len(x) for x in r}))",
             file("run 1.qft").toStdString()},
            &status);
        QCOMPARE(rows, std::to_string(kSweeps) + " 1\n");
        // CDF: read back by jcdf, ten pitch-angle bins.
        std::string error;
        const auto dump = kve_test::JcdfDump(file("run 1.cdf").toStdString(), &error);
        QVERIFY2(dump, error.c_str());
        QVERIFY2(dump->find("var psd FLOAT recvary=T dims=[10,10] records=" + std::to_string(kSweeps)) != std::string::npos,
                 dump->c_str());

        // Corrected by spins with a gap limit under the EFW values' 16 s: the window is
        // corrected in part, records of stand-in sweeps carry the fill potential.
        box.energy_sc_pot->setCurrentIndex(DO_SC_POT_CORR);
        box.sc_pot_gap_secs->setText(QStringLiteral("5"));
        box.lineage->gatherchoice->setCurrentIndex(GATHER_SPINS);
        box.exp_opt->setCurrentIndex(0);
        QVERIFY(press(box, "Export").find("are marked _scpot (corrected in part)\n") != std::string::npos);
        QVERIFY(ReadAll(file("run 1.cef")).find("CP3DRH_scpot_part_pa\"\n") != std::string::npos);
        KvCDFContents *c = readFlat("run 1", ".cef", &status);
        const long v = KvGetVarByName(c, "sc_potential");
        const float *phi = status == 0 && v >= 0 ? static_cast<const float *>(c->vardata[v]->data) : nullptr;
        std::set<int> kinds;  // 0 the fill value, 1 a potential of the sample, 2 neither
        for (long k = 0; phi != nullptr && k < c->n_recs; ++k)
            kinds.insert(phi[k] == -1e31f ? 0 : phi[k] > 3 && phi[k] < 15 ? 1 : 2);
        KvFreeCDFContentsObj(c);
        QCOMPARE(kinds, (std::set<int>{0, 1}));
        // Without custom bins the records of stand-in sweeps keep the levels
        // they were measured on, above the corrected records' by over 3 V.
        box.energy_bins->setCurrentIndex(0);
        press(box, "Export");
        c = readFlat("run 1", ".cef", &status);
        const KvCDFVariable *levels = c->vardata[KvGetVarByName(c, "level")];
        phi = static_cast<const float *>(c->vardata[KvGetVarByName(c, "sc_potential")]->data);
        std::map<bool, std::set<float>> lowest;  // by whether the record's sweeps took the stand-in value
        for (long k = 0; status == 0 && k < c->n_recs; ++k)
            lowest[phi[k] == -1e31f].insert(static_cast<const float *>(levels->data)[k * levels->dim_sizes[0]]);
        KvFreeCDFContentsObj(c);
        QVERIFY(lowest.size() == 2 && *lowest[false].rbegin() + 3 < *lowest[true].begin());
        box.energy_sc_pot->setCurrentIndex(NO_SC_POT_CORR);

        // A failed write leaves the earlier file as it was and no scratch behind.
        const std::string earlier = ReadAll(file("run 1.cdf"));
        box.startendbox->bDoyspinBox->setValue(120);
        box.startendbox->eDoyspinBox->setValue(120);
        press(box, "Export");
        QCOMPARE(ReadAll(file("run 1.cdf")), earlier);
        QCOMPARE(QDir(out_.path()).entryList(QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot).size(), 0);
    }

    // Whole spins through 360 degrees are exported with the centre and
    // half-width of the long way round, in every format: the sample's PAD
    // sweeps (read sweep by sweep for pitch-angle binning) fill spins from
    // 180 through 360 to 174.24 degrees.
    void exportedAzimuths_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("extension");
        QTest::newRow("CEF 2") << 0 << QStringLiteral(".cef");
        QTest::newRow("CEF 1") << 1 << QStringLiteral(".cef");
        QTest::newRow("table") << 2 << QStringLiteral(".qft");
        QTest::newRow("CDF") << 3 << QStringLiteral(".cdf");
    }
    void exportedAzimuths()
    {
        QFETCH(int, format);
        QFETCH(QString, extension);
        MirvekBox box;
        box.lineage->pachoice->setCurrentIndex(1);
        box.lineage->gatherchoice->setCurrentIndex(GATHER_SPINS);
        box.startendbox->setESecond(12);
        box.startendbox->setEMinute(0);
        box.exp_opt->setCurrentIndex(format);
        box.exp_file_edit->setText(file("spins"));
        const std::string out = press(box, "Export");
        QVERIFY2(out.find("returned") == std::string::npos, out.c_str());
        std::vector<float> phi, delta;
        if (format == 3) {
            std::string error;
            const auto dump = kve_test::JcdfDump(file("spins.cdf").toStdString(), &error);
            QVERIFY2(dump, error.c_str());
            for (const auto &[name, values] : {std::pair{"phi", &phi}, {"phi_delta", &delta}}) {
                std::istringstream in(dump->substr(dump->find(std::string("var ") + name + " FLOAT")));
                std::string line;
                std::getline(in, line);
                while (std::getline(in, line) && line.rfind("  rec ", 0) == 0) {
                    const std::uint32_t bits = std::stoul(line.substr(line.rfind(" f") + 2), nullptr, 16);
                    values->push_back(std::bit_cast<float>(bits));
                }
            }
        } else {
            int status = -2;
            KvCDFContents *c = readFlat("spins", extension.toLatin1().constData(), &status);
            const long p = KvGetVarByName(c, "phi"), d = KvGetVarByName(c, "phi_delta");
            for (long k = 0; status == 0 && p >= 0 && d >= 0 && k < c->n_recs; ++k) {
                phi.push_back(static_cast<const float *>(c->vardata[p]->data)[k]);
                delta.push_back(static_cast<const float *>(c->vardata[d]->data)[k]);
            }
            KvFreeCDFContentsObj(c);
            QCOMPARE(status, 0);
        }
        QVERIFY2(phi.size() >= 3 && phi.size() == delta.size(), qPrintable(QString::number(phi.size())));
        for (int k = 0; k < 3; ++k) {  // the whole spins of 18:00:00, :04 and :08
            QVERIFY2(std::fabs(phi[k] - 357.12f) < 1e-3f, qPrintable(QString::number(phi[k])));
            QVERIFY2(std::fabs(delta[k] - 177.12f) < 1e-3f, qPrintable(QString::number(delta[k])));
        }
        for (std::size_t k = 0; k < delta.size(); ++k)
            QVERIFY(delta[k] >= 0 && phi[k] >= 0 && phi[k] < 360);
    }

    // One hour file of a window of several (its first, a middle or its last)
    // damaged at random, at its first, a middle, its last or any record, in
    // place or as a server gives it to a fetch: zeros or random bytes from a
    // record's start, a time set later or earlier than a neighbour's, a copy
    // of a record over the next or after it, a deletion, a swap, a cut with
    // or without its end mark or at its start, a garbled header, a spin or a
    // time field damaged, two records of one time, a first or last record
    // stamped past its entry's bound within or beyond the margin; the files
    // missing, empty, no plain file, or refused beside a stale marker; the
    // catalog entry rounded, begun late or ended early.  The CEF 2 export of
    // the window equals the undamaged archive's less exactly the records the
    // damage touched (a whole fetched file that does not read whole), and
    // each of those is named once in a line that names the file: by its
    // number, by where the file's records begin or end, or as a file not
    // read.
    void damageCostsOnlyWhatItDamaged()
    {
        namespace fs = std::filesystem;
        const std::string root = archive_.path().toStdString();
        const std::string dir = root + "/data/CLUSTERII/CLUSTER-1/HALDE/SPINPAD/";
        const auto stem = [&dir](int hour) { return dir + "HSPAD2001090" + std::to_string(hour) + "00"; };
        const std::string description = ReadAll(QString::fromStdString(dir + "HSPAD20010010000V.v3"));
        const std::size_t length = std::stoul(description.substr(description.find("data_len = ") + 11));
        std::map<int, std::pair<std::string, std::string>> files;  // hour: data, header
        for (int hour = 16; hour < 20; ++hour)
            files[hour] = {ReadAll(QString::fromStdString(stem(hour) + "D")),
                           ReadAll(QString::fromStdString(stem(hour) + "H"))};
        sqlite3 *catalog = nullptr;
        QCOMPARE(sqlite3_open(archive_.filePath(QStringLiteral("nurv.db3")).toLocal8Bit().constData(), &catalog),
                 SQLITE_OK);
        const auto sql = [catalog](const std::string &statement) {
            return sqlite3_exec(catalog, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        const std::string entryOf = " WHERE data_key IN (SELECT data_key FROM hierarchy WHERE virtual = 'HSPAD' AND "
                                    "mission = 'CLUSTER-1') AND b_msec / 3600000 = ";
        const auto setEntry = [&](int hour, long long begin, long long end) {
            return sql("UPDATE hd_entries SET b_msec = " + std::to_string(begin) + ", e_msec = " +
                       std::to_string(end) + entryOf + std::to_string(hour));
        };
        constexpr long long kHourMs = 3600000, kEndMs = 3596095;  // the sample's entries
        const ArchiveServer server(root, "fetch_standin");
        const QTemporaryDir temp;
        const kombra_test::ScopedEnv tempDir("TEMP", temp.path().toStdString());
        MirvekBox box;
        box.exp_file_edit->setText(file("window"));
        // The records of the export with their begins (ms of day; a record's
        // time tag is its middle, its delta half its length), and what was
        // said.
        const auto exported = [&] {
            QFile::remove(file("window.cef"));
            std::pair<std::vector<std::pair<std::string, long long>>, std::string> got{{}, press(box, "Export")};
            const std::string cef = ReadAll(file("window.cef"));
            std::istringstream in(cef.substr(cef.find('\n', cef.find("DATA_UNTIL")) + 1));
            for (std::string record; std::getline(in, record, '$') && record.find("End_of_Data") == std::string::npos;)
                if (const std::size_t first = record.find_first_not_of(" \n"); first != std::string::npos) {
                    record = record.substr(first);
                    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
                    double second = 0, delta = 0;
                    const bool tagged = std::sscanf(record.c_str(), "%4d-%2d-%2dT%2d:%2d:%lfZ , %lf", &year, &month,
                                                    &day, &hour, &minute, &second, &delta) == 7;
                    got.first.emplace_back(record, tagged ? std::llround((hour * 3600 + minute * 60 + second - delta) *
                                                                         1000)
                                                          : -1);
                }
            return got;
        };
        const auto timeOf = [length](const std::string &d, std::size_t k) {
            return static_cast<std::int32_t>(qFromBigEndian<quint32>(d.data() + k * length));
        };
        const auto setField = [length](std::string &d, std::size_t k, std::size_t at, std::int32_t value) {
            const quint32 big = qToBigEndian(static_cast<quint32>(value));
            d.replace(k * length + at, 4, reinterpret_cast<const char *>(&big), 4);
        };
        // How far records may lie outside an entry's bound: its rounding or
        // the sample's 4 s spin.
        const auto margin = [](long long bound) {
            return std::max<long long>(bound % 60000 == 0 ? 60000 : bound % 10000 == 0 ? 10000 : 0, 4000);
        };
        std::mt19937 random(20261220);
        const auto below = [&random](std::size_t n) { return n == 0 ? 0 : std::size_t(random() % n); };
        enum Kind {
            Zeros, RandomBytes, Later, Earlier, Repeat, Deletion, Swap, Cut, CutKeepingMark, CutAtStart, Spin, Equal,
            ZeroTime, LastPast, FirstBack, Header, Missing, Empty, NoPlainFile, StaleMarker, Rounded, LateEntry,
            EarlyEnd, kKinds
        };
        const char *const kinds[] = {"zeros", "random bytes", "a later time", "an earlier time", "a repeat",
                                     "a deletion", "a swap", "a cut", "a cut keeping its end mark",
                                     "a cut at its start", "a spin", "two of one time", "a zero time",
                                     "the last stamped past its entry", "the first stamped back", "a garbled header",
                                     "missing files", "an empty data file", "no plain file", "a stale marker",
                                     "a rounded entry", "a late entry", "an entry ending early"};
        for (int round = 0; round < 150; ++round) {
            const int first = 16 + int(below(3)), last = first + 1 + int(below(std::size_t(19 - first)));
            const int from = first * 3600 + int(below(3000));
            const int to = std::min(last * 3600 + 600 + int(below(3000)), 20 * 3600 - 2);
            const std::size_t which = below(3);
            const int hour = which == 0                            ? first
                             : which == 2 || last - first < 2 ? last
                                                              : first + 1 + int(below(std::size_t(last - first - 1)));
            setWindow(box.startendbox, from, to);
            const auto [clean, cleanSaid] = exported();
            QVERIFY2(!clean.empty(), cleanSaid.c_str());

            const std::string original = files[hour].first;
            std::string d = original, h = files[hour].second;
            const std::size_t n = d.size() / length - 1;  // data records before the end mark
            const int inWindow = std::max(0, (from - hour * 3600) / 4);
            const std::size_t some = std::size_t(inWindow) < n ? inWindow + below(n - inWindow) : below(n);
            std::size_t k = std::array{std::size_t(0), n / 2, n - 1, some}[below(4)];
            const Kind kind = Kind(below(kKinds));
            std::set<std::size_t> touched;
            bool wholeFile = false, told = true;  // every record touched; what is left out can be told
            bool breaks = true;                   // a fetched file does not read whole
            long long begin = hour * kHourMs, end = begin + kEndMs;
            const auto fromTo = [&touched](std::size_t a, std::size_t b) {
                for (std::size_t j = a; j < b; ++j)
                    touched.insert(j);
            };
            switch (kind) {
            case Zeros:
            case RandomBytes: {
                const std::size_t count = kind == Zeros && below(4) == 0 ? d.size() : 1 + below(3 * length);
                for (std::size_t b = k * length, e = std::min(d.size(), b + count); b < e; ++b)
                    d[b] = kind == Zeros ? '\0' : char(random());
                for (std::size_t j = 0; j < n; ++j)
                    if (d.compare(j * length, length, original, j * length, length) != 0)
                        touched.insert(j);
                breaks = !touched.empty();
                break;
            }
            case Later:
                setField(d, k, 0,
                         k + 1 < n ? timeOf(d, k + 1) + 1 + int(below(600000))
                                   : timeOf(d, k) + 1000 + int(below(599000)));
                touched = {k};
                breaks = k + 1 < n;
                break;
            case Earlier:
                setField(d, k, 0,
                         k > 0 ? timeOf(d, k - 1) - 1 - int(below(600000)) : timeOf(d, k) - 1000 - int(below(599000)));
                touched = {k};
                breaks = k > 0;
                break;
            case Repeat:
                k = std::min(k, n - 2);
                if (random() % 2 == 0) {
                    d.replace((k + 1) * length, length, d.substr(k * length, length));
                    touched = {k + 1};
                } else {
                    d.insert((k + 1) * length, d.substr(k * length, length));
                }
                breaks = false;
                break;
            case Deletion:
                // Only the first can be told, by where the records begin: one
                // record short at the end mark is within a step.
                d.erase(k * length, length);
                touched = {k};
                told = k == 0;
                breaks = k == 0;
                break;
            case Swap:
                k = std::min(k, n - 2);
                d.replace(k * length, length, original.substr((k + 1) * length, length));
                d.replace((k + 1) * length, length, original.substr(k * length, length));
                touched = {k, k + 1};
                break;
            case Cut:
                d.resize(k * length + below(length));
                fromTo(k, n);
                break;
            case CutKeepingMark:  // by more than a step
                k = std::clamp<std::size_t>(k, 1, n - 2);
                d = d.substr(0, k * length) + d.substr(n * length);
                fromTo(k, n);
                break;
            case CutAtStart:
                k = std::max<std::size_t>(k, 1);
                d.erase(0, k * length);
                fromTo(0, k);
                break;
            case Spin:
                setField(d, k, 4, 60000);
                touched = {k};
                break;
            case Equal:
                k = std::min(k, n - 2);
                setField(d, k, 0, timeOf(d, k + 1));
                touched = {k};
                break;
            case ZeroTime:
                setField(d, k, 0, 0);
                touched = {k};
                breaks = k > 0;
                break;
            case LastPast:
                k = n - 1;
                setField(d, k, 0, timeOf(d, k) + 1000 + int(below(599000)));
                touched = {k};
                breaks = false;
                break;
            case FirstBack:
                k = 0;
                setField(d, k, 0, timeOf(d, k) - 1000 - int(below(599000)));
                touched = {k};
                breaks = false;
                break;
            case Header:
                if (random() % 2 == 0)
                    h.resize(below(h.size()));
                else
                    h.replace(0, 2 + below(63), 2 + below(63), '\0');
                fromTo(0, n);
                break;
            case Rounded:
                if (random() % 2 == 0)
                    begin += std::array{1, 4000, 10000}[below(3)];
                else
                    end = begin + kHourMs;
                break;
            case LateEntry:
                begin += 5000 + int(below(55000));
                for (std::size_t j = 0; j < n; ++j)
                    if (timeOf(d, j) < begin - margin(begin))
                        touched.insert(j);
                break;
            case EarlyEnd:
                end -= 20000 + int(below(300000));
                // Without a next entry, records past the margin lie outside it.
                for (std::size_t j = 0; hour == 19 && j < n; ++j)
                    if (timeOf(d, j) > end + margin(end))
                        touched.insert(j);
                break;
            default: wholeFile = true;
            }
            const bool content = kind <= FirstBack;
            const bool fetched = content && random() % 3 == 0;
            if (fetched && breaks)
                wholeFile = true;
            QVERIFY(setEntry(hour, begin, end));
            fs::remove(stem(hour) + "D");
            switch (kind) {
            case Missing: fs::remove(stem(hour) + "H"); break;
            case Empty: kombra_test::WriteFile(stem(hour) + "D", ""); break;
            case NoPlainFile:
                if (const std::size_t how = below(3); how == 0)
                    QCOMPARE(mkfifo((stem(hour) + "D").c_str(), 0600), 0);
                else if (how == 1)
                    fs::create_symlink(stem(hour) + "gone", stem(hour) + "D");
                else
                    fs::create_directory(stem(hour) + "D");
                break;
            case StaleMarker:
                kombra_test::WriteFile(stem(hour) + "D", d.substr(0, (1 + below(n - 1)) * length));
                kombra_test::WriteFile(stem(hour) + "D.fetch", "");
                break;
            default: kombra_test::WriteFile(fetched ? (server.remote / fs::path(stem(hour) + "D").filename()).string()
                                                    : stem(hour) + "D",
                                            d);
            }
            if (kind != Missing)
                kombra_test::WriteFile(stem(hour) + "H", h);
            const auto [damaged, said] = exported();
            for (const char *left : {"D", "D.fetch", "D.kept"})
                fs::remove_all(stem(hour) + left);
            fs::remove(server.remote / fs::path(stem(hour) + "D").filename());
            kombra_test::WriteFile(stem(hour) + "D", original);
            kombra_test::WriteFile(stem(hour) + "H", files[hour].second);
            QVERIFY(setEntry(hour, hour * kHourMs, hour * kHourMs + kEndMs));

            const QString where = QStringLiteral("round %1: window %2 s to %3 s, %4 in the %5:00 file at record %6%7; ")
                                      .arg(round).arg(from).arg(to).arg(QString::fromLatin1(kinds[kind]))
                                      .arg(hour).arg(k).arg(fetched ? QStringLiteral(", fetched") : QString());
            const auto fail = [&](const std::string &what) { return where.toStdString() + what + "\n" + said; };
            // Each record of the export once, as the undamaged archive gives it ...
            std::map<std::string, long long> cleanBegins;
            for (const auto &[record, begins] : clean)
                cleanBegins[record] = begins;
            std::set<std::string> got;
            for (const auto &[record, begins] : damaged) {
                QVERIFY2(got.insert(record).second, fail("record exported twice: " + record).c_str());
                QVERIFY2(cleanBegins.contains(record), fail("extra record " + record).c_str());
            }
            // ... and all of them but exactly those the damage touched.
            std::map<long long, std::size_t> touchedAt;  // begin ms: record
            for (std::size_t j = 0; j < n; ++j)
                if (wholeFile || touched.contains(j))
                    touchedAt[timeOf(original, j)] = j;
            std::map<std::size_t, long long> lost;  // record: begin
            for (const auto &[record, begins] : clean) {
                const auto at = touchedAt.find(begins);
                QVERIFY2((at == touchedAt.end()) == got.contains(record),
                         fail((got.contains(record) ? "touched record kept " : "lost record ") + record).c_str());
                if (at != touchedAt.end())
                    lost[at->second] = begins;
            }
            // Each left out is named once, in a line that names the file.
            int notRead = 0;
            std::map<long long, int> numbers;
            long long beginsAt = -1, endsAt = -1, cutFrom = -1;
            std::istringstream lines(said);
            for (std::string line; std::getline(lines, line);) {
                if (line.find("The file " + stem(hour)) == std::string::npos)
                    continue;
                notRead += line.find(" is not read") != std::string::npos ? 1 : 0;
                const auto timeAfter = [&line](const char *words) {
                    int y = 0, day = 0, hh = 0, mm = 0, ss = 0, ms = 0;
                    const std::size_t at = line.find(words);
                    return at != std::string::npos &&
                                   std::sscanf(line.c_str() + at + std::strlen(words), "%d/%d %d:%d:%d.%d", &y, &day,
                                               &hh, &mm, &ss, &ms) == 6
                               ? ((hh * 60LL + mm) * 60 + ss) * 1000 + ms
                               : -1;
                };
                beginsAt = std::max(beginsAt, timeAfter("its records begin at "));
                endsAt = std::max(endsAt, timeAfter("its records end at "));
                const std::size_t list = line.find("its record");
                const std::size_t of = line.find(" of ", list);
                if (list == std::string::npos || of == std::string::npos ||
                    line.find("records begin at") != std::string::npos ||
                    line.find("records end at") != std::string::npos)
                    continue;
                std::string ranges = line.substr(line.find(' ', list + 4) + 1, of - line.find(' ', list + 4) - 1);
                for (std::size_t and_at; (and_at = ranges.find(" and ")) != std::string::npos;)
                    ranges.replace(and_at, 5, ", ");
                std::istringstream parts(ranges);
                for (std::string part; std::getline(parts, part, ',');) {
                    long long a = 0, b = 0;
                    const int read = std::sscanf(part.c_str(), " %lld to %lld", &a, &b);
                    for (long long j = a; read >= 1 && j <= (read == 2 ? b : a); ++j)
                        ++numbers[j];
                    if (line.find("is cut short") != std::string::npos)
                        cutFrom = a;
                }
            }
            QVERIFY2(notRead <= 1, fail("the file said not read twice").c_str());
            for (const auto &[number, times] : numbers)
                QVERIFY2(times == 1, fail("record " + std::to_string(number) + " named twice").c_str());
            for (const auto &[j, begins] : lost) {
                const bool named = notRead == 1 || numbers.contains(static_cast<long long>(j) + 1) ||
                                   (beginsAt >= 0 && begins < beginsAt) || (endsAt >= 0 && begins > endsAt) ||
                                   (cutFrom >= 0 && static_cast<long long>(j) + 1 >= cutFrom);
                QVERIFY2(named || !told, fail("record " + std::to_string(j + 1) + " left out without a line").c_str());
            }
            QVERIFY2(kind != Rounded || said.find("The file " + stem(hour)) == std::string::npos,
                     fail("a rounded entry named").c_str());
        }
        sqlite3_close(catalog);
    }

    // Random windows, on and off spin starts, across the ends of the hour
    // files and of the whole spins, gathered every way, with and without
    // pitch angles: every sweep that begins in the window is in exactly one
    // record, the first of it, and none that begins outside is; a record's
    // azimuths hold its sweeps' and end at their edges; the window's wheels
    // are its records, their titles saying the records' azimuths.  Lunder's
    // slice from the same start gathered the same way begins with the first
    // sweep that begins at or after the start (a spin's first for spins) and
    // holds the sweeps asked for from there.
    void windowsKeepEverySweep()
    {
        const char *sources[] = {"PAD CPPADL 0", "PAD CPPADL 1", "PAD CPPADH 2", "3DR CP3DRL 0", "3DR CP3DRH 1"};
        const int ends[] = {(17 * 60 + 30) * 60, 18 * 3600, (18 * 60 + 20) * 60, (18 * 60 + 30) * 60, 19 * 3600};
        std::mt19937 random(20261214);
        const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
        const auto onwards = [](double a, double b) { return std::fmod(std::fmod(b - a, 360.0) + 360.0, 360.0); };
        const auto meets = [&](double a, double b) { return std::fabs(onwards(a, b) - 180) > 179.99; };
        const sample_pictures::PostScriptPage sheet(sample_pictures::kPageKinds[2]);
        MirvekBox box;
        box.exp_file_edit->setText(file("windows"));
        box.plot_file_edit->setText(file("windows"));
        box.plot_dev->setCurrentIndex(2);
        box.plottype->setCurrentIndex(1);
        std::string said;
        // A window's records: start, end (seconds of day), where their azimuths start, their width.
        const auto exported = [&](int from, int to) {
            setWindow(box.startendbox, from, to);
            QFile::remove(file("windows.cef"));
            said = press(box, "Export");
            int status = -2;
            KvCDFContents *c = QFile::exists(file("windows.cef")) ? readFlat("windows", ".cef", &status) : nullptr;
            std::vector<std::array<double, 4>> got;
            for (long k = 0; status == 0 && k < c->n_recs; ++k) {
                const char *iso = static_cast<const char *>(c->vardata[0]->data) + 30 * k + 11;  // hh:mm:ss.sss
                const double mid = std::atoi(iso) * 3600 + std::atoi(iso + 3) * 60 + std::atof(iso + 6);
                const double half = static_cast<const double *>(c->vardata[1]->data)[k];
                const double phi = static_cast<float *>(c->vardata[3]->data)[k];
                const double dphi = static_cast<float *>(c->vardata[4]->data)[k];
                got.push_back({mid - half, mid + half, onwards(dphi, phi), 2 * dphi});
            }
            KvFreeCDFContentsObj(c);
            return got;
        };
        LunderBox lunder;
        lunder.plot_dev->setCurrentIndex(2);
        lunder.plot_file_edit->setText(file("slice"));
        // Lunder's primary slice of the source from `from`, gathered as
        // Mirvek's records were: its begin and end (seconds of day), or
        // none.
        const auto slice = [&](const QStringList &source, int from) -> std::optional<std::array<double, 2>> {
            lunder::LineageBox *l = lunder.lineage;
            l->inst->setCurrentIndex(l->inst->findText(source[0]));
            l->virins->setCurrentIndex(l->virins->findText(source[1]));
            lunder.slotSetPrimarySweepLineage();
            lunder.slotSetSecondarySweepLineage();
            for (lunder::SweepBox *p : {lunder.prim_sweep, lunder.sec_sweep}) {
                p->pachoice->setCurrentIndex(source[2].toInt());
                p->gatherchoice->setCurrentIndex(box.lineage->gatherchoice->currentIndex());
                p->gathern->setText(box.lineage->gathern->text());
                p->timebox->setSHour(from / 3600), p->timebox->setSMinute(from / 60 % 60);
                p->timebox->setSSecond(from % 60);
            }
            StdoutCapture capture;
            lunder.slotActions(1);
            said = capture.take();
            if (lunder.swp1 == nullptr)
                return std::nullopt;
            const auto secs = [](const NURV_TIME_S &t) { return t.sec + t.nano * 1e-9; };
            return std::array<double, 2>{secs(lunder.swp1->btime), secs(lunder.swp1->etime)};
        };
        for (int round = 0; round < 40; ++round) {
            const QStringList source = QString::fromLatin1(sources[below(5)]).split(' ');
            int from = ends[below(5)] - 30 + below(60);
            from -= below(2) * (from % 4);  // on a spin start or not
            const int to = from + (below(5) == 0 ? 0 : below(40)), gather = below(3);
            box.lineage->inst->setCurrentIndex(box.lineage->inst->findText(source[0]));
            box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(source[1]));
            box.lineage->pachoice->setCurrentIndex(source[2].toInt());
            box.lineage->gatherchoice->setCurrentIndex(GATHER_SWEEPS);
            box.lineage->gathern->setText(QStringLiteral("1"));
            const auto sweeps = exported(from - 5, std::max(to, from + 12) + 5);  // one a record
            box.lineage->gatherchoice->setCurrentIndex(gather);
            box.lineage->gathern->setText(
                QString::number(gather == GATHER_SECS ? 0.5 + below(95) / 10.0 : 1 + below(gather == 0 ? 60 : 3)));
            const auto records = exported(from, to);
            const QString where = QStringLiteral("%1 %2 to %3 s, gather %4 by %5: ").arg(source.join(' ')).arg(from)
                                      .arg(to).arg(box.lineage->gathern->text()).arg(gather) + said.c_str();
            std::vector<int> held(sweeps.size());
            for (const auto &[b, e, lo, width] : records) {
                bool first = true, starts = false, ends = width > 359.99;
                for (std::size_t i = 0; i < sweeps.size(); ++i) {
                    const auto &[sb, se, slo, swidth] = sweeps[i];
                    if (sb < b - 0.0015 || sb >= e - 0.0015)
                        continue;
                    ++held[i];
                    QVERIFY2(!std::exchange(first, false) || std::fabs(sb - b) < 0.0015, qPrintable(where));
                    QVERIFY2((meets(lo, slo) ? 0 : onwards(lo, slo)) + swidth <= width + 0.01, qPrintable(where));
                    starts = starts || meets(lo, slo);
                    ends = ends || meets(lo + width, slo + swidth);
                }
                QVERIFY2(!first && starts && ends, qPrintable(where));
            }
            for (std::size_t i = 0; i < sweeps.size(); ++i)
                QVERIFY2(held[i] == (sweeps[i][0] > from - 0.002 && sweeps[i][0] < to + 0.002), qPrintable(where));
            QVERIFY2(records.empty() == (said.rfind("No record of CLUSTERII", 0) == 0), qPrintable(where));

            // Lunder: from the first sweep that begins at or after the start
            // (for spins a spin's first), to the group's last where the
            // sweeps listed say surely which it is.
            [&] {
                const auto got = slice(source, from);
                const QString at = where + QStringLiteral(" Lunder: ") + QString::fromStdString(said);
                const double n = box.lineage->gathern->text().toDouble();
                const double gap = source[0] == QStringLiteral("PAD") ? 4.5 : 1.0;
                std::size_t first = 0;
                while (first < sweeps.size() && sweeps[first][0] < from - 0.0015)
                    ++first;
                if (gather == GATHER_SECS && (first == sweeps.size() || sweeps[first][0] > from + n + 0.002)) {
                    QVERIFY2(!got && said.rfind("No sweep of CLUSTERII", 0) == 0, qPrintable(at));
                    return;
                }
                QVERIFY2(got && first < sweeps.size(), qPrintable(at));
                bool begins = false;
                for (std::size_t k = first; k < (gather == GATHER_SPINS ? sweeps.size() : first + 1); ++k)
                    begins = begins || std::fabs(sweeps[k][0] - (*got)[0]) < 0.0015;
                QVERIFY2(begins, qPrintable(at));
                // How surely sweep k belongs to the group: above 0 in, below out.
                const auto in = [&](std::size_t k) {
                    const double since = sweeps[k][0] - sweeps[first][0];
                    return gather == GATHER_SWEEPS ? std::min(n - 0.5 - static_cast<double>(k - first), n * gap - since)
                                                   : std::min(n - (sweeps[k][1] - sweeps[first][0]), from + n - sweeps[k][0]);
                };
                std::size_t last = first;
                while (last + 1 < sweeps.size() && in(last + 1) > 0.002)
                    ++last;
                if (gather != GATHER_SPINS && last + 1 < sweeps.size() && in(last + 1) < -0.002)
                    QVERIFY2(std::fabs((*got)[1] - sweeps[last][1]) < 0.0015, qPrintable(at));
            }();
            if (QTest::currentTestFailed())
                return;
            if (records.empty() || records.size() > 20)
                continue;
            press(box, "Print to File");
            const auto pages = sample_pictures::PageTexts(file("windows.ps").toStdString());
            QVERIFY2(pages.size() == records.size(), qPrintable(where));
            for (std::size_t k = 0; k < pages.size(); ++k) {
                std::array<double, 2> phi{};  // the azimuths the wheel's title gives
                for (const sample_pictures::Text &text : pages[k])
                    if (double a, z; std::sscanf(text.text.c_str(), " %lf < phi(azim) < %lf", &a, &z) == 2)
                        phi = {a, z};
                QVERIFY2(meets(phi[0], records[k][2]) && std::fabs(phi[1] - phi[0] - records[k][3]) < 0.02,
                         qPrintable(where + QStringLiteral("wheel %1").arg(k)));
            }
        }
    }

    // A failed export names the file and the system's reason.
    void exportFailureNamesTheFile()
    {
        // The private folder can be made, the file's name is longer than a
        // name may be: the writer's own open fails.
        MirvekBox box;
        const QString stem = out_.filePath(QString(300, QLatin1Char('r')));
        box.exp_file_edit->setText(stem);
        const std::string out = press(box, "Export");
        const std::string said = stem.toStdString() + ".cef: File name too long\n";
        QVERIFY2(out.find("KvWriteCSDSgenFlat returned 131\n") != std::string::npos, out.c_str());
        QVERIFY2(out.find(said) != std::string::npos, out.c_str());
    }

    // A 32 x 32 psd makes records of more values than one attribute may
    // hold: the CEF 2 and CEF 1 exports, and the CDF export written again
    // as a delimited table, read back whole with the values of the CDF.
    void wideRecordsReadBack()
    {
        MirvekBox box;
        box.lineage->inst->setCurrentIndex(box.lineage->inst->findText(QStringLiteral("3DR")));
        box.lineage->virins->setCurrentIndex(box.lineage->virins->findText(QStringLiteral("CP3DRH")));
        box.lineage->pachoice->setCurrentIndex(2);
        box.lineage->npa->setText(QStringLiteral("32"));
        box.energy_bins->setCurrentIndex(1);
        box.nebins->setText(QStringLiteral("32"));
        for (const auto &[format, stem] : {std::pair{0, "wide2"}, {1, "wide1"}, {3, "wide"}}) {
            box.exp_opt->setCurrentIndex(format);
            box.exp_file_edit->setText(file(stem));
            const std::string out = press(box, "Export");
            QVERIFY2(out.find("returned") == std::string::npos, out.c_str());
        }
        const std::string dir = out_.path().toStdString() + "/";
        KvCDFContents *cdf = KvMakeCDFContentsObj();
        QCOMPARE(KvGetCSDSgenCDF((dir + "wide.cdf").c_str(), cdf), 0);
        const long psd = KvGetVarByName(cdf, "psd");
        QVERIFY(psd >= 0 && cdf->n_recs > 1);
        QCOMPARE(cdf->vardata[psd]->dim_sizes[0] * cdf->vardata[psd]->dim_sizes[1], 1024L);
        // The delimited table: the CDF's data set written again.
        {
            KvCDFContents *again = KvMakeCDFContentsObj();
            QCOMPARE(KvGetCSDSgenCDF((dir + "wide.cdf").c_str(), again), 0);
            again->io_f_path = KvNewStr(dir.c_str());
            again->io_f_name = KvNewStr("wided");
            KvOptions *o = KvMakeOptionsObj();
            o->f_type = DELIMITED;
            o->data_delim = ',';
            const int written = KvWriteCSDSgenFlat(again, o);
            KvFreeOptionsObj(o);
            KvFreeCDFContentsObj(again);
            QCOMPARE(written, 0);
        }
        for (const auto &[stem, extn] : {std::pair{"wide2", ".cef"}, {"wide1", ".cef"}, {"wided", ".qfd"}}) {
            int status = -2;
            KvCDFContents *c = readFlat(stem, extn, &status);
            const long v = KvGetVarByName(c, "psd");
            const bool whole = status == 0 && c->n_recs == cdf->n_recs && v >= 0;
            for (long k = 0; whole && k < 1024 * cdf->n_recs; ++k) {
                const float want = static_cast<const float *>(cdf->vardata[psd]->data)[k];
                const float got = static_cast<const float *>(c->vardata[v]->data)[k];
                if (std::fabs(got - want) > 1e-5f * std::fabs(want)) {
                    QFAIL(qPrintable(QStringLiteral("%1: value %2 is %3, not %4").arg(stem).arg(k).arg(got).arg(want)));
                }
            }
            const long records = c->n_recs;
            KvFreeCDFContentsObj(c);
            QVERIFY2(whole, qPrintable(QStringLiteral("%1: status %2, %3 records").arg(stem).arg(status).arg(records)));
        }
        KvFreeCDFContentsObj(cdf);
    }
};

QTEST_MAIN(MirvekTest)
#include "mirvek_test.moc"
