// The catalog front end: the choice of back end and the forwarding of every
// db call through the dispatch table.
#include "dbsql_int.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

namespace {

// Gives the Tarvo back end's file look-up the signature of the dispatch column's entry, so its
// millisecond arguments are converted to KOMBRA_LONG here.
int TarvoNURVGetFile(KOMBRA_ULONG key, short b_yr, short b_day, long b_msec, short e_yr, short e_day, long e_msec,
                     RequestedDataType type, const char *exten, char *name1, char *name2)
{
    return Tarvo_dbNURVGetFile(key, b_yr, b_day, static_cast<KOMBRA_LONG>(b_msec), e_yr, e_day,
                               static_cast<KOMBRA_LONG>(e_msec), type, exten, name1, name2);
}

// One column per back end, indexed by dbType.
const dbsql::Backend kBackends[3] = {
    // SQLite
    {SQLite_dbIsLocal, SQLite_dbIsReadOnly, SQLite_dbInitializeMsg, SQLite_dbPack, SQLite_dbCreate,
     SQLite_dbInitialize, SQLite_dbSetDatabaseName, SQLite_dbGetDatabaseName, SQLite_dbClose, SQLite_dbQuery,
     dbGetDataKeyWithQuery, dbVirtualNameWithQuery, dbVirtualNameWithQuery_r, dbKeyToStringsWithQuery,
     dbKeyToStringsWithQuery_r, SQLite_dbQueryStore, SQLite_dbQueryExec, SQLite_dbBadQuery, SQLite_dbFreeResult,
     SQLite_dbFetchRow, SQLite_dbNumberRows, SQLite_dbNumberFields, SQLite_dbFieldName, SQL_dbErrorMsg,
     SQLite_dbInitializeRemoteMsg, SQLite_dbConnected, SQL_dbNURVGetFile, SQLite_dbQueryRows,
     SQLite_dbCatalogVersion, SQLite_dbCatalogSpan, SQLite_dbReadBegin, SQLite_dbReadEnd},
    // MySQL
    {MySQL_dbIsLocal, MySQL_dbIsReadOnly, MySQL_dbInitializeMsg, nullptr, MySQL_dbCreate, MySQL_dbInitialize,
     MySQL_dbSetDatabaseName, MySQL_dbGetDatabaseName, MySQL_dbClose, MySQL_dbQuery, dbGetDataKeyWithQuery,
     dbVirtualNameWithQuery, dbVirtualNameWithQuery_r, dbKeyToStringsWithQuery, dbKeyToStringsWithQuery_r,
     MySQL_dbQueryStore, MySQL_dbQueryExec, MySQL_dbBadQuery, MySQL_dbFreeResult, MySQL_dbFetchRow,
     MySQL_dbNumberRows, MySQL_dbNumberFields, MySQL_dbFieldName, SQL_dbErrorMsg, MySQL_dbInitializeRemoteMsg,
     MySQL_dbConnected, SQL_dbNURVGetFile, MySQL_dbQueryRows, nullptr, nullptr, nullptr, nullptr},
    // Tarvo
    {nullptr, Tarvo_dbIsReadOnly, Tarvo_dbInitializeMsg, nullptr, nullptr, Tarvo_dbInitialize, nullptr, nullptr,
     Tarvo_dbClose, Tarvo_dbQuery, Tarvo_dbGetDataKey, Tarvo_dbVirtualName, Tarvo_dbVirtualName_r,
     Tarvo_dbKeyToStrings, Tarvo_dbKeyToStrings_r, Tarvo_dbQueryStore, nullptr, Tarvo_dbBadQuery,
     Tarvo_dbFreeResult, nullptr, nullptr, nullptr, nullptr, Tarvo_dbErrorMsg, nullptr, Tarvo_dbConnected,
     TarvoNURVGetFile, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// The back end in use, and the index into kBackends. The columns there must stay in the order of
// dbType's values, or Current() would hand out another back end's functions.
dbType _dbType = Tarvo;

// Applies KOMBRA_DB_TYPE; an absent value keeps the current type.
void ChooseFromEnvironment()
{
    // An unset variable returns here and keeps the current type, so repeated initialization does
    // not undo a choice made by dbSetDatabaseType.
    const char *type = GetEnv("KOMBRA_DB_TYPE");
    if (type == nullptr)
        return;
    // Words are matched without regard to case: "sqlite" or "SQLITE" both choose SQLite. Any other
    // word only prints the line and leaves _dbType as it was.
    if (strcasecmp(type, "Tarvo") == 0)
        _dbType = Tarvo;
    else if (strcasecmp(type, "MySQL") == 0)
        _dbType = MySQL;
    else if (strcasecmp(type, "SQLite") == 0)
        _dbType = SQLite;
    else
        std::fputs("Unknown database type defined in kombra.cfg!\n\n", stderr);
}

}  // namespace

namespace dbsql {

// Every db call goes through this. Entries that a column leaves as nullptr must be checked by the
// caller before use.
const Backend &Current()
{
    return kBackends[_dbType];
}

}  // namespace dbsql

using dbsql::Current;

int dbInitialize(void)
{
    ChooseFromEnvironment();
    return Current()._initialize();
}

int dbInitializeMsg(void)
{
    ChooseFromEnvironment();
    return Current()._initializeMsg();
}

// A type outside the three columns is refused before anything is closed, so the open back end
// stays untouched.
int dbSetDatabaseType(dbType type, const char *name)
{
    if (type != SQLite && type != MySQL && type != Tarvo)
        return 0;
    // The name may be the back end's own text (dbGetDatabaseName), which its
    // closing drops.
    const std::optional<std::string> kept = name != nullptr ? std::optional<std::string>(name) : std::nullopt;
    // The old back end is closed and the remembered names are forgotten before _dbType changes, so
    // the close reaches the back end that was open.
    Current()._close();
    dbsql::ForgetNames();
    _dbType = type;
    // With kept empty, nullptr asks for the back end's default name. On Tarvo, which has no name
    // entry, this does nothing.
    dbSetDatabaseName(kept ? kept->c_str() : nullptr);
    // This uses _initializeMsg rather than _initialize, so a failed open returns 0 with the error
    // text instead of ending the process.
    return Current()._initializeMsg();
}

KOMBRA_BOOL dbIsTarvo(void)
{
    return _dbType == Tarvo ? sTrue : sFalse;
}

KOMBRA_BOOL dbIsSQLite(void)
{
    return _dbType == SQLite ? sTrue : sFalse;
}

KOMBRA_BOOL dbIsMySQL(void)
{
    return _dbType == MySQL ? sTrue : sFalse;
}

dbType dbGetDatabaseType(void)
{
    return _dbType;
}

// Tarvo's column has no _isLocal entry; the pointer test also covers any column that leaves it
// empty.
KOMBRA_BOOL dbIsLocal(void)
{
    if (_dbType == Tarvo || Current()._isLocal == nullptr)
        return sTrue;
    return Current()._isLocal() != 0 ? sTrue : sFalse;
}

int dbIsReadOnly(void)
{
    return Current()._isReadOnly();
}

// Only SQLite fills _pack; MySQL and Tarvo answer 0.
int dbPack(void)
{
    return Current()._pack != nullptr ? Current()._pack() : 0;
}

int dbClose(void)
{
    dbsql::ForgetNames();
    return Current()._close();
}

int dbConnected(void)
{
    return Current()._connected();
}

int dbBadQuery(void)
{
    return Current()._badQuery();
}

// Only SQLite and MySQL can create a database. The name becomes current only after the creation
// succeeded; a failure leaves the previous name.
int dbCreate(const char *name)
{
    if (Current()._create == nullptr)
        return 0;
    dbsql::ForgetNames();
    if (Current()._create(name) == 0)
        return 0;
    dbSetDatabaseName(name);
    return 1;
}

void dbSetDatabaseName(const char *name)
{
    if (Current()._databaseName != nullptr)
        Current()._databaseName(name);
}

const char *dbGetDatabaseName(void)
{
    return Current()._getDBName != nullptr ? Current()._getDBName() : "";
}

// _query, _queryStore, _freeResult, _errorMsg, _close, _connected, _badQuery and _isReadOnly are
// filled in every column, so they are called without a null test.
DB_RESULT dbQuery(const char *sql)
{
    return Current()._query(sql);
}

DB_RESULT dbQueryStore(const char *sql)
{
    return Current()._queryStore(sql);
}

int dbQueryExec(const char *sql)
{
    return Current()._queryExec != nullptr ? Current()._queryExec(sql) : 0;
}

DB_ROW dbFetchRow(DB_RESULT result)
{
    // Tarvo fills no _fetchRow, so on Tarvo a result from dbQuery yields no rows here; the next
    // four calls likewise give 0 or NULL on Tarvo.
    return Current()._fetchRow != nullptr ? Current()._fetchRow(result) : nullptr;
}

void dbFreeResult(DB_RESULT result)
{
    Current()._freeResult(result);
}

unsigned long dbNumberRows(DB_RESULT result)
{
    return Current()._numberRows != nullptr ? Current()._numberRows(result) : 0;
}

unsigned int dbNumberFields(DB_RESULT result)
{
    return Current()._numberFields != nullptr ? Current()._numberFields(result) : 0;
}

const char *dbFieldName(DB_RESULT result, int i)
{
    return Current()._fieldName != nullptr ? Current()._fieldName(result, i) : nullptr;
}

char *dbErrorMsg(void)
{
    return Current()._errorMsg();
}

namespace {

// The actions of the process: how deep they nest, and the number of the
// outermost one.
std::atomic<int> g_action_depth{0};
// Counts outermost actions only. It is not reset when an action ends, so the next action gets a
// new number.
std::atomic<unsigned long> g_action_serial{0};

}  // namespace

// The post-increment bumps the serial only when depth goes from 0 to 1. For example, begin, begin,
// end, end, begin gives serials 1, 1 and then 2. The SQLite hook runs at every level and for every
// back end.
void dbBeginAction(void)
{
    if (g_action_depth++ == 0)
        ++g_action_serial;
    SQLite_dbBeginAction();
}

void dbEndAction(void)
{
    // An end without a matching begin leaves the depth at 0 instead of making it negative.
    if (g_action_depth > 0)
        --g_action_depth;
    SQLite_dbEndAction();
}

// Outside an action this answers 0, even though the serial of the last action is still held.
unsigned long dbActionSerial(void)
{
    return g_action_depth > 0 ? g_action_serial.load() : 0;
}

// Only the SQLite back end can be busy in this sense; the other back ends always answer 0.
int dbCatalogBusy(void)
{
    return dbIsSQLite() == sTrue ? SQLite_dbBusy() : 0;
}

int dbActionCatalogBusy(void)
{
    return dbIsSQLite() == sTrue ? SQLite_dbActionBusy() : 0;
}

int dbInitializeRemoteMsg(const char *host, const char *user, const char *passwd, const char *db,
                          const unsigned int port)
{
    if (Current()._initializeRemoteMsg == nullptr)
        return 0;
    return Current()._initializeRemoteMsg(host, user, passwd, db, port);
}

int dbQueryRows(const char *sql, const std::vector<DbParam> &params, DbRows &rows)
{
    // On a back end without SQL, rows is cleared so the caller never reads rows left from an
    // earlier call.
    if (Current().queryRows == nullptr) {
        rows.clear();
        return 0;
    }
    return Current().queryRows(sql, params, rows);
}

KOMBRA_ULONG dbGetDataKey(const char *project, const char *mission, const char *experiment, const char *instrument,
                          const char *virtual_)
{
    return Current()._getDataKey(project, mission, experiment, instrument, virtual_);
}

const char *dbVirtualName(KOMBRA_ULONG key)
{
    return Current()._virtualName(key);
}

int dbVirtualName_r(KOMBRA_ULONG data_key, char *vinst, int len)
{
    return Current()._virtualName_r(data_key, vinst, len);
}

int dbKeyToStrings(KOMBRA_ULONG key, char *project, char *mission, char *experiment, char *instrument,
                   char *virtual_)
{
    return Current()._keyToStr(key, project, mission, experiment, instrument, virtual_);
}

int dbKeyToStrings_r(KOMBRA_ULONG key, char *project, char *mission, char *experiment, char *instrument,
                     char *virtual_)
{
    return Current()._keyToStr_r(key, project, mission, experiment, instrument, virtual_);
}

int dbNURVGetFile(KOMBRA_ULONG data_key, short btime_yr, short btime_day, long btime_msec, short etime_yr,
                  short etime_day, long etime_msec, RequestedDataType dataType, const char *exten, char *name1,
                  char *name2)
{
    // The entry is forgotten before the look-up, so a failure never leaves the previous look-up's
    // entry for dbNURVLastEntry.
    CatalogForgetLastEntry();
    const int status = Current()._NURVgetFile(data_key, btime_yr, btime_day, btime_msec, etime_yr, etime_day,
                                              etime_msec, dataType, exten, name1, name2);
    // Only a look-up of a playback time that answered names its entry.
    if (status != 1 || btime_yr < 0)
        CatalogForgetLastEntry();
    return status;
}

int dbNURVLastEntry(Time_t *begin, Time_t *end)
{
    return CatalogLastEntry(begin, end);
}
