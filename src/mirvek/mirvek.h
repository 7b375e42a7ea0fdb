/* Mirvek's main window: the data source, times, bin, unit, potential, plot
 * and export options, and the button row whose actions draw energy-angle-
 * time spectrograms and wheel sequences (slotPlot) or export the gathered
 * sweeps (slotExp).  Every action reads the widgets into the working
 * members, frees every sweep set before it returns and reports failures as
 * one line on the standard output. */
#pragma once

#include "PGSpectro.h"
#include "Qsweep_spin.h"
#include "Velora_plot.h"

#include <QStringList>
#include <QWidget>

#include <string>

class Helpbwin;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace mirvek {
class LineageBox;
class TimeBox;
} // namespace mirvek

class MirvekBox : public QWidget {
    Q_OBJECT

public:
    explicit MirvekBox(QWidget *parent = nullptr, const char *name = nullptr);
    ~MirvekBox() override;

    mirvek::LineageBox *lineage;
    mirvek::TimeBox *startendbox;
    QComboBox *plottype;
    QComboBox *energy_units;
    QComboBox *energy_bins;
    QComboBox *energy_sc_pot;
    QComboBox *energy_linlog;
    QComboBox *energy_scale;
    QComboBox *psd_units;
    QComboBox *psd_linlog;
    QComboBox *psd_scale;
    QComboBox *plot_col;
    QComboBox *plot_dev;
    QLineEdit *sc_pot_gap_secs;
    QLineEdit *sc_pot_val;
    QLineEdit *emin, *emax;
    QLineEdit *psdmin, *psdmax;
    QLineEdit *plot_win_edit;
    QLineEdit *plot_file_edit;
    QLineEdit *nebins;
    QLineEdit *plot_tgap;
    QComboBox *exp_opt;
    QLineEdit *exp_file_edit;
    QPushButton *quit;

    /* Working members of the running action. */
    HALDE_SWEEP_S **swppp = nullptr;
    HALDE_PITCH_ANGLE_OPTS_S paopts{};
    HALDE_SWEEP_S **cong_swps = nullptr;
    int nswp = 0;
    NURV_LINEAGE_S lng1{};
    NURV_TIME_S idft1{}, idft2{};
    BIN_UNITS_E bin_units = BIN_UNITS_EV;
    PSD_UNITS_E psdu = PSD_UNITS_CNTS_ACCUM;
    PGSpectro_ret_e pg_ret_val = PGSPECTRO_OK;
    PGSpectro_s pgspectro{};
    Helpbwin *helpbwin;

    /* The user's file names the last plot or export wrote (a test and
     * session hook; empty after a failure). */
    const QStringList &writtenFiles() const { return written_files_; }

public slots:
    /* "Export": the gathered sweeps into a CEF 2, CEF 1, fixed-width table
     * or CDF file. */
    void slotExp();
    void slotExpfile();
    void slotPlotfile();
    /* Button id 0 "Plot Xwin" and 1 "Print to File"; other ids do nothing. */
    void slotPlot(int id);
    void slotHelp();
    void slotSave();
    void slotRestore();

private:
    /* Steps shared by the plot and export actions. */
    void readActionWidgets();
    /* The number fields the action (plot button id, -1 for the export) will
     * read hold values their types can hold. */
    bool fieldsUsable(int id) const;
    /* The end time not before the start time, and for the spectrogram
     * (whose time axis runs from the one to the other) after it. */
    bool timesUsable(bool spectrogram) const;
    /* Bin and gather counts within their bounds, and a user range of custom
     * bins that bins can be made over, before anything is read. */
    bool binCountsUsable() const;
    /* The sweeps read can give what was asked: pitch angles when binning to
     * them, and no more values than an action may hold once gathered. */
    bool sweepsUsable(bool plot) const;
    int readSweeps();
    int rebinToPitchAngle();
    /* The grid the sweeps are gathered onto, made from the sweep first:
     * custom energy bins and pitch-angle bins when asked, else its own; null
     * (said) when memory runs out. */
    SweepPtr gatherTemplate(const HALDE_SWEEP_S *first) const;
    int gatherOntoTemplate();
    /* Keeps the sweeps read that begin inside the start and end times, so
     * that every record gathered from them begins there; false, saying so,
     * when none does. */
    bool keepWindowSweeps(bool plot);
    void freeSweeps();
    /* The options of one spacecraft's wheels and cuts, with the arrays
     * the cut options point into. */
    struct WheelOptions {
        WheelOptions();
        WheelOptions(const WheelOptions &) = delete;
        WheelOptions &operator=(const WheelOptions &) = delete;
        SWEEP_WHEEL_OPTIONS_S wheel{};
        SWEEP_CUT_OPTIONS_S cuts{};
        QPGLine_colour colours[2] = {QPGBLACK, QPGBLACK};
        QPGLinestyle styles[2] = {QPGSOLID, QPGDASHED};
        float thicknesses[2] = {2.0f, 2.0f};
        float thetas[2] = {0.0f, 90.0f};
    };
    /* Reads, rebins and gathers the sweeps of a panel (for four panels,
     * spacecraft `panel`) into swppp; false, said, ends the panel loop. */
    bool readPanel(int panel, int panels, float *rmin, float *rmax);
    /* The colour scale of the panel's nswp sweeps (set by the first panel
     * when autoscaled) and their missing value; false, the scale left for a
     * later panel, when the records give the drawing of the plot type
     * nothing to show. */
    bool autoscalePanel(HALDE_SWEEP_S **sweeps, int type, bool autoscale, bool first);
    void setWheelOptions(int type, float rmin, float rmax, WheelOptions *o) const;
    /* One wheel of the sequence, with its cuts for type 2; false when the
     * wheel cannot be drawn (said in a line; nothing drawn). */
    bool drawWheel(HALDE_SWEEP_S *sweep, int type, WheelOptions *o, bool *drawn);
    /* The note of an empty panel, across its middle. */
    void drawPanelNote(const std::string &note);
    /* The energy range of the n sweeps shown and the colour range drawn,
     * back into the range fields. */
    void writeBackRanges(HALDE_SWEEP_S **shown, int n, float zmin, float zmax);
    /* One panel of the plot; false ends the panel loop. */
    bool plotPanel(int panel, int panels, int type, bool autoscale, bool *drawn);
    /* A wheel sequence of the four spacecraft: a panel per spacecraft on
     * every page, two across and two down when two_across. */
    void plotSpacecraftWheelPages(int type, bool two_across, bool autoscale, bool *drawn);
    bool exportFile(const QString &stem, int format);

    QStringList written_files_;
    /* A wheel sequence on the X window waits in this window between wheels
     * (no terminal to wait on), and the user stopped it. */
    bool wheels_wait_ = false;
    bool wheels_stopped_ = false;
};
