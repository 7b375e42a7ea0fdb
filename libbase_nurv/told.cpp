// What the reading of a data set says of the files it reads: the records it
// leaves out, a file it does not read, where a file's reading stops.  Each
// is said once in a reading, however often the data set reads the file
// again, and names the file with the records or the time concerned.
#include "nurv_int.h"

#include "libant.h"
#include "libdbSQL.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

std::string Entry(const experiment_info::CatalogTime &t)
{
    return nurv_time_text(t.yr, t.day, t.msec);
}

}  // namespace

std::string ir_records_text(const std::vector<long long> &indices, long long of)
{
    std::vector<std::string> parts;
    for (std::size_t k = 0; k < indices.size();) {
        std::size_t run = k;
        while (run + 1 < indices.size() && indices[run + 1] == indices[run] + 1)
            ++run;
        parts.push_back(run == k ? std::to_string(indices[k] + 1)
                                 : std::to_string(indices[k] + 1) + " to " + std::to_string(indices[run] + 1));
        k = run + 1;
    }
    std::string list;
    for (std::size_t k = 0; k < parts.size(); ++k)
        list += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    const bool one = indices.size() == 1;
    return std::string(one ? "its record " : "its records ") + list + " of " + std::to_string(of);
}

namespace {

// The words of a group of records left out for why, after "its records
// ... of N": what they are, and that they are left out.
std::string Why(const experiment_info &ex, int why, long long header, bool one)
{
    using W = ir_record_walk::Why;
    const std::string left = one ? "; it is left out" : "; they are left out";
    const std::string are = one ? " is" : " are";
    switch (why) {
    case static_cast<int>(W::damaged): return are + " damaged" + left;
    case static_cast<int>(W::header):
        return std::string(one ? " points" : " point") + " at its header at byte " + std::to_string(header) + " of " +
               ex.header_name + ", which is damaged" + left;
    case static_cast<int>(W::order): return are + " out of order" + left;
    case static_cast<int>(W::equal):
        return std::string(one ? " begins" : " begin") +
               " at the time of another, and which is in place cannot be told" + left;
    case static_cast<int>(W::before):
        return std::string(one ? " begins" : " begin") + " before its catalog entry (" + Entry(ex.entry_begin) +
               " to " + Entry(ex.entry_end) + ")" + left;
    case static_cast<int>(W::after):
        return std::string(one ? " begins" : " begin") + " at or after " + Entry(ex.entry_next) +
               ", where the next catalog entry begins" + left;
    case static_cast<int>(W::past):
        return std::string(one ? " begins" : " begin") + " after its catalog entry (" + Entry(ex.entry_begin) +
               " to " + Entry(ex.entry_end) + ")" + left;
    case static_cast<int>(W::repeat):
        return std::string(one ? " repeats the record before it; it is read once"
                               : " repeat the records before them; they are read once");
    default:
        return std::string(one ? " begins" : " begin") + " before " +
               nurv_time_text(ex.chain_from.yr, ex.chain_from.day, ex.chain_from.msec) +
               ", where the data read from the file before it end" + left;
    }
}

// What was said in the running action (or reading): whole lines, and the
// records named left out, by data file.
struct Said {
    unsigned long action = 0;
    std::set<std::string> lines;
    std::map<std::string, std::set<long long>> left;
};

Said &SaidSoFar()
{
    static Said said;
    if (const unsigned long action = dbActionSerial(); action != said.action) {
        said = Said{};
        said.action = action;
    }
    return said;
}

}  // namespace

void ir_forget_said(void)
{
    if (dbActionSerial() == 0)
        SaidSoFar() = Said{};
}

bool ir_say_once(const std::string &line)
{
    // Said now or before in the action: either way the reading's clear line.
    kombra_clear_line_given();
    if (!SaidSoFar().lines.insert(line).second)
        return false;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    return true;
}

void ir_note_passed(experiment_info &ex, long long index, int why)
{
    ex.passed.push_back({index, why});
}

void ir_tell_passed(experiment_info &ex)
{
    if (ex.passed.empty() || ex.walk == nullptr)
        return;
    std::set<long long> &said = SaidSoFar().left[ex.data_name];
    // By why (and header), the records not named before, in order.
    std::map<std::pair<int, long long>, std::vector<long long>> groups;
    for (const auto &[index, why] : ex.passed) {
        if (!said.insert(index).second)
            continue;
        const ir_record_walk::Left *left = ex.walk->LeftAt(index);
        // A spin that departs from its neighbours' is said as damage.
        const int said_as = why == static_cast<int>(ir_record_walk::Why::spin)
                                ? static_cast<int>(ir_record_walk::Why::damaged)
                                : why;
        groups[{said_as, left != nullptr ? left->header : -1}].push_back(index);
    }
    ex.passed.clear();
    const long long of = ex.walk->records + (ex.walk->partial ? 1 : 0);
    for (auto &[why, indices] : groups) {
        std::sort(indices.begin(), indices.end());
        ir_say_once("The file " + ex.data_name + ": " + ir_records_text(indices, of) +
                    Why(ex, why.first, why.second, indices.size() == 1));
    }
}

bool ir_tell_stop(experiment_info &ex)
{
    const std::string file = "The file " + ex.data_name;
    if (ex.stop == experiment_info::Stop::cut_short) {
        ir_say_once(file + ": its record " + std::to_string(ex.stop_at + 1) + " of " + std::to_string(ex.stop_at + 1) +
                    " is cut short; its reading stops there");
        return true;
    }
    // Where the last record is left out, its own line names it.
    if (ex.entry_begin.yr == 0 || ex.walk == nullptr || ex.walk->kept.empty() ||
        ex.walk->kept.back().index + 1 != ex.walk->data_end)
        return false;
    // Just after the last sample read, when the reading got there; else
    // the last record's begin.
    KOMBRA_SHORT yr = 0, day = 0;
    KOMBRA_LONG sec = 0, nsec = 0;
    long long msec = 0, records_end = -1;
    if (ir_after_last_sample(ex, ex.mode_done == 2, &yr, &day, &sec, &nsec) == 1) {
        msec = static_cast<long long>(sec) * 1000 + nsec / 1000000;
        if (ex.walk->kept.size() == 1)
            records_end = ir_day_number(yr, day) * 86400000 + msec;
    } else {
        const ir_record_walk::Time last = ex.walk->kept.back().time();
        yr = static_cast<KOMBRA_SHORT>(last.yr);
        day = static_cast<KOMBRA_SHORT>(last.day);
        msec = last.msec + 1;
    }
    if (ir_reaches_entry_end(ex.walk->kept.back().abs_ms, records_end, ex.walk->step_ms, ex.walk->end_mark,
                             ex.entry_end))
        return false;
    const bool marked = ex.stop == experiment_info::Stop::none;
    ir_say_once(file + ": its records end at " + nurv_time_text(yr, day, msec > 0 ? msec - 1 : 0) +
                (marked ? ", at its end mark," : " without its end mark,") + " short of its catalog entry's end (" +
                Entry(ex.entry_end) + ")" + (marked ? "" : "; its reading stops there"));
    return true;
}
