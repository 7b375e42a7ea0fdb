// Whether a header and data pair that a fetch may have left is whole: the
// judgement the reader and promotion both make of a file under a marker.
#include "nurv_int.h"

#include "libdbSQL.h"

#include <sys/stat.h>

#include <string>

DbFetchJudgement nurv_judge_pair(KOMBRA_ULONG data_key, const std::string &header, const std::string &data,
                                 const std::string &file, int btime_yr, int btime_day, KOMBRA_LONG btime_msec,
                                 int etime_yr, int etime_day, KOMBRA_LONG etime_msec)
{
    using Kind = DbFetchJudgement::Kind;
    for (const std::string *path : {&header, &data})
        if (const std::string odd = dbNotPlainFile(*path); !odd.empty())
            return {Kind::Blocked, *path + " is " + odd + ", not a plain file"};
    struct stat st {};
    if (lstat(file.c_str(), &st) != 0)
        return {Kind::Not, dbFetchNothingThere(file)};
    // The header alone, before its data file is there, cannot be told.
    if (lstat(header.c_str(), &st) != 0 || lstat(data.c_str(), &st) != 0)
        return {Kind::Untold, "whether it is whole cannot be told without both files of its pair"};
    nurv_records_walk walk;
    const KOMBRA_SHORT status = file_records_walk(data_key, header.c_str(), data.c_str(), btime_yr, btime_day,
                                                  btime_msec, etime_yr, etime_day, etime_msec, &walk);
    if (status != 1)
        return {Kind::Untold, "whether it is whole cannot be told (reading it gave status " + std::to_string(status) +
                                  ")"};
    DbFetchJudgement judged{walk.whole() ? Kind::Whole : Kind::Not, nurv_walk_text(walk)};
    if (walk.after_yr != 0 && walk.damaged.empty() && !walk.begins_late && !walk.end_mark && !walk.reaches_end)
        judged.more = " (its catalog entry ends at " + nurv_time_text(etime_yr, etime_day, etime_msec) + ")";
    return judged;
}
