// The key map of a text description: loading a file into it, looking keys
// up, freeing it.
//
// Each key keeps its values in one vector in file order, so an array of n
// values costs one key and n entries.  Strings are copies owned by the map;
// string slots the file left unfilled all point at the map's one empty string.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "keld_int.h"
#include "keld_items_int.h"
#include "libdbSQL.h"

namespace {

// Appends count values of one node under key.  Throws std::bad_alloc.
void InsertValues(keld_map &map, const std::string &key, const symtab_s &node)
{
    // Convert only calls this with array_length of at least 1, so the count is never negative.
    const auto count = static_cast<size_t>(node.array_length);
    // operator[] makes an empty vector for a new key; a key met again has its values appended
    // after the earlier ones, which keeps file order across repeated declarations.
    std::vector<keld_entry> &values = map.entries[key];
    // The reserve comes before any strdup, so a copied string can never be lost to a push_back
    // that fails afterwards.
    values.reserve(values.size() + count);
    for (size_t i = 0; i < count; ++i) {
        keld_entry entry{};
        switch (node.symtype) {
        case Y_INT:
        case Y_FLOAT:
            entry.type = node.symtype == Y_INT ? INT : FLOAT;
            // Ints and floats sit at 4 bytes each, with element i at byte i*4: for array_length 3
            // that is bytes 0-3, 4-7 and 8-11. The raw 32 bits are copied into the union, so a
            // float lands unchanged in dval.
            if (node.ptr != nullptr)
                std::memcpy(&entry.val.ival, static_cast<const char *>(node.ptr) + i * 4, 4);
            break;
        // Char values are one byte each, so element i is byte i of ptr.
        case Y_CHAR:
            entry.type = CHAR;
            if (node.ptr != nullptr)
                entry.val.cval = static_cast<const char *>(node.ptr)[i];
            break;
        case Y_STRING: {
            entry.type = STRING;
            // With count 1, ptr is read as the string itself; otherwise it is read as count char
            // pointers.
            const char *text = count == 1 ? static_cast<const char *>(node.ptr)
                                          : static_cast<char *const *>(node.ptr)[i];
            // A null text can come from an unfilled array slot or from a string node with a null
            // ptr, which Convert lets through. Both share map.empty, which DeleteKELD skips when
            // freeing.
            if (text == nullptr || text[0] == '\0') {
                entry.val.sval = map.empty;
            } else {
                entry.val.sval = strdup(text);
                // The failure is thrown so that ConvertToMap reports KELD_NO_MEMORY; values
                // already pushed stay in the map.
                if (entry.val.sval == nullptr)
                    throw std::bad_alloc();
            }
            break;
        }
        default:
            return;
        }
        values.push_back(entry);  // cannot throw after the reserve
    }
}

// The root's children are keyed under the root's own name, whatever the prefix; struct children
// are keyed under prefix.name. For example, root KELD holding struct Sensor0 holding d_type gives
// the key "KELD.Sensor0.d_type".
void Convert(keld_map &map, const symtab_s *list, const std::string &prefix)
{
    for (const symtab_s *node = list; node != nullptr; node = node->next) {
        // A nameless node adds nothing, and neither does its subtree.
        if (node->symname == nullptr)
            continue;
        switch (node->symtype) {
        case Y_KELD:
            Convert(map, static_cast<const symtab_s *>(node->ptr), node->symname);
            break;
        case Y_STRUCT:
            Convert(map, static_cast<const symtab_s *>(node->ptr), prefix + "." + node->symname);
            break;
        case Y_INT:
        case Y_FLOAT:
        case Y_CHAR:
        case Y_STRING:
            // A numeric or char node without a value is skipped. A string node passes even with a
            // null ptr, and its values become empty strings.
            if (node->array_length >= 1 && (node->ptr != nullptr || node->symtype == Y_STRING))
                InsertValues(map, prefix + "." + node->symname, *node);
            break;
        default:
            break;
        }
    }
}

// Appends a zeroed cell after tail (NULL for an empty list); NULL when memory
// is short.
keld_vals_s *AppendCell(keld_vals_s **list, keld_vals_s *tail, keld_value_type type, value_s value)
{
    // calloc zeroes next and the whole union, so for a CHAR cell the bytes past cval stay zero.
    auto *cell = static_cast<keld_vals_s *>(std::calloc(1, sizeof(keld_vals_s)));
    if (cell == nullptr)
        return nullptr;
    cell->type = type;
    if (type == CHAR)
        cell->val.cval = value.cval;
    else
        cell->val = value;
    // A null tail means the list is empty, so the cell becomes its head.
    if (tail == nullptr)
        *list = cell;
    else
        tail->next = cell;
    return cell;
}

// This is a linear walk, so each AddKELDVal costs the length of the list.
keld_vals_s *LastCell(keld_vals_s *list)
{
    while (list != nullptr && list->next != nullptr)
        list = list->next;
    return list;
}

}  // namespace

// ParseNewKELDFromStream passes the result of a nothrow new here, so a null map is reported as
// short memory.
int ConvertToMap(keld_map *map, const symtab_s *list, const char *prefix)
{
    if (map == nullptr)
        return KELD_NO_MEMORY;
    try {
        Convert(*map, list, prefix != nullptr ? prefix : "");
    } catch (const std::bad_alloc &) {
        return KELD_NO_MEMORY;
    }
    return KELD_SUCCESS;
}

int ParseNewKELDFromStream(keld_map **keld, FILE *in, const char *name)
{
    // The file name, the line counter and any earlier tree are reset before anything is parsed.
    keld_set_file_name(name);
    keld_lineno = 1;
    DeleteKELDSYMTAB(GLOBAL_KELD);
    GLOBAL_KELD = nullptr;

    // A fresh scanner for every file: no buffer, mode or position of an
    // earlier file (or of one abandoned half-way) is taken over.
    keld_scanner_reset(in);
    // Each v_parse call takes the next description; only the tree left in GLOBAL_KELD when the
    // loop ends is converted. A syntax error ends a call without stopping the loop.
    while (!std::feof(in) && !std::ferror(in) && keld_read_errno() == 0)
        v_parse();
    const int readErrno = keld_read_errno();
    keld_scanner_reset(nullptr);

    int status = KELD_SUCCESS;
    // A read error gives KELD_OPEN_FAILED and leaves *keld alone; syntax errors never reach this
    // branch.
    if (readErrno != 0) {
        std::fprintf(stderr, "ParseKELD: ERROR - reading KELD: %s\n", std::strerror(readErrno));
        status = KELD_OPEN_FAILED;
    } else {
        // A failed allocation becomes KELD_NO_MEMORY through ConvertToMap. A partly filled map is
        // deleted, so *keld only ever gets a complete one.
        auto *map = new (std::nothrow) keld_map;
        status = ConvertToMap(map, GLOBAL_KELD, "");
        if (status == KELD_SUCCESS)
            *keld = map;
        else
            DeleteKELD(map);
    }
    // The tree is freed on every path. The map holds strdup copies, so nothing in it points into
    // the tree.
    DeleteKELDSYMTAB(GLOBAL_KELD);
    GLOBAL_KELD = nullptr;
    return status;
}

int ParseNewKELD(keld_map **keld, const char *filename)
{
    // With a null name, errno is set so that the message still gives a reason.
    FILE *in = filename != nullptr ? FopenRegularFile(filename, "r") : nullptr;
    if (in == nullptr) {
        if (filename == nullptr)
            errno = EINVAL;
        std::fprintf(stderr, "ParseKELD: ERROR - opening KELD: %s\n", OpenErrorText(errno));
        return KELD_OPEN_FAILED;
    }
    const int status = ParseNewKELDFromStream(keld, in, filename);
    // A failed close is only reported; the parse status is still returned.
    if (std::fclose(in) != 0)
        std::perror("ParseKELD: ERROR - closing KELD");
    return status;
}

int KELDFileReadsWhole(const char *filename)
{
    if (filename == nullptr)
        return KELD_OPEN_FAILED;
    // A name without "V.v3" is judged by loading it into a throwaway older-format image.
    if (std::strstr(filename, "V.v3") == nullptr) {
        keld_info *image = nullptr;
        int status = create_keld_structure(&image);
        if (status == KELD_SUCCESS) {
            status = ParseOldKELD(image, filename);
            free_keld_structure(image);
            std::free(image);
        }
        return status;
    }
    FILE *in = FopenRegularFile(filename, "r");
    if (in == nullptr)
        return KELD_OPEN_FAILED;
    keld_map *map = nullptr;
    // Quiet mode is on only for this parse; keld_syntax_errors is read after it to tell a complete
    // text from one that is not.
    keld_quiet(1);
    int status = ParseNewKELDFromStream(&map, in, filename);
    keld_quiet(0);
    std::fclose(in);
    // A text cut short ends inside a description: a syntax error.
    if (status == KELD_SUCCESS && (keld_syntax_errors() != 0 || map == nullptr || KELDKeyCount(map) == 0))
        status = KELD_TEXT_CORRUPT;
    DeleteKELD(map);
    return status;
}

// A blocking file type is checked first, then whether anything exists at the path, and only then a
// full read.
DbFetchJudgement KELDJudgeWhole(const char *filename)
{
    using Kind = DbFetchJudgement::Kind;
    const std::string path = filename != nullptr ? filename : "";
    if (const std::string odd = dbNotPlainFile(path); !odd.empty())
        return {Kind::Blocked, path + " is " + odd + ", not a plain file"};
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return {Kind::Not, dbFetchNothingThere(path)};
    const int status = KELDFileReadsWhole(path.c_str());
    if (status == KELD_SUCCESS)
        return {Kind::Whole, "it reads whole as a description"};
    return {Kind::Not, std::string("it does not read whole as a description (") + KELDStatusText(status) + ")"};
}

// A null key becomes an empty view, which finds nothing. Cells go after the existing tail; if
// memory runs short the list ends early but is still returned.
keld_vals_s *FindNameinKELD(const keld_map *keld, const char *tmp, keld_vals_s **ret_val)
{
    const std::span<const keld_entry> values =
        KELDFind(keld, tmp != nullptr ? std::string_view(tmp) : std::string_view());
    if (values.empty() || ret_val == nullptr)
        return nullptr;
    keld_vals_s *tail = LastCell(*ret_val);
    for (const keld_entry &entry : values) {
        keld_vals_s *cell = AppendCell(ret_val, tail, entry.type, entry.val);
        if (cell == nullptr)
            break;
        tail = cell;
    }
    return *ret_val;
}

// A failed allocation is not reported; the head comes back unchanged.
keld_vals_s *AddKELDVal(keld_vals_s **list, keld_value_type type, value_s value)
{
    if (list == nullptr)
        return nullptr;
    AppendCell(list, LastCell(*list), type, value);
    return *list;
}

// Only the cells are freed, since string values point into the map.
void FreeKELDVals(keld_vals_s **list)
{
    if (list == nullptr)
        return;
    keld_vals_s *cell = *list;
    while (cell != nullptr) {
        keld_vals_s *next = cell->next;
        std::free(cell);
        cell = next;
    }
    *list = nullptr;
}

std::span<const keld_entry> KELDFind(const keld_map *keld, std::string_view key)
{
    if (keld == nullptr)
        return {};
    const auto found = keld->entries.find(key);
    if (found == keld->entries.end())
        return {};
    return found->second;
}

// A key without "%d" is the same for every which, so its vector's address is remembered in
// found[what] and later requests skip the map search. Numbered keys depend on which and are
// searched every time.
std::span<const keld_entry> KeldFindItem(const keld_map *keld, int what, const KeldItemDef &item, int which)
{
    if (keld == nullptr || item.key == nullptr)
        return {};
    const bool numbered = std::strstr(item.key, "%d") != nullptr;
    const bool slot = !numbered && what >= 0 && what < KELD_NUM_DEFS;
    if (slot)
        if (const std::vector<keld_entry> *values = keld->found[static_cast<size_t>(what)].load(std::memory_order_acquire))
            return *values;
    const auto found = keld->entries.find(KeldItemKey(item, which));
    if (found == keld->entries.end())
        return {};
    if (slot)
        keld->found[static_cast<size_t>(what)].store(&found->second, std::memory_order_release);
    return found->second;
}

size_t KELDKeyCount(const keld_map *keld) { return keld != nullptr ? keld->entries.size() : 0; }

// An array of n values counts n here but only one key in KELDKeyCount.
size_t KELDValueCount(const keld_map *keld)
{
    size_t count = 0;
    if (keld != nullptr)
        for (const auto &[key, values] : keld->entries)
            count += values.size();
    return count;
}

// Cached item lists of this map are dropped first, so the cache holds nothing tied to a freed map.
// Then every string except the shared empty one is freed.
void DeleteKELD(keld_map *map)
{
    if (map == nullptr)
        return;
    KeldForgetCached(map);
    for (auto &[key, values] : map->entries)
        for (keld_entry &entry : values)
            if (entry.type == STRING && entry.val.sval != map->empty)
                std::free(entry.val.sval);
    delete map;
}

void PrintKELD(const keld_map *map)
{
    std::printf("KELD:\n");
    if (map == nullptr)
        return;
    for (const auto &[key, values] : map->entries) {
        for (const keld_entry &entry : values) {
            switch (entry.type) {
            case INT: std::printf("%s - %d\n", key.c_str(), static_cast<int>(entry.val.ival)); break;
            case FLOAT: std::printf("%s - %g\n", key.c_str(), static_cast<double>(entry.val.dval)); break;
            // A CHAR prints as its unsigned byte value, so 'A' prints 65.
            case CHAR: std::printf("%s - %d\n", key.c_str(), static_cast<unsigned char>(entry.val.cval)); break;
            case STRING: std::printf("%s - %s\n", key.c_str(), entry.val.sval); break;
            }
        }
    }
}

// For a "Sensor0" and b "d_type" the key is "v2_Sensor0.d_type"; the value is appended after any
// values already stored there.
int KELD_InsertIntoKELD_INT(keld_map *map, const char *a, const char *b, int value)
{
    if (map == nullptr || a == nullptr || b == nullptr)
        return KELD_NO_MEMORY;
    try {
        keld_entry entry{};
        entry.type = INT;
        entry.val.ival = value;
        map->entries[std::string("v2_") + a + "." + b].push_back(entry);
    } catch (const std::bad_alloc &) {
        return KELD_NO_MEMORY;
    }
    return KELD_SUCCESS;
}
