// The flat and CEF reader: the entry, recognition of the file type, the
// first header pass (keywords and global attribute blocks) and the second
// (variable blocks with their types, sizes, attributes and fixed values).
// Every number a header gives is checked before it sizes anything; the
// records are read by flat_records.cpp.
#include "kve_read_int.h"
#include "kve_int.h"

#include <strings.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

// Reads a flat or CEF data set in two header passes and then its records. KvGetCSDSgenFlat opens
// the data file and calls KvReadHeader. KvReadHeader runs KvConfigureRead, which uses
// KvFindVersion to set the file type, handles keywords and global blocks through KvReadGlobalFlat,
// creates one variable per START_VARIABLE and then returns to where it began. KvReadVmeta then
// walks the same lines again and fills each variable through KvGetDataType and KvText_to_Attr. The
// passes share the line reader's stream and settings, kv_reader_year and the byte counters below,
// and they go back over lines by saving and restoring the stream position. An attached header that
// fails is dropped, and a detached one is tried in its place.
size_t kv_max_read_bytes = size_t{512} << 20;
// Set to zero by KvReadHeader at the start of each header read, together with kv_read_past_limit,
// so counts from an earlier read or an abandoned header do not carry over.
size_t kv_read_bytes_taken = 0;
// Tells a failed fixed DATA value in KvReadVmeta apart from a short one (KV_HEADER_DATA rather
// than KV_SHORT_RECORD), and stops KvGetCSDSgenFlat from falling back to a detached header once it
// is set.
bool kv_read_past_limit = false;

namespace {

// Lets a unique_ptr own a calloc buffer, as in SetEntry, so each early return releases it with
// free rather than delete.
struct FreeDeleter {
    void operator()(void *p) const { std::free(p); }
};

// A quote-stripped copy of a value as a string.
std::string Stripped(const std::string &value)
{
    // KvStripQuotes may return null or the STR_NULL sentinel, and neither may be freed; a null
    // result gives an empty string.
    char *s = KvStripQuotes(value.c_str());
    std::string out = s != nullptr ? s : "";
    if (s != nullptr && s != STR_NULL)
        std::free(s);
    return out;
}

// A whole number of a header value within [lo, hi].
bool HeaderNumber(const std::string &value, long lo, long hi, long *out)
{
    // errno is cleared so that an ERANGE seen below comes from this strtol call. A text with no
    // leading digits leaves end at its start and is refused. Text after the digits is not checked,
    // so "12x" reads as 12. With lo = 1, "0" is refused.
    errno = 0;
    char *end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (end == value.c_str() || errno != 0 || n < lo || n > hi)
        return false;
    *out = n;
    return true;
}

void Echo(const char *line, KvOptions *o) { KvDisplayMessage(line, o); }

// Frees the variables and global attributes of a data set, leaving it empty.
void ClearDataSet(KvCDFContents *c)
{
    // The arrays are handed to a new contents object so that the library's free routine releases
    // them. The fields of c are then reset so that nothing in c points at freed memory. A
    // time_var_num of -1 means no time variable, which is the value KvGetDataType tests for.
    KvCDFContents *old = KvMakeCDFContentsObj();
    old->n_vars = c->n_vars;
    old->vardata = c->vardata;
    old->num_g_attrs = c->num_g_attrs;
    old->g_attr = c->g_attr;
    KvFreeCDFContentsObj(old);
    c->n_vars = 0;
    c->n_recs = 0;
    c->time_var_num = -1;
    c->vardata = nullptr;
    c->num_g_attrs = 0;
    c->g_attr = nullptr;
}

// Keys that begin what follows a variable block: a variable block that
// meets one has run past its end.
bool BeginsAnother(const std::string &key)
{
    // These are prefix tests, so any key that starts with one of these words also counts as the
    // start of another block.
    return key.starts_with("START_VARIABLE") || key.starts_with("START_META") || key.starts_with("DATA_UNTIL") ||
           key.starts_with("START_DATA");
}

bool GiveVariableSlots(KvCDFContents *c)
{
    // Makes room for kMaxReadVars pointers. KvConfigureRead compares n_vars with this bound before
    // it stores each new variable.
    c->vardata = KvMakeKvVariablePtrs(kMaxReadVars);
    return c->vardata != nullptr;
}

}  // namespace

bool KvIsTextType(long type) { return type == CDF_CHAR || type == CDF_UCHAR || type == ISO_TIME; }

// A return of 0 marks a type with no numeric width; SetEntry and KvText_to_Attr refuse such a type
// with KV_BAD_TYPE. ISO_TIME and the character types count as one byte for each character.
long KvReadElementSize(long type)
{
    switch (type) {
    case CDF_INT1: case CDF_UINT1: case CDF_BYTE: case CDF_CHAR: case CDF_UCHAR: case ISO_TIME: return 1;
    case CDF_INT2: case CDF_UINT2: return 2;
    case CDF_INT4: case CDF_UINT4: case CDF_REAL4: case CDF_FLOAT: return 4;
    case CDF_REAL8: case CDF_DOUBLE: case CDF_EPOCH: return 8;
    default: return 0;
    }
}

namespace {

// The text without the blanks around it.
std::string Bare(const std::string &text)
{
    // Only spaces, tabs and newlines are trimmed: "  12 \n" gives "12", and a text that is all
    // blanks gives an empty string.
    const size_t b = text.find_first_not_of(" \t\n");
    return b == std::string::npos ? std::string() : text.substr(b, text.find_last_not_of(" \t\n") - b + 1);
}

// A whole real number; one the type cannot hold (beyond its largest
// magnitude) is none.
template <typename T>
bool ParseReal(const std::string &text, T *value)
{
    // After trimming, the whole text must parse. Overflow to infinity (ERANGE with an infinite
    // result) is refused, but a text that spells infinity, and an underflow that gives a tiny or
    // zero value, are accepted.
    const std::string s = Bare(text);
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    // A float is parsed with strtof, so "3.5e38" overflows and is refused for a FLOAT even though
    // a double holds it.
    const T v = std::is_same_v<T, float> ? std::strtof(s.c_str(), &end) : std::strtod(s.c_str(), &end);
    if (*end != '\0' || (errno == ERANGE && std::isinf(v)))
        return false;
    *value = v;
    return true;
}

}  // namespace

// BYTE counts as an integer type, while the real types and EPOCH do not; KvStoreNumbers decides
// between its two paths on this test.
bool KvIsIntegerType(long type)
{
    switch (type) {
    case CDF_INT1: case CDF_UINT1: case CDF_BYTE: case CDF_INT2: case CDF_UINT2: case CDF_INT4: case CDF_UINT4:
        return true;
    default:
        return false;
    }
}

// Base 10 only, and the whole trimmed text must be used. "1.0" is therefore refused because the
// "." is left over, and a value beyond long long is refused through ERANGE.
bool KvParseInteger(const std::string &text, long long *value)
{
    const std::string s = Bare(text);
    if (s.empty())
        return false;
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE)
        return false;
    *value = v;
    return true;
}

bool KvIntegerFits(long type, long long v)
{
    switch (type) {
    // A BYTE item of 128 to 255 is the signed byte it stands for, as the
    // previous writer wrote them and its reader read them.
    case CDF_INT1: case CDF_BYTE: return v >= INT8_MIN && v <= UINT8_MAX;
    // UINT1 has no negative values, so "-1" is refused here while INT1 accepts it.
    case CDF_UINT1: return v >= 0 && v <= UINT8_MAX;
    case CDF_INT2: return v >= INT16_MIN && v <= INT16_MAX;
    case CDF_UINT2: return v >= 0 && v <= UINT16_MAX;
    case CDF_INT4: return v >= INT32_MIN && v <= INT32_MAX;
    case CDF_UINT4: return v >= 0 && v <= UINT32_MAX;
    default: return false;
    }
}

// Only INT2 and INT4 have an unsigned form to fall back on. INT1 already accepts 0 to 255, so it
// returns 0, and 0 means there is no unsigned form.
long KvUnsignedOf(long type)
{
    switch (type) {
    case CDF_INT2: return CDF_UINT2;
    case CDF_INT4: return CDF_UINT4;
    default: return 0;
    }
}

// The value is cut down to the element width; for INT1, 200 is stored as the single byte 200.
// memcpy writes at at whatever its alignment. Only 1, 2 and 4 byte integer types reach this call,
// so the default branch writes 4 bytes.
void KvPutInteger(long type, long long v, void *at)
{
    switch (KvReadElementSize(type)) {
    case 1: *static_cast<uint8_t *>(at) = static_cast<uint8_t>(v); break;
    case 2: { const auto w = static_cast<uint16_t>(v); std::memcpy(at, &w, sizeof w); break; }
    default: { const auto w = static_cast<uint32_t>(v); std::memcpy(at, &w, sizeof w); break; }
    }
}

// Writes one element of the type's width at at, so the caller must provide that much room. Text
// types, unparsable items and integers outside the type's range all return false.
bool KvStoreNumber(long type, const std::string &text, void *at)
{
    switch (type) {
    case CDF_REAL8: case CDF_DOUBLE: case CDF_EPOCH: {
        double v = 0.0;
        if (!ParseReal(text, &v))
            return false;
        std::memcpy(at, &v, sizeof v);
        return true;
    }
    case CDF_REAL4: case CDF_FLOAT: {
        float v = 0.0f;
        if (!ParseReal(text, &v))
            return false;
        std::memcpy(at, &v, sizeof v);
        return true;
    }
    default: {
        long long v = 0;
        if (!KvIsIntegerType(type) || !KvParseInteger(text, &v) || !KvIntegerFits(type, v))
            return false;
        KvPutInteger(type, v, at);
        return true;
    }
    }
}

// Kept items are packed one after another (kept * elem), so a refused item leaves no gap, and out
// needs room for items.size() elements. The result is false when every item of a non-empty list is
// refused, or when refused is null and any item fails.
bool KvStoreNumbers(long *type, const std::vector<std::string> &items, unsigned char *out,
                    std::vector<std::string> *refused, long long *signedByte)
{
    const auto elem = static_cast<size_t>(KvReadElementSize(*type));
    size_t kept = 0;
    // Stores item i in the next place, or leaves it out (named in
    // *refused) where the caller keeps the rest; false where it does not.
    auto take = [&](size_t i, bool ok) {
        if (ok) {
            ++kept;
            return true;
        }
        if (refused == nullptr)
            return false;
        refused->push_back(items[i]);
        return true;
    };
    // Real items are parsed one by one, and no type change is possible for them.
    if (!KvIsIntegerType(*type)) {
        for (size_t i = 0; i < items.size(); ++i)
            if (!take(i, KvStoreNumber(*type, items[i], out + kept * elem)))
                return false;
        return kept > 0 || items.empty();
    }
    // The numbers among the items decide the type; an item that is none
    // is refused whatever the type.
    std::vector<long long> values(items.size());
    std::vector<bool> parsed(items.size());
    bool signedFits = true, unsignedFits = KvUnsignedOf(*type) != 0;
    for (size_t i = 0; i < items.size(); ++i) {
        parsed[i] = KvParseInteger(items[i], &values[i]);
        signedFits = signedFits && (!parsed[i] || KvIntegerFits(*type, values[i]));
        unsignedFits = unsignedFits && (!parsed[i] || KvIntegerFits(KvUnsignedOf(*type), values[i]));
    }
    if (!signedFits && unsignedFits)
        *type = KvUnsignedOf(*type);
    // Tested after any change of type. INT1 and BYTE have no unsigned form, so they stay as they
    // are.
    const bool bytes = *type == CDF_INT1 || *type == CDF_BYTE;
    for (size_t i = 0; i < values.size(); ++i) {
        const bool fits = parsed[i] && KvIntegerFits(*type, values[i]);
        if (fits)
            KvPutInteger(*type, values[i], out + kept * elem);
        // Only the first BYTE value above 127 is recorded, and only while *signedByte is still 0.
        if (fits && bytes && values[i] > INT8_MAX && signedByte != nullptr && *signedByte == 0)
            *signedByte = values[i];
        if (!take(i, fits))
            return false;
    }
    return kept > 0 || items.empty();
}

// A single quoted item is unquoted, with escapes handled as the file's escape setting says. Any
// other item is quote-stripped in CEF 2 (caa) and kept as written otherwise.
std::string KvTextValue(std::string_view item, bool caa)
{
    std::string text;
    if (KvOneQuoted(item, &text, KvLinesEscapes()))
        return text;
    return caa ? Stripped(std::string(item)) : std::string(item);
}

// Names are matched by prefix, in table order, so "INTEGER" reads as INT4 and "FLOAT" gives
// CDF_FLOAT with size 4. BYTE maps to CDF_INT1 and any name starting "ISO_" to ISO_TIME with size
// 1.
long KvDataType(const char *text, long *size)
{
    struct Name {
        const char *prefix;
        long type;
        long size;
    };
    static const Name kNames[] = {{"DOUBLE", CDF_DOUBLE, 8}, {"FLOAT", CDF_FLOAT, 4}, {"EPOCH", CDF_EPOCH, 8},
                                  {"ISO_", ISO_TIME, 1},     {"CHAR", CDF_CHAR, 1},   {"INT", CDF_INT4, 4},
                                  {"BYTE", CDF_INT1, 1},     {"SHORT", CDF_INT2, 2}};
    for (const Name &n : kNames) {
        if (text != nullptr && std::strncmp(text, n.prefix, std::strlen(n.prefix)) == 0) {
            *size = n.size;
            return n.type;
        }
    }
    // An unknown name reads as doubles, with their size.
    *size = 8;
    return CDF_DOUBLE;
}

namespace {

// KvSetEntry, naming in *refused the items of a numeric entry its type
// cannot hold (they are left out, the rest kept), and in *signedByte its
// first BYTE item above 127.
int SetEntry(KvGAttrEntry *e, const char *value, long size, char delim, std::vector<std::string> *refused,
             long long *signedByte)
{
    // The previous value is released first, so an entry can be set again. On any failure, e->data
    // is left null or as the result of KvNewStr.
    std::free(e->data);
    e->data = nullptr;
    const std::string v = value != nullptr ? value : "";
    switch (e->data_type) {
    case CDF_CHAR: case CDF_UCHAR: {
        // Character entries are kept as one string, and num_elems is its length in characters.
        const std::string text = KvTextValue(v, KvLinesCef2());
        e->num_elems = static_cast<long>(text.size());
        e->data = KvNewStr(text.c_str());
        return e->data != STR_NULL ? 0 : KV_BAD_TYPE;
    }
    // ISO_TIME text is stored as written, with no unquoting.
    case ISO_TIME:
        e->num_elems = static_cast<long>(v.size());
        e->data = KvNewStr(v.c_str());
        return e->data != STR_NULL ? 0 : KV_BAD_TYPE;
    // An EPOCH entry is one double converted from the ISO text, whatever else the value holds.
    case CDF_EPOCH: {
        const double epoch = KvISOStringToEpoch(v.c_str());
        e->num_elems = 1;
        e->data = std::malloc(sizeof epoch);
        if (e->data == nullptr)
            return KV_BAD_TYPE;
        std::memcpy(e->data, &epoch, sizeof epoch);
        return 0;
    }
    default:
        break;
    }
    const long elem = KvReadElementSize(e->data_type);
    // size comes from the same DATA_TYPE or VALUE_TYPE text as the entry's type. A type with no
    // numeric width, or a size that does not match its width, is refused.
    if (elem == 0 || elem != size)
        return KV_BAD_TYPE;
    const std::vector<std::string> items = KvSplitItems(delim, v, false, kAllItems);
    if (items.empty())
        return KV_SYNTAX;
    // The buffer is sized for every item, and refused items only leave its tail unused.
    std::unique_ptr<unsigned char, FreeDeleter> data(static_cast<unsigned char *>(std::calloc(items.size(), elem)));
    if (!data)
        return KV_BAD_TYPE;
    if (!KvStoreNumbers(&e->data_type, items, data.get(), refused, signedByte))
        return KV_SYNTAX;
    // num_elems counts the kept items only. This assumes *refused was empty when passed in, as the
    // vectors from KvReadGlobalFlat are.
    e->num_elems = static_cast<long>(items.size() - (refused != nullptr ? refused->size() : 0));
    e->data = data.release();
    return 0;
}

// "KVE Error: <where>: '<item>' is no value of <type>", for each item left out.
void NameRefused(const std::vector<std::string> &refused, const std::string &where, long type, KvOptions *o)
{
    // KvCDFDataType gives an allocated name, which is used for every message in the loop and then
    // freed.
    char *name = KvCDFDataType(type);
    for (const std::string &item : refused)
        KvReadError(KvFormat("KVE Error: %s: '%s' is no value of %s", where.c_str(), Bare(item).c_str(), name), o);
    std::free(name);
}

// A line above the first keyword line, without the blanks and byte-order
// marks an editor may have put before it and the blanks after it.
std::string LeadingLine(const char *line)
{
    // The loop keeps removing marks and blanks in any order until another character appears, so
    // blanks between two marks are removed as well.
    std::string s = Bare(line);
    size_t at = 0;
    for (;;) {
        if (s.compare(at, 3, "\xEF\xBB\xBF") == 0)
            at += 3;
        else if (at < s.size() && (s[at] == ' ' || s[at] == '\t'))
            ++at;
        else
            return s.substr(at);
    }
}

// Whether a text begins with an extension, in capitals or not (an editor,
// or a system that names files in capitals, may have changed its case).
bool StartsWithExtension(const std::string &text, const char *ext)
{
    // An empty extension never matches, so an unset extension cannot accept every line.
    const size_t n = std::strlen(ext);
    return n > 0 && text.size() >= n && strncasecmp(text.c_str(), ext, n) == 0;
}

// Whether a line has the whole form of the magic line our writer puts at
// the top of a file: "!@", the extension of its layout (".cef" with the
// digit of its CEF version; its case aside), "@" and the library's version
// text, and then kKvEscapesMark when its quoted texts hold escapes; what
// the optional holds is whether the mark is there.
std::optional<bool> OurMagic(const std::string &line, const KvOptions *o)
{
    // For the tabular and delimited extensions "@" must follow the extension directly. For CEF a
    // digit 1 or 2 must come between them, so "!@.cef2@x" gives at = 5 and the version text "@x".
    if (!line.starts_with("!@"))
        return std::nullopt;
    const std::string rest = line.substr(2);
    size_t at = std::string::npos;
    for (const char *ext : {o->EXTN_QFT, o->EXTN_QFD})
        if (StartsWithExtension(rest, ext))
            at = std::strlen(ext);
    const size_t cef = std::strlen(o->EXTN_CEF);
    // Tested after the loop, so a CEF match takes the place of any earlier match.
    if (StartsWithExtension(rest, o->EXTN_CEF) && rest.size() > cef && (rest[cef] == '1' || rest[cef] == '2'))
        at = cef + 1;
    if (at == std::string::npos || at >= rest.size() || rest[at] != '@')
        return std::nullopt;
    const std::string version = rest.substr(at);  // "@" and the version text, with the mark when there is one
    const std::string mark = kKvEscapesMark;
    return version.size() > mark.size() && version.ends_with(mark);
}

}  // namespace

// With no list for refused items, any item the type cannot hold makes the whole entry fail with
// KV_SYNTAX.
int KvSetEntry(KvGAttrEntry *e, const char *value, long size, char delim)
{
    return SetEntry(e, value, size, delim, nullptr, nullptr);
}

// Reads ahead to find the file type and the escape setting, then restores the stream position so
// that KvConfigureRead starts from the same line. It always returns 0, even when the position
// cannot be found.
int KvFindVersion(KvOptions *o)
{
    fpos_t pos{};
    int slot = 0;
    if (Kvfgetpos(&pos, &slot) != 0) {
        KvDisplayMessage("In KvFindVersion: Failed to locate position in file", o);
        return 0;
    }
    FILE *fp = KvLinesCurrentStream();
    // The magic line is the first of our magic's form among the comment
    // lines above the first keyword line, whatever an editor put above or
    // around it; a file without one is judged by its first line beginning
    // "!@", with its texts as stored.
    std::optional<std::string> magic;
    bool ours = false, escapes = false;
    // A non-blank line that does not start with "!" ends the comment scan. That line stays in
    // first, and the keyword scan below starts from it. Blank lines do not end the scan.
    const char *first = KvGetLine(fp);
    for (; first != nullptr; first = KvGetLine(fp)) {
        const std::string line = LeadingLine(first);
        if (!line.empty() && line[0] != '!')
            break;
        // Once a line of our form is found, later "!@" lines are skipped. Until then, the first
        // "!@" line is kept only as a fallback.
        if (ours || !line.starts_with("!@"))
            continue;
        if (const std::optional<bool> marked = OurMagic(line, o)) {
            magic = line.substr(2);
            ours = true;
            escapes = *marked;
        } else if (!magic) {
            magic = line.substr(2);
        }
    }
    KvLinesSetEscapes(escapes);
    if (magic) {
        // The first four characters are taken as the extension and the fifth as the CEF digit, so
        // ".cef2@..." gives CAA and ".cef1@..." gives EXCHANGE. The header extension sets no type.
        const std::string ext = magic->substr(0, 4);
        const char digit = magic->size() > 4 ? (*magic)[4] : '\0';
        if (ext == o->EXTN_QHD) {
        } else if (ext == o->EXTN_QFT) {
            o->f_type = TABULAR;
            KvDisplayMessage("KVE magic number in file, file type is TABULAR", o);
            KvCEFmsg(0, "version identifier found, but does not specify cef 2 ", " ", " ");
        } else if (ext == o->EXTN_QFD) {
            o->f_type = DELIMITED;
            KvDisplayMessage("KVE magic number in file, file type is DELIMITED", o);
            KvCEFmsg(0, "version identifier found, but does not specify cef 2 ", " ", " ");
        } else if (ext == o->EXTN_CEF && digit == '1') {
            o->f_type = EXCHANGE;
            KvDisplayMessage("KVE magic number in file, in CSDS Cluster Exchange Format (CEF 1)", o);
            KvCEFmsg(0, "version identifier found, but specifies cef 1 ", " ", " ");
        } else if (ext == o->EXTN_CEF && digit == '2') {
            o->f_type = CAA;
            KvDisplayMessage("KVE magic number in file, in CAA Cluster Exchange Format (CEF 2)", o);
        } else {
            KvCEFmsg(0, "version identifier found, but does not specify cef 2 ", " ", " ");
        }
    }
    // A FILE_FORMAT_VERSION containing "CEF-2" sets CAA even without a magic line. The scan ends
    // at the first of that key, START_DATA or DATA_UNTIL.
    for (const char *line = first; line != nullptr; line = KvGetLine(fp)) {
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0)
            continue;
        const std::string k = KvUpper(key);
        if (k == "FILE_FORMAT_VERSION") {
            if (KvUpper(value).find("CEF-2") != std::string::npos)
                o->f_type = CAA;
            break;
        }
        if (k == "START_DATA" || k == "DATA_UNTIL")
            break;
    }
    if (Kvfsetpos(&pos, slot) != 0)
        KvDisplayMessage("In KvFindVersion: Failed to reset position in file", o);
    return 0;
}

// Starts just after a START_META line. The first pass counts the ENTRY lines up to END_META so the
// array can be sized, the position is restored, and the second pass fills the array. The second
// pass stops after END_META, so KvConfigureRead continues from the line after the block.
int KvReadGlobalFlat(KvCDFContents *c, KvOptions *o, const char *name)
{
    // The type and size carry over from entry to entry: a VALUE_TYPE line applies to every ENTRY
    // after it, and an entry with no type line before it is CHAR.
    long type = CDF_CHAR;
    long size = 1;
    fpos_t pos{};
    int slot = 0;
    if (Kvfgetpos(&pos, &slot) != 0)
        KvDisplayMessage("In KvReadGlobalFlat: Failed to locate position in file", o);
    long count = 0;
    for (const char *line = KvReadLine(nullptr); line != nullptr; line = KvReadLine(nullptr)) {
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0)
            continue;
        const std::string k = KvUpper(key);
        if (k.starts_with("END_META"))
            break;
        if (k.starts_with("ENTRY"))
            ++count;
    }
    if (Kvfsetpos(&pos, slot) != 0)
        KvDisplayMessage("In KvReadGlobalFlat: Failed to reset position in file", o);

    KvGlobalAttribute attr{};
    attr.name = const_cast<char *>(name);
    attr.entry = KvMakeEntries(count);
    if (attr.entry == nullptr)
        return KV_TOO_MANY_ATTRS;
    long next = 0;
    int status = KV_GLOBAL_BLOCK;
    for (const char *line = KvReadLine(nullptr); line != nullptr; line = KvReadLine(nullptr)) {
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0)
            continue;
        Echo(line, o);
        const std::string k = KvUpper(key);
        if (k.starts_with("END_META")) {
            // The block is good only when END_META names the same block. A different name, or the
            // end of the file, leaves KV_GLOBAL_BLOCK.
            status = value == name ? 0 : KV_GLOBAL_BLOCK;
            break;
        }
        if (k.starts_with("G_ATTR_DATA_TYPE") || k.starts_with("VALUE_TYPE")) {
            type = KvDataType(value.c_str(), &size);
        } else if (k.starts_with("ENTRY") && next < count) {
            KvGAttrEntry *e = &attr.entry[next];
            e->data_type = type;
            std::vector<std::string> refused;
            long long signedByte = 0;
            const int set = SetEntry(e, value.c_str(), size, o->attr_delim, &refused, &signedByte);
            NameRefused(refused, KvFormat("entry %ld of %s", next, name), type, o);
            KvWarnSignedByte(std::string("global attribute ") + name, signedByte);
            // A failed entry does not advance next, so the next ENTRY line uses the same slot.
            if (set == 0) {
                e->exists = 1;
                ++next;
            } else {
                std::free(e->data);
                e->data = nullptr;
            }
        }
    }
    attr.num_entries = next;
    if (status == 0) {
        long index = 0;
        // Once kMaxReadGAttrs attributes are held, KV_GATTR_FULL is returned, and KvConfigureRead
        // turns the first such return into a warning.
        status = c->num_g_attrs >= kMaxReadGAttrs ? KV_GATTR_FULL : KvCreateGlobalAttr(c, &attr, &index);
    }
    // The entry buffers are released here whatever the status.
    for (long e = 0; e < count; ++e)
        std::free(attr.entry[e].data);
    std::free(attr.entry);
    return status;
}

// The first pass. It resets the comment marker, the variable count and the year state, and forces
// comma delimiters for CEF 2. It then scans keywords until a line that starts with a digit,
// START_DATA, DATA_UNTIL or an error. Lines inside variable blocks match no branch here except the
// keys listed. At the end it returns to where it started.
int KvConfigureRead(KvCDFContents *c, KvOptions *o, KvRecord_format *)
{
    KvLinesSetComment('!');
    c->n_vars = 0;
    kv_reader_year = KvYearState{};
    KvFindVersion(o);
    if (o->f_type == CAA) {
        o->attr_delim = ',';
        o->data_delim = ',';
        KvLinesSetCef2(true);
    }
    fpos_t pos{};
    int slot = 0;
    if (Kvfgetpos(&pos, &slot) != 0)
        KvDisplayMessage("In KvConfigureRead: Failed to locate position in file", o);
    int status = 0;
    bool dropped = false;
    // The loop condition tests status, so an error ends the scan at once. Every line read is
    // echoed, the data line included.
    for (const char *line = KvReadLine(nullptr); line != nullptr && status == 0; line = KvReadLine(nullptr)) {
        Echo(line, o);
        if (std::isdigit(static_cast<unsigned char>(line[0])))
            break;
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0) {
            KvCEFmsg(0, "unidentified input line ", line, " ");
            continue;
        }
        const std::string k = KvUpper(key);
        if (k.starts_with("START_DATA")) {
            // A negative or non-numeric START_DATA count becomes 0.
            c->n_recs = std::max(0L, std::strtol(value.c_str(), nullptr, 10));
            break;
        }
        if (k.starts_with("DATA_UNTIL")) {
            o->type_guess = CAA;
            // STR_NULL is a shared sentinel and is never freed; any other previous string is
            // freed.
            if (o->data_until != STR_NULL)
                std::free(o->data_until);
            o->data_until = KvNewStr(Stripped(value).c_str());
            break;
        }
        if (k.starts_with("START_META")) {
            // A block past the read's slots is dropped, and the first named.
            if (KvReadGlobalFlat(c, o, value.c_str()) == KV_GATTR_FULL && !dropped) {
                dropped = true;
                KvReadWarning(KvFormat("KVE Warning: global attributes from %s on are dropped: a read keeps %ld",
                                       value.c_str(), kMaxReadGAttrs));
            }
        } else if (k.starts_with("YY_OFFSET")) {
            kv_reader_year.offset = std::strtol(value.c_str(), nullptr, 10);
            // 0 is accepted only when the value has a '0' in it: "0" is accepted, while "none"
            // sets KV_BAD_YY_OFFSET, which ends the scan.
            if (kv_reader_year.offset == 0 && value.find('0') == std::string::npos)
                status = KV_BAD_YY_OFFSET;
        } else if (k == "YEAR_INCREASING") {
            // This key must match exactly. A 'y' or 'Y' anywhere in the value, as in "yes", counts
            // as increasing.
            kv_reader_year.increasing = value.find_first_of("yY") != std::string::npos;
        } else if (k.starts_with("FILE_TYPE")) {
            // A type already known to be CEF 2 is never overridden. For an empty value, value[0]
            // is '\0', which matches neither letter.
            if (o->f_type != CAA && value[0] == 'd')
                o->f_type = DELIMITED;
            else if (o->f_type != CAA && value[0] == 't')
                o->f_type = TABULAR;
        } else if (k.starts_with("COMMENT_MARKER")) {
            // The new marker applies to every line read after this one.
            KvLinesSetComment(value[0]);
        } else if (k.starts_with("START_AFTER")) {
            if (o->start_after != STR_NULL)
                std::free(o->start_after);
            o->start_after = KvNewStr(value.c_str());
        } else if (k.starts_with("ATTRIBUTE_DELIMITER")) {
            o->attr_delim = KvGetDelim(value.c_str());
        } else if (k.starts_with("DATA_DELIMITER")) {
            o->type_guess = EXCHANGE;
            o->data_delim = KvGetDelim(value.c_str());
        } else if (k.starts_with("END_OF_RECORD_MARKER")) {
            o->type_guess = CAA;
            const std::string mark = Stripped(value);
            // An empty or newline marker gives '\n'; any other marker is decoded by KvGetDelim.
            o->rec_end = mark.empty() || mark[0] == '\n' ? '\n' : KvGetDelim(mark.c_str());
        } else if (k.starts_with("RECORD_NUMBERING")) {
            // Record numbering is on only for a value starting "on", and never in CEF 2.
            o->rec_numbering = value.starts_with("on") && o->f_type != CAA ? NUM_ON : NUM_OFF;
        } else if (k.starts_with("FILE_NAME")) {
            KvDisplayMessage(KvFormat("file: %s", value.c_str()).c_str(), o);
        } else if (k.starts_with("START_VARIABLE")) {
            // vardata has kMaxReadVars slots, so the count is checked before each store.
            if (c->n_vars >= kMaxReadVars) {
                status = KV_TOO_MANY_VARS;
                break;
            }
            KvCDFVariable *v = KvMakeKvVariable();
            if (v == nullptr) {
                status = KV_TOO_MANY_VARS;
                break;
            }
            v->name = KvNewStr(value.c_str());
            v->number = c->n_vars;
            c->vardata[c->n_vars++] = v;
        }
    }
    if (Kvfsetpos(&pos, slot) != 0)
        KvDisplayMessage("In KvConfigureRead: Failed to reset position in file", o);
    if (status != 0)
        return status;
    return c->n_vars == 0 ? KV_BAD_HEADER : 0;
}

// Sets the variable to REAL8 of size 8, then scans from its START_VARIABLE until END_VARIABLE, the
// key of another block, a line that does not parse, or two counted keys. Two DATA_TYPE lines also
// count as two. The caller restores the position afterwards, so KvReadVmeta reads these lines
// again.
int KvGetDataType(KvCDFContents *c, long *size, KvOptions *o, KvRecord_format *f, long i)
{
    KvCDFVariable *v = c->vardata[i];
    v->data_type = CDF_REAL8;
    v->sizeofentry = 8;
    *size = 8;
    int taken = 0;
    for (const char *line = KvReadLine(nullptr); line != nullptr && taken < 2; line = KvReadLine(nullptr)) {
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0)
            break;
        const std::string k = KvUpper(key);
        if (k.starts_with("END_VARIABLE") || BeginsAnother(k))
            break;
        if (k.starts_with("DATA_TYPE") || k.starts_with("VALUE_TYPE")) {
            ++taken;
            v->data_type = KvDataType(value.c_str(), size);
            v->sizeofentry = *size;
            // The first EPOCH or ISO_TIME variable becomes the time variable. ISO_TIME gets 30
            // characters and CHAR gets 256 until MAXSTRLEN sets another length.
            if (v->data_type == CDF_EPOCH || v->data_type == ISO_TIME) {
                if (c->time_var_num == -1)
                    c->time_var_num = i;
                if (v->data_type == CDF_EPOCH && o->f_type == CAA)
                    KvCEFmsg(1, " epoch time not allowed in CEF 2 ", " specify ISO_TIME ", " ");
                if (v->data_type == ISO_TIME)
                    v->num_elems = 30;
            } else if (v->data_type == CDF_CHAR || v->data_type == CDF_UCHAR) {
                v->num_elems = 256;
            }
        } else if (k.starts_with("SIZES")) {
            ++taken;
            // More than KV_MAX_DIMS dimensions are refused before any dim_sizes entry is written.
            const std::vector<std::string> sizes = KvSplitItems(o->attr_delim, value, false);
            if (sizes.size() > static_cast<size_t>(KV_MAX_DIMS))
                return KV_TOO_MANY_DIMS;
            long items = 1;
            for (size_t d = 0; d < sizes.size(); ++d) {
                long n = 0;
                // Each size must be between 1 and kMaxItemsPerRecord, and the running product must
                // neither overflow nor exceed that cap. "3,4" gives dim_sizes 3 and 4, with 12
                // items for each record.
                if (!HeaderNumber(sizes[d], 1, kMaxItemsPerRecord, &n) || __builtin_mul_overflow(items, n, &items) ||
                    items > kMaxItemsPerRecord)
                    return KV_BAD_HEADER;
                v->dim_sizes[d] = n;
                v->dim_varys[d] = -1;
            }
            v->num_dims = static_cast<long>(sizes.size());
            f->n_items[i] = items;
        }
    }
    return 0;
}

namespace {

// Items of an attribute of an integer type that are all numbers but not all
// integers of that type (or of its unsigned form): a real FILLVAL,
// VALIDMIN or VALIDMAX of an integer variable, written by "%g" ("-1e+31",
// "0.5", "nan", "-inf", "-0").  The text carries no type, so they are
// stored in *out as DOUBLE, which holds the value each text says, with
// *real that type; false, and nothing stored, when they are integers of
// the type or one of them is no number.  "-0" is the real -0.0: no integer
// is written so.
bool RealsNoIntegerHolds(long type, const std::vector<std::string> &items, long *real,
                         std::vector<unsigned char> *out)
{
    std::vector<double> doubles(items.size());
    bool integers = true;
    for (size_t k = 0; k < items.size(); ++k) {
        if (!ParseReal(items[k], &doubles[k]))
            return false;
        long long n = 0;
        // Every item must be a real for this to apply. "-1e+31" for INT2 parses as a real but not
        // as an integer, so it is stored as a double. An item "0" keeps the integer reading, but
        // "-0" has its sign bit set and is treated as real.
        integers = integers && KvParseInteger(items[k], &n) && !(n == 0 && std::signbit(doubles[k])) &&
                   (KvIntegerFits(type, n) || (KvUnsignedOf(type) != 0 && KvIntegerFits(KvUnsignedOf(type), n)));
    }
    // Integers each of which the type holds in one form or the other
    // (3000000000 beside -1) are left to the integer reading, as before.
    if (integers)
        return false;
    // This takes the place of whatever the caller had sized, since the element size is now 8. The
    // caller passes its own type as *real, so that type becomes DOUBLE.
    out->assign(items.size() * sizeof(double), 0);
    std::memcpy(out->data(), doubles.data(), out->size());
    *real = CDF_DOUBLE;
    return true;
}

}  // namespace

// Picks the attribute's type, builds its bytes, then copies them into the slot. Outside CEF 2,
// keys starting with the five listed names take the variable's type and all others are CHAR. In
// CEF 2, a quoted value or the name of a variable is CHAR, an ISO-looking value is ISO_TIME, and
// other values take the variable's type. For time variables, those other values become DOUBLE.
int KvText_to_Attr(KvCDFContents *c, KvOptions *o, const char *key, const char *value, long i, long index)
{
    KvCDFVariable *v = c->vardata[i];
    KvVarAttribute *a = &v->attribute[index];
    const std::string val = value != nullptr ? value : "";
    long type = CDF_CHAR;
    const long vtype = v->data_type;
    if (o->f_type != CAA) {
        static const char *const kTyped[] = {"SCALEMIN", "SCALEMAX", "FILLVAL", "VALIDMIN", "VALIDMAX"};
        for (const char *t : kTyped)
            if (std::strncmp(key, t, std::strlen(t)) == 0)
                type = vtype;
    } else if (val.size() >= 2 && val.front() == '"' && val.back() == '"') {
        type = CDF_CHAR;
    } else if (KvVarExists(c, val.c_str())) {
        type = CDF_CHAR;
    } else if (vtype != CDF_EPOCH && vtype != ISO_TIME) {
        // A CEF 2 FILLVAL of -1e31 on an INT4 variable stays INT4 here, and RealsNoIntegerHolds
        // later stores it as a double.
        type = KvIsISOtime(val.c_str()) ? static_cast<long>(ISO_TIME) : vtype;
    } else {
        type = KvIsISOtime(val.c_str()) ? ISO_TIME : CDF_DOUBLE;
    }

    std::vector<unsigned char> data;
    long elems = 1;
    const bool caa = o->f_type == CAA;
    if (type == CDF_CHAR || type == CDF_UCHAR || type == ISO_TIME) {
        // Outside CEF 2 the whole value is one string with a closing NUL, and elems stays 1.
        if (!caa) {
            const std::string text = type == ISO_TIME ? val : KvTextValue(val, false);
            data.assign(text.begin(), text.end());
            data.push_back('\0');
        } else {
            const bool isText = type != ISO_TIME;
            // In CEF 2 each item becomes its own string with a closing NUL, and elems is the
            // number of items.
            const std::vector<std::string> items = KvSplitItems(o->attr_delim, val, isText, kAllItems);
            for (const std::string &item : items) {
                const std::string s = isText ? KvTextValue(item, true) : item;
                data.insert(data.end(), s.begin(), s.end());
                data.push_back('\0');
            }
            elems = static_cast<long>(items.size());
            // An empty CEF 2 value still makes one empty string, so the attribute always has an
            // element.
            if (elems == 0) {
                data.push_back('\0');
                elems = 1;
            }
        }
    } else if (type == CDF_EPOCH && !caa) {
        const double epoch = KvISOStringToEpoch(val.c_str());
        data.resize(sizeof epoch);
        std::memcpy(data.data(), &epoch, sizeof epoch);
    } else {
        const long elem = KvReadElementSize(type);
        if (elem == 0)
            return KV_BAD_TYPE;
        const std::vector<std::string> items = KvSplitItems(o->attr_delim, val, false, kAllItems);
        if (items.empty())
            return KV_SYNTAX;
        data.resize(items.size() * static_cast<size_t>(elem));
        elems = static_cast<long>(items.size());
        if (type == CDF_EPOCH) {
            for (size_t k = 0; k < items.size(); ++k) {
                const double epoch = KvISOStringToEpoch(items[k].c_str());
                std::memcpy(data.data() + k * 8, &epoch, 8);
            }
        } else if (KvIsIntegerType(type) && RealsNoIntegerHolds(type, items, &type, &data)) {
            // Kept as the reals they are: a FILLVAL of -1e31 on counts is
            // what the data say of themselves.
        } else {
            // Items the type cannot hold are named and left out; the rest
            // of the attribute is kept.
            std::vector<std::string> refused;
            // asked keeps the type from before any change to the unsigned form, so the messages
            // name the type the header asked for. Promotion keeps the element width, so elem still
            // sizes the buffer.
            const long asked = type;
            long long signedByte = 0;
            const bool kept = KvStoreNumbers(&type, items, data.data(), &refused, &signedByte);
            NameRefused(refused, std::string(key) + " of " + v->name, asked, o);
            KvWarnSignedByte(v->name, signedByte);
            if (!kept)
                return KV_SYNTAX;
            // Kept items are packed at the front, so cutting the buffer to the kept count drops
            // only unused space.
            elems -= static_cast<long>(refused.size());
            data.resize(static_cast<size_t>(elems) * static_cast<size_t>(elem));
        }
    }
    // The slot's fields are written only after everything has succeeded, so a failed attribute
    // leaves the slot untouched for the next one.
    void *copy = std::malloc(data.size());
    if (copy == nullptr)
        return KV_BAD_TYPE;
    std::memcpy(copy, data.data(), data.size());
    a->number = index;
    a->name = KvNewStr(key);
    a->data_type = type;
    a->num_elems = elems;
    a->data = copy;
    return 0;
}

// The second pass. Each START_VARIABLE, in file order, is matched with the i-th variable created
// by the first pass, and its name is set again from this line. Its type and sizes are read through
// KvGetDataType, and the same lines are then walked again for columns, fixed data and attributes.
// If the two passes count different numbers of blocks, KV_HEADER_DATA is returned.
int KvReadVmeta(KvCDFContents *c, KvOptions *o, KvRecord_format *f)
{
    long i = 0;
    for (;;) {
        fpos_t before{};
        int beforeSlot = 0;
        const bool marked = Kvfgetpos(&before, &beforeSlot) == 0;
        const char *line = KvReadLine(nullptr);
        if (line == nullptr)
            break;
        // The position is put back so that the record reader sees this first data line.
        if (std::isdigit(static_cast<unsigned char>(line[0]))) {
            // The data begin without a START_DATA line.
            if (marked)
                Kvfsetpos(&before, beforeSlot);
            break;
        }
        std::string key, value;
        if (KvParseParamValue(line, key, value) != 0)
            continue;
        const std::string k = KvUpper(key);
        // In CEF 2, START_DATA is reported and skipped, and only DATA_UNTIL ends the header.
        if (k.starts_with("START_DATA")) {
            if (o->f_type != CAA)
                break;
            KvCEFmsg(0, "START_DATA detected: being ignored ", " ", " ");
            continue;
        }
        if (k.starts_with("DATA_UNTIL"))
            break;
        if (!k.starts_with("START_VARIABLE"))
            continue;
        if (i >= c->n_vars)
            return KV_HEADER_DATA;
        KvCDFVariable *v = c->vardata[i];
        const std::string name = value;
        // A column value of -1 means none was given; KvReadHeader's tabular check relies on it.
        f->col_start[i] = -1;
        f->col_width[i] = -1;
        f->ignore[i] = 0;
        f->ftpackets[i].timeformat = NOT_A_TIME;
        v->rec_vary = -1;
        v->num_dims = 0;
        if (v->name != STR_NULL)
            std::free(v->name);
        v->name = KvNewStr(name.c_str());
        v->number = i;
        f->n_items[i] = 1;

        // KvGetDataType reads past the lines of this block, so the position is saved here and
        // restored after it, letting the loop below see those lines.
        fpos_t pos{};
        int slot = 0;
        if (Kvfgetpos(&pos, &slot) != 0)
            return KV_POS_MARK;
        long size = 8;
        if (const int status = KvGetDataType(c, &size, o, f, i); status != 0)
            return status;
        if (Kvfsetpos(&pos, slot) != 0)
            return KV_POS_RESET;

        long attrs = 0;
        int status = KV_VAR_BLOCK;
        for (;;) {
            // A block without its END_VARIABLE ends before the line that
            // shows it: the line is read again after it, and the user told.
            fpos_t lineAt{};
            int lineSlot = 0;
            const bool lineMarked = Kvfgetpos(&lineAt, &lineSlot) == 0;
            line = KvReadLine(nullptr);
            if (line == nullptr)
                break;
            const bool pair = KvParseParamValue(line, key, value) == 0;
            const std::string bk = pair ? KvUpper(key) : std::string();
            if (!pair || BeginsAnother(bk)) {
                if (lineMarked)
                    Kvfsetpos(&lineAt, lineSlot);
                const std::string text = KvFormat("KVE Warning: variable %s has no END_VARIABLE", name.c_str());
                KvDisplayMessage(text.c_str(), o);
                KveAlertBox("KVE Import warning", text.c_str());
                status = 0;
                break;
            }
            long n = 0;
            if (bk.starts_with("END_VARIABLE")) {
                // The name must match exactly: "START_VARIABLE = B" ended by "END_VARIABLE = C"
                // gives KV_VAR_BLOCK.
                status = value == name ? 0 : KV_VAR_BLOCK;
                break;
            }
            if (bk.starts_with("COLUMN_START")) {
                // A start may be 0 and a width must be at least 1, both up to kMaxColumn, before
                // either is narrowed to int.
                if (!HeaderNumber(value, 0, kMaxColumn, &n))
                    return KV_BAD_HEADER;
                f->col_start[i] = static_cast<int>(n);
                KvCEFmsg(0, "COLUNM_START detected for  ", name.c_str(), ": being ignored");
            } else if (bk.starts_with("COLUMN_WIDTH")) {
                if (!HeaderNumber(value, 1, kMaxColumn, &n))
                    return KV_BAD_HEADER;
                f->col_width[i] = static_cast<int>(n);
                KvCEFmsg(0, "COLUNM_WIDTH detected for  ", name.c_str(), ": being ignored");
            } else if (bk.starts_with("IGNORE_ON_READ")) {
                if (value[0] == 'y' || value[0] == 'Y')
                    f->ignore[i] = 1;
                KvCEFmsg(0, "IGNORE_ON_READ flag detected for  ", name.c_str(), ": being ignored");
            } else if (bk.starts_with("MAXSTRLEN")) {
                if (!HeaderNumber(value, 1, kMaxTextLength, &n))
                    return KV_BAD_HEADER;
                // MAXSTRLEN replaces the default length of 30 or 256 set by KvGetDataType.
                v->num_elems = n;
                KvCEFmsg(0, "MAXSTRLEN detected for  ", name.c_str(), " not in CEF 2 syntax");
            } else if (bk.starts_with("DATA_TYPE") || bk.starts_with("VALUE_TYPE") || bk.starts_with("SIZES")) {
            } else if (bk == "DATA") {
                // rec_vary 0 marks a fixed value held in the header. The item count comes from
                // SIZES, which KvGetDataType has already read.
                v->rec_vary = 0;
                if (KvReadVarData(c->vardata, i, value.c_str(), f->n_items[i], o) != 0)
                    return kv_read_past_limit ? KV_HEADER_DATA : KV_SHORT_RECORD;
            } else if (bk == "TIME_FORMAT") {
                KvCEFmsg(0, "TIME_FORMAT descriptor detected for  ", name.c_str(), " not in CEF 2 syntax");
                if (value.starts_with("FREE_TIME_FORMAT")) {
                    f->ftpackets[i].timeformat = FREE_TIME_FORMAT;
                } else if (value.starts_with("ISO")) {
                    f->ftpackets[i].timeformat = ISO;
                } else {
                    std::printf(" time format %s\n", value.c_str());
                    return KV_BAD_TIME_FORMAT;
                }
            } else {
                // The limit is checked before the attribute is made. A failed attribute is only
                // reported, and its slot is used for the next one.
                if (attrs >= KV_VATTR_SLOTS)
                    return KV_TOO_MANY_ATTRS;
                // A failed attribute leaves no hole: its slot is taken by the next.
                if (const int s = KvText_to_Attr(c, o, key.c_str(), value.c_str(), i, attrs); s != 0) {
                    char *text = KvErrStr(s);
                    KvDisplayMessage(text, o);
                    if (text != STR_NULL)
                        std::free(text);
                } else {
                    v->num_v_attrs = ++attrs;
                }
            }
        }
        // The end of the file inside a block counts as a finished block.
        if (line == nullptr)
            status = 0;
        if (status != 0)
            return status;
        // Set again here because the loop can end without adding an attribute.
        v->num_v_attrs = attrs;
        ++i;
    }
    if (i != c->n_vars)
        return KV_HEADER_DATA;
    return KvFTinit_parsers(c, f);
}

int KvSetVarToGet(KvCDFContents *c, KvRecord_format *f, const char *name)
{
    // The time variable is never ignored. If no variable has the given name, only the time
    // variable is read.
    for (long i = 0; i < c->n_vars; ++i)
        f->ignore[i] = (i != c->time_var_num && std::strcmp(c->vardata[i]->name, name) != 0) ? 1 : 0;
    return 0;
}

// Points the line reader at fp, zeroes the byte counters, and runs the first pass. In CEF 2 it
// checks the format rules, reporting each one but only clearing n_recs. It then sizes the
// per-variable arrays by the first pass's count and runs the second pass. calloc zeroes the
// arrays, and the second pass sets each column field to -1.
int KvReadHeader(KvCDFContents *c, KvOptions *o, KvRecord_format *f, FILE *fp)
{
    KvLinesSetFile(fp);
    kv_read_bytes_taken = 0;
    kv_read_past_limit = false;
    if (const int status = KvConfigureRead(c, o, f); status != 0)
        return status;
    if (o->f_type == CAA) {
        std::printf("Reading as CEF 2 syntax ");
        const char *go = " Continuing to attempt read";
        if (c->n_recs != 0) {
            KvCEFmsg(0, "START_DATA not used in CEF 2 syntax", " ", " ");
            c->n_recs = 0;
        }
        if (KvstrNULL(o->data_until))
            KvCEFmsg(1, "No DATA_UNTIL parameter found in header. ", go, " ");
        if (!KvstrNULL(o->start_after))
            KvCEFmsg(0, "START_AFTER parameter is ignored. ", go, " ");
        if (KvLinesComment() != '!')
            KvCEFmsg(1, "CEF 2 format failure: Comment marker not exclamation mark '!'. ", go, " ");
        if (o->attr_delim != ',')
            KvCEFmsg(1, "CEF 2 format failure: Attribute delimiter must be a comma. ", go, " ");
        if (o->data_delim != ',')
            KvCEFmsg(1, "CEF 2 format failure: Data delimiter must be a comma. ", go, " ");
        if (o->rec_numbering != NUM_OFF)
            KvCEFmsg(0, "CEF 2 format warning: Record numbering is not supported in CEF 2. ", go, " ");
    }
    const auto n = static_cast<size_t>(c->n_vars);
    f->col_start = static_cast<int *>(std::calloc(n, sizeof(int)));
    f->col_width = static_cast<int *>(std::calloc(n, sizeof(int)));
    f->n_items = static_cast<long *>(std::calloc(n, sizeof(long)));
    f->ignore = static_cast<long *>(std::calloc(n, sizeof(long)));
    f->ftpackets = static_cast<KvFTpacket *>(std::calloc(n, sizeof(KvFTpacket)));
    if (f->col_start == nullptr || f->col_width == nullptr || f->n_items == nullptr || f->ignore == nullptr ||
        f->ftpackets == nullptr)
        return KV_TOO_MANY_VARS;
    if (const int status = KvReadVmeta(c, o, f); status != 0)
        return status;
    // The header is tabular only when every record-varying variable has both a column start and a
    // width. Variables with a fixed DATA value are skipped.
    bool tabular = true;
    for (long i = 0; i < c->n_vars; ++i)
        if (c->vardata[i]->rec_vary != 0 && (f->col_start[i] < 0 || f->col_width[i] < 0))
            tabular = false;
    if (o->f_type == UNSET && tabular)
        o->type_guess = TABULAR;
    // A declared TABULAR type that the header contradicts falls back to UNSET, and
    // KvGetCSDSgenFlat then uses type_guess.
    if (o->f_type == TABULAR && !tabular) {
        o->f_type = UNSET;
        KvDisplayMessage("KVE Warning: Header not consistent with TABULAR file", o);
    }
    if (!KvstrNULL(o->get_only))
        KvSetVarToGet(c, f, o->get_only);
    return 0;
}

int KvGetCSDSgenFlat(KvCDFContents *c, KvOptions *o)
{
    KvClearFileError();
    if (c == nullptr || o == nullptr)
        return KV_EMPTY;
    KvLinesReset(c->io_f_path, o);
    // However the read ends, the warnings and errors past their caps are
    // counted in one line.
    struct Report {
        // The destructor runs on every return below, so the count of unshown messages is always
        // reported.
        ~Report() { KvLinesReportUnshown(); }
    } report;
    // The format object is freed by KvFreeFormatSpace on every return, and reset gives a fresh one
    // for the retry.
    std::unique_ptr<KvRecord_format, decltype(&KvFreeFormatSpace)> f(KvMakeFmtObj(), &KvFreeFormatSpace);
    FILE *data = KvOpenFile("r", c->io_f_path, c->io_f_name, c->io_f_extn);
    if (data == nullptr) {
        KveAlertBox("KVE Import ERROR",
                    KvFormat("Cannot open data file \n%s%s\n", c->io_f_name, c->io_f_extn).c_str());
        return KV_FILE_OPEN;
    }
    // Slots are made only when the contents have none; after a failed attached read they are made
    // again in ClearDataSet's place.
    if (c->vardata == nullptr && !GiveVariableSlots(c)) {
        std::fclose(data);
        return KV_TOO_MANY_VARS;
    }
    int status = 0;
    bool detachedRead = false;
    const std::string dataPath = KvJoinPath(c->io_f_path, c->io_f_name, c->io_f_extn);
    KvLinesNameFile(dataPath);
    if (o->header == ATTACHED) {
        status = KvReadHeader(c, o, f.get(), data);
        // An error in the line reader ends the read at once, with no detached fallback.
        if (KvLinesStatus() != 0) {
            // A corrupt file is no header to fall back from.
            KvLinesCloseAll(data);
            std::fclose(data);
            return KvLinesStatus();
        }
        if (status != 0 && kv_read_past_limit) {
            // A header whose values need more than a read takes is read
            // whole: no other header is looked for.
            KvLinesCloseAll(data);
            std::fclose(data);
            return status;
        }
        // The attached header failed for a reason other than a line-reader error or the byte
        // limit. Everything it built is dropped, the data file is rewound, CEF 2 mode is turned
        // off, and the detached header is tried.
        if (status != 0) {
            char *text = KvErrStr(status);
            std::printf("%s", text);
            if (text != STR_NULL)
                std::free(text);
            // Start again clean: no variables, attributes or INCLUDE files
            // of the failed read, the data file from its top.
            KvLinesCloseAll(data);
            ClearDataSet(c);
            if (!GiveVariableSlots(c)) {
                std::fclose(data);
                return KV_TOO_MANY_VARS;
            }
            std::rewind(data);
            f.reset(KvMakeFmtObj());
            o->header = DETACHED;
            KvLinesSetCef2(false);
            KveAlertBox("warning", "can't read attached header, looking for detached");
        }
    }
    if (o->header == DETACHED) {
        // With no header name given, one is searched for in the data file's directory, and
        // header_path is set to that directory.
        if (KvstrNULL(o->header_name)) {
            if (o->header_path != STR_NULL)
                std::free(o->header_path);
            o->header_path = KvNewStr(c->io_f_path);
            if (o->header_name != STR_NULL)
                std::free(o->header_name);
            o->header_name = KvFindHeader(o->header_path, o);
        }
        if (KvstrNULL(o->header_name)) {
            std::fclose(data);
            return KV_NO_HEADER;
        }
        FILE *header = KvOpenFile("r", o->header_path, o->header_name, o->EXTN_QHD);
        if (header == nullptr) {
            KveAlertBox("KVE Import ERROR",
                        KvFormat("Cannot open header file \n%s%s\n", o->header_name, o->EXTN_QHD).c_str());
            std::fclose(data);
            return KV_FILE_OPEN;
        }
        KvLinesNameFile(KvJoinPath(o->header_path, o->header_name, o->EXTN_QHD));
        status = KvReadHeader(c, o, f.get(), header);
        // A line-reader error takes the place of the header's own status.
        if (KvLinesStatus() != 0)
            status = KvLinesStatus();
        detachedRead = true;
    } else if (o->header == NO_HEADER) {
        // Nothing tells what the records hold.
        status = KV_BAD_HEADER;
    }
    // Only a successful read with no declared type takes the guess made from the header.
    if (status == 0 && o->f_type == UNSET) {
        o->f_type = o->type_guess;
        switch (o->type_guess) {
        case DELIMITED:
            KvDisplayMessage(
                KvFormat("Trying to open ascii data file with entries delimited by \"%c\" ", o->data_delim).c_str(), o);
            break;
        case TABULAR: KvDisplayMessage("Trying to open ascii data file as flat tabular entries", o); break;
        case EXCHANGE: KvDisplayMessage("Trying to open file as Cluster Exchange format", o); break;
        case CAA: KvDisplayMessage("Trying to open file as Cluster Exchange format 2 (CAA)", o); break;
        default: KvDisplayMessage("Trying to open unknown file type", o); break;
        }
    }
    // After a detached header, the line reader is pointed back at the data file, which has not
    // been read from, and given its name for messages.
    if (detachedRead) {
        KvLinesCloseAll(data);
        KvLinesSetFile(data);
        KvLinesNameFile(dataPath);
    }
    if (status == 0)
        status = KvReadData(c, f.get(), o);
    KvLinesCloseAll(nullptr);
    if (!detachedRead && o->header != ATTACHED && o->header != DETACHED)
        std::fclose(data);
    return status;
}
