/* The pages of a wheel sequence and the dialog between them on the X
 * window. */
#include "wheel_pager.h"

#include <QMessageBox>
#include <QPushButton>

#include <unistd.h>

#include <algorithm>
#include <utility>

namespace mirvek {

namespace {

// One answer shared by every call. While it is set, it stands in for both the terminal check and
// the dialog.
NextWheelAnswer &answer_hook()
{
    static NextWheelAnswer answer;
    return answer;
}

} // namespace

// Lays out one page per wheel index, up to the largest count, with a no-data entry counting as one
// page. Each source shows wheel k on page k while k is below its count, and kNoWheel after that. A
// no-data note repeats on every page. For example, {2, kNoDataNote, 1} gives {0, note, 0} and {1,
// note, kNoWheel}. Empty input gives no pages.
std::vector<std::vector<int>> wheel_pages(const std::vector<int> &wheels)
{
    int pages = 0;
    for (const int n : wheels)
        pages = std::max(pages, n == kNoDataNote ? 1 : n);
    std::vector<std::vector<int>> plan(static_cast<std::size_t>(pages), std::vector<int>(wheels.size(), kNoWheel));
    for (int k = 0; k < pages; ++k)
        for (std::size_t p = 0; p < wheels.size(); ++p)
            if (wheels[p] == kNoDataNote || k < wheels[p])
                plan[static_cast<std::size_t>(k)][p] = wheels[p] == kNoDataNote ? kNoDataNote : k;
    return plan;
}

std::string no_data_note(const NURV_LINEAGE_S &lineage, T_OR_F_E do_pa)
{
    return "No data of " + sweep_read_source_text(lineage, do_pa);
}

bool wheels_wait_in_window()
{
    // With a hook set, this is always true.
    if (answer_hook())
        return true;
    /* PGPLOT's prompt needs a terminal the program may read: its standard
     * input, with the program in the foreground (a job started with "&"
     * would be stopped by the read). */
    return isatty(STDIN_FILENO) == 0 || tcgetpgrp(STDIN_FILENO) != getpgrp();
}

bool ask_next_wheel(QWidget *parent, const QString &source, int shown, int total, bool last)
{
    // The hook's answer replaces the dialog entirely.
    if (answer_hook())
        return answer_hook()(source, shown, total, last);
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("wheel_dialog"));
    box.setWindowTitle(QStringLiteral("Wheel Sequence"));
    box.setIcon(QMessageBox::NoIcon);
    const QString place = last ? QStringLiteral(", the last,") : QString();
    box.setText(QStringLiteral("%1: wheel %2 of %3%4 is on the X window.").arg(source).arg(shown).arg(total).arg(place));
    QPushButton *next = nullptr;
    if (!last) {
        next = box.addButton(QStringLiteral("Next Wheel"), QMessageBox::AcceptRole);
        next->setObjectName(QStringLiteral("next_wheel"));
    }
    QPushButton *stop = box.addButton(last ? QStringLiteral("Done") : QStringLiteral("Stop"), QMessageBox::RejectRole);
    stop->setObjectName(QStringLiteral("stop"));
    // The last wheel has no Next button, so the default falls to Done.
    box.setDefaultButton(next != nullptr ? next : stop);
    box.setEscapeButton(stop);
    box.exec();
    // Only a Next Wheel click advances. Escape or closing the box counts as stopping.
    return next != nullptr && box.clickedButton() == next;
}

void set_next_wheel_answer(NextWheelAnswer answer)
{
    // An answer that tests false turns the hook off again.
    answer_hook() = std::move(answer);
}

} // namespace mirvek
