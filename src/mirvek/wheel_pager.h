/* The pages of a wheel sequence, and waiting between them on the X window.
 *
 * A sequence of the four Cluster spacecraft (the mission "C1234") gives
 * each spacecraft a panel of its own on every page, CLUSTER-1 at the top to
 * CLUSTER-4 at the foot: page k shows the k-th wheel of each.
 *
 * PGPLOT waits between the pages of an X window by asking on the standard
 * input ("Type <RETURN> for next page:").  Started without a terminal (from
 * a desktop launcher, or with the standard input redirected) that prompt
 * finds nothing to read and the whole sequence flashes by, and in a job
 * started in the background it stops the program.  The sequence then waits
 * in the program's own window instead: after each wheel a small dialog
 * shows the next wheel or stops. */
#pragma once

#include "Qsweep_spin.h"

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace mirvek {

/* What a panel of a page of a multi-spacecraft wheel sequence shows, besides
 * a wheel's index: the note that the archive holds no data of the
 * spacecraft, or nothing (its wheels ended on an earlier page, or it was
 * not read). */
constexpr int kNoDataNote = -1;
constexpr int kNoWheel = -2;

/* The pages of a sequence whose spacecraft p (panel p) has wheels[p]
 * wheels, or kNoDataNote when the archive holds none of its product:
 * pages[k][p] is the wheel of spacecraft p that page k shows, kNoDataNote
 * or kNoWheel.  As many pages as the most wheels of a spacecraft; one page
 * of notes when no spacecraft has a wheel but one has a note; none when
 * nothing is to be shown. */
std::vector<std::vector<int>> wheel_pages(const std::vector<int> &wheels);

/* The note of an empty panel, "No data of " and the source the reading
 * looked for (the spin product a pitch-angle product is read as), as the
 * line on the terminal names it. */
std::string no_data_note(const NURV_LINEAGE_S &lineage, T_OR_F_E do_pa);

/* True when a wheel sequence on the X window waits in the window: the
 * standard input is no terminal, or one whose foreground is another job,
 * or an answer is set (below). */
bool wheels_wait_in_window();

/* The dialog "Wheel Sequence" after wheel `shown` of `total` of `source`
 * (the spacecraft): "Next Wheel" and "Stop", or after the last wheel
 * "Done" alone.  True: show the next wheel; false: stop here, leaving the
 * wheel on the window ("Stop", "Done" or the dialog closed). */
bool ask_next_wheel(QWidget *parent, const QString &source, int shown, int total, bool last);

/* Answers ask_next_wheel in place of the user (tests run without anyone to
 * answer); an empty function restores the dialog. */
using NextWheelAnswer = std::function<bool(const QString &source, int shown, int total, bool last)>;
void set_next_wheel_answer(NextWheelAnswer answer);

} // namespace mirvek
