// The CDF writer of the exchange library and the ISO_TIME / CDF_EPOCH
// conversions the writers apply before writing.
#include "kcdf.h"
#include "kve_cdf.h"
#include "kve_int.h"
#include "kve_cdf_int.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kve_cdf {
// The CDF the writer is building, or the reader has open; every Kv write function below works on
// it, so each may be called only after StartCDF has set it and before it is closed or deleted.
std::unique_ptr<kcdf::File> current;
}

using kve_cdf::current;

namespace {

// The text of the one entry that KvWriteGlobals adds to the global attribute Software_version on
// every write.
constexpr char kVersionText[] = "KVE V_3.2.0 [9 Dec 2004]";

// Makes the copy that attribute names are compared through, so "units", "Units" and "UNITS" all
// match "UNITS"; a null name gives the empty string, and the cast keeps bytes above 127 valid for
// toupper.
std::string Upper(const char *name)
{
    std::string s = name != nullptr ? name : "";
    for (char &ch : s)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Frees the old data first, so a must own its data from the malloc family. The new buffer is one
// zero byte longer than the value. num_elems becomes 1 for every type, which is also how the
// reader counts a text.
void SetAttr(KvVarAttribute *a, long type, const void *value, size_t bytes)
{
    std::free(a->data);
    a->data = std::calloc(bytes + 1, 1);
    std::memcpy(a->data, value, bytes);
    a->data_type = type;
    a->num_elems = 1;
}

// Passes the terminator as part of the value: "ms" copies 3 bytes into a zeroed 4-byte buffer.
void SetAttrText(KvVarAttribute *a, long type, const std::string &text)
{
    SetAttr(a, type, text.c_str(), text.size() + 1);
}

// One CDF_EPOCH element: the 8 bytes of the double.
void SetAttrEpoch(KvVarAttribute *a, double epoch) { SetAttr(a, CDF_EPOCH, &epoch, sizeof epoch); }

// ISO_TIME counts as text because its values are held as strings until KvRemoveISO_TIME turns them
// into epochs.
bool TextType(long type) { return type == CDF_CHAR || type == CDF_UCHAR || type == ISO_TIME; }

// Turns each ISO_TIME attribute of a variable into one epoch. It is used for variables whose own
// data are not converted. The loop is bounded by both the count and the slots.
void IsoAttrsToEpoch(KvCDFVariable *v)
{
    for (long a = 0; a < v->num_v_attrs && a < KV_VATTR_SLOTS; ++a) {
        KvVarAttribute *attr = &v->attribute[a];
        if (attr->data_type == ISO_TIME && attr->data != nullptr)
            SetAttrEpoch(attr, KvISOStringToEpoch(static_cast<const char *>(attr->data)));
    }
}

// Refuses a CDF its reader would not take back whole, saying so: opening
// the file takes its image and what the module holds of it, the read what
// the module holds and the data set it builds, each within
// kcdf::max_file_bytes.  Names the variable at which, in file order after
// what is not the variables' (global attributes, the file's layout), the
// need passes the limit.  0 when it fits.
int ReadBackFits(KvOptions *o, const std::string &path)
{
    std::vector<size_t> perVar;
    const size_t read = KvCDFReadBytes(*current, &perVar);
    // Opening needs the held bytes plus the image, and reading needs the held bytes plus the data
    // set, so held plus the larger of the two covers both. For example, held 10, image 50 and read
    // 80 give a need of 90.
    const size_t need = KvSaturatingSum(current->HeldBytes(), std::max(current->ImageBytes(), read));
    if (need <= kcdf::max_file_bytes)
        return 0;
    std::vector<size_t> shares;
    size_t running = need;
    // Each share is the variable's data-set bytes plus what the module holds for it. After the
    // loop, running is need minus every share, floored at 0 by min: the part that belongs to no
    // variable.
    for (size_t i = 0; i < perVar.size(); ++i) {
        shares.push_back(KvSaturatingSum(perVar[i], current->VarHeldBytes(static_cast<long>(i))));
        running -= std::min(running, shares.back());
    }
    // When that part alone passes the limit, the loop below never runs, and the message names the
    // global attributes with that part as the need.
    std::string who = "its global attributes pass";
    size_t share = running;
    // Adds the shares in file order until the sum passes the limit, then names the variable whose
    // share tipped it. With a limit of 100, a rest of 60 and shares of 30 and 20, the sum reaches
    // 90 and then 110, so the second variable is named with 20.
    for (size_t i = 0; i < shares.size() && running <= kcdf::max_file_bytes; ++i) {
        running = KvSaturatingSum(running, shares[i]);
        kcdf::VarInfo info;
        if (running > kcdf::max_file_bytes && current->GetVarInfo(static_cast<long>(i), &info) == kcdf::kOk) {
            who = "variable " + info.name + " passes";
            share = shares[i];
        }
    }
    const std::string what =
        KvFormat("the data need %zu bytes to be read back, more than the %zu a CDF read takes; %s the limit, "
                 "needing %zu",
                 need, kcdf::max_file_bytes, who.c_str(), share);
    // The refusal is both shown and kept as the file error for the path; the caller deletes the
    // CDF on KV_DATA_WRITE.
    KvDisplayMessage(("KVE Error: " + what).c_str(), o);
    KvNoteFileError("Cannot write", path + ": " + what);
    return KV_DATA_WRITE;
}

}  // namespace

// A text value takes num_elems characters, with a negative count read as 0; any other type takes
// its element size from the module. KvCheckDataShapes skips a variable whose result is 0 or less.
long KvValueBytes(const KvCDFVariable *v)
{
    if (TextType(v->data_type))
        return std::max(v->num_elems, 0L);
    return static_cast<long>(kcdf::ElementSize(v->data_type));
}

// Returns the number of values: records times each dimension size. A record count or size below 1
// counts as 0, and dimensions past KV_MAX_DIMS are ignored. For 10 records of 3 x 4 the result is
// 120. An overflow returns SIZE_MAX, which callers test for.
size_t KvShapeValues(const KvCDFVariable *v, long records)
{
    size_t count = records > 0 ? static_cast<size_t>(records) : 0;
    for (long d = 0; d < v->num_dims && d < KV_MAX_DIMS; ++d)
        if (__builtin_mul_overflow(count, v->dim_sizes[d] > 0 ? static_cast<size_t>(v->dim_sizes[d]) : 0, &count))
            return SIZE_MAX;
    return count;
}

// Returns the first fault it finds as text, or the empty string when the dimensions are usable.
// Dimensions are numbered from 1 in the message.
std::string KvDimensionFault(const KvCDFVariable *v)
{
    if (v->num_dims < 0 || v->num_dims > KV_MAX_DIMS)
        return KvFormat("variable %s has %ld dimensions, not 0 to %d", v->name, v->num_dims, KV_MAX_DIMS);
    for (long d = 0; d < v->num_dims; ++d)
        if (v->dim_sizes[d] < 1)
            return KvFormat("variable %s: its dimension %ld has size %ld, below 1", v->name, d + 1, v->dim_sizes[d]);
    return "";
}

// Checks one record, of values times valueBytes, against most. An overflow in either product
// counts as too big. The message lists the sizes as "3 x 4", and unit and reader fill in its
// wording.
std::string KvRecordFault(const KvCDFVariable *v, size_t valueBytes, size_t most, const char *unit,
                          const char *reader)
{
    const size_t values = KvShapeValues(v, 1);
    size_t held = 0;
    if (values != SIZE_MAX && !__builtin_mul_overflow(values, valueBytes, &held) && held <= most)
        return "";
    std::string dims;
    for (long d = 0; d < v->num_dims && d < KV_MAX_DIMS; ++d)
        dims += KvFormat(d == 0 ? "%ld" : " x %ld", v->dim_sizes[d]);
    return KvFormat("variable %s: its dimensions %s pass the %zu %s a record %s takes", v->name, dims.c_str(), most,
                    unit, reader);
}

// Stops at the first variable whose whole data overflow size_t or pass PTRDIFF_MAX and returns the
// status the caller passed in. The data cover every record when the variable varies by record, and
// one record otherwise. It returns 0 when all fit, and variables without data or a value size are
// not checked.
int KvCheckDataShapes(const KvCDFContents *c, KvOptions *o, int status, const std::string &path)
{
    for (long i = 0; i < c->n_vars && c->vardata != nullptr; ++i) {
        const KvCDFVariable *v = c->vardata[i];
        const long valueBytes = v != nullptr && v->data != nullptr ? KvValueBytes(v) : 0;
        if (valueBytes <= 0)
            continue;
        const size_t values = KvShapeValues(v, v->rec_vary != 0 ? c->n_recs : 1);
        size_t bytes = 0;
        if (values == SIZE_MAX || __builtin_mul_overflow(values, static_cast<size_t>(valueBytes), &bytes) ||
            bytes > PTRDIFF_MAX) {
            const std::string what = KvFormat("variable %s: its shape passes what memory holds", v->name);
            KvDisplayMessage(("KVE Error: " + what).c_str(), o);
            KvNoteFileError("Cannot write", path + ": " + what);
            return status;
        }
    }
    return 0;
}

// Each variable that varies by record must end at the data set's last record: with n_recs 5,
// max_rec_num must be 4. vardata must be non-null whenever n_vars is above 0.
int KvTestStructure(const KvCDFContents *c)
{
    for (long i = 0; i < c->n_vars; ++i) {
        const KvCDFVariable *v = c->vardata[i];
        if (v != nullptr && v->rec_vary != 0 && v->max_rec_num != c->n_recs - 1)
            return KV_REC_COUNTS;
    }
    return 0;
}

// Converts ISO_TIME to CDF_EPOCH in place: a global entry becomes one epoch, and a variable's text
// values become one epoch each, with the time attributes rewritten to match. Any other variable
// only has its ISO_TIME attributes converted. It always returns 0.
int KvRemoveISO_TIME(KvCDFContents *c)
{
    for (long g = 0; g < c->num_g_attrs && c->g_attr != nullptr; ++g) {
        KvGlobalAttribute *attr = c->g_attr[g];
        for (long e = 0; attr != nullptr && e < attr->num_entries; ++e) {
            KvGAttrEntry *entry = &attr->entry[e];
            if (entry->exists == 0 || entry->data_type != ISO_TIME)
                continue;
            // The type changes even for an entry without data, so no ISO_TIME entry is left for
            // the writer.
            entry->data_type = CDF_EPOCH;
            if (entry->data != nullptr) {
                const double epoch = KvISOStringToEpoch(static_cast<const char *>(entry->data));
                std::free(entry->data);
                entry->data = std::malloc(sizeof(double));
                std::memcpy(entry->data, &epoch, sizeof epoch);
                entry->num_elems = 1;
            }
        }
    }
    for (long i = 0; i < c->n_vars && c->vardata != nullptr; ++i) {
        KvCDFVariable *v = c->vardata[i];
        if (v == nullptr)
            continue;
        if (v->data_type != ISO_TIME) {
            IsoAttrsToEpoch(v);
            continue;
        }
        // The old text width is kept before num_elems becomes 1, because it is the stride of the
        // texts: with a width of 24, value k starts at byte 24k.
        const long width = v->num_elems;
        v->num_elems = 1;
        v->data_type = CDF_EPOCH;
        v->sizeofentry = 8;
        if (v->data == nullptr) {
            std::printf("variable %s data is NULL\n", v->name);
            continue;
        }
        // Every value of every dimension.
        const size_t slot = static_cast<size_t>(std::max(width, 1L));
        const size_t count = KvShapeValues(v, v->rec_vary != 0 ? c->n_recs : 1);
        // Refuses a count whose double buffer would overflow, and asks for at least one element so
        // that a count of 0 still gets a buffer.
        auto *epochs = count < SIZE_MAX / sizeof(double)
                           ? static_cast<double *>(std::calloc(std::max<size_t>(count, 1), sizeof(double)))
                           : nullptr;
        for (size_t k = 0; epochs != nullptr && k < count; ++k) {
            const char *text = static_cast<const char *>(v->data) + k * slot;
            // strnlen stops at the slot's end, so a text that fills its slot without a NUL is not
            // read into the next one; the std::string supplies the terminator.
            epochs[k] = KvISOStringToEpoch(std::string(text, strnlen(text, slot)).c_str());
        }
        std::free(v->data);
        v->data = epochs;
        // The epochs count milliseconds, so the unit attributes are rewritten. The matching of
        // names ignores case.
        for (long a = 0; a < v->num_v_attrs && a < KV_VATTR_SLOTS; ++a) {
            KvVarAttribute *attr = &v->attribute[a];
            const std::string name = Upper(attr->name);
            if (name == "UNITS") {
                SetAttrText(attr, CDF_CHAR, "ms");
            } else if (name == "SI_CONVERSION") {
                SetAttrText(attr, CDF_CHAR, "1.0e-3>s");
            } else if (name == "FILLVAL") {
                // The epoch its missing times carry, CDF's fill of EPOCH.
                SetAttrEpoch(attr, kKvFillEpoch);
            } else if (name == "VALIDMIN" || name == "VALIDMAX" || name == "SCALEMIN" || name == "SCALEMAX") {
                // Limits held as text become epochs; limits already held as numbers are kept.
                if (attr->data != nullptr && TextType(attr->data_type))
                    SetAttrEpoch(attr, KvISOStringToEpoch(static_cast<const char *>(attr->data)));
            } else if ((name == "DELTA_PLUS" || name == "DELTA_MINUS") && attr->data_type == CDF_DOUBLE &&
                       attr->data != nullptr) {
                // Offsets in seconds become milliseconds to match the data: 0.5 becomes 500.
                for (long k = 0; k < attr->num_elems; ++k)
                    static_cast<double *>(attr->data)[k] *= 1000.0;
            }
        }
    }
    return 0;
}

// The reverse of KvRemoveISO_TIME. Epoch entries and variables become ISO text with a 'T'
// separator, and the time attributes go back to seconds. Variables without data are skipped with a
// message, and the function always returns 0.
int KvRemoveEpoch(KvCDFContents *c)
{
    for (long g = 0; g < c->num_g_attrs && c->g_attr != nullptr; ++g) {
        KvGlobalAttribute *attr = c->g_attr[g];
        for (long e = 0; attr != nullptr && e < attr->num_entries; ++e) {
            KvGAttrEntry *entry = &attr->entry[e];
            if (entry->exists == 0 || entry->data == nullptr || entry->data_type != CDF_EPOCH)
                continue;
            const std::string text = KvEpochText(*static_cast<const double *>(entry->data), 'T');
            std::free(entry->data);
            entry->data = KvNewStr(text.c_str());
            entry->data_type = ISO_TIME;
            // The element count is the text's length, without its terminator.
            entry->num_elems = static_cast<long>(text.size());
        }
    }
    for (long i = 0; i < c->n_vars && c->vardata != nullptr; ++i) {
        KvCDFVariable *v = c->vardata[i];
        if (v == nullptr)
            continue;
        if (v->data == nullptr) {
            std::printf("Variable %s data is NULL\n", v->name);
            continue;
        }
        if (v->data_type != CDF_EPOCH) {
            IsoAttrsToEpoch(v);
            continue;
        }
        // Each value gets a fixed slot of 30 bytes: a longer text is cut at 30, and a shorter one
        // is padded with the zeros from calloc.
        constexpr long kSlot = 30;
        const size_t count = KvShapeValues(v, v->rec_vary != 0 ? c->n_recs : 1);
        // Guards count times 30 against overflow, and asks for at least one slot.
        char *texts = count < SIZE_MAX / kSlot ? static_cast<char *>(std::calloc(std::max<size_t>(count, 1), kSlot))
                                               : nullptr;
        for (size_t k = 0; texts != nullptr && k < count; ++k) {
            const std::string text = KvEpochText(static_cast<const double *>(v->data)[k], 'T');
            std::memcpy(texts + k * kSlot, text.c_str(), std::min<size_t>(text.size(), kSlot));
        }
        std::free(v->data);
        v->data = texts;
        v->data_type = ISO_TIME;
        v->sizeofentry = 8;
        // The slot width becomes num_elems, which KvRemoveISO_TIME later reads back as the stride.
        v->num_elems = kSlot;
        for (long a = 0; a < v->num_v_attrs && a < KV_VATTR_SLOTS; ++a) {
            KvVarAttribute *attr = &v->attribute[a];
            const std::string name = Upper(attr->name);
            if (name == "UNITS") {
                SetAttrText(attr, CDF_CHAR, "s");
            } else if (name == "SI_CONVERSION") {
                SetAttrText(attr, CDF_CHAR, "1.0>s");
            } else if (name == "FILLVAL") {
                // The text its missing values are written as.
                SetAttrText(attr, ISO_TIME, KvEpochText(kKvFillEpoch, 'T'));
            } else if (name == "VALID_MIN" || name == "VALID_MAX") {
                if (attr->data != nullptr && attr->data_type == CDF_EPOCH)
                    SetAttrText(attr, ISO_TIME, KvEpochText(*static_cast<const double *>(attr->data), 'T'));
            } else if ((name == "DELTA_PLUS" || name == "DELTA_MINUS") && attr->data_type == CDF_DOUBLE &&
                       attr->data != nullptr) {
                // Milliseconds back to seconds: 500 becomes 0.5.
                for (long k = 0; k < attr->num_elems; ++k)
                    static_cast<double *>(attr->data)[k] /= 1000.0;
            }
        }
    }
    return 0;
}

// Returns 0 for kOk without printing. A status below kWarn is an error and gives 1; any other
// negative status is a warning and gives -1; a positive status gives 0 after a note. For each of
// these the context and the module's text for the status go to stderr.
int KvStatusHandler(long status, const char *context)
{
    if (status == kcdf::kOk)
        return 0;
    std::fprintf(stderr, "%s\n", context != nullptr ? context : "");
    int result = 0;
    if (status < kcdf::kWarn) {
        result = 1;
    } else if (status < 0) {
        std::fputs("Warning message from CDF...\n", stderr);
        result = -1;
    } else {
        std::fputs("CDF function executed OK, but...\n", stderr);
    }
    std::fprintf(stderr, " CDF> %s\n", kcdf::StatusText(status));
    return result;
}

namespace {

// Makes the CDF of name (without extension) in memory, NETWORK-encoded and
// row major: 0, 102 (the folder takes no file, or the name none), or 130
// (the file exists and the options do not replace it).  Nothing is on disk
// until it is closed, which puts it in place of an existing file whole;
// without REPLACE the path is claimed (an empty file), which a failed
// write removes.
int StartCDF(const char *name, KvOptions *o, std::unique_ptr<kcdf::File> &file)
{
    // A name that KvSafePath reduces to nothing is refused with 102.
    const std::string base = KvSafePath(name);
    if (base.empty())
        return KV_CDF_OPEN;
    const std::string path = base + ".cdf";
    if (path.size() > 4096)
        return KV_CDF_OPEN;
    const bool replace = o->priority == REPLACE;
    struct stat st{};
    // lstat does not follow links, so a symbolic link at the path also counts as an existing file
    // when REPLACE is not set.
    if (!replace && ::lstat(path.c_str(), &st) == 0)
        return KV_FILE_EXISTS;
    // Create can itself report that the CDF exists, for example if one appeared after the check;
    // that gives 130 only without REPLACE.
    if (const long created = kcdf::File::Create(base, file, replace); created != kcdf::kOk) {
        if (created == kcdf::kCdfExists && !replace)
            return KV_FILE_EXISTS;
        KvNoteFileError("Cannot open", kcdf::LastError());
        return KV_CDF_OPEN;
    }
    // If the encoding or majority cannot be set, Delete removes what Create made, the claimed path
    // included, before the handle is dropped.
    if (file->SetEncoding(kcdf::kNetworkEncoding) != kcdf::kOk || file->SetMajority(kcdf::kRowMajor) != kcdf::kOk) {
        file->Delete();
        file.reset();
        return KV_CDF_OPEN;
    }
    return 0;
}

}  // namespace

// Makes and closes a CDF that holds no data, with the same refusals as a full write.
int KvCreateCDF(const char *name, KvOptions *o)
{
    std::unique_ptr<kcdf::File> file;
    if (const int status = StartCDF(name, o, file); status != 0)
        return status;
    if (file->Close() != kcdf::kOk) {
        KvNoteFileError("Cannot write", kcdf::LastError());
        return KV_CDF_OPEN;
    }
    return 0;
}

// Each global attribute is found by name or created. Its entries keep their own numbers, and a
// failure is remembered (the last one wins) while writing goes on. Its result is that code, unless
// the version step fails.
int KvWriteGlobals(KvCDFContents *c)
{
    int noted = 0;
    for (long g = 0; g < c->num_g_attrs && c->g_attr != nullptr; ++g) {
        const KvGlobalAttribute *attr = c->g_attr[g];
        if (attr == nullptr)
            continue;
        long num = 0;
        if (current->AttrNumber(attr->name, &num) != kcdf::kOk &&
            current->CreateAttr(attr->name, kcdf::kGlobalScope, &num) != kcdf::kOk) {
            noted = KV_GATTR_CREATE;
            continue;
        }
        for (long e = 0; e < attr->num_entries; ++e) {
            const KvGAttrEntry &entry = attr->entry[e];
            if (entry.exists == 0)
                continue;
            long status;
            if (entry.data_type == CDF_CHAR || entry.data_type == CDF_UCHAR) {
                // An empty text is stored as one NUL, which every reader
                // ends the text at: CDF entries hold at least one element.
                std::string text = entry.data != nullptr
                                       ? std::string(static_cast<const char *>(entry.data),
                                                     strnlen(static_cast<const char *>(entry.data),
                                                             static_cast<size_t>(std::max(entry.num_elems, 0L))))
                                       : std::string();
                if (text.empty())
                    text.assign(1, '\0');
                status = current->PutEntry(num, kcdf::EntryKind::Global, e, entry.data_type,
                                           static_cast<long>(text.size()), text.data(), text.size());
            } else if (entry.data == nullptr || kcdf::ElementSize(entry.data_type) == 0 || entry.num_elems < 1) {
                status = kcdf::kBadArgument;
            } else {
                status = current->PutEntry(num, kcdf::EntryKind::Global, e, entry.data_type, entry.num_elems,
                                           entry.data,
                                           kcdf::ElementSize(entry.data_type) * static_cast<size_t>(entry.num_elems));
            }
            // An entry number the module refuses is reported on its own and gets its own code.
            if (status == kcdf::kBadEntryNum) {
                KvStatusHandler(status, "on next global entry");
                noted = KV_GENTRY_SELECT;
            } else if (status != kcdf::kOk) {
                noted = KV_GENTRY_WRITE;
            }
        }
    }
    long num = 0;
    // The version goes in one past the attribute's highest entry number, so entries of
    // Software_version that came with the data set are kept.
    if (current->AttrNumber("Software_version", &num) != kcdf::kOk &&
        current->CreateAttr("Software_version", kcdf::kGlobalScope, &num) != kcdf::kOk)
        return KV_GATTR_CREATE;
    kcdf::AttrInfo info;
    if (current->GetAttrInfo(num, &info) != kcdf::kOk || info.scope != kcdf::kGlobalScope)
        return KV_MAXGENTRY;
    if (current->PutEntry(num, kcdf::EntryKind::Global, info.maxGEntry + 1, CDF_CHAR, 24, kVersionText, 24) !=
        kcdf::kOk)
        return KV_VERSION_WRITE;
    return noted;
}

// The variable must already be in the CDF, so this runs after KvWriteVariable has created it. Each
// attribute with data becomes this variable's entry; a failure is remembered and the rest are
// still written.
int KvWriteVarAttrs(KvCDFContents *c, long index)
{
    const KvCDFVariable *v = c->vardata[index];
    long var = 0;
    if (current->VarNumber(v->name, &var) != kcdf::kOk)
        return KV_NO_VAR;
    int noted = 0;
    for (long a = 0; a < v->num_v_attrs && a < KV_VATTR_SLOTS; ++a) {
        const KvVarAttribute &attr = v->attribute[a];
        if (attr.data == nullptr)
            continue;
        long num = 0;
        if (current->AttrNumber(attr.name, &num) != kcdf::kOk &&
            current->CreateAttr(attr.name, kcdf::kVariableScope, &num) != kcdf::kOk) {
            noted = KV_VATTR_CREATE;
            continue;
        }
        // Several texts, held one after another each with its NUL, are joined into one entry: "a",
        // "b" with num_elems 2 become "a, b". The message is printed, but the joined text is still
        // written.
        if (attr.data_type == CDF_CHAR || attr.data_type == CDF_UCHAR) {
            if (attr.num_elems > 1)
                std::printf("CDF cannot write multiple entries for char type V attribute %s of variable %s\n",
                            attr.name, v->name);
            std::string joined;
            const char *p = static_cast<const char *>(attr.data);
            for (long k = 0; k < std::max(attr.num_elems, 1L); ++k) {
                if (k > 0)
                    joined += ", ";
                const std::string s = p;
                joined += s;
                p += s.size() + 1;
            }
            if (joined.empty())
                joined.assign(1, '\0');  // as an empty entry text
            if (current->PutEntry(num, kcdf::EntryKind::Variable, var, attr.data_type,
                                  static_cast<long>(joined.size()), joined.data(), joined.size()) != kcdf::kOk) {
                std::printf("CDF error writing  char V attribute %s of variable %s\n", attr.name, v->name);
                noted = KV_VATTR_WRITE;
            }
            continue;
        }
        // A non-text entry takes element size times num_elems bytes; a type without a size is
        // reported as a failure.
        const size_t elem = kcdf::ElementSize(attr.data_type);
        if (elem == 0 || attr.num_elems < 1 ||
            current->PutEntry(num, kcdf::EntryKind::Variable, var, attr.data_type, attr.num_elems, attr.data,
                              elem * static_cast<size_t>(attr.num_elems)) != kcdf::kOk) {
            std::printf("CDF error writing  V attribute %s of variable %s\n", attr.name, v->name);
            noted = KV_VATTR_WRITE;
        }
    }
    return noted;
}

int KvWriteVariable(KvCDFContents *c, long index)
{
    const KvCDFVariable *v = c->vardata[index];
    long num = 0;
    if (current->VarNumber(v->name, &num) == kcdf::kOk) {
        // Two variables of one name: the second is refused, never written
        // over the first.
        std::printf("KVE Error: variable %s is in the data set twice\n", v->name);
        return KV_DATA_WRITE;
    }
    kcdf::VarSpec spec;
    spec.name = v->name;
    spec.dataType = v->data_type;
    spec.numElems = v->num_elems;
    spec.recVary = v->rec_vary != 0;
    for (long d = 0; d < v->num_dims && d < KV_MAX_DIMS; ++d) {
        spec.dimSizes.push_back(v->dim_sizes[d]);
        spec.dimVarys.push_back(v->dim_varys[d] != 0 ? -1 : 0);
    }
    const long created = current->CreateVar(spec, &num);
    // Only kOk goes on: a warning or an informational status from CreateVar also fails the
    // variable.
    if (KvStatusHandler(created, " on create") != 0 || created != kcdf::kOk)
        return KV_CDF_SELECT;
    current->SetBlockingFactor(num, v->max_rec_num);
    // Records 0 to max_rec_num, none of a data set of no records; one record
    // of a variable that does not vary by record, which is all its data hold.
    const long records = v->rec_vary != 0 ? std::max(v->max_rec_num + 1, 0L) : 1;
    kcdf::Hyper hyper;
    hyper.recCount = records;
    hyper.dimIndices.assign(spec.dimSizes.size(), 0);
    hyper.dimCounts = spec.dimSizes;
    hyper.dimIntervals.assign(spec.dimSizes.size(), 1);
    size_t bytes = 0;
    // The byte count of the hyperslab comes from the module and is what PutHyper is given.
    if (records > 0 && KvStatusHandler(current->HyperBytes(num, hyper, &bytes), " on select") != 0)
        return KV_CDF_SELECT;
    // A variable without data has already been created in the CDF by this point, but returns -1.
    if (v->data == nullptr) {
        std::printf("Variable %s data is NULL\n", v->name);
        return -1;
    }
    // The data hold every value of every dimension (one along a dimension
    // that does not vary repeated), as the shape says.
    if (records > 0 && current->PutHyper(num, hyper, v->data, bytes) != kcdf::kOk)
        return KV_DATA_WRITE;
    // Attributes are written only after the data have been put.
    return KvWriteVarAttrs(c, index);
}

// A failure in the global attributes is shown but does not stop the write. The first variable that
// fails ends it, leaving the later variables unwritten.
int KvWriteContents(KvCDFContents *c, KvOptions *o)
{
    if (const int status = KvWriteGlobals(c); status != 0) {
        char *text = KvErrStr(status);
        KvDisplayMessage(text, o);
        std::free(text);
    }
    for (long i = 0; i < c->n_vars; ++i)
        if (const int status = KvWriteVariable(c, i); status != 0)
            return status;
    return 0;
}

// Checks everything before any file exists: shapes, dimensions and the size of each value. It then
// converts ISO_TIME, builds the CDF in memory and checks that it can be read back. Only then is
// the CDF closed to disk; otherwise it is deleted.
int KvWriteCSDSgenCDF(KvCDFContents *c, KvOptions *o)
{
    KvClearFileError();
    if (c == nullptr || o == nullptr)
        return KV_NO_VARIABLES;
    // The file name is filled in first, because the path of every message is built from io_f_path
    // and io_f_name.
    KvEnsureFileName(c, o);
    const std::string name = std::string(c->io_f_path) + c->io_f_name;
    const std::string path = std::string(KvSafePath(name.c_str())) + ".cdf";
    if (const int status = KvCheckDataShapes(c, o, KV_DATA_WRITE, path); status != 0)
        return status;
    // A dimension no CDF holds, or a record of more bytes than a CDF
    // value holds (with records or without): the variable's selection
    // fails, said before any file is made.
    for (long i = 0; i < c->n_vars && c->vardata != nullptr; ++i) {
        const KvCDFVariable *v = c->vardata[i];
        if (v == nullptr)
            continue;
        // Bytes of one value in the file: ISO_TIME is written as EPOCH.
        const size_t valueBytes = v->data_type == ISO_TIME  ? sizeof(double)
                                  : TextType(v->data_type) ? static_cast<size_t>(std::max(v->num_elems, 0L))
                                                           : kcdf::ElementSize(v->data_type);
        std::string fault = KvDimensionFault(v);
        if (fault.empty())
            fault = KvRecordFault(v, valueBytes, kcdf::max_value_bytes, "bytes", "a CDF");
        // All its records are put at once, as one value of the CDF.
        const long records = std::max(v->max_rec_num, 0L) + 1;
        if (const size_t bytes = KvSaturatingProduct(KvShapeValues(v, records), valueBytes);
            fault.empty() && bytes > kcdf::max_value_bytes)
            fault = KvFormat("variable %s: its %ld records need %zu bytes, more than the %zu a CDF variable holds",
                             v->name, records, bytes, kcdf::max_value_bytes);
        if (!fault.empty()) {
            KvDisplayMessage(("KVE Error: " + fault).c_str(), o);
            KvNoteFileError("Cannot write", path + ": " + fault);
            return KV_CDF_SELECT;
        }
    }
    // The conversion comes after the checks, so those checks have already measured ISO_TIME at its
    // epoch size.
    KvRemoveISO_TIME(c);
    // KvMakeSafe returning null, or a record count that does not match, refuses the write before
    // the CDF is started.
    if (KvMakeSafe(c) == nullptr || KvTestStructure(c) != 0)
        return KV_NO_VARIABLES;
    c->io_f_extn = o->EXTN_CDF;
    // The CDF is made whole in memory and written once, in place of an
    // earlier file only when it is whole: a refusal or failure leaves what
    // was at the path as it was.
    current.reset();
    if (const int status = StartCDF(name.c_str(), o, current); status != 0)
        return status;
    // What the reader cannot take back is refused once the module holds
    // the whole CDF, before its file is written.
    int status = KvWriteContents(c, o);
    if (status == 0)
        status = ReadBackFits(o, path);
    if (status != 0) {
        // Delete puts nothing at the path, so an earlier file there is kept.
        current->Delete();
    } else if (current->Close() != kcdf::kOk) {
        KvNoteFileError("Cannot write", kcdf::LastError());
        // A claimed path (no REPLACE) holds only the empty file of the claim.
        if (o->priority != REPLACE)
            ::unlink(path.c_str());
        status = KV_DATA_WRITE;
    }
    // current is cleared on every path after the start, so no later call works on this CDF.
    current.reset();
    return status;
}
