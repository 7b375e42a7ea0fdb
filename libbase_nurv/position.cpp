// Positioning by time: file_pos finds the data record at which reading is
// to start, by bisection over the fixed-length records of a playback data
// file and a forward search inside the record found, or at the start or the
// last complete record of a real-time file; then it positions the mode
// instance and the ancillary sources.
#include "nurv_int.h"

#include "libant.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace {

constexpr KOMBRA_LONG kNsPerMs = 1000000;

// A time of the record layer: year, day, second of day, nanosecond.
struct When {
    long long year, day, sec, nsec;
    auto operator<=>(const When &) const = default;
};

// The current record's time: its header's date, TIME and NANO_RES.
When RecordTime(const experiment_info &ex)
{
    const ptr_rec &p = *ex.info_ptr;
    const long long time = *p.TIME;
    long long nsec = (time % 1000) * kNsPerMs;
    if (ex.nano_defined && p.NANO_RES != nullptr)
        nsec += *p.NANO_RES;
    return {*p.YEAR, *p.DAYOFYEAR, time / 1000, nsec};
}

void ResetCursor(experiment_info &ex)
{
    ptr_rec &p = *ex.info_ptr;
    p.time_row = p.time_col = p.cur_sen_set = 0;
    p.chg_sen_set = 0;
    p.reset_hdr = 1;
    ex.accum_ss_sz = ex.accum_ss_ms = ex.accum_ss_ns = 0;
}

// The record at the data file's position made current with its header:
// 1, or the positioning statuses.  The first record after an open makes the
// per-open blocks (its header included).
KOMBRA_SHORT ReadRecord(experiment_info &ex, const When &begin, nur_data *data_ptr)
{
    KOMBRA_SHORT status = ir_new_data_record(0);
    switch (status) {
    case 1: break;
    case 9: return NURV_POS_END_MARK;
    case 12: return NURV_POS_END_MARK2;
    case NURV_REC_CORRUPT: return status;
    default: return NURV_POS_READ;
    }
    ex.drec_eof = 0;
    const KOMBRA_LONG offset = ex.info_ptr->HDR_OFF[0];
    if (offset == -1)
        return NURV_POS_END_MARK;
    if (offset == -2)
        return NURV_POS_END_MARK2;
    if (offset < 0 || lseek(ex.fdh, offset, SEEK_SET) < 0)
        return NURV_POS_READ;
    if (ex.info_ptr->h_size == 65535) {
        status = ir_alloc_exp_once(static_cast<KOMBRA_SHORT>(begin.year), static_cast<KOMBRA_SHORT>(begin.day),
                                   static_cast<KOMBRA_LONG>(begin.sec), static_cast<KOMBRA_LONG>(begin.nsec),
                                   ex.etime_year, ex.etime_day, ex.etime_sec, ex.etime_nsec, data_ptr);
    } else {
        status = ir_seams.read_header(data_ptr);
        switch (status) {
        case NURV_HDR_READ: status = NURV_POS_HDR_READ; break;
        case NURV_HDR_MEMORY: status = NURV_POS_HDR_MEMORY; break;
        case NURV_HDR_GROWTH: status = NURV_POS_HDR_GROWTH; break;
        default: break;
        }
    }
    if (status == 9)
        return NURV_POS_END_MARK;
    if (status == 12)
        return NURV_POS_END_MARK2;
    if (status != 1)
        return status;
    ir_swap_data_array();
    return 1;
}

// Reads record i of the data file, which the walk reads.
KOMBRA_SHORT ReadRecordAt(experiment_info &ex, long long i, const When &begin, nur_data *data_ptr)
{
    ex.next_record = i;
    return ReadRecord(ex, begin, data_ptr);
}

// Walks of files seen, by the files' identities and their catalog entries:
// a file that changes gets a new one.  A handful of files are read at a
// time; the table is emptied when it grows past that.
struct WalkKey {
    dev_t ddev, hdev;
    ino_t dino, hino;
    off_t dsize, hsize;
    long long dtime, htime;  // change times, in nanoseconds
    long long d_size;
    long long begin_yr, begin_day, begin_msec, end_yr, end_day, end_msec;  // the catalog entry
    long long next_yr, next_day, next_msec;                                // the next entry's begin
    auto operator<=>(const WalkKey &) const = default;
};
std::map<WalkKey, std::shared_ptr<const ir_record_walk>> g_walks;
constexpr std::size_t kWalksKept = 64;

long long Nanoseconds(const timespec &t)
{
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// ir_walk_records of the open files, once for each state of theirs: null
// when they cannot be read, *status saying why.
std::shared_ptr<const ir_record_walk> WalkRecords(const experiment_info &ex, KOMBRA_SHORT *status)
{
    struct stat data {}, header {};
    *status = NURV_POS_READ;
    if (fstat(ex.fdd, &data) != 0 || fstat(ex.fdh, &header) != 0)
        return nullptr;
    const WalkKey key{data.st_dev,        header.st_dev,       data.st_ino,          header.st_ino,
                      data.st_size,       header.st_size,      Nanoseconds(data.st_ctim),
                      Nanoseconds(header.st_ctim),             ex.info_ptr->d_size,  ex.entry_begin.yr,
                      ex.entry_begin.day, ex.entry_begin.msec, ex.entry_end.yr,      ex.entry_end.day,
                      ex.entry_end.msec,  ex.entry_next.yr,    ex.entry_next.day,    ex.entry_next.msec};
    if (const auto seen = g_walks.find(key); seen != g_walks.end()) {
        *status = 1;
        return seen->second;
    }
    auto walk = std::make_shared<ir_record_walk>();
    *status = ir_walk_records(ex, *walk);
    if (*status != 1)
        return nullptr;
    if (g_walks.size() >= kWalksKept)
        g_walks.clear();
    g_walks.emplace(key, walk);
    return walk;
}

// read_drec of the record's first sensor, without advance: 1, or the status
// that ends positioning (end marks as positioning's own).
KOMBRA_SHORT FillFirstSensor(experiment_info &ex, nur_data *data_ptr, KOMBRA_CHAR fwd)
{
    const ir_identity self = ir_identity_of(ex);
    const KOMBRA_SHORT status =
        read_drec(self.key, self.exten.c_str(), self.vnum, data_ptr, ex.info_ptr->SENSOR_INDEX[0], fwd, 0);
    if (status == 9)
        return NURV_POS_END_MARK;
    if (status == 12)
        return NURV_POS_END_MARK2;
    if (status < 0 || status % 3 == 0)
        return status;
    return 1;
}

// The begin time lies after the last record the open file gives (the
// search met the file's end mark, status, or where its reading ends), or
// the file gives none: the data go on in the file that follows.  The data
// set is opened again where the next file's data start
// (next_file_start_time), or at the begin time when that is later, up to
// the data set's end time, and positioned at the begin time, which there
// lies before the first record.  The end mark's status stands when the
// catalog names no other file.
KOMBRA_SHORT PositionInNextFile(const ir_identity &self, nur_data *data_ptr, const When &begin, KOMBRA_SHORT status)
{
    // A file that gives nothing to read (empty, unreadable, all left out)
    // is passed as one that ends before the begin; each file is another
    // catalog entry, so the catalog's entries bound the files met.
    const auto ended = [](KOMBRA_SHORT met) {
        return met == NURV_POS_END_MARK || met == NURV_POS_END_MARK2 || met == NURV_POS_READ;
    };
    for (long files = 0; ended(status) && files < 1000000; ++files) {
        if (self.Locate() != 1)
            return NURV_POS_NOT_OPEN;
        experiment_info &ex = *ginfo.expt;
        KOMBRA_SHORT yr = 0, day = 0;
        KOMBRA_LONG sec = 0, nsec = 0;
        if (ir_next_file_time(ex, ex.mode_done == 2, &yr, &day, &sec, &nsec) != 1 ||
            When{yr, day, sec, nsec} < begin) {
            yr = static_cast<KOMBRA_SHORT>(begin.year);
            day = static_cast<KOMBRA_SHORT>(begin.day);
            sec = static_cast<KOMBRA_LONG>(begin.sec);
            nsec = static_cast<KOMBRA_LONG>(begin.nsec);
            ir_past_entry(ex, &yr, &day, &sec, &nsec);
        }
        const std::string was = ex.data_name;
        if (reset_experiment_info(self.key, self.exten.c_str(), self.vnum, yr, day, sec, nsec, ex.etime_year,
                                  ex.etime_day, ex.etime_sec, ex.etime_nsec) != 1 ||
            self.Locate() != 1 || ginfo.expt->data_name == was)
            return status;
        status = ir_position_playback(data_ptr, static_cast<KOMBRA_SHORT>(begin.year),
                                      static_cast<KOMBRA_SHORT>(begin.day), static_cast<KOMBRA_LONG>(begin.sec),
                                      static_cast<KOMBRA_LONG>(begin.nsec));
    }
    return status;
}

// A time of the record layer as day number x 86400000 + ms, and ns.
std::pair<long long, long long> Absolute(const When &t)
{
    return {ir_day_number(t.year, t.day) * 86400000 + t.sec * 1000 + t.nsec / kNsPerMs, t.nsec % kNsPerMs};
}

std::pair<long long, long long> Absolute(const experiment_info::CatalogTime &t)
{
    return {ir_day_number(t.yr, t.day) * 86400000 + t.msec, 0};
}

}  // namespace

KOMBRA_SHORT ir_fine_search(KOMBRA_ULONG data_key, const char *exten, KOMBRA_USHORT vnum, nur_data *data_ptr,
                            KOMBRA_SHORT btime_yr, KOMBRA_SHORT btime_day, KOMBRA_LONG btime_sec,
                            KOMBRA_LONG btime_nsec)
{
    experiment_info *ex = ginfo.expt;
    const ir_identity self{data_key, exten != nullptr ? exten : "", vnum};
    const When t{btime_yr, btime_day, btime_sec, btime_nsec};
    KOMBRA_SHORT status = FillFirstSensor(*ex, data_ptr, 0);
    if (status != 1)
        return status;
    for (;;) {
        const nur_data &d = *data_ptr;
        const When b{d.byear, d.bday, d.bsec, d.bnsec};
        const When e{d.eyear, d.eday, d.esec, d.ensec};
        const bool same_day = b.year == t.year && b.day == t.day;
        if (b > t || (same_day && b <= t && t < e) ||
            (d.bday != d.eday && t.year == e.year && t.day == e.day && t <= e))
            break;
        status = FillFirstSensor(*ex, data_ptr, 1);
        if (status == 1)
            status = FillFirstSensor(*ex, data_ptr, 0);
        if (status != 1)
            return status;
        if (self.Locate() != 1)
            return NURV_POS_NOT_OPEN;
        ex = ginfo.expt;
    }
    ex->next_offset = ex->info_ptr->cur_sen_set;
    return 1;
}

KOMBRA_SHORT ir_position_playback(nur_data *data_ptr, KOMBRA_SHORT btime_yr, KOMBRA_SHORT btime_day,
                                  KOMBRA_LONG btime_sec, KOMBRA_LONG btime_nsec)
{
    experiment_info &ex = *ginfo.expt;
    if (ex.info_ptr->d_size <= 0)
        return NURV_POS_READ;
    const When begin{btime_yr, btime_day, btime_sec, btime_nsec};
    const auto at = Absolute(begin);
    // Positioning that follows on from the file before this one.
    const bool chain = ex.chain_from.yr != 0 && Absolute(ex.chain_begin).first == at.first;
    ex.chain_begin = {};
    ex.pending_failure = 0;
    ex.stop = experiment_info::Stop::none;
    ex.stop_at = -1;
    ex.told_cut = 0;
    KOMBRA_SHORT status = 1;
    ex.walk = WalkRecords(ex, &status);
    if (ex.walk == nullptr) {
        ir_say_once("The file " + ex.data_name + " is not read: its records cannot be read (status " +
                    std::to_string(status) + ")");
        return NURV_POS_READ;
    }
    const ir_record_walk &walk = *ex.walk;
    if (!walk.end_mark) {
        ex.stop_at = walk.data_end;
        ex.stop = walk.partial && walk.data_end == walk.records ? experiment_info::Stop::cut_short
                                                               : experiment_info::Stop::data_end;
    }
    // Records left out before the first record read lie in the window where
    // their time does, or where they have none of their own.
    const long long from = Absolute(ex.window_begin).first;
    const auto inWindow = [from](const ir_record_walk::Left &l) {
        return l.time.yr == 0 || ir_day_number(l.time.yr, l.time.day) * 86400000 + l.time.msec >= from;
    };
    const std::vector<ir_record_walk::Kept> &kept = walk.kept;
    if (kept.empty()) {
        for (const ir_record_walk::Left &l : walk.left)
            if (inWindow(l))
                ir_note_passed(ex, l.index, static_cast<int>(l.why));
        ir_tell_passed(ex);
        // Nothing but its end mark: the mark ends it.
        if (walk.end_mark && walk.left.empty())
            return ReadRecordAt(ex, walk.data_end, begin, data_ptr);
        if (walk.left.empty())
            ir_say_once("The file " + ex.data_name + " is not read: " +
                        (walk.records == 0 && !walk.partial ? "it is empty" : "it holds no data record"));
        return NURV_POS_READ;
    }
    // The first record read at or after the begin time.
    const auto first = std::partition_point(kept.begin(), kept.end(), [&at](const ir_record_walk::Kept &k) {
        return std::pair<long long, long long>{k.abs_ms, k.ns} < at;
    });
    // Following on from the file before, the records before the one the
    // search starts at are left out; that one is, where the search passes
    // it.
    if (chain)
        for (auto k = kept.begin(); k + 1 < first; ++k)
            if (k->abs_ms >= from)
                ir_note_passed(ex, k->index, kIrBeforeChain);
    if (first == kept.begin()) {
        // Where the window covers the file's start, all of them (a time of
        // theirs may be damaged).
        const bool fromStart = chain || (ex.entry_begin.yr != 0 && from <= Absolute(ex.entry_begin).first);
        for (const ir_record_walk::Left &l : walk.left)
            if (l.index < kept.front().index && (fromStart || inWindow(l)))
                ir_note_passed(ex, l.index, static_cast<int>(l.why));
        // A file that lacks its first records says where they begin.
        if (ex.entry_begin.yr != 0 && kept.front().index == 0 &&
            ir_begins_late(kept.front().abs_ms, walk.step_ms, ex.entry_begin) && at.first < kept.front().abs_ms) {
            const ir_record_walk::Time t = kept.front().time();
            ir_say_once("The file " + ex.data_name + ": its records begin at " + nurv_time_text(t.yr, t.day, t.msec) +
                        ", after its catalog entry's begin (" +
                        nurv_time_text(ex.entry_begin.yr, ex.entry_begin.day, ex.entry_begin.msec) +
                        "); they are read from there");
        }
    }
    const ir_record_walk::Kept &record = first == kept.begin() ? kept.front() : *(first - 1);
    status = ReadRecordAt(ex, record.index, begin, data_ptr);
    if (status != 1)
        return status;
    const When last_time = RecordTime(ex);
    ResetCursor(ex);

    if (last_time < begin) {
        if (ex.header_format == 1) {
            const ir_identity self = ir_identity_of(ex);
            status = ir_fine_search(self.key, self.exten.c_str(), self.vnum, data_ptr, btime_yr, btime_day, btime_sec,
                                    btime_nsec);
            if (chain && record.abs_ms >= from && self.Locate() == 1 && ginfo.expt->next_record > record.index + 1)
                ir_note_passed(*ginfo.expt, record.index, kIrBeforeChain);
            if (status != 1)
                return status;
        }
    } else {
        status = FillFirstSensor(ex, data_ptr, 0);
        if (status != 1)
            return status;
        if (ex.header_format == 1)
            ex.num_sample = ex.smp_id == 2 ? 1 : *ex.info_ptr->hdr_fmt1_ptr->N_SAMPLE;
    }
    experiment_info &now = *ginfo.expt;
    now.fnext = 1;
    now.info_ptr->reset_hdr = 1;
    return 1;
}

KOMBRA_SHORT ir_position_real_time(nur_data *data_ptr, KOMBRA_SHORT btime_yr, KOMBRA_SHORT btime_day,
                                   KOMBRA_LONG btime_sec, KOMBRA_LONG btime_nsec)
{
    experiment_info &ex = *ginfo.expt;
    const long long size = ex.info_ptr->d_size;
    off_t at = 0;
    if (btime_sec == -2) {
        struct stat st {};
        if (fstat(ex.fdd, &st) != 0)
            return NURV_POS_READ;
        const long long records = static_cast<long long>(st.st_size) / size;
        at = static_cast<off_t>(records > 0 ? (records - 1) * size : 0);
    }
    if (lseek(ex.fdd, at, SEEK_SET) < 0)
        return NURV_POS_READ;
    KOMBRA_SHORT status = ir_new_data_record(0);
    switch (status) {
    case 1: break;
    case 3: return 0;  // nothing complete yet; drec_eof is set
    case 9:
    case 12: return status;
    case NURV_REC_CORRUPT: return status;
    default: return NURV_POS_READ;
    }
    const KOMBRA_LONG offset = ex.info_ptr->HDR_OFF[0];
    if (offset == -1 || offset == -2)
        return offset == -1 ? 9 : 12;
    if (offset < 0 || lseek(ex.fdh, offset, SEEK_SET) < 0)
        return NURV_POS_READ;
    const When begin{btime_yr, btime_day, btime_sec, btime_nsec};
    status = ir_alloc_exp_once(static_cast<KOMBRA_SHORT>(begin.year), static_cast<KOMBRA_SHORT>(begin.day),
                               btime_sec, btime_nsec, ex.etime_year, ex.etime_day, ex.etime_sec, ex.etime_nsec,
                               data_ptr);
    if (status != 1)
        return status;
    ir_swap_data_array();
    ResetCursor(ex);
    ex.fnext = 1;
    if (ex.header_format == 1)
        ex.num_sample = ex.smp_id == 2 ? 1 : *ex.info_ptr->hdr_fmt1_ptr->N_SAMPLE;
    return 1;
}

KOMBRA_SHORT file_pos(KOMBRA_ULONG data_key, const char *exten, KOMBRA_USHORT vnum, nur_data *data_ptr,
                      int btime_yr, int btime_day, KOMBRA_LONG btime_sec, KOMBRA_LONG btime_nsec, int etime_yr,
                      int etime_day, KOMBRA_LONG etime_sec, KOMBRA_LONG etime_nsec)
{
    const ir_identity self{data_key, exten != nullptr ? exten : "", vnum};
    if (self.Locate() != 1 || data_ptr == nullptr)
        return NURV_POS_NOT_OPEN;
    experiment_info *ex = ginfo.expt;
    if (ex->fnext)
        return 1;
    if (ex->fdh < 0 || ex->fdd < 0 || ex->info_ptr == nullptr)
        return NURV_POS_NOT_OPEN;
    ex->hrec_eof = ex->drec_eof = 0;
    const auto byr = static_cast<KOMBRA_SHORT>(btime_yr), bday = static_cast<KOMBRA_SHORT>(btime_day);
    const bool real_time = btime_sec == -1 || btime_sec == -2;
    KOMBRA_SHORT status = real_time ? ir_position_real_time(data_ptr, byr, bday, btime_sec, btime_nsec)
                                    : ir_position_playback(data_ptr, byr, bday, btime_sec, btime_nsec);
    if (!real_time)
        status = PositionInNextFile(self, data_ptr, {byr, bday, btime_sec, btime_nsec}, status);
    if (status != 1)
        return status;
    if (self.Locate() != 1)
        return NURV_POS_NOT_OPEN;
    ex = ginfo.expt;

    if (ex->mode_version != ex->version) {
        const KOMBRA_USHORT mode = ex->mode_version;
        if (select_sensor(data_key, exten, mode, 0) != 1 ||
            file_pos(data_key, exten, mode, data_ptr, btime_yr, btime_day, btime_sec, btime_nsec, etime_yr,
                     etime_day, etime_sec, etime_nsec) != 1)
            return NURV_POS_MODE;
        if (self.Locate() != 1)
            return NURV_POS_NOT_OPEN;
        ex = ginfo.expt;
    }
    for (const ir_ancillary kind : {ir_ancillary::pitch, ir_ancillary::spin, ir_ancillary::potential,
                                    ir_ancillary::attitude}) {
        status = ir_seams.position_ancillary(kind, data_ptr);
        if (self.Locate() != 1)
            return NURV_POS_NOT_OPEN;
        if (status != 1)
            return status;
    }
    return 1;
}

KOMBRA_SHORT file_records_walk(KOMBRA_ULONG data_key, const char *header, const char *data, int btime_yr,
                               int btime_day, KOMBRA_LONG btime_msec, int etime_yr, int etime_day,
                               KOMBRA_LONG etime_msec, nurv_records_walk *walk)
{
    if (walk == nullptr)
        return NURV_NO_RECORD;
    *walk = {};
    if (header == nullptr || data == nullptr)
        return NURV_NO_HEADER_FILE;
    // A reader set up here only for this look is released again.
    struct Release {
        bool own = InitNurvEntry != IR_INIT_MARK;
        ~Release()
        {
            if (own)
                free_experiment_info();
        }
    } release;
    init_nurv();
    // The caller's current entry and locate state come back as they were.
    struct Restore {
        experiment_info *expt = ginfo.expt;
        KOMBRA_SHORT pos = ginfo.pos_ex;
        KOMBRA_CHAR called = ginfo.called_locate;
        ~Restore()
        {
            ginfo.expt = expt;
            ginfo.pos_ex = pos;
            ginfo.called_locate = called;
        }
    } restore;
    ginfo.called_locate = 0;
    // The look's own caller record goes with it.
    struct Record {
        nur_data *p = nullptr;
        ~Record()
        {
            if (p == nullptr || InitNurvEntry != IR_INIT_MARK)
                return;
            ir_free_nur_data_ptr(p);
            std::erase(ginfo.nur_data_ptr, p);
            std::free(p);
        }
    } record;
    KOMBRA_SHORT status = create_nur_data_structure(&record.p);
    if (status != 1)
        return status;
    KOMBRA_USHORT vnum = 0;
    get_version_number(&vnum);
    status = ir_locate_ex(data_key, "", vnum, 1);
    if (status != 1)
        return status;
    experiment_info &ex = *ginfo.expt;
    // The instance is retired when done: its number goes back, its blocks and
    // files are released.
    struct Retire {
        experiment_info &ex;
        ~Retire()
        {
            ir_free_ex_structure(&ex);
            ex.data_key = 0;
        }
    } retire{ex};

    const When begin{btime_yr, btime_day, btime_msec / 1000, (btime_msec % 1000) * kNsPerMs};
    const When end{etime_yr, etime_day, etime_msec / 1000, (etime_msec % 1000) * kNsPerMs};
    ex.btime_year = static_cast<KOMBRA_SHORT>(begin.year);
    ex.btime_day = static_cast<KOMBRA_SHORT>(begin.day);
    ex.btime_sec = static_cast<KOMBRA_LONG>(begin.sec);
    ex.btime_nsec = static_cast<KOMBRA_LONG>(begin.nsec);
    ex.etime_year = static_cast<KOMBRA_SHORT>(end.year);
    ex.etime_day = static_cast<KOMBRA_SHORT>(end.day);
    ex.etime_sec = static_cast<KOMBRA_LONG>(end.sec);
    ex.etime_nsec = static_cast<KOMBRA_LONG>(end.nsec);
    ex.header_name = header;
    ex.data_name = data;
    ex.entry_begin = {btime_yr, btime_day, btime_msec};
    ex.entry_end = {etime_yr, etime_day, etime_msec};
    ex.entry_next = ir_next_entry(data_key, ex.entry_begin, ex.entry_end);
    ex.fdh = OpenRegularFile(header, O_RDONLY);
    if (ex.fdh < 0)
        return NURV_NO_HEADER_FILE;
    ex.fdd = OpenRegularFile(data, O_RDONLY);
    if (ex.fdd < 0)
        return NURV_NO_DATA_FILE;
    status = ir_read_nur_once(ex.btime_year, ex.btime_day, ex.btime_sec, ex.btime_nsec, ex.etime_year,
                              ex.etime_day, ex.etime_sec, ex.etime_nsec);
    if (status != 1)
        return status;
    const std::shared_ptr<const ir_record_walk> walked = WalkRecords(ex, &status);
    if (walked == nullptr)
        return status;
    walk->records = walked->records;
    walk->kept = static_cast<long long>(walked->kept.size());
    walk->end_mark = walked->end_mark;
    walk->partial = walked->partial;
    walk->after_end = walked->after_end;
    walk->in_order = walked->after_end >= 0 ? walked->after_end : walked->records;
    for (const ir_record_walk::Left &l : walked->left) {
        if (!ir_record_walk::Damage(l.why)) {
            if (l.why != ir_record_walk::Why::repeat)
                walk->outside.push_back(l.index);
            continue;
        }
        walk->in_order = std::min(walk->in_order, l.index);
        walk->damaged.push_back(l.index);
        walk->out_of_order += l.why == ir_record_walk::Why::order || l.why == ir_record_walk::Why::equal ? 1 : 0;
        if (l.why == ir_record_walk::Why::header && walk->broken_header < 0) {
            walk->broken_header = l.header;
            walk->broken_record = l.index;
        }
    }
    walk->entry_byr = btime_yr;
    walk->entry_bday = btime_day;
    walk->entry_bmsec = btime_msec;
    walk->entry_eyr = etime_yr;
    walk->entry_eday = etime_day;
    walk->entry_emsec = etime_msec;
    if (walked->kept.empty())
        return 1;
    const ir_record_walk::Time first = walked->kept.front().time();
    walk->first_yr = static_cast<int>(first.yr);
    walk->first_day = static_cast<int>(first.day);
    walk->first_msec = static_cast<KOMBRA_LONG>(first.msec);
    // A file whose first or last record is left out (and named so) reaches
    // that far.
    walk->begins_late = walked->kept.front().index == 0 &&
                        ir_begins_late(walked->kept.front().abs_ms, walked->step_ms, ex.entry_begin);

    // The time after the last sample of the last record read.
    ex.walk = walked;
    status = ReadRecordAt(ex, walked->kept.back().index, begin, record.p);
    if (status != 1)
        return status;
    ResetCursor(ex);
    status = FillFirstSensor(ex, record.p, 0);
    if (status != 1)
        return status;
    if (ir_locate_ex(data_key, "", vnum, 0) != 1)
        return NURV_POS_NOT_OPEN;
    KOMBRA_SHORT yr = 0, day = 0;
    KOMBRA_LONG sec = 0, nsec = 0;
    status = ir_after_last_sample(*ginfo.expt, false, &yr, &day, &sec, &nsec);
    if (status != 1)
        return status;
    walk->after_yr = yr;
    walk->after_day = day;
    walk->after_msec = sec * 1000 + nsec / kNsPerMs;
    walk->reaches_end = walked->kept.back().index + 1 != walked->data_end ||
                        ir_reaches_entry_end(walked->kept.back().abs_ms,
                                             walked->kept.size() == 1
                                                 ? ir_day_number(yr, day) * 86400000 + walk->after_msec
                                                 : -1,
                                             walked->step_ms, walked->end_mark, ex.entry_end);
    return 1;
}

std::string nurv_time_text(long long yr, long long day, long long msec)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04lld/%03lld %02lld:%02lld:%02lld.%03lld", yr, day, msec / 3600000,
                  msec % 3600000 / 60000, msec % 60000 / 1000, msec % 1000);
    return text;
}

std::string nurv_walk_text(const nurv_records_walk &walk)
{
    // Counted as the reading counts them: a part record after the whole
    // ones is one.
    const long long of = walk.records + (walk.partial ? 1 : 0);
    const auto records = [of](const std::vector<long long> &indices) { return ir_records_text(indices, of); };
    const bool one = walk.damaged.size() == 1;
    std::string seen;
    if (walk.broken_header >= 0)
        seen = "its header at byte " + std::to_string(walk.broken_header) + ", which its record " +
               std::to_string(walk.broken_record + 1) + " of " + std::to_string(of) +
               " points at, is damaged";
    else if (!walk.damaged.empty())
        seen = records(walk.damaged) + (one ? " is " : " are ") +
               (walk.out_of_order == 0 ? "damaged"
                : walk.out_of_order == static_cast<long long>(walk.damaged.size()) ? "out of order"
                                                                                   : "damaged or out of order");
    else if (walk.after_end >= 0)
        seen = records({walk.after_end}) + " follows its end mark";
    else if (walk.kept == 0)
        return "its data file holds no data record";
    else if (walk.begins_late)
        seen = "its records begin at " + nurv_time_text(walk.first_yr, walk.first_day, walk.first_msec) +
               ", after its catalog entry's begin (" +
               nurv_time_text(walk.entry_byr, walk.entry_bday, walk.entry_bmsec) + ")";
    else if (!walk.reaches_end)
        seen = "its records end at " +
               nurv_time_text(walk.after_yr, walk.after_day, walk.after_msec > 0 ? walk.after_msec - 1 : 0) +
               (walk.end_mark ? ", at its end mark, short of its catalog entry's end (" +
                                    nurv_time_text(walk.entry_eyr, walk.entry_eday, walk.entry_emsec) + ")"
                              : std::string(" without its end mark"));
    else if (walk.partial)
        seen = "its data file ends in part of a record";
    else if (!walk.end_mark)
        seen = "its records read in order from the first to the end of its catalog entry, without its end mark";
    else
        seen = "its records read in order from the first to its end mark";
    if (!walk.outside.empty())
        seen += ", but " + records(walk.outside) + (walk.outside.size() == 1 ? " begins" : " begin") +
                " outside its catalog entry (" + nurv_time_text(walk.entry_byr, walk.entry_bday, walk.entry_bmsec) +
                " to " + nurv_time_text(walk.entry_eyr, walk.entry_eday, walk.entry_emsec) + ")";
    return seen;
}
