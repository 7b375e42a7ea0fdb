/* Number fields, safe setters, the time widgets and the file dialogs. */
#include "widget_values.h"

#include "Qnurv_utils.h"
#include "settings_file.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimeEdit>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdio>
#include <string>

namespace widgets {

namespace {

// Holds the one process-wide replacement for the file dialogs. While it holds a callable,
// ask_stem_name, ask_save_name and ask_open_name return its answer instead of opening a dialog.
// The function-local static is built on first use, so it exists before any setter or asker reaches
// it.
std::function<QString(FileDialog, const QString &)> &dialog_answer()
{
    static std::function<QString(FileDialog, const QString &)> answer;
    return answer;
}

// Views the bytes without copying, so the view is valid only while the QByteArray lives; callers
// keep the array in a local or pass a temporary that lasts until the full expression ends.
std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// Gregorian rule: 2000 and 2024 are leap years, 1900 and 2100 are not.
bool is_leap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// QTime is invalid for parts out of range (hour 24, minute 60, any negative part). The edit is
// then left as it was rather than being given an invalid time. Milliseconds are always reset to 0.
void set_time(QTimeEdit *edit, int hour, int minute, int second)
{
    const QTime t(hour, minute, second, 0);
    if (t.isValid())
        edit->setTime(t);
}

} // namespace

// Parses the whole field text as UTF-8 with strict_int. int_field_usable is the check that says
// whether that text is acceptable.
int edit_int(const QLineEdit *edit)
{
    return settings::strict_int(view(edit->text().toUtf8()));
}

// Reads the text with leading_float. real_field_usable is the check for whether the text is one
// acceptable number.
float edit_float(const QLineEdit *edit)
{
    return settings::leading_float(view(edit->text().toUtf8()));
}

namespace {

/* One line for a field that holds no single number: what was typed and
 * what the field takes. */
void print_not_a_number(const QLineEdit *edit, const char *field)
{
    // The typed text goes through shown_value before it is printed. As with every message here,
    // the flush makes the line appear at once even when stdout is buffered.
    std::printf("The field %s holds \"%s\", which is not one decimal number (blanks around it only, a decimal "
                "point, no comma); nothing done\n",
                field, settings::shown_value(view(edit->text().toUtf8())).c_str());
    std::fflush(stdout);
}

} // namespace

// Empty text counts as usable, so a blank field passes. Only NotANumber and OutOfRange print a
// message and return false. OutOfRange leaves the switch and reaches its own message, which names
// FLT_MAX as the bound.
bool real_field_usable(const QLineEdit *edit, const char *field)
{
    const QByteArray text = edit->text().toUtf8();
    switch (settings::real_text_kind(view(text))) {
    case settings::NumberText::Empty:
    case settings::NumberText::Number:
        return true;
    case settings::NumberText::NotANumber:
        print_not_a_number(edit, field);
        return false;
    case settings::NumberText::OutOfRange:
        break;
    }
    std::printf("The field %s holds \"%s\", which is not a finite number within the range of a float "
                "(at most %g in size); nothing done\n",
                field, settings::shown_value(view(text)).c_str(), static_cast<double>(FLT_MAX));
    std::fflush(stdout);
    return false;
}

// The gap comes from edit_float, and it must be strictly positive: 0, negative values and a NaN
// result all fail the test.
bool potential_gap_usable(const QLineEdit *edit, const char *field)
{
    const float gap = edit_float(edit);
    if (gap > 0.0f)
        return true;
    std::printf("The gap limit of the s/c potential data must be more than 0 s, not %g (field %s); nothing done\n",
                static_cast<double>(gap), field);
    std::fflush(stdout);
    return false;
}

// Same pattern as real_field_usable, but with int_text_kind. An out-of-range value gets the
// message that names INT_MIN and INT_MAX.
bool int_field_usable(const QLineEdit *edit, const char *field)
{
    const QByteArray text = edit->text().toUtf8();
    switch (settings::int_text_kind(view(text))) {
    case settings::NumberText::Empty:
    case settings::NumberText::Number:
        return true;
    case settings::NumberText::NotANumber:
        print_not_a_number(edit, field);
        return false;
    case settings::NumberText::OutOfRange:
        break;
    }
    std::printf("The field %s holds \"%s\", which is not a whole number from %d to %d; nothing done\n", field,
                settings::shown_value(view(text)).c_str(), INT_MIN, INT_MAX);
    std::fflush(stdout);
    return false;
}

// The stem is trimmed before the test, so "  " and "out/" are refused while " out/a " passes. The
// message shows the stem as given, untrimmed.
bool stem_usable(const QString &stem, const char *what)
{
    const QString trimmed = stem.trimmed();
    if (!trimmed.isEmpty() && !trimmed.endsWith(QLatin1Char('/')))
        return true;
    std::printf("The %s \"%s\" names no file; nothing written\n", what, stem.toStdString().c_str());
    std::fflush(stdout);
    return false;
}

// The bound is inclusive: exactly kMaxValues values pass.
bool values_within_bound(long long values, const char *what)
{
    if (values <= kMaxValues)
        return true;
    std::printf("%s would hold %lld values, more than the %lld one action may hold; nothing done\n", what, values,
                kMaxValues);
    std::fflush(stdout);
    return false;
}

// General format at precision 6 behaves like %g: 0.1 gives "0.1" and 1234567 gives "1.23457e+06".
// to_chars writes no terminating NUL, so the length is taken from result.ptr.
QString number_text(double value)
{
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    return QString::fromLatin1(buf, static_cast<qsizetype>(result.ptr - buf));
}

// The value is clamped to the spin's own range first. For example, 400 in a 1..366 spin becomes
// 366.
void set_spin_value(QSpinBox *spin, int value)
{
    spin->setValue(std::clamp(value, spin->minimum(), spin->maximum()));
}

// The hour, minute and second setters each keep the other two parts of the current time. set_time
// ignores a part that is out of range.
void set_time_hour(QTimeEdit *edit, int hour)
{
    const QTime t = edit->time();
    set_time(edit, hour, t.minute(), t.second());
}

void set_time_minute(QTimeEdit *edit, int minute)
{
    const QTime t = edit->time();
    set_time(edit, t.hour(), minute, t.second());
}

void set_time_second(QTimeEdit *edit, int second)
{
    const QTime t = edit->time();
    set_time(edit, t.hour(), t.minute(), second);
}

QSpinBox *make_year_spin(QWidget *parent, int year)
{
    auto *spin = new QSpinBox(parent);
    spin->setRange(1900, 2100);
    // With wrapping, stepping up past 2100 goes to 1900 and stepping down below 1900 goes to 2100.
    spin->setWrapping(true);
    spin->setValue(year);
    return spin;
}

QSpinBox *make_doy_spin(QWidget *parent, int doy)
{
    auto *spin = new QSpinBox(parent);
    // Day 366 is accepted for every year here; spins_to_date pulls it back to 365 when the year is
    // not a leap year.
    spin->setRange(1, 366);
    spin->setWrapping(true);
    spin->setValue(doy);
    return spin;
}

QDateEdit *make_date_edit(QWidget *parent, int year, int month, int day)
{
    auto *edit = new QDateEdit(parent);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    edit->setDate(QDate(year, month, day));
    edit->setEnabled(true);
    return edit;
}

QTimeEdit *make_time_edit(QWidget *parent, int hour, int minute, int second)
{
    auto *edit = new QTimeEdit(parent);
    edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    edit->setTime(QTime(hour, minute, second));
    return edit;
}

void spins_to_date(QSpinBox *year, QSpinBox *doy, QDateEdit *date)
{
    const int y = year->value();
    // Trace: year 2023 with day 366 gives last = 365. The day spin is set to 365 with its signals
    // blocked, so the correction emits no valueChanged. The date is then built from (2023, 365).
    const int last = is_leap(y) ? 366 : 365;
    int d = doy->value();
    if (d > last) {
        const QSignalBlocker block(doy);
        doy->setValue(last);
        d = last;
    }
    int month, day;
    QanYearDoyToDate(y, d, &month, &day);
    date->setDate(QDate(y, month, day));
}

void date_to_spins(QDateEdit *date, QSpinBox *year, QSpinBox *doy)
{
    const QDate d = date->date();
    int day_of_year;
    // The day of year is computed before the range test. Dates outside 1950..2100 leave both spins
    // untouched. Both spins are blocked, so updating them from the date emits no valueChanged.
    QanDateToYearDoy(d.year(), d.month(), d.day(), &day_of_year);
    if (d.year() < 1950 || d.year() > 2100)
        return;
    const QSignalBlocker block_year(year);
    const QSignalBlocker block_doy(doy);
    year->setValue(d.year());
    doy->setValue(day_of_year);
}

QString ask_stem_name(QWidget *parent, const QString &start, const QString &caption)
{
    // The hook gets FileDialog::Stem and the start path. The real dialog does not ask before
    // reusing an existing name.
    if (dialog_answer())
        return dialog_answer()(FileDialog::Stem, start);
    return QFileDialog::getSaveFileName(parent, caption, start, QString(), nullptr,
                                        QFileDialog::DontConfirmOverwrite);
}

QString ask_save_name()
{
    // The hook gets an empty start path here, and in ask_open_name as well.
    if (dialog_answer())
        return dialog_answer()(FileDialog::Save, QString());
    return QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString());
}

QString ask_open_name()
{
    if (dialog_answer())
        return dialog_answer()(FileDialog::Open, QString());
    return QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString());
}

void set_file_dialog_answer(std::function<QString(FileDialog, const QString &)> answer)
{
    // Passing an empty std::function makes the three askers open the real dialogs again.
    dialog_answer() = std::move(answer);
}

} // namespace widgets
