// The file image of an in-memory CDF: magic numbers, CDR, GDR, the
// attributes with their entries, then each zVariable with one VXR and one
// VVR per run of written records.  Every header field is big-endian and
// every offset 8 bytes wide (CDF 3); values are in the CDF's encoding and
// majority.
#include "kcdf_int.h"

#include <bit>

namespace kcdf {

namespace {

// The two magic numbers open every image this writer makes, always as an uncompressed file, so the
// reader never takes its compressed-file path for it.
constexpr uint32_t kMagic1 = 0xCDF30001u;
constexpr uint32_t kMagicUncompressed = 0x0000FFFFu;
// The CDR follows the 8 magic bytes, so the GDR lands at 8 + 312 = 320; the CDR's GDRoffset field
// and the layout in the header both rely on this.
constexpr size_t kCdrSize = 312;
constexpr size_t kGdrSize = 84;
// 68 header bytes before the name plus kMaxNameLength (256) name bytes.
constexpr size_t kAdrSize = 324;
constexpr size_t kAedrHead = 56;
constexpr size_t kVdrHead = 344;  // before the dimension sizes and variances
constexpr int64_t kNoOffset = -1;

// Appends big-endian fields to the caller's vector and holds a reference to it, so the vector must
// outlive the Image; forward offsets are written as 0 and filled in later by Patch64.
class Image {
public:
    explicit Image(std::vector<unsigned char> &out) : out_(out) {}
    size_t Size() const { return out_.size(); }
    // Keeps the low 32 bits, so -1 is written as FF FF FF FF and read back as -1 by the reader's
    // I32.
    void I32(int64_t v) { Put(static_cast<uint32_t>(static_cast<int32_t>(v)), 4); }
    void I64(int64_t v) { Put(static_cast<uint64_t>(v), 8); }
    void Bytes(const unsigned char *p, size_t n) { out_.insert(out_.end(), p, p + n); }
    // Always writes exactly kMaxNameLength bytes, zero-filled; a name of 256 characters or more is
    // cut to 256 and then has no terminating zero.
    void Name(const std::string &name)
    {
        const size_t at = out_.size();
        out_.resize(at + kMaxNameLength, 0);
        std::memcpy(out_.data() + at, name.data(), std::min(name.size(), kMaxNameLength));
    }
    // Overwrites an 8-byte field already in the image; at + 8 must not pass its end.
    void Patch64(size_t at, int64_t v)
    {
        for (int i = 0; i < 8; ++i)
            out_[at + static_cast<size_t>(i)] = static_cast<unsigned char>(static_cast<uint64_t>(v) >> (56 - 8 * i));
    }

private:
    void Put(uint64_t v, int bytes)
    {
        for (int i = bytes - 1; i >= 0; --i)
            out_.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
    std::vector<unsigned char> &out_;
};

// Writes one chain of entries (AgrEDRs or AzEDRs); returns the head offset.
int64_t WriteEntries(Image &img, const std::map<long, Entry> &entries, long attrNum, bool zEntries, bool big)
{
    // Stays 0 when there are no entries, which is the value the ADR's head field keeps.
    int64_t head = 0;
    // Where the previous AEDR's next field sits; 0 means no entry yet, and a field can never sit
    // at 0 because the magic numbers are there.
    size_t prevNext = 0;
    // A std::map gives the entries in ascending number order, so the chain is sorted by entry
    // number.
    for (const auto &[num, e] : entries) {
        const size_t at = img.Size();
        if (prevNext != 0)
            img.Patch64(prevNext, static_cast<int64_t>(at));
        else
            head = static_cast<int64_t>(at);
        // Record size covers the 56 header bytes plus the value, e.g. 56 + 8 = 64 for one kDouble.
        img.I64(static_cast<int64_t>(kAedrHead + e.bytes.size()));
        img.I32(zEntries ? 9 : 5);
        // The last entry's next field is left 0, which ends the reader's chain walk.
        prevNext = img.Size();
        img.I64(0);  // AEDRnext
        img.I32(attrNum);
        img.I32(e.dataType);
        img.I32(num);
        img.I32(e.numElems);
        img.I32(IsText(e.dataType) ? 1 : 0);  // NumStrings
        img.I32(0);
        img.I32(0);
        img.I32(-1);
        img.I32(-1);
        // Copied because the entry is const; its host-order bytes are turned into the file's
        // encoding.
        std::vector<unsigned char> value = e.bytes;
        ConvertOrder(value.data(), value.size(), e.dataType, big);
        img.Bytes(value.data(), value.size());
    }
    return head;
}

// The runs of written records of a variable up to its highest: one VVR each.
std::vector<std::pair<long, long>> Runs(const Variable &v)
{
    std::vector<std::pair<long, long>> runs;
    // Records past maxRec or past the written flags are left out; with no flags last is -1 and no
    // run is made.
    const long last = std::min<long>(v.maxRec, static_cast<long>(v.written.size()) - 1);
    for (long r = 0; r <= last; ++r) {
        if (!v.written[static_cast<size_t>(r)])
            continue;
        // Consecutive written records join one run: flags T,T,F,T give runs (0,1) and (3,3).
        if (!runs.empty() && runs.back().second == r - 1)
            runs.back().second = r;
        else
            runs.emplace_back(r, r);
    }
    return runs;
}

}  // namespace

// Must add up to exactly what Serialize writes, because Serialize compares the two at its end.
size_t File::Impl::ImageBytes() const
{
    size_t bytes = 8 + kCdrSize + kGdrSize;
    for (const Attribute &a : attrs) {
        bytes += kAdrSize;
        for (const auto &entries : {&a.gEntries, &a.zEntries})
            for (const auto &[num, e] : *entries)
                bytes += kAedrHead + e.bytes.size();
    }
    for (const Variable &v : vars) {
        // Each dimension adds a 4-byte size and a 4-byte variance.
        bytes += kVdrHead + 8 * v.dimSizes.size();
        const auto runs = Runs(v);
        // One VXR: 28 header bytes, then a 4-byte first, a 4-byte last and an 8-byte offset per
        // run.
        if (!runs.empty())
            bytes += 28 + 16 * runs.size();
        for (const auto &[first, last] : runs)
            bytes += 12 + static_cast<size_t>(last - first + 1) * v.RecordBytes();
    }
    return bytes;
}

Status File::Impl::Serialize(std::vector<unsigned char> &out) const
{
    // A variable whose values were never read would be written without
    // them.
    for (const Variable &v : vars)
        if (v.unreadable != kOk)
            return v.unreadable;
    // Gives whether the bytes of values are to be written big-endian.
    const bool big = *EncodingIsBigEndian(encoding);
    out.clear();
    // What Open takes of max_file_bytes for the image is what it is.
    const size_t planned = ImageBytes();
    out.reserve(planned);
    Image img(out);
    img.I32(static_cast<int32_t>(kMagic1));
    img.I32(static_cast<int32_t>(kMagicUncompressed));

    // CDR
    img.I64(kCdrSize);
    img.I32(1);
    img.I64(8 + kCdrSize);  // GDRoffset
    img.I32(3);             // version
    img.I32(9);             // release
    img.I32(encoding);
    // Bit 0 marks row majority and bit 1 marks a single file; the reader refuses a file without
    // bit 1 as multi-file.
    img.I32((majority == kRowMajor ? 1 : 0) | 2);  // majority, single-file
    img.I32(0);
    img.I32(0);
    img.I32(0);   // increment
    img.I32(-1);  // identifier
    img.I32(-1);
    img.Name("Common Data Format (CDF)\nwritten by the KVE exchange library\n");

    // GDR; the heads and end of file are patched once known.
    const size_t gdr = img.Size();
    img.I64(kGdrSize);
    img.I32(2);
    img.I64(0);  // rVDRhead
    const size_t zVdrHeadAt = img.Size();
    img.I64(0);
    const size_t adrHeadAt = img.Size();
    img.I64(0);
    const size_t eofAt = img.Size();
    img.I64(0);
    img.I32(0);  // NrVars
    img.I32(static_cast<int64_t>(attrs.size()));
    img.I32(-1);  // rMaxRec
    img.I32(0);   // rNumDims
    img.I32(static_cast<int64_t>(vars.size()));
    img.I64(0);  // UIRhead
    img.I32(0);
    img.I32(0);  // leap second table date
    img.I32(-1);
    // The GDR fields must add up to its declared size; if they do not, the image is refused rather
    // than written with a wrong layout.
    if (img.Size() != gdr + kGdrSize)
        return kCorrupt;

    // The first ADR's offset goes into the GDR's ADRhead and each later one into the previous
    // ADRnext; with no attributes ADRhead stays 0.
    size_t prevNext = adrHeadAt;
    for (size_t a = 0; a < attrs.size(); ++a) {
        const Attribute &attr = attrs[a];
        const size_t at = img.Size();
        img.Patch64(prevNext, static_cast<int64_t>(at));
        img.I64(kAdrSize);
        img.I32(4);
        prevNext = img.Size();
        img.I64(0);  // ADRnext
        const size_t gHeadAt = img.Size();
        img.I64(0);
        img.I32(attr.scope);
        img.I32(static_cast<int64_t>(a));
        img.I32(static_cast<int64_t>(attr.gEntries.size()));
        // The last key of the map is the highest entry number.
        img.I32(attr.gEntries.empty() ? -1 : attr.gEntries.rbegin()->first);
        img.I32(0);
        const size_t zHeadAt = img.Size();
        img.I64(0);
        img.I32(static_cast<int64_t>(attr.zEntries.size()));
        img.I32(attr.zEntries.empty() ? -1 : attr.zEntries.rbegin()->first);
        img.I32(-1);
        img.Name(attr.name);
        if (img.Size() != at + kAdrSize)
            return kCorrupt;
        // Entries follow their ADR, and their chain heads are patched in afterwards; an empty
        // chain leaves 0.
        img.Patch64(gHeadAt, WriteEntries(img, attr.gEntries, static_cast<long>(a), false, big));
        img.Patch64(zHeadAt, WriteEntries(img, attr.zEntries, static_cast<long>(a), true, big));
    }

    prevNext = zVdrHeadAt;
    for (size_t n = 0; n < vars.size(); ++n) {
        const Variable &v = vars[n];
        const size_t at = img.Size();
        const size_t dims = v.dimSizes.size();
        img.Patch64(prevNext, static_cast<int64_t>(at));
        img.I64(static_cast<int64_t>(kVdrHead + 8 * dims));
        img.I32(8);
        prevNext = img.Size();
        img.I64(0);  // VDRnext
        img.I32(v.dataType);
        img.I32(v.maxRec);
        const size_t vxrHeadAt = img.Size();
        img.I64(0);
        img.I64(0);
        // Only bit 0, record variance, is set; with bits 1 and 2 clear the reader expects no pad
        // value and ignores the CPR offset.
        img.I32(v.recVary ? 1 : 0);
        img.I32(0);  // SRecords
        img.I32(0);
        img.I32(-1);
        img.I32(-1);
        img.I32(v.numElems);
        img.I32(static_cast<int64_t>(n));
        img.I64(kNoOffset);  // CPRorSPRoffset
        img.I32(v.blockingFactor);
        img.Name(v.name);
        img.I32(static_cast<int64_t>(dims));
        for (long s : v.dimSizes)
            img.I32(s);
        for (long vary : v.dimVarys)
            img.I32(vary != 0 ? -1 : 0);
        if (img.Size() != at + kVdrHead + 8 * dims)
            return kCorrupt;

        const auto runs = Runs(v);
        // A variable with no written records keeps VXRhead 0, and the reader then skips its index.
        if (runs.empty())
            continue;
        const size_t vxr = img.Size();
        // The single VXR is both head and tail of the variable's index.
        img.Patch64(vxrHeadAt, static_cast<int64_t>(vxr));
        img.Patch64(vxrHeadAt + 8, static_cast<int64_t>(vxr));
        img.I64(static_cast<int64_t>(28 + 16 * runs.size()));
        img.I32(6);
        img.I64(0);
        img.I32(static_cast<int64_t>(runs.size()));
        img.I32(static_cast<int64_t>(runs.size()));
        for (const auto &run : runs)
            img.I32(run.first);
        for (const auto &run : runs)
            img.I32(run.second);
        const size_t offsetsAt = img.Size();
        for (size_t k = 0; k < runs.size(); ++k)
            img.I64(0);
        const size_t recordBytes = v.RecordBytes();
        // Memory keeps only varying dimensions, so the transposition to column major runs over
        // their sizes alone.
        std::vector<long> varying;
        for (size_t d = 0; d < dims; ++d)
            if (v.dimVarys[d] != 0)
                varying.push_back(v.dimSizes[d]);
        std::vector<unsigned char> record(recordBytes);
        for (size_t k = 0; k < runs.size(); ++k) {
            // Each VVR's offset is filled into the VXR's offset array just before that VVR is
            // written.
            img.Patch64(offsetsAt + 8 * k, static_cast<int64_t>(img.Size()));
            const size_t count = static_cast<size_t>(runs[k].second - runs[k].first + 1);
            img.I64(static_cast<int64_t>(12 + count * recordBytes));
            img.I32(7);
            for (long r = runs[k].first; r <= runs[k].second; ++r) {
                const unsigned char *from = v.data.data() + static_cast<size_t>(r) * recordBytes;
                if (majority == kColumnMajor)
                    Transpose(from, record.data(), varying, v.ValueBytes(), true);
                else
                    std::memcpy(record.data(), from, recordBytes);
                // Byte order is converted after transposition, so Transpose works on host-order
                // values.
                ConvertOrder(record.data(), recordBytes, v.dataType, big);
                img.Bytes(record.data(), recordBytes);
            }
        }
    }
    img.Patch64(eofAt, static_cast<int64_t>(img.Size()));
    // A size that differs from ImageBytes is answered as kCorrupt.
    return img.Size() == planned ? kOk : kCorrupt;
}

}  // namespace kcdf
