// The records of the flat and CEF reader: the driver that sizes the data
// of every stored variable and runs the record reader of the file type, the
// four record readers, the fixed values of a DATA line and the record
// counter.  Data arrays are laid out for the records counted before the
// read (the text slots of CEF 2, whose header gives no length, as wide as
// the widest text the records hold), grow only when a record is there to
// store that the count did not foresee, and are cut to the records stored
// at the end.  All of them together stay within kv_max_read_bytes; a count
// that passes it refuses nothing, but a record that passes it ends the read
// saying what the read needs in all and which variable passed the limit.
// A record that fails is not counted.
#include "kve_read_int.h"
#include "kve_int.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <tuple>

namespace {

enum class Flavor { Tabular, Parsed, Exchange, Caa };

// The part of a text without the blanks around it.
std::string_view Trimmed(std::string_view s, const char *blanks = " \t\n")
{
    const size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

bool Stored(const KvCDFContents *c, const KvRecord_format *f, long i)
{
    return c->vardata[i]->rec_vary != 0 && f->ignore[i] != 1;
}

// Bytes of one record of a stored variable (what the records take is
// held to the read's limit as they come).
bool RecordBytes(const KvCDFVariable *v, long n_items, size_t *bytes)
{
    const long elem = KvIsTextType(v->data_type) ? v->num_elems : KvReadElementSize(v->data_type);
    return elem > 0 && n_items > 0 &&
           !__builtin_mul_overflow(static_cast<size_t>(elem), static_cast<size_t>(n_items), bytes);
}

// Epoch of one time value: free-format by its picture, else ISO text.
int EpochValue(KvFTpacket *pk, std::string_view value, double *out)
{
    if (pk != nullptr && pk->timeformat == FREE_TIME_FORMAT) {
        char text[256] = {};
        const std::string_view t = Trimmed(value, " \t\n").substr(0, 255);
        std::memcpy(text, t.data(), t.size());
        if (pk->AllRecordsFlag == All_records_time_found)
            if (const int status = KvFTCatTime_All(text, pk->AllRecordsTimeString); status != 0)
                return status;
        if (std::strlen(text) != std::strlen(pk->FreeTimeFormatString))
            return KV_FT_TEXT_LENGTH;
        if (const int status = KvFTtoEPOCH(pk, text); status != 0)
            return status;
        *out = pk->epoch.tsince0;
        return 0;
    }
    return KvISOStringToEpochStatus(std::string(value.substr(0, 30)).c_str(), out) == 0 ? 0 : KV_BAD_ISO;
}

// What the read keeps of each variable: the bytes of one record of it as
// stored, and what its values have shown of its integer type.  A column
// turns unsigned only in a record that is kept, and only when no kept
// record and no value before it in its own record is negative: two flags,
// so that each value is looked at once.
struct Column {
    size_t record_bytes = 0;
    size_t bytes = 0;           // bytes its data array holds (counted in kv_read_bytes_taken)
    long type = 0;              // its type when the record being read began
    bool negative = false;      // a kept record holds a negative value
    bool negative_now = false;  // the record being read holds one
};

struct ReadState {
    KvCDFVariable **vardata = nullptr;  // the variables the state is of
    std::vector<Column> columns;
    long capacity = 0;  // records the data arrays have room for (0: not known)
    long counted = 0;   // records the count before the read found
    long place = -1;    // the place in the file of the record being read
    // Records tried before the read (TryRecords): CEF 2 texts are only
    // measured, the widest of each variable kept in `widths`.
    bool trying = false;
    std::vector<size_t> widths;
    std::vector<std::string_view> values;  // of the record line being read, kept for its room
};

ReadState &State()
{
    static ReadState state;
    return state;
}

// The state of a data set's variables, made afresh for another data set.
ReadState &StateOf(const KvCDFContents *c)
{
    ReadState &s = State();
    if (s.vardata != c->vardata || s.columns.size() < static_cast<size_t>(std::max(c->n_vars, 0L))) {
        s = ReadState{};
        s.vardata = c->vardata;
        s.columns.resize(static_cast<size_t>(std::max(c->n_vars, 0L)));
    }
    return s;
}

// The record's place in the file, counted from 0 as the record-number
// column counts; where no read gave it, the index it is stored at.
long Place(long record)
{
    const long place = State().place;
    return place >= 0 ? place : record;
}

void BeginRecord(const KvCDFContents *c)
{
    ReadState &s = StateOf(c);
    for (long i = 0; i < c->n_vars; ++i) {
        s.columns[static_cast<size_t>(i)].type = c->vardata[i]->data_type;
        s.columns[static_cast<size_t>(i)].negative_now = false;
    }
}

// Ends a record: a kept one keeps what its values showed, a refused one
// leaves every column's type as it was.
int EndRecord(const KvCDFContents *c, int status)
{
    ReadState &s = StateOf(c);
    for (long i = 0; i < c->n_vars; ++i) {
        Column &col = s.columns[static_cast<size_t>(i)];
        if (status == 0)
            col.negative = col.negative || col.negative_now;
        else
            c->vardata[i]->data_type = col.type;
        col.negative_now = false;
    }
    return status;
}

void TooLong(Flavor fl, const KvCDFVariable *v, const std::string &text, KvOptions *o)
{
    const bool iso = v->data_type == ISO_TIME;
    if (fl == Flavor::Tabular)
        return;
    if (iso && (fl == Flavor::Exchange || fl == Flavor::Caa)) {
        KvReadError(KvFormat("KVE Warning: ISO data string too long for Vemlo (>%ld)", v->num_elems), o);
        KvReadError(KvFormat("String is: '%s'", text.c_str()), o);
        KvReadError(KvFormat("for Var: %s", v->name), o);
    } else if (fl == Flavor::Caa) {
        KvReadError(KvFormat("KVE Warning: char data string too long for Vemlo (>%ld)", v->num_elems), o);
        KvReadError(KvFormat("String is: '%s'", text.c_str()), o);
    } else {
        KvReadError(KvFormat("KVE Warning: char data string > maxstrlen (%ld) specified in file", v->num_elems), o);
        KvReadError(KvFormat(fl == Flavor::Parsed ? "String is: '%s'" : "String is:\n%s", text.c_str()), o);
    }
}

// Says that the read needs `total` bytes in all, more than it may take,
// and that variable v, needing `bytes`, passed that limit; through the
// options' messages and the host's alert box.  KV_HEADER_DATA.
int PastTheLimit(const KvCDFVariable *v, size_t bytes, size_t total, KvOptions *o)
{
    const std::string text = KvFormat("KVE Error: the read needs %zu bytes in all, more than the %zu a read takes; "
                                      "variable %s passes the limit, needing %zu",
                                      total, kv_max_read_bytes, v->name, bytes);
    KvDisplayMessage(text.c_str(), o);
    KveAlertBox("KVE Import ERROR", text.c_str());
    kv_read_past_limit = true;
    return KV_HEADER_DATA;
}

// Bytes the read needs in all when every stored variable holds `records`
// records (the DATA lines' values with them).
size_t NeedInAll(const ReadState &s, long records)
{
    size_t records_bytes = 0, held = 0;
    for (const Column &col : s.columns) {
        records_bytes = KvSaturatingSum(records_bytes, KvSaturatingProduct(col.record_bytes, static_cast<size_t>(records)));
        held += col.bytes;
    }
    return KvSaturatingSum(records_bytes, kv_read_bytes_taken - held);
}

// Bytes the rest of the read leaves to column i; 0 when none.
size_t RoomOf(const Column &col)
{
    const size_t others = kv_read_bytes_taken - col.bytes;
    return others < kv_max_read_bytes ? kv_max_read_bytes - others : 0;
}

// Gives every stored variable room for `records` records.  -1, or the
// index of the first variable that the read has no room for, with the
// bytes it needs in *need (its earlier ones grown already).
long Grow(KvCDFContents *c, long records, size_t *need)
{
    ReadState &s = StateOf(c);
    for (long i = 0; i < c->n_vars; ++i) {
        Column &col = s.columns[static_cast<size_t>(i)];
        if (col.record_bytes == 0)
            continue;
        size_t bytes = 0;
        if (__builtin_mul_overflow(col.record_bytes, static_cast<size_t>(records), &bytes) || bytes > RoomOf(col)) {
            *need = bytes != 0 ? bytes : SIZE_MAX;
            return i;
        }
        void *grown = std::realloc(c->vardata[i]->data, std::max<size_t>(bytes, 1));
        if (grown == nullptr) {
            *need = bytes;
            return i;
        }
        c->vardata[i]->data = grown;
        kv_read_bytes_taken += bytes - col.bytes;
        col.bytes = bytes;
    }
    s.capacity = records;
    return -1;
}

// Room for the record about to be stored at index `record`, which a line
// of the file holds: 0, or the status of PastTheLimit.  The records were
// counted before the read; a file that holds more, or a count that the
// read had no room for, grows by half again where the read has room for
// that, else by the one record.
int RoomFor(KvCDFContents *c, long record, KvOptions *o)
{
    ReadState &s = StateOf(c);
    if (record < s.capacity)
        return 0;
    size_t need = 0;
    if (Grow(c, std::max(record + 1, s.capacity + s.capacity / 2), &need) < 0)
        return 0;
    const long i = Grow(c, record + 1, &need);
    return i < 0 ? 0 : PastTheLimit(c->vardata[i], need, NeedInAll(s, std::max(record + 1, s.counted)), o);
}

// Gives a CEF 2 text variable slots of `width` characters, for a text
// wider than the records measured before the read held.  The records
// stored so far and the one being stored (`record`) are laid out again in
// room for every record of the read.  0, or the status of PastTheLimit
// when the read has no room for that.
int Widen(KvCDFContents *c, KvRecord_format *f, long i, size_t width, long record, KvOptions *o)
{
    ReadState &s = StateOf(c);
    KvCDFVariable *v = c->vardata[i];
    Column &col = s.columns[static_cast<size_t>(i)];
    const auto old = static_cast<size_t>(v->num_elems);
    const auto slots = static_cast<size_t>(std::max(s.capacity, record + 1)) * static_cast<size_t>(f->n_items[i]);
    const size_t need = KvSaturatingProduct(slots, width);
    if (need > RoomOf(col))
        return PastTheLimit(v, need, KvSaturatingSum(kv_read_bytes_taken - col.bytes, need), o);
    auto *data = static_cast<unsigned char *>(std::calloc(std::max<size_t>(need, 1), 1));
    if (data == nullptr)
        return PastTheLimit(v, need, KvSaturatingSum(kv_read_bytes_taken - col.bytes, need), o);
    const auto kept = static_cast<size_t>(record + 1) * static_cast<size_t>(f->n_items[i]);
    for (size_t e = 0; e < kept && old > 0; ++e)
        std::memcpy(data + e * width, static_cast<const unsigned char *>(v->data) + e * old, old);
    std::free(v->data);
    v->data = data;
    v->num_elems = static_cast<long>(width);
    kv_read_bytes_taken += need - col.bytes;
    col.bytes = need;
    col.record_bytes = width * static_cast<size_t>(f->n_items[i]);
    return 0;
}

// Stores an integer value; false when its variable's type (or, when no
// kept record and nothing before it in its record is negative, that type
// made unsigned) cannot hold it.
bool StoreInteger(KvCDFVariable *v, Column &col, std::string_view value, unsigned char *at)
{
    long long n = 0;
    if (!KvParseInteger(std::string(value), &n))
        return false;
    if (!KvIntegerFits(v->data_type, n)) {
        const long u = KvUnsignedOf(v->data_type);
        if (u == 0 || !KvIntegerFits(u, n) || col.negative || col.negative_now)
            return false;
        v->data_type = u;
    }
    col.negative_now = col.negative_now || n < 0;
    KvPutInteger(v->data_type, n, at);
    if (v->data_type == CDF_INT1 || v->data_type == CDF_BYTE)
        KvWarnSignedByte(v->name, n);
    return true;
}

// Stores value k of a record; 0 or the record's failure status.
int StoreValue(KvCDFContents *c, KvRecord_format *f, long i, long record, long k, std::string_view value,
               Flavor fl, KvOptions *o)
{
    KvCDFVariable *v = c->vardata[i];
    const size_t index = static_cast<size_t>(record) * static_cast<size_t>(f->n_items[i]) + static_cast<size_t>(k);
    if (KvIsTextType(v->data_type)) {
        std::string text(value);
        if (fl == Flavor::Tabular) {
            // One quoted text, or the text before the column's padding.
            if (v->data_type == ISO_TIME || !KvOneQuoted(value, &text, KvLinesEscapes()))
                text = value.substr(0, value.find_last_not_of(' ') + 1);
        } else if (v->data_type != ISO_TIME) {
            text = KvTextValue(value, fl == Flavor::Caa);
        } else if (fl == Flavor::Caa) {
            text = Trimmed(value, " ");
        }
        if (ReadState &s = StateOf(c); s.trying && fl == Flavor::Caa && v->data_type != ISO_TIME) {
            s.widths[static_cast<size_t>(i)] = std::max(s.widths[static_cast<size_t>(i)], text.size());
            return 0;
        }
        if (text.size() > static_cast<size_t>(v->num_elems)) {
            if (fl != Flavor::Caa || v->data_type == ISO_TIME)
                TooLong(fl, v, text, o);
            else if (const int status = Widen(c, f, i, text.size(), record, o); status != 0)
                return status;
        }
        const auto width = static_cast<size_t>(v->num_elems);
        unsigned char *slot = static_cast<unsigned char *>(v->data) + index * width;
        std::memset(slot, 0, width);
        std::memcpy(slot, text.data(), std::min(width, text.size()));
        return 0;
    }
    auto *data = static_cast<unsigned char *>(v->data);
    if (v->data_type == CDF_EPOCH) {
        double epoch = 0.0;
        if (const int status = EpochValue(&f->ftpackets[i], value, &epoch); status != 0)
            return status;
        std::memcpy(data + index * sizeof epoch, &epoch, sizeof epoch);
        return 0;
    }
    const long elem = KvReadElementSize(v->data_type);
    if (elem == 0) {
        switch (fl) {
        case Flavor::Tabular: std::fprintf(stderr, "KvReadRecsTabular: data type ??"); break;
        case Flavor::Parsed: std::fprintf(stderr, "KvReadRecsParsed: data type ??"); break;
        case Flavor::Exchange: std::fprintf(stderr, "KvReadRecsExchange: data type for variable %ld??\n", i); break;
        case Flavor::Caa: std::fprintf(stderr, "KvReadRecsCAA: data type ??"); break;
        }
        return KV_READ_TYPE;
    }
    unsigned char *at = data + index * static_cast<size_t>(elem);
    const bool stored = KvIsIntegerType(v->data_type)
                            ? StoreInteger(v, StateOf(c).columns[static_cast<size_t>(i)], value, at)
                            : KvStoreNumber(v->data_type, std::string(value), at);
    if (!stored) {
        // Never stored as another number: the record fails.
        if (KvReadErrorShown()) {
            char *type = KvCDFDataType(v->data_type);
            KvDisplayMessage(KvFormat("KVE Error: record %ld: '%s' is no value of %s (variable %s)", Place(record),
                                      std::string(Trimmed(value)).c_str(), type, v->name)
                                 .c_str(),
                             o);
            std::free(type);
        }
        return KV_SHORT_RECORD;
    }
    return 0;
}

// The next record line, or null at the end of input or at the end-of-data
// text.
const char *RecordLine(KvOptions *o)
{
    const char *line = KvReadLine(o->start_after);
    if (line != nullptr && !KvstrNULL(o->data_until) && std::strncmp(line, o->data_until, std::strlen(o->data_until)) == 0)
        return nullptr;
    return line;
}

// Values of a DELIMITED, CEF 1 or CEF 2 record line: as many as the record
// holds (`wanted`, from the variables' SIZES), however many that is.
// One value more than wanted shows that the line holds too many.
void RecordValues(std::string_view line, Flavor fl, char delim, long wanted, std::vector<std::string_view> &values)
{
    values.clear();
    if (fl != Flavor::Caa) {
        KvForEachItem(delim, line, true, wanted + 1, [&values](std::string_view item) { values.push_back(item); });
        return;
    }
    KvForEachItem(',', line, true, wanted + 1, [&values](std::string_view item) {
        const std::string_view v = Trimmed(item, " \t\n");
        values.push_back(v.empty() ? std::string_view(" ") : v);
    });
}

bool Blank(std::string_view value) { return value.find_first_not_of(" \t\n") == std::string_view::npos; }

// Values of one record: its number, then every value of every varying
// variable (each at most kMaxItemsPerRecord, at most kMaxReadVars
// variables: the sum fits).
long ValuesWanted(const KvCDFContents *c, const KvRecord_format *f, const KvOptions *o)
{
    long wanted = o->rec_numbering != NUM_OFF ? 1 : 0;
    for (long i = 0; i < c->n_vars; ++i)
        if (c->vardata[i]->rec_vary != 0)
            wanted += f->n_items[i];
    return wanted;
}

int ReadValues(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record, Flavor fl, const char *line)
{
    if (fl == Flavor::Caa && o->rec_numbering != NUM_OFF) {
        if (!StateOf(c).trying)
            KvDisplayMessage("KVE Error: record numbering not allowed for CEF 2", o);
        return KV_CEF2_RECNUM;
    }
    const long wanted = ValuesWanted(c, f, o);
    std::vector<std::string_view> &values = StateOf(c).values;
    RecordValues(line, fl, fl == Flavor::Caa ? ',' : o->data_delim, wanted, values);
    if (fl == Flavor::Exchange)
        for (std::string_view &v : values)
            v = Trimmed(v, " \t\n");
    // A delimiter before the record-end mark leaves a blank item after it:
    // no value of its own.
    while (static_cast<long>(values.size()) > wanted && Blank(values.back()))
        values.pop_back();
    if (static_cast<long>(values.size()) > wanted) {
        KvReadError(KvFormat("KVE Error: record %ld holds more values than its variables", Place(record)), o);
        return KV_SHORT_RECORD;
    }
    size_t at = 0;
    if (o->rec_numbering != NUM_OFF) {
        if (values.empty()) {
            KvReadError("KVE Error: record line too short", o);
            return KV_SHORT_RECORD;
        }
        if (std::strtol(std::string(values[at++]).c_str(), nullptr, 10) != Place(record))
            KvReadError(KvFormat("KVE Warning: record number in file dubious, %ld", Place(record)), o);
    }
    for (long i = 0; i < c->n_vars; ++i) {
        if (c->vardata[i]->rec_vary == 0)
            continue;
        for (long k = 0; k < f->n_items[i]; ++k) {
            if (at >= values.size()) {
                KvReadError("KVE Error: record line too short", o);
                return KV_SHORT_RECORD;
            }
            const std::string_view value = values[at++];
            if (f->ignore[i] == 1)
                continue;
            if (const int status = StoreValue(c, f, i, record, k, value, fl, o); status != 0)
                return status;
        }
        c->vardata[i]->max_rec_num = record;
    }
    return 0;
}

int ReadParsed(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record, Flavor fl)
{
    const char *line = RecordLine(o);
    if (line == nullptr)
        return 1;
    if (const int status = RoomFor(c, record, o); status != 0)
        return status;
    BeginRecord(c);
    return EndRecord(c, ReadValues(c, f, o, record, fl, line));
}

int ReadTabular(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record, const std::string &line)
{
    // Text past the last column (but a comment) is a value the variables
    // do not hold.
    size_t end = o->rec_numbering != NUM_OFF ? 11 : 0;
    for (long i = 0; i < c->n_vars; ++i)
        if (c->vardata[i]->rec_vary != 0 && f->col_start[i] >= 0 && f->col_width[i] > 0)
            end = std::max(end, static_cast<size_t>(f->col_start[i]) +
                                    static_cast<size_t>(f->col_width[i]) * static_cast<size_t>(f->n_items[i]));
    if (const size_t past = line.find_first_not_of(" \t", end); past != std::string::npos && line[past] != '!') {
        KvReadError(KvFormat("KVE Error: record %ld holds more values than its variables", Place(record)), o);
        return KV_SHORT_RECORD;
    }
    for (long i = c->n_vars - 1; i >= 0; --i) {
        if (!Stored(c, f, i))
            continue;
        for (long k = f->n_items[i] - 1; k >= 0; --k) {
            const long start = f->col_start[i] + static_cast<long>(f->col_width[i]) * k;
            if (start < 0 || static_cast<size_t>(start) >= line.size())
                return KV_SHORT_RECORD;
            const std::string field = line.substr(static_cast<size_t>(start), static_cast<size_t>(f->col_width[i]));
            if (const int status = StoreValue(c, f, i, record, k, field, Flavor::Tabular, o); status != 0)
                return status;
        }
        c->vardata[i]->max_rec_num = record;
    }
    return 0;
}

// The read's place in its input and the start-after marker, as they are
// when made and again when it ends: a walk over the records ahead of the
// read leaves both as they were.  `ok` is false when the place cannot be
// taken (nothing is restored then).
struct KeepPlace {
    explicit KeepPlace(KvOptions *options) : o(options)
    {
        ok = Kvfgetpos(&pos, &slot) == 0;
        if (o->start_after != nullptr)
            marker = o->start_after;
    }
    ~KeepPlace()
    {
        if (!ok)
            return;
        Kvfsetpos(&pos, slot);
        if (o->start_after != nullptr && o->start_after != STR_NULL)
            std::memcpy(o->start_after, marker.c_str(), marker.size() + 1);
    }
    KeepPlace(const KeepPlace &) = delete;
    KeepPlace &operator=(const KeepPlace &) = delete;
    KvOptions *o;
    fpos_t pos{};
    int slot = 0;
    bool ok = false;
    std::string marker;
};

// What one walk over the record lines of a CEF 2 file finds before they
// are read, the read's place in the file left where it was: the record
// lines up to the end-of-data text, those of the range asked for (from
// index `first` to `limit` - 1) that hold as many values as the variables,
// and the widest text of each stored text variable over those (0 for other
// variables): CEF 2 says no length, its values do.  Values are looked at
// only where a text variable is stored.
struct Survey {
    long lines = 0;
    long whole = 0;
    std::vector<size_t> widths;
};

Survey SurveyRecords(const KvCDFContents *c, const KvRecord_format *f, KvOptions *o, long first, long limit)
{
    Survey survey;
    survey.widths.assign(static_cast<size_t>(std::max(c->n_vars, 0L)), 0);
    bool texts = false;
    for (long i = 0; i < c->n_vars; ++i)
        texts = texts || (Stored(c, f, i) && KvIsTextType(c->vardata[i]->data_type) && c->vardata[i]->data_type != ISO_TIME);
    const KeepPlace place(o);
    if (!place.ok)
        return survey;
    const long wanted = ValuesWanted(c, f, o);
    KvLinesSetEndOfLine(o->rec_end);
    for (const char *line = RecordLine(o); line != nullptr; line = RecordLine(o)) {
        const long r = survey.lines++;
        if (r < first || r >= limit)
            continue;
        if (!texts || o->rec_numbering != NUM_OFF) {
            ++survey.whole;
            continue;
        }
        std::vector<std::string_view> &values = StateOf(c).values;
        RecordValues(line, Flavor::Caa, ',', wanted, values);
        while (static_cast<long>(values.size()) > wanted && Blank(values.back()))
            values.pop_back();
        if (static_cast<long>(values.size()) != wanted)
            continue;  // a record that is refused
        ++survey.whole;
        size_t at = 0;
        for (long i = 0; i < c->n_vars; ++i) {
            const KvCDFVariable *v = c->vardata[i];
            if (v->rec_vary == 0)
                continue;
            const bool text = Stored(c, f, i) && KvIsTextType(v->data_type) && v->data_type != ISO_TIME;
            for (long k = 0; k < f->n_items[i]; ++k, ++at)
                if (text)
                    survey.widths[static_cast<size_t>(i)] =
                        std::max(survey.widths[static_cast<size_t>(i)], KvTextValue(values[at], true).size());
        }
    }
    KvLinesSetEndOfLine('\n');
    return survey;
}

}  // namespace

int KvReadRecsTabular(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record)
{
    const char *text = RecordLine(o);
    if (text == nullptr)
        return 1;
    if (const int status = RoomFor(c, record, o); status != 0)
        return status;
    BeginRecord(c);
    return EndRecord(c, ReadTabular(c, f, o, record, text));
}

int KvReadRecsParsed(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record)
{
    return ReadParsed(c, f, o, record, Flavor::Parsed);
}

int KvReadRecsExchange(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record)
{
    return ReadParsed(c, f, o, record, Flavor::Exchange);
}

int KvReadRecsCAA(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long record)
{
    return ReadParsed(c, f, o, record, Flavor::Caa);
}

long KvCountRecords(KvOptions *o)
{
    const KeepPlace place(o);
    if (!place.ok)
        return 0;
    long count = 0;
    for (const char *line = KvReadLine(o->start_after); line != nullptr; line = KvReadLine(o->start_after)) {
        // What follows the end-of-data text (another file appended) holds
        // no record.
        if (!KvstrNULL(o->data_until) && std::strncmp(line, o->data_until, std::strlen(o->data_until)) == 0)
            break;
        if (o->rec_end != '\n') {
            // A record-end mark inside a quoted text ends no record.
            bool quoted = false;
            for (const char *p = line; *p != '\0'; ++p) {
                if (*p == '"' && o->f_type != TABULAR)
                    quoted = !quoted;
                else if (*p == o->rec_end && !quoted)
                    ++count;
            }
            continue;
        }
        ++count;
    }
    return count;
}

int KvReadVarData(KvCDFVariable **vars, long index, const char *text, long n, KvOptions *o)
{
    KvCDFVariable *v = vars[index];
    const bool caa = o->f_type == CAA;
    const bool isText = KvIsTextType(v->data_type);
    if (!isText)
        v->num_elems = 1;
    const std::vector<std::string> items =
        KvSplitItems(o->attr_delim, text != nullptr ? text : "", v->data_type != ISO_TIME, std::max(n, 1L));
    // CEF 2 says no length of a text: its values do.
    if (caa && isText && v->data_type != ISO_TIME)
        for (long k = 0; k < n && k < static_cast<long>(items.size()); ++k)
            v->num_elems = std::max(v->num_elems,
                                    static_cast<long>(KvTextValue(items[static_cast<size_t>(k)], true).size()));
    const long elem = isText ? v->num_elems : KvReadElementSize(v->data_type);
    size_t bytes = 0;
    if (elem <= 0 || n <= 0 || __builtin_mul_overflow(static_cast<size_t>(elem), static_cast<size_t>(n), &bytes) ||
        bytes > kv_max_read_bytes - std::min(kv_read_bytes_taken, kv_max_read_bytes)) {
        if (bytes > 0)
            PastTheLimit(v, bytes, KvSaturatingSum(kv_read_bytes_taken, bytes), o);
        return 1;
    }
    kv_read_bytes_taken += bytes;
    std::free(v->data);
    v->data = std::calloc(bytes + 1, 1);
    if (v->data == nullptr)
        return 1;
    if (static_cast<long>(items.size()) < n)
        return 1;
    auto *data = static_cast<unsigned char *>(v->data);
    for (long k = 0; k < n; ++k) {
        std::string item = items[static_cast<size_t>(k)];
        if (isText) {
            const auto width = static_cast<size_t>(v->num_elems);
            if (v->data_type != ISO_TIME) {
                const std::string value = KvTextValue(item, caa);
                if (value.size() > width) {
                    KvReadError(KvFormat("KVE Warning: char data string > maxstrlen (%ld) specified in file",
                                         v->num_elems),
                                o);
                    KvReadError(KvFormat("String is:\n%s", item.c_str()), o);
                }
                item = value;
            } else if (item.size() > width) {
                KvReadError("KVE Warning: ISO TIME data string > maxstrlen specified in file", o);
                KvReadError(KvFormat("String is:\n%s", item.c_str()), o);
            }
            std::memcpy(data + static_cast<size_t>(k) * width, item.data(), std::min(width, item.size()));
        } else if (v->data_type == CDF_EPOCH) {
            const double epoch = KvISOStringToEpoch(item.c_str());
            std::memcpy(data + static_cast<size_t>(k) * 8, &epoch, 8);
        } else if (KvReadElementSize(v->data_type) == 0) {
            std::fprintf(stderr, "KvReadVarData: data type ??");
        }
    }
    // The numbers, each wholly a number its type holds.
    if (!isText && v->data_type != CDF_EPOCH && KvReadElementSize(v->data_type) != 0) {
        long type = v->data_type;
        long long signedByte = 0;
        if (!KvStoreNumbers(&type, std::vector<std::string>(items.begin(), items.begin() + n), data, nullptr,
                            &signedByte)) {
            KvReadError(KvFormat("KVE Error: DATA of %s holds an item that is no value of its type", v->name), o);
            return 1;
        }
        v->data_type = type;
        KvWarnSignedByte(v->name, signedByte);
    }
    v->max_rec_num = 0;
    return 0;
}

namespace {

// Reads the record at index `index` of the data set with the record reader
// of the file type: 0 stored, 1 no more lines, or the record's status.
int ReadRecord(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long index)
{
    switch (o->f_type) {
    case TABULAR: return KvReadRecsTabular(c, f, o, index);
    case DELIMITED: return KvReadRecsParsed(c, f, o, index);
    case EXCHANGE: return KvReadRecsExchange(c, f, o, index);
    default: return KvReadRecsCAA(c, f, o, index);
    }
}

// Tries the record lines to be read (from index `first` to `limit` - 1)
// as the read will read them, each stored in the place of the one before
// and nothing said: the records the read will store (-1 when not even one
// has room), with the widest text of each CEF 2 text variable over them
// in *widths.  The variables' types and records, the columns' states, the
// two-digit year and the read's place in the file are left as they were.
long TryRecords(KvCDFContents *c, KvRecord_format *f, KvOptions *o, long first, long limit, std::vector<size_t> *widths)
{
    ReadState &s = StateOf(c);
    const KeepPlace place(o);
    size_t need = 0;
    if (!place.ok || Grow(c, 1, &need) >= 0) {
        Grow(c, 0, &need);
        return -1;
    }
    const KvYearState year = kv_reader_year;
    std::vector<std::pair<long, long>> kept;  // each variable's type and records
    for (long i = 0; i < c->n_vars; ++i)
        kept.emplace_back(c->vardata[i]->data_type, c->vardata[i]->max_rec_num);
    s.trying = true;
    s.widths.assign(static_cast<size_t>(c->n_vars), 0);
    KvLinesQuiet(true);
    KvLinesSetEndOfLine(o->rec_end);
    long stored = 0;
    for (long i = 0; i < limit; ++i) {
        s.place = i;
        if (i < first) {
            if (RecordLine(o) == nullptr)
                break;
            continue;
        }
        const int r = ReadRecord(c, f, o, 0);
        if (r == 1 || r == KV_CEF2_RECNUM || r == KV_HEADER_DATA)
            break;
        stored += r == 0 ? 1 : 0;
    }
    KvLinesQuiet(false);
    KvLinesSetEndOfLine('\n');
    s.trying = false;
    s.place = -1;
    *widths = s.widths;
    for (long i = 0; i < c->n_vars; ++i) {
        std::tie(c->vardata[i]->data_type, c->vardata[i]->max_rec_num) = kept[static_cast<size_t>(i)];
        s.columns[static_cast<size_t>(i)].negative = false;
        s.columns[static_cast<size_t>(i)].negative_now = false;
    }
    kv_reader_year = year;
    Grow(c, 0, &need);
    return stored;
}

// Sets the width of each stored CEF 2 text variable's slots (from 1 up to
// what a line holds) and the bytes of one record of each stored variable;
// false for a variable whose record the read cannot size.
bool LayOut(KvCDFContents *c, const KvRecord_format *f, const KvOptions *o, const std::vector<size_t> &widths)
{
    ReadState &state = StateOf(c);
    for (long i = 0; i < c->n_vars; ++i) {
        KvCDFVariable *v = c->vardata[i];
        if (!Stored(c, f, i))
            continue;
        if (o->f_type == CAA && KvIsTextType(v->data_type) && v->data_type != ISO_TIME)
            v->num_elems = static_cast<long>(std::clamp<size_t>(widths[static_cast<size_t>(i)], 1, kMaxPhysicalLine));
        if (!RecordBytes(v, f->n_items[i], &state.columns[static_cast<size_t>(i)].record_bytes))
            return false;
    }
    return true;
}

// The variable whose records, after the DATA lines' values and the
// records of the variables before it, pass the read's limit when each
// holds `records` records, and the bytes it needs; -1 when they fit.
long PastAt(const KvCDFContents *c, long records, size_t *bytes)
{
    const ReadState &s = State();
    size_t total = kv_read_bytes_taken;
    for (long i = 0; i < c->n_vars; ++i) {
        *bytes = KvSaturatingProduct(s.columns[static_cast<size_t>(i)].record_bytes, static_cast<size_t>(records));
        total = KvSaturatingSum(total, *bytes);
        if (total > kv_max_read_bytes)
            return i;
    }
    return -1;
}

}  // namespace

int KvReadData(KvCDFContents *c, KvRecord_format *f, KvOptions *o)
{
    KvLinesSetHeaderMode(false);
    KvLinesFixedColumns(o->f_type == TABULAR);
    const long header = c->n_recs;
    long limit = header > 0 ? header : LONG_MAX;
    if (o->Nend != -1 && o->Nend >= 0 && o->Nend < limit - 1)
        limit = o->Nend + 1;
    const long first = o->Nstart > 0 ? o->Nstart : 0;
    if (o->f_type < TABULAR || o->f_type > CAA)
        return KV_FILE_TYPE;
    if (first > limit || (o->Nend != -1 && o->Nend < 0)) {
        KvDisplayMessage("no records to read, is record range requested within file?\n", o);
        return -1;
    }
    // The records to be read, counted before the read: in CEF 2 with the
    // widest text of each text variable, which its header does not give.
    State() = ReadState{};
    ReadState &state = StateOf(c);
    struct Forget {
        ~Forget() { State() = ReadState{}; }
    } forget;
    long expected = 0;
    std::vector<size_t> widths;
    if (o->f_type == CAA) {
        const Survey survey = SurveyRecords(c, f, o, first, limit);
        expected = survey.whole;
        widths = survey.widths;
    } else {
        expected = std::max(0L, std::min(KvCountRecords(o), limit) - first);
    }
    // Stored variables and the bytes of one record of each.
    bool any = false;
    for (long i = 0; i < c->n_vars; ++i) {
        KvCDFVariable *v = c->vardata[i];
        if (!Stored(c, f, i))
            continue;
        if (o->f_type == TABULAR) {
            if (f->col_start[i] < 0 || f->col_width[i] < 1)
                return KV_BAD_HEADER;
            v->num_elems = std::max(1, f->col_width[i] - 1);
        }
        if (!KvIsTextType(v->data_type))
            v->num_elems = 1;
        any = true;
    }
    if (!LayOut(c, f, o, widths))
        return KV_BAD_HEADER;
    // What the read needs in all is known before anything is laid out.
    // Where the records counted would pass the read's limit, they are
    // tried first, as the read will read them: the read is refused only
    // when those it will store pass the limit, saying so and holding
    // nothing; else it lays out what they need.
    size_t bytes = 0;
    if (any && PastAt(c, expected, &bytes) >= 0) {
        if (const long stored = TryRecords(c, f, o, first, limit, &widths); stored >= 0) {
            expected = stored;
            LayOut(c, f, o, widths);
        }
        if (const long past = PastAt(c, expected, &bytes); past >= 0) {
            const int status = PastTheLimit(c->vardata[past], bytes, NeedInAll(state, expected), o);
            KvLinesFixedColumns(false);
            c->n_recs = 0;
            return status;
        }
    }
    state.counted = expected;
    if (any) {
        size_t need = 0;
        if (Grow(c, expected, &need) >= 0)
            Grow(c, 0, &need);
    }

    KvLinesSetEndOfLine(o->rec_end);
    long stored = 0;
    long read = 0;
    int status = 0;
    int failed = 0;  // the status of the last record that was not stored
    if (any) {
        for (long i = 0; i < limit; ++i) {
            int r = 0;
            state.place = i;
            if (i < first) {
                // A record before the range asked for is passed over
                // unread: it decides nothing of a column.
                if (RecordLine(o) == nullptr)
                    break;
                continue;
            }
            r = ReadRecord(c, f, o, stored);
            if (r == 1)
                break;
            // A read that has no room for a record ends.
            if (r == KV_CEF2_RECNUM || r == KV_HEADER_DATA) {
                status = r;
                break;
            }
            ++read;
            if (r == 0)
                ++stored;
            else
                failed = r;
        }
        // Memory for the records stored, no more; a read that passed its
        // limit keeps none.
        if (status == KV_HEADER_DATA)
            stored = 0;
        size_t need = 0;
        if (stored < state.capacity)
            Grow(c, stored, &need);
    } else {
        stored = 1;
    }
    if (any && stored == 0 && read == 0 && status == 0)
        KvDisplayMessage("no records to read, is record range requested within file?\n", o);
    if (any && status != KV_HEADER_DATA && stored < std::max(read, header > first ? std::min(header, limit) - first : 0)) {
        const std::string warning = KvFormat("KVE Warning: only %ld records read OK out of %ld\n", stored,
                                             std::max(read, header > 0 ? header : read));
        KvDisplayMessage(warning.c_str(), o);
        // Records lost say so also where no one reads the options' display
        // stream; record lines but not one record: the read failed, with
        // the records' own status.
        if (stored == 0 && read > 0 && status == 0) {
            status = failed != 0 ? failed : KV_SHORT_RECORD;
            KveAlertBox("KVE Import ERROR", warning.c_str());
        } else {
            KveAlertBox("KVE Import warning", warning.c_str());
        }
    }
    KvLinesFixedColumns(false);
    if (KvLinesStatus() != 0)
        status = KvLinesStatus();
    c->n_recs = stored;
    for (long i = 0; i < c->n_vars; ++i)
        if (state.columns[static_cast<size_t>(i)].record_bytes != 0)
            c->vardata[i]->max_rec_num = stored - 1;
    return status;
}
