// The record walk: how the records of a playback data file and the headers
// they point at read, from the first record to the last, each judged from
// its raw bytes and its neighbours.  Positioning and reading leave out the
// records the walk leaves out, and promotion judges a fetched file whole by
// it.
#include "nurv_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <tuple>

namespace {

constexpr long long kMsPerDay = 86400000;
// Margins of the catalog check: a record's own spin counts up to a minute,
// and an entry rounded to whole seconds, tens of seconds or minutes.
constexpr long long kLongestSpinMs = 60000;
constexpr long long kLeastMarginMs = 1000;

using Why = ir_record_walk::Why;
// A time in nanoseconds from the day numbers' origin.
using Tick = __int128;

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

Tick TickOf(long long abs_ms, long long ns)
{
    return static_cast<Tick>(abs_ms) * 1000000 + ns;
}

Tick TickOf(const experiment_info::CatalogTime &t)
{
    return TickOf(ir_day_number(t.yr, t.day) * kMsPerDay + t.msec, 0);
}

// How far an entry bound given in ms of day may be off the records: the
// entry's rounding, the record's spin, and never less than a second.
long long Margin(long long entry_msec, long long spin_ms)
{
    const long long spin = spin_ms > 0 && spin_ms <= kLongestSpinMs ? spin_ms : 0;
    return std::max({ir_entry_rounding_ms(entry_msec), spin, kLeastMarginMs});
}

enum class Kind { Data, Mark, Zero, Broken };

// A header that reads: its date and the bytes one sensor set of it takes.
struct Header {
    long long yr = 0, day = 0, set_bytes = 0;
};

struct Record {
    Kind kind = Kind::Broken;
    long long abs_ms = 0, ns = 0;  // its begin
    long long spin_ms = 0;         // SPIN, signed
    long long header_offset = -1;
    bool header_bad = false;       // Broken: its own fields are possible, a header it points at is not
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
        if (offset < 0 || nss > ex_.max_nss || nss < -ex_.max_nss)
            return r;
        // Every sensor set's header reads, and the sets lie inside the record
        // (a negative count: that many sets, all of the first header).
        const long long sets = std::max(1LL, std::llabs(nss));
        std::optional<Header> first;
        long long bytes = 0;
        for (long long s = 0; s < sets; ++s) {
            const long long at = nss >= 1 ? static_cast<int32_t>(Be32(rec + 12 + 4 * s)) : offset;
            if (at < 0)
                return r;
            const std::optional<Header> header = HeaderAt(at);
            if (!header) {
                r.kind = s == 0 && HeaderMarkAt(at) ? Kind::Mark : Kind::Broken;
                r.header_bad = true;
                r.header_offset = at;
                return r;
            }
            if (s == 0)
                first = header;
            bytes += header->set_bytes;
            if (bytes > d_size_ - fixed_)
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
        r.abs_ms = ir_day_number(first->yr, first->day) * kMsPerDay + ms - (ns < 0 ? 1 : 0);
        r.ns = ns < 0 ? ns + 1000000 : ns;
        r.time = {first->yr, first->day, ms};
        r.spin_ms = static_cast<int32_t>(Be32(rec + 4));
        return r;
    }

    // Whether every byte from record i on is zero.  The first byte found
    // that is not answers for every record before it, so that a run of
    // zero records is scanned once.
    bool ZerosFrom(long long i, off_t file_size)
    {
        if (static_cast<off_t>(i * d_size_) <= nonzero_at_)
            return false;
        std::vector<unsigned char> chunk(65536);
        for (off_t at = static_cast<off_t>(i * d_size_); at < file_size;) {
            const ssize_t got = pread(ex_.fdd, chunk.data(), chunk.size(), at);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            unsigned char *const end = chunk.data() + got;
            if (const unsigned char *one = std::find_if(chunk.data(), end, [](unsigned char b) { return b != 0; });
                one != end) {
                nonzero_at_ = at + (one - chunk.data());
                return false;
            }
            at += got;
        }
        return true;
    }

private:
    // The header at offset, or none where it does not read.
    std::optional<Header> HeaderAt(long long offset)
    {
        if (const auto seen = headers_.find(offset); seen != headers_.end())
            return seen->second;
        std::optional<Header> found;
        unsigned char size_bytes[2];
        if (pread(ex_.fdh, size_bytes, 2, static_cast<off_t>(offset)) == 2) {
            const uint16_t size = Be16(size_bytes);
            std::vector<unsigned char> raw(size);
            if (size >= 6 && size < 65534 && offset + size <= header_size_ &&
                pread(ex_.fdh, raw.data(), size, static_cast<off_t>(offset)) == static_cast<ssize_t>(size) &&
                ir_check_raw_header(ex_, raw.data(), size) == 1)
                found = Header{static_cast<int16_t>(Be16(raw.data() + 2)), static_cast<int16_t>(Be16(raw.data() + 4)),
                               ir_raw_set_bytes(ex_, raw.data())};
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
    off_t nonzero_at_ = -1;  // where ZerosFrom found a byte that is not zero
    std::map<long long, std::optional<Header>> headers_;
};

// A data record before the end of the data, not yet judged.
struct Candidate {
    long long index;
    Record r;
    Tick at() const { return TickOf(r.abs_ms, r.ns); }
};

// Whether two spins depart from each other: another sense of rotation, or a
// period more than a quarter longer.
bool Departs(long long a, long long b)
{
    if ((a < 0) != (b < 0))
        return true;
    a = std::llabs(a);
    b = std::llabs(b);
    return 4 * std::max(a, b) > 5 * std::min(a, b);
}

// The places (in c) of the records whose spin departs from that of the
// records around them, which agree among themselves: both neighbours, or at
// the file's ends the one neighbour and the one after it.
std::vector<bool> SpinsDeparting(const std::vector<Candidate> &c)
{
    const std::size_t n = c.size();
    std::vector<bool> odd(n, false);
    const auto spin = [&c](std::size_t j) { return c[j].r.spin_ms; };
    for (std::size_t j = 0; j < n; ++j) {
        if (j > 0 && j + 1 < n)
            odd[j] = Departs(spin(j), spin(j - 1)) && Departs(spin(j), spin(j + 1)) &&
                     !Departs(spin(j - 1), spin(j + 1));
        else if (j == 0 && n >= 3)
            odd[j] = Departs(spin(0), spin(1)) && !Departs(spin(1), spin(2));
        else if (j + 1 == n && n >= 3)
            odd[j] = Departs(spin(j), spin(j - 1)) && !Departs(spin(j - 1), spin(j - 2));
    }
    return odd;
}

// The lengths of the longest strictly rising runs of times ending (ends)
// and beginning (begins) at each place.
void RisingRuns(const std::vector<Tick> &t, std::vector<int> &ends, std::vector<int> &begins)
{
    const std::size_t n = t.size();
    ends.assign(n, 0);
    begins.assign(n, 0);
    std::vector<Tick> tails;
    for (std::size_t j = 0; j < n; ++j) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), t[j]);
        ends[j] = static_cast<int>(at - tails.begin()) + 1;
        if (at == tails.end())
            tails.push_back(t[j]);
        else
            *at = t[j];
    }
    tails.clear();
    for (std::size_t k = n; k-- > 0;) {
        const Tick back = -t[k];
        const auto at = std::lower_bound(tails.begin(), tails.end(), back);
        begins[k] = static_cast<int>(at - tails.begin()) + 1;
        if (at == tails.end())
            tails.push_back(back);
        else
            *at = back;
    }
}

// The records' cadence: the middle of the rises from one record to the next
// (ms), 0 without any.
double Cadence(const std::vector<Candidate> &c)
{
    std::vector<double> rises;
    for (std::size_t j = 1; j < c.size(); ++j)
        if (c[j].at() > c[j - 1].at())
            rises.push_back(static_cast<double>(c[j].at() - c[j - 1].at()) / 1e6 /
                            static_cast<double>(c[j].index - c[j - 1].index));
    if (rises.empty())
        return 0;
    std::nth_element(rises.begin(), rises.begin() + static_cast<long>(rises.size() / 2), rises.end());
    return rises[rises.size() / 2];
}

// The records (places in c) whose times rise through the file.  A record
// on every longest rising run of times is in place.  Records that stand
// for one another on such runs (of one length up to them) are at most one
// in place: the one whose time fits its place between the records in place
// around it, by the file's cadence, where the others do not; else none.
// Those left out are out of order, or of one time and not to be told apart.
std::vector<bool> InOrder(const std::vector<Candidate> &c, std::vector<Why> &why)
{
    const std::size_t n = c.size();
    std::vector<Tick> t(n);
    for (std::size_t j = 0; j < n; ++j)
        t[j] = c[j].at();
    why.assign(n, Why::order);
    // Times that rise throughout, as a file's should, need no more.
    if (std::adjacent_find(t.begin(), t.end(), std::greater_equal<Tick>()) == t.end())
        return std::vector<bool>(n, true);
    std::vector<int> ends, begins;
    RisingRuns(t, ends, begins);
    const int longest = n == 0 ? 0 : *std::max_element(ends.begin(), ends.end());
    // The places on a longest run, by their length up to them.
    std::vector<int> on_runs(static_cast<std::size_t>(longest) + 1, 0);
    for (std::size_t j = 0; j < n; ++j)
        if (ends[j] + begins[j] - 1 == longest)
            ++on_runs[static_cast<std::size_t>(ends[j])];
    std::vector<bool> in(n, false);
    std::map<int, std::vector<std::size_t>> by_length;  // those that stand for one another
    for (std::size_t j = 0; j < n; ++j) {
        if (ends[j] + begins[j] - 1 != longest)
            continue;
        if (on_runs[static_cast<std::size_t>(ends[j])] == 1)
            in[j] = true;
        else
            by_length[ends[j]].push_back(j);
    }

    const double cadence = Cadence(c);
    // The records in place before and after each place.
    std::vector<long> before(n, -1), after(n, -1);
    for (std::size_t j = 0, last = static_cast<std::size_t>(-1); j < n; ++j) {
        before[j] = last == static_cast<std::size_t>(-1) ? -1 : static_cast<long>(last);
        if (in[j])
            last = j;
    }
    for (std::size_t k = n, next = static_cast<std::size_t>(-1); k-- > 0;) {
        after[k] = next == static_cast<std::size_t>(-1) ? -1 : static_cast<long>(next);
        if (in[k])
            next = k;
    }
    const auto off = [&](std::size_t j) -> std::optional<double> {
        const double at = static_cast<double>(t[j]) / 1e6, place = static_cast<double>(c[j].index);
        const long a = before[j], b = after[j];
        const auto when = [&](long k) { return static_cast<double>(t[static_cast<std::size_t>(k)]) / 1e6; };
        const auto where = [&](long k) { return static_cast<double>(c[static_cast<std::size_t>(k)].index); };
        if (a >= 0 && b >= 0)
            return std::fabs(at - (when(a) + (when(b) - when(a)) * (place - where(a)) / (where(b) - where(a))));
        if (a >= 0 && cadence > 0)
            return std::fabs(at - (when(a) + cadence * (place - where(a))));
        if (b >= 0 && cadence > 0)
            return std::fabs(at - (when(b) - cadence * (where(b) - place)));
        return std::nullopt;
    };
    for (const auto &[length, places] : by_length) {
        std::optional<std::size_t> best;
        int fitting = 0;
        for (const std::size_t j : places) {
            const std::optional<double> d = off(j);
            if (d && *d < cadence / 2) {
                ++fitting;
                best = j;
            }
        }
        if (fitting == 1)
            in[*best] = true;
        for (const std::size_t j : places)
            for (const std::size_t k : places)
                if (j != k && t[j] == t[k] && !in[j] && !in[k])
                    why[j] = Why::equal;
    }
    // Records chosen in neighbouring groups rise as well.
    std::optional<Tick> last;
    for (std::size_t j = 0; j < n; ++j) {
        if (!in[j])
            continue;
        if (last && t[j] <= *last)
            in[j] = false;
        else
            last = t[j];
    }
    return in;
}

}  // namespace

ir_record_walk::Time ir_record_walk::Kept::time() const
{
    const long long day_number = ir_day_number(yr, day);
    return {yr, day, abs_ms - day_number * kMsPerDay};
}

const ir_record_walk::Left *ir_record_walk::LeftAt(long long i) const
{
    const auto at = std::lower_bound(left.begin(), left.end(), i,
                                     [](const Left &l, long long index) { return l.index < index; });
    return at != left.end() && at->index == i ? &*at : nullptr;
}

long long ir_day_number(long long yr, long long day)
{
    const long long y = yr - 1;
    return 365 * y + y / 4 - y / 100 + y / 400 + day;
}

void ir_day_of(long long number, long long &yr, long long &day)
{
    yr = number / 366 + 1;
    while (ir_day_number(yr + 1, 0) < number)
        ++yr;
    while (yr > 1 && ir_day_number(yr, 0) >= number)
        --yr;
    day = number - ir_day_number(yr, 0);
}

long long ir_entry_rounding_ms(long long msec)
{
    return msec % 60000 == 0 ? 60000 : msec % 10000 == 0 ? 10000 : msec % 1000 == 0 ? 1000 : 0;
}

bool ir_reaches_entry_end(long long last_abs_ms, long long last_end_abs_ms, long long step_ms, bool end_mark,
                          const experiment_info::CatalogTime &end)
{
    const long long step = std::clamp(step_ms, 1LL, kLongestSpinMs);
    const long long entry = ir_day_number(end.yr, end.day) * kMsPerDay + end.msec;
    const long long records_end = std::max(last_abs_ms + step, last_end_abs_ms);
    return end_mark ? records_end + step > entry : records_end >= entry;
}

bool ir_begins_late(long long first_abs_ms, long long step_ms, const experiment_info::CatalogTime &begin)
{
    return first_abs_ms - std::clamp(step_ms, 1LL, kLongestSpinMs) >=
           ir_day_number(begin.yr, begin.day) * kMsPerDay + begin.msec;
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
    walk.data_end = walk.records;

    // The data: every record up to the end mark, or to zeros that run to
    // the file's end.
    std::vector<Candidate> candidates;
    bool ended = false;
    for (long long i = 0; i < walk.records; ++i) {
        const std::optional<Record> read = records.At(i);
        if (!read)
            return NURV_POS_READ;
        const Record &r = *read;
        // What follows the end of the data is no data: zeros of a file made
        // longer than it came, or further marks.
        if (ended) {
            const unsigned char *raw = records.Raw(i);
            const bool nothing =
                raw != nullptr && (Zeros(raw, d_size) || r.kind == Kind::Mark || records.HeaderMarkAt(r.header_offset));
            if (!nothing) {
                walk.after_end = i;
                break;
            }
            continue;
        }
        switch (r.kind) {
        case Kind::Mark:
            walk.end_mark = ended = true;
            walk.data_end = i;
            break;
        case Kind::Zero:
            if (records.ZerosFrom(i, data.st_size)) {
                ended = true;
                walk.data_end = i;
            } else {
                walk.left.push_back({i, Why::damaged, -1, {}});
            }
            break;
        case Kind::Broken:
            walk.left.push_back(
                {i, r.header_bad ? Why::header : Why::damaged, r.header_bad ? r.header_offset : -1, {}});
            break;
        case Kind::Data: candidates.push_back({i, r}); break;
        }
    }
    if (ended && walk.partial) {
        std::vector<unsigned char> rest(static_cast<size_t>(tail));
        if (pread(ex.fdd, rest.data(), rest.size(), static_cast<off_t>(walk.records * d_size)) == tail &&
            Zeros(rest.data(), tail))
            walk.partial = false;
    }

    // A spin that departs from the records' around it marks a damaged record.
    const auto keepOnly = [&candidates, &walk](const std::vector<bool> &keep, const std::vector<Why> &why) {
        if (std::all_of(keep.begin(), keep.end(), [](bool k) { return k; }))
            return;
        std::size_t kept = 0;
        for (std::size_t j = 0; j < candidates.size(); ++j) {
            if (keep[j])
                candidates[kept++] = candidates[j];
            else
                walk.left.push_back({candidates[j].index, why[j], -1, candidates[j].r.time});
        }
        candidates.resize(kept);
    };
    {
        std::vector<bool> odd = SpinsDeparting(candidates);
        odd.flip();
        keepOnly(odd, std::vector<Why>(candidates.size(), Why::spin));
    }
    // A copy of the record before it is read once.
    {
        std::vector<bool> keep(candidates.size(), true);
        std::vector<unsigned char> before;
        for (std::size_t j = 1; j < candidates.size(); ++j) {
            if (candidates[j].at() != candidates[j - 1].at())
                continue;
            const unsigned char *raw = records.Raw(candidates[j - 1].index);
            if (raw == nullptr)
                return NURV_POS_READ;
            before.assign(raw, raw + d_size);
            raw = records.Raw(candidates[j].index);
            if (raw == nullptr)
                return NURV_POS_READ;
            keep[j] = std::memcmp(raw, before.data(), static_cast<size_t>(d_size)) != 0;
        }
        keepOnly(keep, std::vector<Why>(candidates.size(), Why::repeat));
    }
    // The records whose times rise through the file.
    {
        std::vector<Why> why;
        const std::vector<bool> in = InOrder(candidates, why);
        keepOnly(in, why);
    }
    // The catalog entry's claim: from its begin (less the margin) to the
    // next entry's begin, or past its end by the margin where none follows.
    // An entry the next one begins inside keeps its time to its own end.
    if (ex.entry_begin.yr != 0) {
        const long long begin = ir_day_number(ex.entry_begin.yr, ex.entry_begin.day) * kMsPerDay + ex.entry_begin.msec;
        const long long end = ir_day_number(ex.entry_end.yr, ex.entry_end.day) * kMsPerDay + ex.entry_end.msec;
        const bool next = ex.entry_next.yr != 0 && TickOf(ex.entry_next) > TickOf(ex.entry_begin);
        const Tick bound = next ? std::max(TickOf(ex.entry_next), TickOf(ex.entry_end)) : 0;
        const std::size_t n = candidates.size();
        std::vector<bool> inside(n, true);
        std::vector<Why> why(n, Why::before);
        for (std::size_t j = 0; j < n; ++j) {
            const Record &r = candidates[j].r;
            const long long spin = std::llabs(r.spin_ms);
            if (r.abs_ms + (r.ns > 0 ? 1 : 0) < begin - Margin(ex.entry_begin.msec, spin)) {
                inside[j] = false;
            } else if (next && candidates[j].at() >= bound) {
                inside[j] = false;
                why[j] = Why::after;
            } else if (!next && r.abs_ms > end + Margin(ex.entry_end.msec, spin)) {
                inside[j] = false;
                why[j] = Why::past;
            }
        }
        // A record the margin keeps, outside the entry's own times, keeps the
        // records' cadence from its neighbour towards the entry: one stamped
        // off its place there is out of place.
        const bool zoned = std::any_of(candidates.begin(), candidates.end(), [&](const Candidate &c) {
            return c.at() < TickOf(begin, 0) || c.r.abs_ms > end;
        });
        const double cadence = zoned ? Cadence(candidates) : 0;
        const auto offPlace = [&](std::size_t j, std::size_t k) {
            const double gap = static_cast<double>(candidates[k].at() - candidates[j].at()) / 1e6;
            const double places = static_cast<double>(candidates[k].index - candidates[j].index);
            return std::fabs(std::fabs(gap) - cadence * places) > cadence / 8;
        };
        if (cadence > 0) {
            std::optional<std::size_t> after;
            for (std::size_t j = n; j-- > 0;) {
                if (!inside[j])
                    continue;
                if (after && candidates[j].at() < TickOf(begin, 0) && offPlace(j, *after))
                    inside[j] = false;
                else
                    after = j;
            }
            std::optional<std::size_t> before;
            for (std::size_t j = 0; j < n; ++j) {
                if (!inside[j])
                    continue;
                if (before && candidates[j].r.abs_ms > end && offPlace(*before, j)) {
                    inside[j] = false;
                    why[j] = Why::past;
                } else {
                    before = j;
                }
            }
        }
        keepOnly(inside, why);
    }
    std::sort(walk.left.begin(), walk.left.end(),
              [](const ir_record_walk::Left &a, const ir_record_walk::Left &b) { return a.index < b.index; });
    walk.kept.reserve(candidates.size());
    for (const Candidate &c : candidates)
        walk.kept.push_back({c.index, c.r.abs_ms, static_cast<std::int32_t>(c.r.ns),
                             static_cast<std::int16_t>(c.r.time.yr), static_cast<std::int16_t>(c.r.time.day)});
    // A step of the records: their cadence, or the spin of a single one.
    if (!candidates.empty()) {
        const double cadence = Cadence(candidates);
        walk.step_ms = cadence > 0 ? std::llround(cadence) : std::llabs(candidates.front().r.spin_ms);
    }
    return 1;
}
