// The CDF handle: creating, opening, closing and deleting files, and the
// operations on variables, hyperslabs, attributes and entries of the
// in-memory CDF.
#include "kcdf_int.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace kcdf {

// Cap in bytes on one variable value shape, one hyperslab buffer, one variable's in-memory records
// and one entry: 256 << 20 is 256 MiB. CheckShape, HyperBytes, PutHyper and PutEntry return
// kTooBig above it.
size_t max_value_bytes = size_t{256} << 20;
// Open refuses a file larger than this (1 << 30, 1 GiB) with kTooBig before it allocates or reads
// anything.
size_t max_file_bytes = size_t{1} << 30;

// A result of 0 marks an unknown type, which CheckShape and PutEntry turn into kBadDataType;
// ValueBytes multiplies the result by numElems.
size_t ElementSize(long dataType)
{
    switch (dataType) {
    case kInt1: case kUint1: case kByte: case kChar: case kUchar:
        return 1;
    case kInt2: case kUint2:
        return 2;
    case kInt4: case kUint4: case kReal4: case kFloat:
        return 4;
    case kInt8: case kReal8: case kDouble: case kEpoch: case kTT2000:
        return 8;
    case kEpoch16:
        return 16;
    default:
        return 0;
    }
}

// Only dimensions with a nonzero dimVarys count, so dims {3,4} with varys {-1,0} give 3 values.
// With no dimensions the product stays 1. dimVarys must be as long as dimSizes, which CreateVar
// checks.
size_t Variable::RecordValues() const
{
    size_t n = 1;
    for (size_t d = 0; d < dimSizes.size(); ++d)
        if (dimVarys[d] != 0)
            n *= static_cast<size_t>(dimSizes[d]);  // bounded by CheckShape
    return n;
}

std::vector<unsigned char> Variable::PadValue() const
{
    // A pad of any length other than ValueBytes(), including an empty one, is ignored in favour of
    // the type's default.
    if (pad.size() == ValueBytes())
        return pad;
    std::vector<unsigned char> value(ValueBytes(), 0);
    // Repeats v across the whole value, so a CHAR value of 5 elements becomes five spaces; any
    // tail shorter than sizeof v stays zero.
    auto fill = [&](const auto &v) {
        for (size_t at = 0; at + sizeof v <= value.size(); at += sizeof v)
            std::memcpy(value.data() + at, &v, sizeof v);
    };
    switch (dataType) {
    case kInt1: case kByte: fill(int8_t{-127}); break;
    case kUint1: fill(uint8_t{254}); break;
    case kInt2: fill(int16_t{-32767}); break;
    case kUint2: fill(uint16_t{65534}); break;
    case kInt4: fill(int32_t{-2147483647}); break;
    case kUint4: fill(uint32_t{4294967294u}); break;
    case kInt8: case kTT2000: fill(int64_t{-9223372036854775807LL}); break;
    case kReal4: case kFloat: fill(-1.0e30f); break;
    case kReal8: case kDouble: fill(-1.0e30); break;
    case kChar: case kUchar: fill(' '); break;
    default: break;  // EPOCH and EPOCH16: zero
    }
    return value;
}

// Multiplies the value's bytes by every dimension, varying or not, and checks each step. For
// example DOUBLE with dims {1024,1024} is 8 MiB and passes, while {8192,8192} is 512 MiB and gives
// kTooBig. This bound is what keeps RecordValues from overflowing.
Status CheckShape(long dataType, long numElems, const std::vector<long> &dimSizes)
{
    if (ElementSize(dataType) == 0)
        return kBadDataType;
    // Only text types may hold more than one element per value.
    if (numElems < 1 || (!IsText(dataType) && numElems != 1))
        return kBadNumElems;
    if (dimSizes.size() > static_cast<size_t>(kMaxDims))
        return kBadNumDims;
    size_t total = ElementSize(dataType) * static_cast<size_t>(numElems);
    for (long size : dimSizes) {
        if (size < 1)
            return kBadDimSize;
        if (!MulSize(total, static_cast<size_t>(size), &total) || total > max_value_bytes)
            return kTooBig;
    }
    // Also covers a variable with no dimensions, where the loop never runs.
    return total > max_value_bytes ? kTooBig : kOk;
}

namespace {

// Checks a hyperslab against a variable and gives its value count.
Status CheckHyper(const Variable &v, const Hyper &h, size_t *values)
{
    const size_t dims = v.dimSizes.size();
    // Only unit record and dimension intervals are supported; an empty dimIntervals counts as all
    // ones. The index and count vectors must match the variable's dimension count.
    if (h.recInterval != 1 || h.dimIndices.size() != dims || h.dimCounts.size() != dims ||
        (!h.dimIntervals.empty() && h.dimIntervals.size() != dims))
        return kBadHyper;
    // Written as a subtraction so it cannot overflow: the last record, recStart + recCount - 1,
    // must not pass 0x7FFFFFFE.
    if (h.recStart < 0 || h.recCount < 1 || h.recStart > 0x7FFFFFFE - (h.recCount - 1))
        return kBadRecord;
    // The count spans all records: recCount times the product of dimCounts.
    size_t n = static_cast<size_t>(h.recCount);
    for (size_t d = 0; d < dims; ++d) {
        // This is dimIndices + dimCounts <= dimSizes, rearranged to avoid the addition.
        if ((!h.dimIntervals.empty() && h.dimIntervals[d] != 1) || h.dimIndices[d] < 0 || h.dimCounts[d] < 1 ||
            h.dimIndices[d] > v.dimSizes[d] - h.dimCounts[d])
            return kBadHyper;
        if (!MulSize(n, static_cast<size_t>(h.dimCounts[d]), &n))
            return kTooBig;
    }
    *values = n;
    return kOk;
}

// Walks the values of one record of a hyperslab in row-major order, giving
// for each its position k in the hyperslab's record, the index of its value
// in the physical record (dimensions that do not vary count for nothing)
// and whether it lies at index 0 of every dimension that does not vary.
template <typename Visit>
void WalkRecord(const Variable &v, const Hyper &h, Visit visit)
{
    const size_t dims = v.dimSizes.size();
    std::vector<long> at(dims, 0);
    // at works as an odometer of offsets within the hyperslab, and k counts the visits.
    for (size_t k = 0;; ++k) {
        size_t phys = 0;
        bool onStored = true;
        for (size_t d = 0; d < dims; ++d) {
            const long index = h.dimIndices[d] + at[d];
            // Row-major position over varying dimensions only. With dims {3,4} both varying, index
            // (2,1) gives 2*4+1 = 9. With varys {-1,0} the same index gives 2, and onStored turns
            // false.
            if (v.dimVarys[d] != 0)
                phys = phys * static_cast<size_t>(v.dimSizes[d]) + static_cast<size_t>(index);
            else if (index != 0)
                onStored = false;
        }
        visit(k, phys, onStored);
        // Advances the last dimension first. When every dimension wraps, d reaches 0 and the walk
        // ends; with no dimensions it ends after the single visit k = 0.
        size_t d = dims;
        for (; d > 0; --d) {
            if (++at[d - 1] < h.dimCounts[d - 1])
                break;
            at[d - 1] = 0;
        }
        if (d == 0)
            return;
    }
}

// A single text for the whole process, overwritten by each SetLastError, whatever handle made the
// call.
std::string last_error;

// Fails with the system's reason of errno for the file.
Status SystemFailure(Status status, const std::string &path, int error)
{
    SetLastError(path, std::strerror(error));
    return status;
}

Status ClaimPath(const std::string &path)
{
    // O_EXCL makes an existing file fail with EEXIST, which maps to kCdfExists. On success the
    // empty file stays on disk until Close replaces it.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return SystemFailure(errno == EEXIST ? kCdfExists : kWriteFailed, path, errno);
    ::close(fd);
    return kOk;
}

// Whether the folder of path takes a file beside it: a temporary one is
// made and removed.
Status ProbeFolder(const std::string &path)
{
    // mkostemp replaces the XXXXXX with a unique name, so the probe never touches an existing file
    // at path.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return SystemFailure(kWriteFailed, path, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return kOk;
}

// Writes the image beside path and renames it into place.
Status WriteImage(const std::string &path, const std::vector<unsigned char> &image)
{
    // The temporary file sits in the same folder so the final rename stays within one filesystem
    // and replaces path in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return SystemFailure(kWriteFailed, path, errno);
    struct stat st{};
    mode_t mode;
    // An existing file keeps its permission bits. A new one gets 0666 less the umask, which can
    // only be read by setting it and then restoring it.
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    // The first failure's reason is kept: later steps only clean up.
    int error = ::fchmod(fd, mode) == 0 ? 0 : errno;
    size_t done = 0;
    // Loops over partial writes and retries on EINTR; a write of 0 bytes is taken as ENOSPC so the
    // loop cannot spin.
    while (error == 0 && done < image.size()) {
        const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            error = n < 0 ? errno : ENOSPC;
        else
            done += static_cast<size_t>(n);
    }
    // fsync and close still run after an earlier failure so the descriptor is released; the data
    // is flushed before the rename puts it at path.
    if (::fsync(fd) != 0 && error == 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // Rename happens only if every step succeeded; otherwise the temporary file is removed and the
    // first errno is reported.
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) == 0)
        return kOk;
    if (error == 0)
        error = errno;
    ::unlink(temp.c_str());
    return SystemFailure(kWriteFailed, path, error);
}

bool ValidName(const std::string &name)
{
    // Names must be non-empty, at most kMaxNameLength bytes, and free of NUL bytes.
    return !name.empty() && name.size() <= kMaxNameLength && name.find('\0') == std::string::npos;
}

}  // namespace

// The text has the form "path: reason".
void SetLastError(const std::string &path, const std::string &reason) { last_error = path + ": " + reason; }

const std::string &LastError() { return last_error; }

File::File(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
File::~File() = default;

// ".cdf" is always appended. Replacing claims nothing and only probes the folder, so an existing
// file stays intact until Close renames over it, and unwritten keeps Delete from removing it.
// Otherwise the path is claimed exclusively. Either way writable is set, so Close writes even an
// empty CDF.
Status File::Create(const std::string &name, std::unique_ptr<File> &out, bool replacing)
{
    if (name.empty())
        return kBadName;
    auto impl = std::make_unique<Impl>();
    impl->path = name + ".cdf";
    if (const Status status = replacing ? ProbeFolder(impl->path) : ClaimPath(impl->path); status != kOk)
        return status;
    impl->writable = true;
    impl->unwritten = replacing;
    out.reset(new File(std::move(impl)));
    return kOk;
}

Status File::Open(const std::string &name, std::unique_ptr<File> &out)
{
    std::string path = name;
    // O_NONBLOCK stops a FIFO from blocking the open; fstat then refuses anything that is not a
    // regular file.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // ".cdf" is appended for a second try only when the first open failed and the name does not
    // already end in it.
    const bool hasExtension = path.size() >= 4 && path.compare(path.size() - 4, 4, ".cdf") == 0;
    if (fd < 0 && !hasExtension) {
        path += ".cdf";
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    }
    if (fd < 0)
        return SystemFailure(kNoSuchCdf, path, errno);
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        if (S_ISREG(st.st_mode))
            return SystemFailure(kNoSuchCdf, path, error);
        SetLastError(path, "not a regular file");
        return kNoSuchCdf;
    }
    // The size is checked before the buffer is allocated.
    if (static_cast<unsigned long long>(st.st_size) > max_file_bytes) {
        ::close(fd);
        SetLastError(path, StatusText(kTooBig));
        return kTooBig;
    }
    std::vector<unsigned char> image(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < image.size()) {
        const ssize_t n = ::read(fd, image.data() + done, image.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            return SystemFailure(kNoSuchCdf, path, error);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    // If the file shrank while being read, the image keeps only the bytes read; any growth beyond
    // st_size is ignored.
    image.resize(done);
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    if (const Status status = impl->Parse(image); status != kOk) {
        // The last error carries the status text, followed by the parse's problem in parentheses
        // when it has one.
        SetLastError(path, std::string(StatusText(status)) + (impl->problem.empty() ? "" : " (" + impl->problem + ")"));
        return status;
    }
    out.reset(new File(std::move(impl)));
    return kOk;
}

Status File::Close()
{
    if (impl_->closed)
        return kClosed;
    // Marked closed before writing, so a failed write is not retried and a second Close returns
    // kClosed.
    impl_->closed = true;
    // A file opened and never changed is left as it is on disk.
    if (!impl_->writable)
        return kOk;
    std::vector<unsigned char> image;
    if (const Status status = impl_->Serialize(image); status != kOk) {
        SetLastError(impl_->path, StatusText(status));
        return status;
    }
    return WriteImage(impl_->path, image);
}

Status File::Delete()
{
    if (impl_->closed)
        return kClosed;
    impl_->closed = true;
    // Only a replacing Create has nothing on disk. Otherwise this unlinks the claimed empty file
    // or the opened file.
    if (impl_->unwritten)
        return kOk;
    return ::unlink(impl_->path.c_str()) == 0 ? kOk : SystemFailure(kWriteFailed, impl_->path, errno);
}

Status File::SetEncoding(long encoding)
{
    if (impl_->closed)
        return kClosed;
    // The optional is tested for presence, so both big- and little-endian encodings pass; only an
    // unreadable encoding gives kBadArgument.
    if (!EncodingIsBigEndian(encoding))
        return kBadArgument;
    impl_->encoding = encoding;
    // Each setter marks the handle writable, so Close rewrites the whole image.
    impl_->writable = true;
    return kOk;
}

Status File::SetMajority(long majority)
{
    if (impl_->closed)
        return kClosed;
    if (majority != kRowMajor && majority != kColumnMajor)
        return kBadArgument;
    impl_->majority = majority;
    impl_->writable = true;
    return kOk;
}

long File::Encoding() const { return impl_->encoding; }
long File::Majority() const { return impl_->majority; }
const std::string &File::Path() const { return impl_->path; }
long File::NumVars() const { return static_cast<long>(impl_->vars.size()); }

// Counts record bytes plus one bit per written mark, pads and entries. For example 10 records of
// 80 bytes give 10*80 + 10/8 = 801.
size_t File::HeldBytes() const
{
    size_t held = 0;
    for (const Variable &v : impl_->vars)
        held += RecordsHeld(v.written.size(), v.RecordBytes()) + v.pad.size();
    for (const Attribute &a : impl_->attrs)
        for (const auto *entries : {&a.gEntries, &a.zEntries})
            for (const auto &[num, e] : *entries)
                held += EntryHeld(e.bytes.size());
    return held;
}

// Adds the variable's own entries, but only in variable-scope attributes. An unknown number gives
// 0.
size_t File::VarHeldBytes(long num) const
{
    if (num < 0 || num >= NumVars())
        return 0;
    const Variable &v = impl_->vars[static_cast<size_t>(num)];
    size_t held = RecordsHeld(v.written.size(), v.RecordBytes()) + v.pad.size();
    for (const Attribute &a : impl_->attrs)
        if (const auto e = a.zEntries.find(num); a.scope == kVariableScope && e != a.zEntries.end())
            held += EntryHeld(e->second.bytes.size());
    return held;
}

size_t File::ImageBytes() const { return impl_->ImageBytes(); }

long File::MaxRec() const
{
    // Stays -1 when there are no variables or none has records.
    long maxRec = -1;
    for (const Variable &v : impl_->vars)
        maxRec = std::max(maxRec, v.maxRec);
    return maxRec;
}

Status File::VarNumber(const std::string &name, long *num) const
{
    for (size_t i = 0; i < impl_->vars.size(); ++i) {
        if (impl_->vars[i].name == name) {
            *num = static_cast<long>(i);
            return kOk;
        }
    }
    return kNoSuchVar;
}

// The checks run in order: closed, name, shape, dimVarys length, then duplicate name. Each
// dimVarys value is normalised to -1 or 0, and the variable's number is its index, which later
// calls use.
Status File::CreateVar(const VarSpec &spec, long *num)
{
    if (impl_->closed)
        return kClosed;
    if (!ValidName(spec.name))
        return kBadName;
    if (const Status status = CheckShape(spec.dataType, spec.numElems, spec.dimSizes); status != kOk)
        return status;
    if (spec.dimVarys.size() != spec.dimSizes.size())
        return kBadArgument;
    long existing = 0;
    if (VarNumber(spec.name, &existing) == kOk)
        return kVarExists;
    Variable v;
    v.name = spec.name;
    v.dataType = spec.dataType;
    v.numElems = spec.numElems;
    v.dimSizes = spec.dimSizes;
    for (long vary : spec.dimVarys)
        v.dimVarys.push_back(vary != 0 ? -1 : 0);
    v.recVary = spec.recVary;
    impl_->vars.push_back(std::move(v));
    impl_->writable = true;
    *num = static_cast<long>(impl_->vars.size()) - 1;
    return kOk;
}

Status File::GetVarInfo(long num, VarInfo *info) const
{
    if (num < 0 || num >= NumVars())
        return kNoSuchVar;
    const Variable &v = impl_->vars[static_cast<size_t>(num)];
    info->name = v.name;
    info->dataType = v.dataType;
    info->numElems = v.numElems;
    info->dimSizes = v.dimSizes;
    info->dimVarys = v.dimVarys;
    info->recVary = v.recVary;
    info->maxRec = v.maxRec;
    info->blockingFactor = v.blockingFactor;
    info->compression = v.compression;
    info->unreadable = v.unreadable;
    return kOk;
}

// 0 is accepted along with any positive factor.
Status File::SetBlockingFactor(long num, long factor)
{
    if (impl_->closed)
        return kClosed;
    if (num < 0 || num >= NumVars())
        return kNoSuchVar;
    if (factor < 0)
        return kBadArgument;
    impl_->vars[static_cast<size_t>(num)].blockingFactor = factor;
    impl_->writable = true;
    return kOk;
}

// Bytes a caller's buffer must have: values times ValueBytes. For example 2 records of dimCounts
// {3,4} DOUBLE give 2*12*8 = 192.
Status File::HyperBytes(long num, const Hyper &hyper, size_t *bytes) const
{
    if (num < 0 || num >= NumVars())
        return kNoSuchVar;
    const Variable &v = impl_->vars[static_cast<size_t>(num)];
    size_t values = 0;
    if (const Status status = CheckHyper(v, hyper, &values); status != kOk)
        return status;
    if (!MulSize(values, v.ValueBytes(), bytes) || *bytes > max_value_bytes)
        return kTooBig;
    return kOk;
}

Status File::PutHyper(long num, const Hyper &hyper, const void *values, size_t bytes)
{
    if (impl_->closed)
        return kClosed;
    size_t expected = 0;
    if (const Status status = HyperBytes(num, hyper, &expected); status != kOk)
        return status;
    if (bytes != expected || values == nullptr)
        return kBadArgument;
    Variable &v = impl_->vars[static_cast<size_t>(num)];
    // A variable that does not vary by record stores record 0 only.
    const long first = v.recVary ? hyper.recStart : 0;
    const long last = v.recVary ? hyper.recStart + hyper.recCount - 1 : 0;
    // A hyperslab starting past record 0 is accepted and stores nothing.
    if (!v.recVary && hyper.recStart != 0)
        return kOk;
    const size_t recordBytes = v.RecordBytes();
    size_t needed = 0;
    // Bounds the variable's whole in-memory data. With 8 MiB records, last 31 needs 256 MiB and
    // passes, while last 32 fails.
    if (!MulSize(static_cast<size_t>(last) + 1, recordBytes, &needed) || needed > max_value_bytes)
        return kTooBig;
    // Only grows. New records start as zero bytes and are marked unwritten, so GetHyper serves
    // them as pad.
    if (v.data.size() < needed) {
        v.data.resize(needed);
        v.written.resize(static_cast<size_t>(last) + 1, false);
    }
    const auto *in = static_cast<const unsigned char *>(values);
    const size_t valueBytes = v.ValueBytes();
    size_t perRecord = 1;
    for (long count : hyper.dimCounts)
        perRecord *= static_cast<size_t>(count);
    // Whole records of a variable whose dimensions all vary: one copy.
    bool whole = true;
    for (size_t d = 0; d < v.dimSizes.size(); ++d)
        whole = whole && v.dimVarys[d] != 0 && hyper.dimIndices[d] == 0 && hyper.dimCounts[d] == v.dimSizes[d];
    if (whole) {
        std::memcpy(v.data.data() + static_cast<size_t>(first) * recordBytes, in,
                    static_cast<size_t>(last - first + 1) * recordBytes);
        std::fill(v.written.begin() + first, v.written.begin() + last + 1, true);
        v.maxRec = std::max(v.maxRec, last);
        impl_->writable = true;
        return kOk;
    }
    // Each record's input block is perRecord values long. Values at a nonzero index of a dimension
    // that does not vary are dropped, since only index 0 is stored.
    for (long r = first; r <= last; ++r) {
        unsigned char *record = v.data.data() + static_cast<size_t>(r) * recordBytes;
        const unsigned char *from = in + static_cast<size_t>(r - first) * perRecord * valueBytes;
        WalkRecord(v, hyper, [&](size_t k, size_t phys, bool onStored) {
            if (onStored)
                std::memcpy(record + phys * valueBytes, from + k * valueBytes, valueBytes);
        });
        // A partly written record counts as written, and its other values keep their bytes.
        v.written[static_cast<size_t>(r)] = true;
    }
    v.maxRec = std::max(v.maxRec, last);
    impl_->writable = true;
    return kOk;
}

Status File::GetHyper(long num, const Hyper &hyper, void *values, size_t bytes) const
{
    size_t expected = 0;
    if (const Status status = HyperBytes(num, hyper, &expected); status != kOk)
        return status;
    if (bytes != expected || values == nullptr)
        return kBadArgument;
    const Variable &v = impl_->vars[static_cast<size_t>(num)];
    // An unreadable variable returns its status and leaves the buffer untouched.
    if (v.unreadable != kOk)
        return v.unreadable;
    const size_t valueBytes = v.ValueBytes();
    const size_t recordBytes = v.RecordBytes();
    const std::vector<unsigned char> pad = v.PadValue();
    std::vector<unsigned char> padRecord;
    size_t perRecord = 1;
    for (long count : hyper.dimCounts)
        perRecord *= static_cast<size_t>(count);
    auto *out = static_cast<unsigned char *>(values);
    bool virtualRead = false;
    for (long r = hyper.recStart; r < hyper.recStart + hyper.recCount; ++r) {
        // A variable that does not vary by record answers every record from record 0.
        long stored = v.recVary ? r : 0;
        auto isWritten = [&](long s) {
            return s >= 0 && static_cast<size_t>(s) < v.written.size() && v.written[static_cast<size_t>(s)];
        };
        // Previous-sparse reads take the latest written record at or before r. With written
        // {T,F,T}, r = 5 starts at min(5,2) = 2 and takes record 2, while r = 1 steps back to 0.
        if (!isWritten(stored) && v.sparse == kPrevSparse && v.recVary) {
            long s = std::min(stored, static_cast<long>(v.written.size()) - 1);
            while (s >= 0 && !isWritten(s))
                --s;
            stored = s;
        }
        const unsigned char *record = nullptr;
        if (isWritten(stored)) {
            record = v.data.data() + static_cast<size_t>(stored) * recordBytes;
        } else {
            // Any padded record turns the result into kVirtualRecords, though the buffer is still
            // filled completely.
            virtualRead = true;
            // The pad record is built once and reused for every later missing record.
            if (padRecord.empty()) {
                padRecord.resize(recordBytes);
                for (size_t at = 0; at < recordBytes; at += valueBytes)
                    std::memcpy(padRecord.data() + at, pad.data(), valueBytes);
            }
            record = padRecord.data();
        }
        unsigned char *to = out + static_cast<size_t>(r - hyper.recStart) * perRecord * valueBytes;
        // Along a dimension that does not vary, every index reads the one
        // stored value.
        WalkRecord(v, hyper, [&](size_t k, size_t phys, bool) {
            std::memcpy(to + k * valueBytes, record + phys * valueBytes, valueBytes);
        });
    }
    return virtualRead ? kVirtualRecords : kOk;
}

long File::NumAttrs() const { return static_cast<long>(impl_->attrs.size()); }

long File::NumGAttrs() const
{
    return static_cast<long>(std::count_if(impl_->attrs.begin(), impl_->attrs.end(),
                                           [](const Attribute &a) { return a.scope == kGlobalScope; }));
}

// This relies on every attribute having one of the two scopes, which CreateAttr enforces.
long File::NumVAttrs() const { return NumAttrs() - NumGAttrs(); }

Status File::AttrNumber(const std::string &name, long *num) const
{
    for (size_t i = 0; i < impl_->attrs.size(); ++i) {
        if (impl_->attrs[i].name == name) {
            *num = static_cast<long>(i);
            return kOk;
        }
    }
    return kNoSuchAttr;
}

Status File::CreateAttr(const std::string &name, long scope, long *num)
{
    if (impl_->closed)
        return kClosed;
    if (!ValidName(name))
        return kBadName;
    if (scope != kGlobalScope && scope != kVariableScope)
        return kBadScope;
    long existing = 0;
    if (AttrNumber(name, &existing) == kOk)
        return kAttrExists;
    Attribute a;
    a.name = name;
    a.scope = scope;
    impl_->attrs.push_back(std::move(a));
    impl_->writable = true;
    *num = static_cast<long>(impl_->attrs.size()) - 1;
    return kOk;
}

Status File::GetAttrInfo(long num, AttrInfo *info) const
{
    if (num < 0 || num >= NumAttrs())
        return kNoSuchAttr;
    const Attribute &a = impl_->attrs[static_cast<size_t>(num)];
    info->name = a.name;
    info->scope = a.scope;
    info->numGEntries = static_cast<long>(a.gEntries.size());
    // Keys are ordered, so the last key is the largest entry number: entries {0,5} give a count of
    // 2 and a maximum of 5.
    info->maxGEntry = a.gEntries.empty() ? -1 : a.gEntries.rbegin()->first;
    info->numZEntries = static_cast<long>(a.zEntries.size());
    info->maxZEntry = a.zEntries.empty() ? -1 : a.zEntries.rbegin()->first;
    return kOk;
}

namespace {

const std::map<long, Entry> *EntriesOf(const std::vector<Attribute> &attrs, long attr, EntryKind kind,
                                       Status *status)
{
    if (attr < 0 || static_cast<size_t>(attr) >= attrs.size()) {
        *status = kNoSuchAttr;
        return nullptr;
    }
    const Attribute &a = attrs[static_cast<size_t>(attr)];
    // Global entries exist only on global-scope attributes and variable entries only on
    // variable-scope ones; a mismatch gives kBadScope.
    if ((kind == EntryKind::Global) != (a.scope == kGlobalScope)) {
        *status = kBadScope;
        return nullptr;
    }
    *status = kOk;
    return kind == EntryKind::Global ? &a.gEntries : &a.zEntries;
}

}  // namespace

Status File::GetEntryInfo(long attr, EntryKind kind, long entry, EntryInfo *info) const
{
    Status status = kOk;
    const auto *entries = EntriesOf(impl_->attrs, attr, kind, &status);
    if (entries == nullptr)
        return status;
    const auto found = entries->find(entry);
    if (found == entries->end())
        return kNoSuchEntry;
    info->dataType = found->second.dataType;
    info->numElems = found->second.numElems;
    return kOk;
}

Status File::GetEntry(long attr, EntryKind kind, long entry, void *values, size_t bytes) const
{
    Status status = kOk;
    const auto *entries = EntriesOf(impl_->attrs, attr, kind, &status);
    if (entries == nullptr)
        return status;
    const auto found = entries->find(entry);
    if (found == entries->end())
        return kNoSuchEntry;
    // bytes must equal the stored size, which is ElementSize of the dataType from GetEntryInfo
    // times numElems.
    if (values == nullptr || bytes != found->second.bytes.size())
        return kBadArgument;
    std::memcpy(values, found->second.bytes.data(), bytes);
    return kOk;
}

Status File::PutEntry(long attr, EntryKind kind, long entry, long dataType, long numElems, const void *values,
                      size_t bytes)
{
    if (impl_->closed)
        return kClosed;
    Status status = kOk;
    if (EntriesOf(impl_->attrs, attr, kind, &status) == nullptr)
        return status;
    // A variable entry's number must be an existing variable's number.
    if (entry < 0 || entry > 0x7FFFFFFE || (kind == EntryKind::Variable && entry >= NumVars()))
        return kBadEntryNum;
    if (ElementSize(dataType) == 0)
        return kBadDataType;
    // Unlike a variable, an entry of any type may hold many elements.
    if (numElems < 1 || numElems > 0x7FFFFFFF)
        return kBadNumElems;
    size_t expected = 0;
    if (!MulSize(ElementSize(dataType), static_cast<size_t>(numElems), &expected) || expected > max_value_bytes)
        return kTooBig;
    if (bytes != expected || values == nullptr)
        return kBadArgument;
    Attribute &a = impl_->attrs[static_cast<size_t>(attr)];
    // operator[] creates the entry or overwrites an existing one, whose type and size may change.
    Entry &e = (kind == EntryKind::Global ? a.gEntries : a.zEntries)[entry];
    e.dataType = dataType;
    e.numElems = numElems;
    e.bytes.assign(static_cast<const unsigned char *>(values), static_cast<const unsigned char *>(values) + bytes);
    impl_->writable = true;
    return kOk;
}

}  // namespace kcdf
