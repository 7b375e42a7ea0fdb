// The record walk: how the records of a playback data file and the headers
// they point at read, from the first record to the last, judged from their
// raw bytes alone.  Positioning stops the reading where the walk stops, and
// promotion judges a fetched file whole by it.
#include "nurv_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <tuple>

namespace {

constexpr long long kMsPerDay = 86400000;
// Margins of the catalog check: a record's own spin counts up to a minute,
// and an entry rounded to whole seconds, tens of seconds or minutes.
constexpr long long kLongestSpinMs = 60000;
constexpr long long kLeastMarginMs = 1000;

uint16_t Be16(const unsigned char *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t Be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

bool Zeros(const unsigned char *at, long long n)
{
    return std::all_of(at, at + n, [](unsigned char b) { return b == 0; });
}

// Days from a fixed origin to day of year day of year yr.
long long DayNumber(long long yr, long long day)
{
    const long long y = yr - 1;
    return 365 * y + y / 4 - y / 100 + y / 400 + day;
}

// A record's begin: day number, millisecond of that day (may run past it),
// nanoseconds below the millisecond.
struct When {
    long long day = 0, ms = 0, ns = 0;
    long long AbsMs() const { return day * kMsPerDay + ms; }
    double Ms() const { return static_cast<double>(AbsMs()) + static_cast<double>(ns) / 1e6; }
    auto Key() const { return std::tuple{AbsMs(), ns}; }
    bool operator<(const When &o) const { return Key() < o.Key(); }
    bool operator==(const When &o) const { return Key() == o.Key(); }
};

// How far an entry bound given in ms of day may be off the records: the
// entry's rounding, the record's spin, and never less than a second.
long long Margin(long long entry_msec, long long spin_ms)
{
    const long long spin = spin_ms > 0 && spin_ms <= kLongestSpinMs ? spin_ms : 0;
    return std::max({ir_entry_rounding_ms(entry_msec), spin, kLeastMarginMs});
}

enum class Kind { Data, Mark, Zero, Broken };

struct Record {
    Kind kind = Kind::Broken;
    When at;
    long long spin_ms = 0;
    long long header_offset = -1;
    bool header_bad = false;  // Broken: its own fields are possible, the header there is not
    ir_record_walk::Time time;
};

// The records of the open files of ex, classified one by one from their raw
// bytes, a batch of a few hundred records read at a time.
class Records {
public:
    Records(const experiment_info &ex, long long d_size, off_t header_size)
        : ex_(ex), d_size_(d_size), header_size_(header_size), nss_at_(12 + 4LL * ex.max_nss),
          fixed_(nss_at_ + (ex.nano_defined ? 8 : 4)), batch_(std::max(1LL, 65536 / d_size))
    {
    }
    long long fixed() const { return fixed_; }

    // The raw bytes of record i (d_size of them), or null when they cannot be
    // read.
    const unsigned char *Raw(long long i)
    {
        if (i < first_ || i >= first_ + count_) {
            count_ = 0;
            bytes_.resize(static_cast<size_t>(batch_ * d_size_));
            ssize_t got = 0;
            for (;;) {
                got = pread(ex_.fdd, bytes_.data(), bytes_.size(), static_cast<off_t>(i * d_size_));
                if (got >= 0 || errno != EINTR)
                    break;
            }
            if (got < d_size_)
                return nullptr;
            first_ = i;
            count_ = got / d_size_;
        }
        return bytes_.data() + (i - first_) * d_size_;
    }

    // The header at offset is an end mark (size 65535 or 65534).
    bool HeaderMarkAt(long long offset) const
    {
        unsigned char size_bytes[2];
        return offset >= 0 && pread(ex_.fdh, size_bytes, 2, static_cast<off_t>(offset)) == 2 &&
               Be16(size_bytes) >= 65534;
    }

    // Record i of the file; nullopt when it cannot be read.
    std::optional<Record> At(long long i)
    {
        const unsigned char *rec = Raw(i);
        if (rec == nullptr)
            return std::nullopt;
        Record r;
        const long long offset = static_cast<int32_t>(Be32(rec + 12));
        r.header_offset = offset;
        if (offset == -1 || offset == -2) {
            r.kind = Kind::Mark;
            return r;
        }
        // A record of zeros is none: its time would be 0 and it holds no
        // samples.
        if (Zeros(rec, fixed_)) {
            r.kind = Kind::Zero;
            return r;
        }
        const long long nss = static_cast<int32_t>(Be32(rec + nss_at_));
        const bool possible = offset >= 0 && nss <= ex_.max_nss && nss >= -ex_.max_nss;
        const std::optional<std::pair<long long, long long>> day = possible ? HeaderDay(offset) : std::nullopt;
        if (!day) {
            r.kind = possible && HeaderMarkAt(offset) ? Kind::Mark : Kind::Broken;
            r.header_bad = possible;
            return r;
        }
        const long long time = static_cast<int32_t>(Be32(rec));
        long long ns = 0;
        if (ex_.nano_defined)
            ns = static_cast<int32_t>(Be32(rec + nss_at_ + 4));
        // NANO_RES adds to the millisecond time; whole milliseconds of it are
        // carried.
        const long long ms = time + ns / 1000000;
        ns %= 1000000;
        r.kind = Kind::Data;
        r.at = {DayNumber(day->first, day->second), ms - (ns < 0 ? 1 : 0), ns < 0 ? ns + 1000000 : ns};
        r.time = {day->first, day->second, ms};
        r.spin_ms = std::llabs(static_cast<long long>(static_cast<int32_t>(Be32(rec + 4))));
        return r;
    }

    // Whether every byte from record i on is zero.
    bool ZerosFrom(long long i, off_t file_size)
    {
        std::vector<unsigned char> chunk(65536);
        for (off_t at = static_cast<off_t>(i * d_size_); at < file_size;) {
            const ssize_t got = pread(ex_.fdd, chunk.data(), chunk.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0 || !Zeros(chunk.data(), got))
                return false;
            at += got;
        }
        return true;
    }

private:
    // The year and day of the header at offset, or none where it does not
    // read.
    std::optional<std::pair<long long, long long>> HeaderDay(long long offset)
    {
        if (const auto seen = headers_.find(offset); seen != headers_.end())
            return seen->second;
        std::optional<std::pair<long long, long long>> found;
        unsigned char size_bytes[2];
        if (pread(ex_.fdh, size_bytes, 2, static_cast<off_t>(offset)) == 2) {
            const uint16_t size = Be16(size_bytes);
            std::vector<unsigned char> raw(size);
            if (size >= 6 && size < 65534 && offset + size <= header_size_ &&
                pread(ex_.fdh, raw.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size) &&
                ir_check_raw_header(ex_, raw.data(), size) == 1)
                found = std::pair<long long, long long>{static_cast<int16_t>(Be16(raw.data() + 2)),
                                                        static_cast<int16_t>(Be16(raw.data() + 4))};
        }
        headers_.emplace(offset, found);
        return found;
    }

    const experiment_info &ex_;
    const long long d_size_;
    const off_t header_size_;
    const long long nss_at_, fixed_, batch_;
    std::vector<unsigned char> bytes_;
    long long first_ = 0, count_ = 0;
    std::map<long long, std::optional<std::pair<long long, long long>>> headers_;
};

// A data record met, with its place in the file.
struct Seen {
    long long index;
    When at;
    ir_record_walk::Time time;
};

// Which of two records out of order, p and the record c after it, is out of
// place (true: p), from the data records before them (history, p last) and
// the data records after c.
bool EarlierIsOdd(const std::vector<Seen> &history, const When &c, const std::optional<When> &next,
                  const std::optional<When> &after_next)
{
    const When &p = history.back().at;
    const std::optional<When> pp = history.size() >= 2 ? std::optional(history[history.size() - 2].at) : std::nullopt;
    // p too late: c follows the record before p.  c too early: p comes
    // before the record after c.
    const bool p_late = !pp || !(c < *pp);
    const bool c_early = !next || !(*next < p);
    if (p_late != c_early)
        return p_late;
    if (!p_late)
        return true;  // neither alone explains it: stop at the earlier
    // Either could be: the cadence (the interval before the two, else the one
    // after them) tells which leaves the records evenly spaced.
    std::optional<double> step;
    if (history.size() >= 3)
        step = history[history.size() - 2].at.Ms() - history[history.size() - 3].at.Ms();
    else if (next && after_next)
        step = after_next->Ms() - next->Ms();
    if (!step || *step <= 0)
        return true;
    const double c_off = next ? std::fabs(next->Ms() - p.Ms() - 2 * *step) : *step / 2;
    if (!pp)
        return !(c_off <= *step / 2);
    const double p_off = std::fabs(c.Ms() - pp->Ms() - 2 * *step);
    return p_off <= c_off;
}

}  // namespace

long long ir_entry_rounding_ms(long long msec)
{
    return msec % 60000 == 0 ? 60000 : msec % 10000 == 0 ? 10000 : msec % 1000 == 0 ? 1000 : 0;
}

bool ir_reaches_entry_end(long long yr, long long day, long long msec, const experiment_info::CatalogTime &end)
{
    return DayNumber(yr, day) * kMsPerDay + msec >=
           DayNumber(end.yr, end.day) * kMsPerDay + end.msec - ir_entry_rounding_ms(end.msec);
}

KOMBRA_SHORT ir_walk_records(const experiment_info &ex, ir_record_walk &walk)
{
    walk = {};
    struct stat data {}, header {};
    const long long d_size = ex.info_ptr != nullptr ? ex.info_ptr->d_size : 0;
    if (fstat(ex.fdd, &data) != 0 || fstat(ex.fdh, &header) != 0 || ex.max_nss <= 0)
        return NURV_POS_READ;
    Records records(ex, d_size, header.st_size);
    if (d_size < records.fixed())
        return NURV_POS_READ;
    walk.records = static_cast<long long>(data.st_size) / d_size;
    const long long tail = static_cast<long long>(data.st_size) % d_size;
    walk.partial = tail != 0;

    const bool entry = ex.entry_begin.yr != 0;
    const long long entry_begin = DayNumber(ex.entry_begin.yr, ex.entry_begin.day) * kMsPerDay + ex.entry_begin.msec;
    const long long entry_end = DayNumber(ex.entry_end.yr, ex.entry_end.day) * kMsPerDay + ex.entry_end.msec;
    const auto outside = [&](const Record &r) {
        const long long at = r.at.AbsMs();
        return at + (r.at.ns > 0 ? 1 : 0) < entry_begin - Margin(ex.entry_begin.msec, r.spin_ms) ||
               at > entry_end + Margin(ex.entry_end.msec, r.spin_ms);
    };
    // The next data records after record i, as far as they are data.
    const auto dataAt = [&records, &walk](long long i) -> std::optional<When> {
        if (i >= walk.records)
            return std::nullopt;
        const std::optional<Record> r = records.At(i);
        return r && r->kind == Kind::Data ? std::optional(r->at) : std::nullopt;
    };

    std::vector<Seen> history;  // the last data records in order, at most three
    bool marked = false, data_ended = false;
    for (long long i = 0; i < walk.records; ++i, ++walk.in_order) {
        const std::optional<Record> read = records.At(i);
        if (!read)
            return NURV_POS_READ;
        const Record &r = *read;
        // What follows the end of the data is no data: zeros of a file made
        // longer than it came, or further marks.
        if (marked || data_ended) {
            const unsigned char *raw = records.Raw(i);
            if (raw != nullptr && (Zeros(raw, d_size) || r.kind == Kind::Mark || records.HeaderMarkAt(r.header_offset)))
                continue;
            return 1;
        }
        switch (r.kind) {
        case Kind::Mark: marked = true; continue;
        case Kind::Zero:
            // Zeros to the file's end, without an end mark: the data end here.
            if (records.ZerosFrom(i, data.st_size)) {
                data_ended = true;
                continue;
            }
            return 1;
        case Kind::Broken:
            walk.broken = true;
            walk.broken_header = r.header_bad ? r.header_offset : -1;
            return 1;
        case Kind::Data: break;
        }
        if (!history.empty() && r.at == history.back().at) {
            walk.repeats.push_back(i);
            continue;
        }
        if (!history.empty() && r.at < history.back().at) {
            const std::optional<When> next = dataAt(i + 1);
            const std::optional<When> after_next = next ? dataAt(i + 2) : std::nullopt;
            if (EarlierIsOdd(history, r.at, next, after_next)) {
                // The record before stops the order, and its repeats with it.
                walk.in_order = history.back().index;
                history.pop_back();
                walk.last_data = history.empty() ? -1 : history.back().index;
                walk.last_time = history.empty() ? ir_record_walk::Time{} : history.back().time;
                std::erase_if(walk.repeats, [&walk](long long k) { return k >= walk.in_order; });
                if (walk.outside_at >= walk.in_order)
                    walk.outside_at = -1;
            }
            return 1;
        }
        if (entry && walk.outside_at < 0 && outside(r)) {
            walk.outside_at = i;
            walk.outside_time = r.time;
        }
        history.push_back({i, r.at, r.time});
        if (history.size() > 3)
            history.erase(history.begin());
        walk.last_data = i;
        walk.last_time = r.time;
    }
    walk.end_mark = marked;
    if ((marked || data_ended) && walk.partial) {
        std::vector<unsigned char> rest(static_cast<size_t>(tail));
        if (pread(ex.fdd, rest.data(), rest.size(), static_cast<off_t>(walk.records * d_size)) == tail &&
            Zeros(rest.data(), tail))
            walk.partial = false;
    }
    return 1;
}
