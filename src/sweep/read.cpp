/* Reading the sweeps of a data source over a time range: configuration and
 * catalog, two promotion passes for missing files, the data set opened and
 * positioned, its sweeps counted and then filled one by one across file
 * boundaries. */
#include "Qsweep_spin.h"
#include "sweep_alloc_int.h"
#include "sweep_int.h"

#include "libCfg.h"
#include "libKELD.h"
#include "libPromote.h"
#include "libant.h"
#include "libdbSQL.h"
#include "nurv.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {

bool Equals(const char *name, const char *what)
{
    return std::strcmp(name, what) == 0;
}

// Compares only strlen(prefix) bytes, so a project such as "CLUST4" matches the prefix "CLUST".
bool StartsWith(const char *name, const char *prefix)
{
    return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

// Promotion takes milliseconds built from the whole seconds only; the nano part is not carried.
// For example, sec 3600 gives 3600000 whatever nano holds.
long Msec(const NURV_TIME_S &t)
{
    return static_cast<long>(t.sec) * 1000L;
}

// True only when t1 is strictly after t2. Equal times are not later, so loops running while
// !Later(current, end) still take a record that begins exactly at end.
bool Later(const NURV_TIME_S &t1, const NURV_TIME_S &t2)
{
    return compare_nurv_time(&t1, &t2) == T1_LATER;
}

/* The reader set up afresh and the data set opened at begin. */
KOMBRA_SHORT OpenReader(const NURV_TIME_S &begin, const NURV_TIME_S &end, KOMBRA_ULONG dkey, KOMBRA_USHORT vsn,
                        nur_data **nurp)
{
    // OpenReader allocates a fresh nur_data into *nurp. If that fails, init_nur_file is never
    // called and the create status is returned.
    const KOMBRA_SHORT status = create_nur_data_structure(nurp);
    if (status != 1) {
        printf("Error %d in create nur struct for sweep\n", status);
        return status;
    }
    // The mark taken here lets kombra_clear_line_since tell whether the open gave a clear line of
    // its own. The generic "Error init_nur_file" appears only when it did not.
    const unsigned long said = kombra_clear_lines();
    const KOMBRA_SHORT open = init_nur_file(begin, end, dkey, *nurp, vsn);
    if (open != 1 && !kombra_clear_line_since(said))
        puts("Error init_nur_file");
    return open;
}

} // namespace

// Presets *nsen to -1, so a read that fills nothing leaves a count that callers reject. It then
// reads the _SEN item of the description for current..limit into *nsen.
KOMBRA_SHORT sweep_sensor_count(KOMBRA_ULONG dkey, const NURV_TIME_S &current, const NURV_TIME_S &limit,
                                KOMBRA_SHORT *nsen)
{
    *nsen = -1;
    const int status = ReadKELDChecked(dkey, current.year, current.doy, current.sec, current.nano, limit.year,
                                       limit.doy, limit.sec, limit.nano, nsen, sizeof *nsen, _SEN, 0, 0, -1);
    if (status != 1) {
        printf("Error %d reading the sensor count of the description\n", status);
        // A failing status that is not negative becomes -514, so callers only ever see a negative
        // code. Negative statuses pass through unchanged.
        return static_cast<KOMBRA_SHORT>(status < 0 ? status : -514);
    }
    return 1;
}

// Runs two promotion passes over begin..end, adding each nonzero key in keys; a zero entry lets
// callers leave out an optional key. Each pass builds and frees its own handle. message and
// finished are printf formats that get the pass number 0 or 1, and a null finished prints nothing.
// A pass with nothing to promote still lets the second pass run.
void sweep_promote_passes(const NURV_TIME_S &begin, const NURV_TIME_S &end, std::initializer_list<KOMBRA_ULONG> keys,
                          const char *message, const char *finished)
{
    for (int pass = 0; pass < 2; ++pass) {
        void *handle = pro_InitPromote(begin.year, begin.doy, Msec(begin), end.year, end.doy, Msec(end), 1);
        for (const KOMBRA_ULONG key : keys)
            if (key != 0)
                pro_AddSource(handle, key);
        bool failed = false;
        if (pro_NeedToPromote(handle) == 1) {
            printf(message, pass);
            failed = pro_PromoteAll(handle) != sTrue;
            if (finished != nullptr)
                printf(finished, pass);
        }
        pro_FreePromote(handle);
        /* The promotion has said which file it could not fetch; a second
         * pass would run the same programs on the same servers again. */
        if (failed)
            break;
    }
}

// Picks the FGM VEC key by project prefix: CFUNIT for CLUST projects, DFUNIT for DOUBLEST. Any
// other project returns -1, which callers treat as a failure because it is not 1.
int sweep_field_data_key(const NURV_LINEAGE_S &lineage, KOMBRA_ULONG *pa_dkey)
{
    if (StartsWith(lineage.project, "CLUST"))
        return get_data_key(lineage.project, lineage.mission, "FGM", "VEC", "CFUNIT", pa_dkey);
    if (StartsWith(lineage.project, "DOUBLEST"))
        return get_data_key(lineage.project, lineage.mission, "FGM", "VEC", "DFUNIT", pa_dkey);
    return -1;
}

std::string sweep_field_source_text(const NURV_LINEAGE_S &lineage)
{
    // Uses the same prefix choice as sweep_field_data_key, as text for messages. It returns an
    // empty string for a project that matches neither prefix.
    const char *unit = StartsWith(lineage.project, "CLUST")      ? "CFUNIT"
                       : StartsWith(lineage.project, "DOUBLEST") ? "DFUNIT"
                                                                 : nullptr;
    if (unit == nullptr)
        return {};
    return std::string(lineage.project) + " " + lineage.mission + " FGM VEC " + unit;
}

// Names the source that is actually read. With a detour of CPPADL or CPPADH, "P M E PAD CPPADL"
// becomes "P M E SPINPAD LSPAD"; otherwise the asked names are returned.
std::string sweep_read_source_text(const NURV_LINEAGE_S &lineage, T_OR_F_E do_pa)
{
    // The copy gives the text the asked names whenever no detour rewrites them.
    NURV_LINEAGE_S read{};
    copy_lineage(&read, &lineage);
    /* Only the two spin products are read in place of another; any other
     * product of the detour is refused by the reading itself. */
    if (sweep_pad_detour(lineage, do_pa) &&
        (Equals(lineage.virtual_inst, "CPPADL") || Equals(lineage.virtual_inst, "CPPADH")))
        sweep_read_lineage(lineage, do_pa, &read);
    return std::string(read.project) + " " + read.mission + " " + read.experiment + " " + read.instrument + " " +
           read.virtual_inst;
}

bool sweep_pitch_source_usable(KOMBRA_ULONG dkey, const NURV_LINEAGE_S &lineage, KOMBRA_ULONG *pa_dkey)
{
    KOMBRA_USHORT pa_status = 0;
    const KOMBRA_SHORT result = pitch_angle_source_status(dkey, lineage.exten, lineage.vsn, &pa_status, pa_dkey);
    // Both the call and pa_status must be 1. Otherwise the pitch request is dropped with a message
    // and the read goes on without it.
    if (result == 1 && pa_status == 1)
        return true;
    printf("Pitch angle source error: return val = %d; pa_status = %d", result, pa_status);
    puts(" Ignoring pitch angle request");
    return false;
}

KOMBRA_SHORT init_nur_file(NURV_TIME_S begin, NURV_TIME_S end, KOMBRA_ULONG dkey, nur_data *nurp, KOMBRA_USHORT vsn)
{
    // The mark is taken at this call, so only lines given during this open and position suppress
    // the generic messages.
    return sweep_open_since(begin, end, dkey, nurp, vsn, kombra_clear_lines());
}

KOMBRA_SHORT sweep_open_since(const NURV_TIME_S &begin, const NURV_TIME_S &end, KOMBRA_ULONG dkey, nur_data *nurp,
                              KOMBRA_USHORT vsn, unsigned long said)
{
    /* The reader names a file it refuses and why, promotion a file it could
     * not fetch, and the catalog's 1200 is said as no data: the generic
     * lines only where none of them was said. */
    const KOMBRA_SHORT open = file_open(dkey, "", vsn, begin.year, begin.doy, begin.sec, begin.nano, end.year,
                                        end.doy, end.sec, end.nano, 0);
    if (open != 1) {
        if (open == 1200)
            sweep_say_no_data(dkey, begin, end);
        if (!kombra_clear_line_since(said))
            printf("HALDE: Error opening nurv file: file_open returned %hd\n", open);
        // Every failure to open returns -499, whatever file_open reported. The mark comes from the
        // caller, so lines given earlier, such as during promotion, also count.
        return -499;
    }
    const KOMBRA_SHORT pos = file_pos(dkey, "", vsn, nurp, begin.year, begin.doy, begin.sec, begin.nano, end.year,
                                      end.doy, end.sec, end.nano);
    if (pos != 1) {
        /* A file whose records end short of the time has said so: the
         * archive holds a file of that time.  A begin after the last record,
         * with no file following, is no data, unless the reader named the
         * records it left out there. */
        if (file_records_cut(dkey, "", vsn) == 1)
            sweep_say_unreadable(dkey, begin, end);
        else if ((pos == -40 || pos == -41) && !kombra_clear_line_since(said))
            sweep_say_no_data(dkey, begin, end);
        // Tested after the specific messages above. Both sweep_say_* functions record a clear
        // line, so the generic lines appear only when neither of them ran.
        if (!kombra_clear_line_since(said)) {
            puts("HALDE: Error positioning nurv file");
            printf("file_pos returned %d\n", pos);
        }
        // Every positioning failure also collapses to -499.
        return -499;
    }
    return 1;
}

bool sweep_file_ended(KOMBRA_ULONG dkey, const NURV_LINEAGE_S &lineage, KOMBRA_SHORT status)
{
    // A file counts as ended on the end mark, or on a negative status when the reader reports the
    // file's records cut. Any other negative status is a real error for the caller.
    return sweep_end_mark(status) || (status < 0 && file_records_cut(dkey, lineage.exten, lineage.vsn) == 1);
}

std::string sweep_time_text(const NURV_TIME_S &t, bool date)
{
    // Works on a copy because to_hms_time takes a non-const pointer. The year and doy printed are
    // read from that copy after the call.
    NURV_TIME_S n = t;
    int hour = 0, minute = 0, second = 0, nano = 0;
    to_hms_time(&n, &hour, &minute, &second, &nano);
    char text[64];
    // snprintf returns the characters written. "%04d/%03d " takes nine of them for a four-digit
    // year, so the clock text starts at offset 9.
    int at = date ? std::snprintf(text, sizeof text, "%04d/%03d ", n.year, n.doy) : 0;
    at += std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), "%02d:%02d:%02d", hour, minute, second);
    // The milliseconds are added only when nonzero: nano 250000000 prints ".250", while nano
    // 999999 prints nothing.
    if (nano / 1000000 != 0)
        std::snprintf(text + at, sizeof text - static_cast<std::size_t>(at), ".%03d", nano / 1000000);
    return text;
}

int sweep_key_catalogued(KOMBRA_ULONG dkey)
{
    std::string name1(DB_PATH_MAX, '\0'), name2(DB_PATH_MAX, '\0');
    // Asks the catalog for any file of the key over years 1900 to 2100, wider than any data. The
    // two name buffers only receive the result.
    const int status = dbNURVGetFile(dkey, 1900, 1, 0, 2100, 366, 86399999, _H_AND_D_, "", name1.data(),
                                     name2.data());
    // Maps 1 to 1 (a file exists) and 1200 to 0 (none at any time). Any other status is returned
    // as it is.
    return status == 1 ? 1 : status == 1200 ? 0 : status;
}

namespace {

std::string SourceText(KOMBRA_ULONG dkey, char (&names)[5][DB_VNAME_SIZE + 1], bool *named)
{
    *named = dbKeyToStrings_r(dkey, names[0], names[1], names[2], names[3], names[4]) == 1;
    return *named ? std::string(names[0]) + " " + names[1] + " " + names[2] + " " + names[3] + " " + names[4]
                  : std::string("this source");
}

} // namespace

void sweep_say_unreadable(KOMBRA_ULONG dkey, const NURV_TIME_S &begin, const NURV_TIME_S &end)
{
    char names[5][DB_VNAME_SIZE + 1] = {};
    bool named = false;
    const std::string source = SourceText(dkey, names, &named);
    // The end time carries its date only when it falls on a different day from begin.
    const bool same_day = begin.year == end.year && begin.doy == end.doy;
    printf("No data of %s from %s to %s could be read: the archive's file of that time ends short of it (the line "
           "above says where)\n",
           source.c_str(), sweep_time_text(begin).c_str(), sweep_time_text(end, !same_day).c_str());
    // Recorded as a clear line, so sweep_open_since leaves out its generic lines.
    kombra_clear_line_given();
}

void sweep_say_no_data(KOMBRA_ULONG dkey, const NURV_TIME_S &begin, const NURV_TIME_S &end)
{
    // Marked as given first, so that both messages below count.
    kombra_clear_line_given();
    char names[5][DB_VNAME_SIZE + 1] = {};
    bool named = false;
    const std::string source = SourceText(dkey, names, &named);
    /* A product the archive holds nothing of for this spacecraft: another
     * time would not help either. */
    if (sweep_key_catalogued(dkey) == 0) {
        printf("No data of %s: the archive holds none of %s for %s at any time, so no other time would help; "
               "choose a source it holds\n",
               source.c_str(), named ? names[4] : "this product", named ? names[1] : "this spacecraft");
        return;
    }
    const bool same_day = begin.year == end.year && begin.doy == end.doy;
    printf("No data of %s from %s to %s: the archive holds none for that time; choose a time it holds\n",
           source.c_str(), sweep_time_text(begin).c_str(), sweep_time_text(end, !same_day).c_str());
}

KOMBRA_SHORT sweep_source_catalogued(const NURV_LINEAGE_S *lineage, T_OR_F_E do_pa)
{
    NURV_LINEAGE_S read{};
    // Resolves the names as they would be read, with the PAD detour included. A lineage that
    // cannot be mapped, or config or catalog that fail to start, gives -501. A failing
    // get_data_key status is returned as it is; otherwise the result is that of
    // sweep_key_catalogued: 1, 0 or a status.
    if (sweep_read_lineage(*lineage, do_pa, &read) != 1 || CfgInitMsg() != 1 || dbInitializeMsg() != 1)
        return -501;
    KOMBRA_ULONG dkey = 0;
    const int status =
        get_data_key(read.project, read.mission, read.experiment, read.instrument, read.virtual_inst, &dkey);
    if (status != 1)
        return static_cast<KOMBRA_SHORT>(status);
    return static_cast<KOMBRA_SHORT>(sweep_key_catalogued(dkey));
}

// Moves the reader to the next file, and the new file's start time overwrites *begin. Experiment
// info is then reset and the reader positioned over *begin..*end. Any failing step returns -513,
// which GetNHaldeSweeps accepts as "no file after" and keeps what it read.
KOMBRA_SHORT next_nurv_file(KOMBRA_ULONG dkey, NURV_LINEAGE_S lineage, NURV_TIME_S *begin, NURV_TIME_S *end,
                            nur_data *nurp)
{
    if (next_file_start_time(dkey, lineage.exten, lineage.vsn, 0, &begin->year, &begin->doy, &begin->sec,
                             &begin->nano) != 1)
        return -513;
    if (reset_experiment_info(dkey, lineage.exten, lineage.vsn, begin->year, begin->doy, begin->sec, begin->nano,
                              end->year, end->doy, end->sec, end->nano) != 1)
        return -513;
    if (file_pos(dkey, lineage.exten, lineage.vsn, nurp, begin->year, begin->doy, begin->sec, begin->nano,
                 end->year, end->doy, end->sec, end->nano) != 1)
        return -513;
    return 1;
}

// Counts the sweeps in *begin..*end across file boundaries. It then resets and repositions the
// reader at *begin, because the caller reads the same sweeps again. It returns the count, -514 for
// a zero sensor count, and -515 or -516 when the rewind fails.
int nurv_sweep_counter(KOMBRA_ULONG dkey, NURV_LINEAGE_S *lineage, nur_data *nurp, NURV_TIME_S *begin,
                       NURV_TIME_S *end)
{
    int count = 0;
    NURV_TIME_S current = *begin;
    KOMBRA_SHORT status = 1;
    const unsigned long said = kombra_clear_lines();
    // status changes from 1 only through next_nurv_file below, so counting ends when no later file
    // can be positioned.
    while (!Later(current, *end) && status == 1) {
        KOMBRA_SHORT nsen = -1;
        // A failed sensor count ends the count with what was already counted; the rewind below
        // still runs.
        if (sweep_sensor_count(dkey, current, *end, &nsen) != 1)
            break;
        // Each sweep is read through its last sensor; for example, nsen 8 reads sensor 7.
        const KOMBRA_SHORT last = static_cast<KOMBRA_SHORT>(nsen - 1);
        if (last < 0)
            return -514;
        bool file_ended = false;
        while (!file_ended && !Later(current, *end)) {
            status = read_drec(dkey, lineage->exten, lineage->vsn, nurp, last, 1, 1);
            // The record carrying the end mark is still a whole sweep, so it is counted, and it
            // also ends this file.
            if (status == 1 || sweep_end_mark(status)) {
                ++count;
                NURV_TIME_S rec_end{}, sun{};
                // current follows each record's begin time, so the inner loop stops once a record
                // begins after *end.
                set_times_from_nur(&current, &rec_end, &sun, nurp);
                file_ended = sweep_end_mark(status);
            } else if (status != 2) {
                /* A damaged record ends its file's reading (the reader said
                 * so): on with the next file. */
                file_ended = sweep_file_ended(dkey, *lineage, status);
                if (file_ended)
                    break;
                /* A failing record stays failing, and a read that did not
                 * move on (nothing new yet) would read the same again:
                 * count what came before.  The reader may have said why. */
                if (!kombra_clear_line_since(said))
                    printf("nurv_sweep_counter: read_drec returned %d after %d sweeps\n", status, count);
                break;
            }
        }
        // A 1 from next_nurv_file continues counting in the new file; -513 ends the outer loop.
        if (file_ended)
            status = next_nurv_file(dkey, *lineage, &current, end, nurp);
    }
    if (reset_experiment_info(dkey, lineage->exten, lineage->vsn, begin->year, begin->doy, begin->sec, begin->nano,
                              end->year, end->doy, end->sec, end->nano) != 1)
        return -515;
    if (file_pos(dkey, lineage->exten, lineage->vsn, nurp, begin->year, begin->doy, begin->sec, begin->nano,
                 end->year, end->doy, end->sec, end->nano) != 1)
        return -516;
    return count;
}

// Reads sensors 0, 1, ... in place until one fills data and returns its num_sample. *nsenp ends as
// that sensor's index. For example, if sensors 0 and 1 are empty and 2 fills, isen ends at 3 and
// *nsenp is 2. If data is already filled on entry, *nsenp becomes -1.
int nurv_sweep_nlevels(KOMBRA_ULONG dkey, NURV_LINEAGE_S *lineage, nur_data *nurp, int *nsenp)
{
    int isen = 0;
    while (!nurp->filled_data && isen < *nsenp) {
        const KOMBRA_SHORT status =
            read_drec(dkey, lineage->exten, lineage->vsn, nurp, static_cast<KOMBRA_SHORT>(isen), 0, 1);
        /* A damaged record that ends its file: the reader said so. */
        if (status < 0 && sweep_file_ended(dkey, *lineage, status))
            return status;
        // Any negative status that does not end the file becomes -501.
        if (status < 0) {
            printf("\nError %d from read_drec.\n", status);
            return -501;
        }
        ++isen;
    }
    // All sensors were read and none filled data, which gives -517.
    if (!nurp->filled_data) {
        puts("nurv_sweep_nlevels Failed; all sensors read but no data filled");
        return -517;
    }
    *nsenp = isen - 1;
    return nurp->num_sample;
}

bool sweep_pad_detour(const NURV_LINEAGE_S &asked, T_OR_F_E do_pa)
{
    // The detour applies to instrument PAD except for the product CPPADAL, and only when pitch
    // angles are not asked for with QPTRUE.
    return Equals(asked.instrument, "PAD") && !Equals(asked.virtual_inst, "CPPADAL") && do_pa != QPTRUE;
}

KOMBRA_SHORT sweep_read_lineage(const NURV_LINEAGE_S &asked, T_OR_F_E do_pa, NURV_LINEAGE_S *read)
{
    // *read starts as a copy of asked, and only a detour rewrites it. On the -501 path it keeps
    // SPINPAD as instrument but the asked product.
    copy_lineage(read, &asked);
    if (!sweep_pad_detour(asked, do_pa))
        return 1;
    // snprintf bounded by the field size truncates rather than writing past the field.
    std::snprintf(read->instrument, sizeof read->instrument, "%s", "SPINPAD");
    if (Equals(asked.virtual_inst, "CPPADL")) {
        std::snprintf(read->virtual_inst, sizeof read->virtual_inst, "%s", "LSPAD");
    } else if (Equals(asked.virtual_inst, "CPPADH")) {
        std::snprintf(read->virtual_inst, sizeof read->virtual_inst, "%s", "HSPAD");
    } else {
        puts("PAD requested, but not CPPADL or CPPADH");
        kombra_clear_line_given();
        return -501;
    }
    return 1;
}

KOMBRA_SHORT sweep_data_access_ready()
{
    // Config must start before the catalog. Each failure prints its library's message, records a
    // clear line and returns -501 before init_nurv runs.
    if (CfgInitMsg() != 1) {
        printf("%s\n", CfgErrorMsg());
        kombra_clear_line_given();
        return -501;
    }
    if (dbInitializeMsg() != 1) {
        printf("Cannot open the catalog: %s\n", dbErrorMsg());
        kombra_clear_line_given();
        return -501;
    }
    init_nurv();
    return 1;
}

// Prepares config, catalog and reader, sets lineage->vsn, allocates *nurp and resolves *dkey from
// the five names. Failures after setup call free_experiment_info and return create's or
// get_data_key's status.
KOMBRA_SHORT sweep_reader_open(NURV_LINEAGE_S *lineage, nur_data **nurp, KOMBRA_ULONG *dkey)
{
    if (sweep_data_access_ready() != 1)
        return -501;
    // Callers that read through a copied lineage hand this vsn back to the asked one.
    get_version_number(&lineage->vsn);
    KOMBRA_SHORT status = create_nur_data_structure(nurp);
    if (status != 1) {
        printf("Error %d in create nur struct for sweep\n", status);
        free_experiment_info();
        return status;
    }
    status = static_cast<KOMBRA_SHORT>(get_data_key(lineage->project, lineage->mission, lineage->experiment,
                                                    lineage->instrument, lineage->virtual_inst, dkey));
    /* The line names the level the hierarchy lacks: "Error getting data
     * key" before it would add nothing. */
    if (status != 1) {
        printf("%s\n", sweep_source_fault_text(*lineage).c_str());
        kombra_clear_line_given();
        free_experiment_info();
    }
    return status;
}

// Builds the message for names the catalog has no key for. It names the first of the five levels
// the loaded hierarchy lacks and lists up to 12 choices there. Example: project P and mission M
// are found but experiment E is not. Then missing is 2, above is M's node, and the text reads "The
// mission M of P has no experiment E; choose an experiment of M: ...".
std::string sweep_source_fault_text(const NURV_LINEAGE_S &lineage)
{
    static const char *const kinds[5] = {"project", "mission", "experiment", "instrument", "product"};
    const char *const names[5] = {lineage.project, lineage.mission, lineage.experiment, lineage.instrument,
                                  lineage.virtual_inst};
    const std::string source = std::string(names[0]) + " " + names[1] + " " + names[2] + " " + names[3] + " " +
                               names[4];
    // Projects is the root list of the hierarchy; null means no hierarchy is loaded.
    if (Projects == nullptr)
        return "The source " + source + " has no data key; the hierarchy is not loaded";
    /* The first level the hierarchy lacks, and the node above it. */
    int missing = 0;
    StrHier_s *above = nullptr;
    // CfgStrHier is asked for depths 1 to 5. The loop stops at the first depth with no node,
    // leaving missing as that level's 0-based index and above as the node one level up, which is
    // null when the project itself is absent.
    for (; missing < 5; ++missing) {
        StrHier_s *const node = CfgStrHier(missing + 1, names[0], names[1], names[2], names[3], names[4]);
        if (node == nullptr)
            break;
        above = node;
    }
    // All five levels exist, yet get_data_key found no key.
    if (missing == 5)
        return "The catalog has no data key for " + source + ", which the hierarchy holds";

    /* What the user may choose instead: the names below the node above. */
    constexpr int kShown = 12;
    std::string choices;
    int count = 0;
    // Walks the children of above, or of the project list when missing is 0. Every child is
    // counted, but only the first 12 are named, and the 13th adds ", ...".
    for (const LinkNode_s *cell = above != nullptr ? above->sublist : Projects; cell != nullptr; cell = cell->next) {
        const auto *child = static_cast<const StrHier_s *>(cell->data);
        if (child == nullptr || child->str == nullptr)
            continue;
        if (count < kShown)
            choices += std::string(count > 0 ? ", " : "") + child->str;
        else if (count == kShown)
            choices += ", ...";
        ++count;
    }
    const std::string kind = kinds[missing];
    std::string text;
    if (missing == 0) {
        text = "The hierarchy has no project " + std::string(names[0]);
    } else {
        text = "The " + std::string(kinds[missing - 1]) + " " + names[missing - 1];
        if (missing > 1) {
            text += " of";
            for (int k = 0; k < missing - 1; ++k)
                text += std::string(" ") + names[k];
        }
        text += " has no " + kind + " " + names[missing];
    }
    /* A product of another instrument of the same experiment: the two
     * names do not belong together. */
    if (missing == 4) {
        // For a missing product, this searches the other instruments under the same experiment
        // (the siblings through above->parent) for ones that hold that product name.
        std::string owners;
        for (const LinkNode_s *cell = above->parent != nullptr ? above->parent->sublist : nullptr; cell != nullptr;
             cell = cell->next) {
            const auto *instrument = static_cast<const StrHier_s *>(cell->data);
            if (instrument == nullptr || instrument == above || instrument->str == nullptr)
                continue;
            if (FindStr(names[4], instrument->sublist) != nullptr)
                owners += std::string(owners.empty() ? "" : ", ") + instrument->str;
        }
        text += owners.empty() ? " (no instrument of " + std::string(names[2]) + " has it)"
                               : " (it is a product of " + owners + ")";
    }
    if (count == 0)
        return text + "; it holds no " + kind + " to choose";
    // Uses "an" before experiment and instrument, and "a" before project, mission and product.
    const std::string article = kind[0] == 'e' || kind[0] == 'i' ? "an " : "a ";
    return text + "; choose " + article + kind + (missing == 0 ? "" : std::string(" of ") + names[missing - 1]) +
           ": " + choices;
}

// Counts the sweeps of *begin..*end, then fills a new array at *swpppp and sets *nswps. It returns
// 1 when every counted sweep was read, and 12 when the data or the files ended early with at least
// one sweep read. Once the array exists, any other outcome frees it, nulls *swpppp and returns
// -500.
KOMBRA_SHORT GetNHaldeSweeps(NURV_LINEAGE_S *lineage, NURV_TIME_S *begin, NURV_TIME_S *end, BIN_UNITS_E bin_units,
                             PSD_UNITS_E psd_units, T_OR_F_E do_pa, int *nswps, HALDE_SWEEP_S ***swpppp)
{
    /* Pitch-angle products are read through the spin-resolved data set. */
    if (sweep_pad_detour(*lineage, do_pa)) {
        NURV_LINEAGE_S spin{};
        if (sweep_read_lineage(*lineage, do_pa, &spin) != 1)
            return -501;
        // The recursion runs once only: the spin lineage's instrument is SPINPAD, so
        // sweep_pad_detour is false for it.
        const KOMBRA_SHORT status = GetNHaldeSweeps(&spin, begin, end, bin_units, psd_units, do_pa, nswps, swpppp);
        // sweep_reader_open in the inner call set spin.vsn, and it is handed back through the
        // asked lineage.
        lineage->vsn = spin.vsn;
        return status;
    }

    nur_data *nurp = nullptr;
    KOMBRA_ULONG dkey = 0;
    KOMBRA_SHORT status = sweep_reader_open(lineage, &nurp, &dkey);
    if (status != 1)
        return status;

    bool pitch = do_pa == QPTRUE;
    KOMBRA_ULONG pa_dkey = 0;
    if (pitch) {
        if (sweep_field_data_key(*lineage, &pa_dkey) != 1) {
            puts("Error getting pa_data key");
            free_experiment_info();
            return -501;
        }
    }

    /* A line that said why the data set did not open (its file not
     * fetched or refused, no data for the time) makes the generic line of
     * the open needless. */
    const unsigned long said = kombra_clear_lines();
    // The field key is promoted with the data key only for pitch reads; a 0 entry is skipped.
    sweep_promote_passes(*begin, *end, {dkey, pitch ? pa_dkey : 0}, "Trying to promote data: Pass %d\n");

    status = sweep_open_since(*begin, *end, dkey, nurp, lineage->vsn, said);
    if (status != 1) {
        if (!kombra_clear_line_since(said))
            puts("Error init_nur_file");
        free_experiment_info();
        return status;
    }
    // An unusable field source turns the request into a plain read instead of a failure.
    if (pitch)
        pitch = sweep_pitch_source_usable(dkey, *lineage, &pa_dkey);

    const int nswp = nurv_sweep_counter(dkey, lineage, nurp, begin, end);

    if (pitch) {
        /* The count moved the reader and its field source: start again. */
        free_experiment_info();
        status = sweep_data_access_ready();
        // OpenReader allocates a new nur_data into nurp and reopens at *begin.
        if (status == 1)
            status = OpenReader(*begin, *end, dkey, lineage->vsn, &nurp);
        if (status != 1) {
            free_experiment_info();
            return status;
        }
        pitch = sweep_pitch_source_usable(dkey, *lineage, &pa_dkey);
    }

    // Both zero sweeps and a negative counter code end here with -501.
    if (nswp < 1) {
        printf("GetNHaldeSweeps nsweeps = %d out of range\n", nswp);
        free_experiment_info();
        return -501;
    }
    HALDE_SWEEP_S **sweeps = sweep_alloc::NewArray<HALDE_SWEEP_S *>(nswp, true);
    if (sweeps == nullptr) {
        printf("GetNHaldeSweeps failed to malloc swppp with %d sweep ptrs\n", nswp);
        free_experiment_info();
        return -501;
    }
    *swpppp = sweeps;

    NURV_TIME_S current = *begin;
    NURV_TIME_S limit = *end;
    int iswp = 0;
    status = 1;
    bool failed = false;
    /* And a line of the reader on why the reading stopped, those that
     * close the reading. */
    const unsigned long reading = kombra_clear_lines();
    // The outer loop runs once per file, bounded by time, the count nswp and failure. When the
    // inner loop leaves status 12, next_nurv_file runs: its 1 continues and its -513 ends the
    // loop.
    while (!Later(current, limit) && status == 1 && iswp < nswp && !failed) {
        KOMBRA_SHORT nsen = -1;
        status = sweep_sensor_count(dkey, current, limit, &nsen);
        if (status != 1)
            break;
        while (status != 12 && !Later(current, limit) && iswp < nswp) {
            // A copy, because nurv_sweep_nlevels overwrites its argument with the filled sensor's
            // index while the sweep keeps nsen.
            int nsen_copy = nsen;
            const int nlev = nurv_sweep_nlevels(dkey, lineage, nurp, &nsen_copy);
            if (nlev < 0 && sweep_file_ended(dkey, *lineage, static_cast<KOMBRA_SHORT>(nlev))) {
                status = 12;  /* a damaged record ended the file: on with the next */
                break;
            }
            if (nlev < 1) {
                printf("GetNHaldeSweeps nlev = %d < 0 error\n", nlev);
                status = -517;
                failed = true;
                break;
            }
            HALDE_SWEEP_S *sweep = new_sweep_record();
            if (sweep == nullptr) {
                puts("GetNHaldeSweeps failed to malloc sweep structure");
                status = -501;
                failed = true;
                break;
            }
            // Stored before filling, so a sweep left after a failed fill is freed later by
            // free_n_sweeps along with the rest.
            sweeps[iswp] = sweep;
            nullify_sweep_arrays(sweep);
            sweep->n_sen = nsen;
            sweep->bin_units = bin_units;
            sweep->psd_units = psd_units;
            sweep->phi_frame = HALDE_TZERO;
            sweep->missing_value = 0.0f;
            sweep->phi_sc = 0.0f;

            bool file_ended = false;
            status = sweep_fill_telling_end(sweep, lineage, nurp, dkey, QPFALSE, pitch ? QPTRUE : QPFALSE,
                                            &file_ended);
            // -520 drops the partial sweep, clears its slot so iswp reuses it, and continues in
            // the next file.
            if (status == -520) {
                free_sweep_arrays(sweep);
                std::free(sweep);
                sweeps[iswp] = nullptr;
                printf("ran of file end; incomplete sweep started at: ");
                print_nurv_time(&current);
                printf("\n");
                status = 12;
            } else if (status != 1 && sweep_file_ended(dkey, *lineage, status)) {
                /* A damaged record, refused and named by the reader, ends
                 * its file: on with the next file. */
                free_sweep_arrays(sweep);
                std::free(sweep);
                sweeps[iswp] = nullptr;
                status = 12;
            } else if (status != 1) {
                /* The sweep has no times of its own: report the time the
                 * reading had reached (unless the reader said why) and stop. */
                if (!kombra_clear_line_since(reading)) {
                    printf("GetNHaldeSweeps: fill_sweep returned %d for the sweep after ", status);
                    print_nurv_time(&current);
                    printf("\n");
                }
                failed = true;
                break;
            } else {
                // current moves to the sweep's begin, so reading stops once a sweep begins after
                // limit.
                current = sweep->btime;
                ++iswp;
                /* The file ended with this sweep: on in the next file. */
                if (file_ended && iswp < nswp && !Later(current, limit))
                    status = 12;
            }
        }
        if (status == 12 && !failed)
            status = next_nurv_file(dkey, *lineage, &current, &limit, nurp);
    }

    // Full success needs status 1 on leaving the loop, which means the time bound or the count
    // ended it.
    if (status == 1 && iswp >= 1 && iswp <= nswp) {
        *nswps = iswp;
        free_experiment_info();
        return 1;
    }
    // Tested once after the loop, so the mark covers every line given during the reading.
    const bool generic = !kombra_clear_line_since(reading);
    if (generic) {
        printf("GetNHaldeSweeps Error after gathering while: ");
        printf(" Returned %d with iswp =%d out of %d expected\n", status, iswp, nswp);
        printf("Current spin start time = ");
        print_nurv_time(&current);
        printf("\n");
    }
    /* The data ended at the end of a file, or there was no file after the
     * last one read: what was read stands. */
    if ((status == 12 || status == -513) && iswp >= 1 && iswp <= nswp) {
        if (generic)
            puts("NEXT_FILE_STATUS reached");
        *nswps = iswp;
        free_experiment_info();
        return 12;
    }
    // Frees every sweep stored so far, including one left after a failed fill, together with the
    // array.
    free_n_sweeps(nswp, sweeps);
    std::free(sweeps);
    *swpppp = nullptr;
    free_experiment_info();
    return -500;
}

// Moves the reader forward until a record's spin time (sun2) is later than the spin time on entry
// (sun1), and leaves *begin and *end at that record's times. It returns 1 there, 12 when the file
// ends first, or the failing read status.
KOMBRA_SHORT advance_nur_file_spin_start(KOMBRA_ULONG dkey, nur_data *nurp, NURV_LINEAGE_S *lineage,
                                         NURV_TIME_S *begin, NURV_TIME_S *end, KOMBRA_SHORT /*sensor*/)
{
    NURV_TIME_S sun1{}, sun2{};
    set_times_from_nur(begin, end, &sun1, nurp);
    KOMBRA_SHORT nsen = -1;
    // A negative count also fails, with -514.
    if (sweep_sensor_count(dkey, *begin, *end, &nsen) != 1 || nsen < 0)
        return -514;
    /* The end of the file, or a damaged record that ends its reading: the
     * caller moves on to the next file (12). */
    const auto ended = [&](KOMBRA_SHORT status) { return sweep_file_ended(dkey, *lineage, status); };
    int isen = 0;
    KOMBRA_SHORT status = read2filled_sensor(dkey, lineage, nurp, nsen, &isen, QPFALSE);
    if (status != 1)
        return ended(status) ? 12 : status;
    // This first read does not step forward (fifth argument 0, as in nurv_sweep_nlevels), so sun2
    // is the spin time of the record at hand.
    status = read_drec(dkey, lineage->exten, lineage->vsn, nurp, static_cast<KOMBRA_SHORT>(isen), 0, 1);
    if (ended(status))
        return 12;
    if (status != 1) {
        printf("1st read_drec sensor %d in advance_nur_file_spin_start failed returning %d\n", isen, status);
        return status;
    }
    set_times_from_nur(begin, end, &sun2, nurp);
    const NURV_TIME_COMPARE order = compare_nurv_time(&sun1, &sun2);
    // The record at hand already belongs to a later spin, so there is nothing to advance.
    if (order == T2_LATER)
        return 1;
    // The spin time went backwards; advancing continues from the earlier time so the loop still
    // ends at a later spin.
    if (order == T1_LATER) {
        printf("advance_nur_file_spin_start confused. Nur time on entry = ");
        print_nurv_time(&sun1);
        printf("\nTime after initial read is EARLIER= ");
        print_nurv_time(&sun2);
        printf("\nTrying to advance anyway");
        sun1 = sun2;
    }
    // Each round reads one step forward and then once in place before comparing spin times. It
    // ends when sun2 passes sun1, as when moving from one spin to the next.
    while (compare_nurv_time(&sun1, &sun2) != T2_LATER) {
        status = read2filled_sensor(dkey, lineage, nurp, nsen, &isen, QPFALSE);
        if (status != 1)
            return ended(status) ? 12 : status;
        status = read_drec(dkey, lineage->exten, lineage->vsn, nurp, static_cast<KOMBRA_SHORT>(isen), 1, 1);
        if (ended(status))
            return 12;
        if (status != 1) {
            printf("read_drec fwd advance_nur_... failed returning %d\n", status);
            return status;
        }
        status = read2filled_sensor(dkey, lineage, nurp, nsen, &isen, QPFALSE);
        if (status != 1)
            return ended(status) ? 12 : status;
        status = read_drec(dkey, lineage->exten, lineage->vsn, nurp, static_cast<KOMBRA_SHORT>(isen), 0, 1);
        if (ended(status))
            return 12;
        if (status != 1) {
            printf("read_drec no fwd advance_nur... failed returning %d\n", status);
            return status;
        }
        set_times_from_nur(begin, end, &sun2, nurp);
    }
    return 1;
}

// Sets *begin to the record's day and sun_sen, which is passed as milliseconds to
// msec_nano_to_sec_nano. *end is one spin later, using spin_rate divided by 1000 (4000 gives 4.0).
// The reader is then reset and positioned over that span, and each failing step returns its own
// status.
KOMBRA_SHORT pos_nur_file_spin_start(KOMBRA_ULONG dkey, nur_data *nurp, NURV_LINEAGE_S *lineage, NURV_TIME_S *begin,
                                     NURV_TIME_S *end)
{
    begin->year = nurp->byear;
    begin->doy = nurp->bday;
    msec_nano_to_sec_nano(nurp->sun_sen, 0, &begin->sec, &begin->nano);
    *end = nurv_time_plus_spin(*begin, static_cast<float>(nurp->spin_rate) / 1000.0f);
    KOMBRA_SHORT status = reset_experiment_info(dkey, lineage->exten, lineage->vsn, begin->year, begin->doy,
                                                begin->sec, begin->nano, end->year, end->doy, end->sec, end->nano);
    if (status != 1) {
        printf("pos_nur_file_spin_start reset_exp returned %d\n", status);
        return status;
    }
    status = file_pos(dkey, lineage->exten, lineage->vsn, nurp, begin->year, begin->doy, begin->sec, begin->nano,
                      end->year, end->doy, end->sec, end->nano);
    if (status != 1) {
        printf("pos_nur_file_spin_start file_pos returned %d\n", status);
        return status;
    }
    return 1;
}
