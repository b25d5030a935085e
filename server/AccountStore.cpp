/*
 * Keeps account data in one SQLite connection: users, customers and their user links, servers and
 * their user links, and e-mail codes. Most public methods take the recursive mutex, build a Stmt,
 * bind values in placeholder order and step it, so a method can call another one under the same
 * lock. The constructor must finish first: it creates the file, turns on WAL and foreign keys, and
 * lets Migrate create the schema. The license builders seed id sets, widen them through Collect
 * and turn them into client records through LicenseOf, which calls the per-table record methods.
 */
#include "AccountStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace vq {
namespace {

// One prepared statement with positional bindings; finalised on scope exit.
class Stmt {
 public:
  // Prepares the whole text (a length of -1 reads to the terminator); a prepare failure throws
  // with the connection's message.
  Stmt(sqlite3* db, const char* sql) : FDb(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &FStmt, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(FStmt); }
  // Each Bind call fills the next placeholder, starting at 1, so chained calls must follow the
  // order of the ? marks in the SQL.
  Stmt& Bind(int64_t v) { sqlite3_bind_int64(FStmt, ++FArg, v); return *this; }
  Stmt& BindNull() { sqlite3_bind_null(FStmt, ++FArg); return *this; }
  Stmt& Bind(double v) { sqlite3_bind_double(FStmt, ++FArg, v); return *this; }
  Stmt& Bind(const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may go away before Step; the
    // explicit size keeps embedded zero bytes.
    sqlite3_bind_text(FStmt, ++FArg, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  // For SELECTs: true while a row is available, false at the end; any other result code throws.
  bool Step() {
    int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(FDb));
  }
  // For writes: returns 1 when done and 0 on a constraint failure; masking with 0xff maps extended
  // codes, such as a UNIQUE failure, onto the primary SQLITE_CONSTRAINT code.
  int Run() {  // false on a constraint violation, throws on other errors
    int rc = sqlite3_step(FStmt);
    if (rc == SQLITE_DONE) return 1;
    if ((rc & 0xff) == SQLITE_CONSTRAINT) return 0;
    throw std::runtime_error(std::string("sql: ") + sqlite3_errmsg(FDb));
  }
  int64_t Int(int c) { return sqlite3_column_int64(FStmt, c); }
  double Real(int c) { return sqlite3_column_double(FStmt, c); }
  // A NULL column gives an empty string; the length comes from sqlite3_column_bytes, so text with
  // zero bytes is kept whole.
  std::string Text(int c) {
    auto p = sqlite3_column_text(FStmt, c);
    return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(FStmt, c)) : "";
  }

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
  // Index of the last bound placeholder; 0 before any Bind.
  int FArg = 0;
};

// Adds the "lr" sub-record that every record form here starts with: the id, the created and
// updated times, and "d" always 0.
void SetInfo(TRtcRecord& rec, uint32_t id, double created, double updated) {
  auto& lr = rec.newRecord("lr");
  lr.setCardinal("i", id);
  lr.setDateTime("c", created);
  lr.setDateTime("u", updated);
  lr.setDateTime("d", 0);
}

// Keeps the list free of duplicates and of 0, so a NULL foreign key read as 0 never enters an id
// set; the linear search makes each call O(n).
void AddUnique(std::vector<uint32_t>& list, uint32_t id) {
  if (id && std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
}

}  // namespace

// Current time as fractional days: Unix milliseconds become seconds, are divided by 86400 and
// offset by 25569 days, so 12 hours after the Unix epoch gives 25569.5.
double NowAsDateTime() {
  using namespace std::chrono;
  double secs = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() / 1000.0;
  return 25569.0 + secs / 86400.0;
}

struct AccountStore::Ids {
  // Id sets gathered for one account record, one per output array: users, customers, customer
  // users, servers, server users.
  std::vector<uint32_t> U, C, CU, S, SU;
};

AccountStore::AccountStore(const std::string& path) {
  // Create the file 0600 before SQLite opens it, so it never exists with wider rights.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  ::fchmod(fd, 0600);
  ::close(fd);
  // The file already exists, so no SQLITE_OPEN_CREATE is needed; FULLMUTEX serialises use of the
  // connection across threads.
  if (sqlite3_open_v2(path.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 can fail with a handle set, which carries the message and must still be
    // closed; a null handle means allocation failed.
    std::string msg = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    sqlite3_close(FDb);
    throw std::runtime_error("cannot open " + path + ": " + msg);
  }
  // Waits up to 5000 ms on a locked database before a statement fails with a busy error.
  sqlite3_busy_timeout(FDb, 5000);
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA foreign_keys=ON");
  Migrate();
  // Runs after the schema step, once the WAL side files can exist; chmod on a missing side file
  // just fails, and that result is ignored.
  for (const char* ext : {"-wal", "-shm"}) ::chmod((path + ext).c_str(), 0600);
}

AccountStore::~AccountStore() { sqlite3_close(FDb); }

// Runs one or more SQL statements that return no rows and throws with SQLite's message on the
// first failure.
void AccountStore::Exec(const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(FDb, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : "?";
    sqlite3_free(err);
    throw std::runtime_error("sql: " + msg);
  }
}

void AccountStore::Migrate() {
  std::lock_guard lock(FMutex);
  Stmt v(FDb, "PRAGMA user_version");
  // user_version is 0 on a fresh file, so a new file takes the version-1 branch below.
  int version = v.Step() ? static_cast<int>(v.Int(0)) : 0;
  // A file whose schema number exceeds kSchemaVersion is refused instead of being opened with
  // tables this code may not match.
  if (version > kSchemaVersion) throw std::runtime_error("account data file is newer than this program");
  if (version < 1) {
    // BEGIN IMMEDIATE takes the write lock up front, so all tables and the new user_version are
    // written as one unit.
    Exec("BEGIN IMMEDIATE");
    Exec(R"(
CREATE TABLE users(id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE, name TEXT, surname TEXT,
  title TEXT, gender INTEGER, pw_hash TEXT NOT NULL, created REAL, updated REAL);
CREATE TABLE customers(id INTEGER PRIMARY KEY, code TEXT, type INTEGER, short_title TEXT,
  title TEXT, url TEXT, address TEXT, town TEXT, created REAL, updated REAL);
CREATE TABLE customer_users(id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers(id),
  user_id INTEGER NOT NULL REFERENCES users(id), active INTEGER, type INTEGER, created REAL, updated REAL,
  UNIQUE(customer_id, user_id));
CREATE TABLE servers(id INTEGER PRIMARY KEY, customer_id INTEGER REFERENCES customers(id),
  code TEXT NOT NULL UNIQUE, caption TEXT, key TEXT, port1 INTEGER, port2 INTEGER,
  created REAL, updated REAL);
CREATE TABLE server_users(id INTEGER PRIMARY KEY, server_id INTEGER NOT NULL REFERENCES servers(id),
  user_id INTEGER NOT NULL REFERENCES users(id), active INTEGER, type INTEGER, created REAL, updated REAL,
  UNIQUE(server_id, user_id));
CREATE TABLE email_codes(ticket_hash TEXT PRIMARY KEY, email TEXT NOT NULL, code_hash TEXT NOT NULL,
  expires INTEGER NOT NULL, tries INTEGER NOT NULL);
PRAGMA user_version=1;
)");
    Exec("COMMIT");
  }
}

// Column indexes follow the order in kUserCols; changing one means changing the other.
static AccountUser ReadUser(Stmt& s) {
  AccountUser u;
  u.Id = static_cast<uint32_t>(s.Int(0));
  u.Email = s.Text(1); u.Name = s.Text(2); u.Surname = s.Text(3); u.Title = s.Text(4);
  u.Gender = static_cast<int>(s.Int(5)); u.PasswordHash = s.Text(6);
  u.Created = s.Real(7); u.Updated = s.Real(8);
  return u;
}
// The trailing space lets callers append a WHERE or ORDER BY clause directly.
static const char* kUserCols = "SELECT id,email,name,surname,title,gender,pw_hash,created,updated FROM users ";

static AccountServer ReadServer(Stmt& s) {
  AccountServer r;
  // A NULL customer_id reads as 0, the value CreateServer turns back into NULL.
  r.Id = static_cast<uint32_t>(s.Int(0)); r.CustomerId = static_cast<uint32_t>(s.Int(1));
  r.Code = s.Text(2); r.Caption = s.Text(3); r.Key = s.Text(4);
  r.Port1 = static_cast<int>(s.Int(5)); r.Port2 = static_cast<int>(s.Int(6));
  r.Created = s.Real(7); r.Updated = s.Real(8);
  return r;
}
static const char* kServerCols =
    "SELECT id,customer_id,code,caption,key,port1,port2,created,updated FROM servers ";

// Exact match on the UNIQUE email column, so at most one row.
std::optional<AccountUser> AccountStore::FindUserByEmail(const std::string& email) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kUserCols) + "WHERE email=?").c_str());
  s.Bind(email);
  if (!s.Step()) return std::nullopt;
  return ReadUser(s);
}

std::optional<AccountUser> AccountStore::FindUser(uint32_t id) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kUserCols) + "WHERE id=?").c_str());
  s.Bind(int64_t(id));
  if (!s.Step()) return std::nullopt;
  return ReadUser(s);
}

std::optional<AccountServer> AccountStore::FindServerByCode(const std::string& code) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kServerCols) + "WHERE code=?").c_str());
  s.Bind(code);
  if (!s.Step()) return std::nullopt;
  return ReadServer(s);
}

std::optional<AccountServer> AccountStore::FindServer(uint32_t id) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kServerCols) + "WHERE id=?").c_str());
  s.Bind(int64_t(id));
  if (!s.Step()) return std::nullopt;
  return ReadServer(s);
}

// Created and updated get the same timestamp; the result is the new rowid, or 0 when the UNIQUE
// email rejects the row.
uint32_t AccountStore::CreateUser(const AccountUser& u) {
  std::lock_guard lock(FMutex);
  double now = NowAsDateTime();
  Stmt s(FDb, "INSERT INTO users(email,name,surname,title,gender,pw_hash,created,updated) VALUES(?,?,?,?,?,?,?,?)");
  s.Bind(u.Email).Bind(u.Name).Bind(u.Surname).Bind(u.Title).Bind(int64_t(u.Gender)).Bind(u.PasswordHash)
      .Bind(now).Bind(now);
  return s.Run() ? static_cast<uint32_t>(sqlite3_last_insert_rowid(FDb)) : 0;
}

// Also refreshes updated; an id with no row updates nothing.
void AccountStore::SetPasswordHash(uint32_t userId, const std::string& hash) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "UPDATE users SET pw_hash=?, updated=? WHERE id=?");
  s.Bind(hash).Bind(NowAsDateTime()).Bind(int64_t(userId));
  s.Run();
}

void AccountStore::SetServerPorts(uint32_t serverId, int port1, int port2) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "UPDATE servers SET port1=?, port2=?, updated=? WHERE id=?");
  s.Bind(int64_t(port1)).Bind(int64_t(port2)).Bind(NowAsDateTime()).Bind(int64_t(serverId));
  s.Run();
}

// Reads record keys c, ct, st, t, url, a and at into the matching columns; returns the new id, or
// 0 on a constraint failure.
uint32_t AccountStore::CreateCustomer(const TRtcRecord& f) {
  std::lock_guard lock(FMutex);
  double now = NowAsDateTime();
  Stmt s(FDb, "INSERT INTO customers(code,type,short_title,title,url,address,town,created,updated) VALUES(?,?,?,?,?,?,?,?,?)");
  s.Bind(f.asString("c")).Bind(int64_t(f.asInteger("ct"))).Bind(f.asString("st")).Bind(f.asString("t"))
      .Bind(f.asString("url")).Bind(f.asString("a")).Bind(f.asString("at")).Bind(now).Bind(now);
  return s.Run() ? static_cast<uint32_t>(sqlite3_last_insert_rowid(FDb)) : 0;
}

// New links start active; UNIQUE(customer_id, user_id) makes a second call for the same pair
// return 0.
uint32_t AccountStore::AddCustomerUser(uint32_t customerId, uint32_t userId, int type) {
  std::lock_guard lock(FMutex);
  double now = NowAsDateTime();
  Stmt s(FDb, "INSERT INTO customer_users(customer_id,user_id,active,type,created,updated) VALUES(?,?,1,?,?,?)");
  s.Bind(int64_t(customerId)).Bind(int64_t(userId)).Bind(int64_t(type)).Bind(now).Bind(now);
  return s.Run() ? static_cast<uint32_t>(sqlite3_last_insert_rowid(FDb)) : 0;
}

uint32_t AccountStore::CreateServer(const AccountServer& r) {
  std::lock_guard lock(FMutex);
  double now = NowAsDateTime();
  Stmt s(FDb, "INSERT INTO servers(customer_id,code,caption,key,port1,port2,created,updated) VALUES(?,?,?,?,?,?,?,?)");
  // A CustomerId of 0 is stored as NULL so the customers foreign key accepts a server with no
  // customer.
  if (r.CustomerId) s.Bind(int64_t(r.CustomerId)); else s.BindNull();
  s.Bind(r.Code).Bind(r.Caption).Bind(r.Key).Bind(int64_t(r.Port1)).Bind(int64_t(r.Port2)).Bind(now).Bind(now);
  return s.Run() ? static_cast<uint32_t>(sqlite3_last_insert_rowid(FDb)) : 0;
}

uint32_t AccountStore::SaveServerUser(uint32_t serverId, uint32_t userId, bool active, int type) {
  std::lock_guard lock(FMutex);
  double now = NowAsDateTime();
  // The upsert keeps the row's id and created time for an existing pair and overwrites active,
  // type and updated.
  Stmt s(FDb, "INSERT INTO server_users(server_id,user_id,active,type,created,updated) VALUES(?,?,?,?,?,?) "
              "ON CONFLICT(server_id,user_id) DO UPDATE SET active=excluded.active, type=excluded.type, updated=excluded.updated");
  s.Bind(int64_t(serverId)).Bind(int64_t(userId)).Bind(int64_t(active)).Bind(int64_t(type)).Bind(now).Bind(now);
  if (!s.Run()) return 0;
  // The id is looked up afterwards so the insert and update paths answer the same way; the
  // recursive mutex lets ServerUserId lock again.
  return ServerUserId(serverId, userId).value_or(0);
}

bool AccountStore::RemoveServerUser(uint32_t serverId, uint32_t userId) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "DELETE FROM server_users WHERE server_id=? AND user_id=?");
  s.Bind(int64_t(serverId)).Bind(int64_t(userId));
  s.Run();
  // sqlite3_changes counts rows touched by the DELETE just run, so false means the pair was
  // absent.
  return sqlite3_changes(FDb) > 0;
}

std::optional<uint32_t> AccountStore::ServerUserId(uint32_t serverId, uint32_t userId) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "SELECT id FROM server_users WHERE server_id=? AND user_id=?");
  s.Bind(int64_t(serverId)).Bind(int64_t(userId));
  if (!s.Step()) return std::nullopt;
  return static_cast<uint32_t>(s.Int(0));
}

std::optional<int> AccountStore::CustomerUserType(uint32_t customerId, uint32_t userId) {
  std::lock_guard lock(FMutex);
  // Only active links count; an inactive link gives nullopt like a missing one.
  Stmt s(FDb, "SELECT type FROM customer_users WHERE customer_id=? AND user_id=? AND active=1");
  s.Bind(int64_t(customerId)).Bind(int64_t(userId));
  if (!s.Step()) return std::nullopt;
  return static_cast<int>(s.Int(0));
}

std::vector<AccountUser> AccountStore::Users() {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kUserCols) + "ORDER BY id").c_str());
  std::vector<AccountUser> out;
  while (s.Step()) out.push_back(ReadUser(s));
  return out;
}

std::vector<AccountServer> AccountStore::Servers() {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, (std::string(kServerCols) + "ORDER BY id").c_str());
  std::vector<AccountServer> out;
  while (s.Step()) out.push_back(ReadServer(s));
  return out;
}

// Takes no lock itself; FindUser locks for the read. The output is reset first so keys from an
// earlier use do not survive.
bool AccountStore::UserRecord(uint32_t id, TRtcRecord& out) {
  auto u = FindUser(id);
  if (!u) return false;
  out = TRtcRecord();
  SetInfo(out, u->Id, u->Created, u->Updated);
  out.setInteger("g", u->Gender);
  out.setWideString("n", u->Name);
  out.setWideString("s", u->Surname);
  out.setWideString("tt", u->Title);
  out.setWideString("p", "");  // never the password
  out.setWideString("e", u->Email);
  // "a" and "ut" are always null in this form.
  out.setNull("a");
  out.setNull("ut");
  return true;
}

// The url column written by CreateCustomer is not part of this form; p, r and rl are always 0.
bool AccountStore::CustomerRecord(uint32_t id, TRtcRecord& out) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "SELECT code,type,short_title,title,address,town,created,updated FROM customers WHERE id=?");
  s.Bind(int64_t(id));
  if (!s.Step()) return false;
  out = TRtcRecord();
  // created and updated are columns 6 and 7 of this SELECT.
  SetInfo(out, id, s.Real(6), s.Real(7));
  out.setCardinal("p", 0);
  out.setCardinal("r", 0);
  out.setWideString("c", s.Text(0));
  out.setInteger("ct", static_cast<int>(s.Int(1)));
  out.setInteger("rl", 0);
  out.setWideString("st", s.Text(2));
  out.setWideString("t", s.Text(3));
  out.setWideString("a", s.Text(4));
  out.setWideString("at", s.Text(5));
  return true;
}

bool AccountStore::CustomerUserRecord(uint32_t id, TRtcRecord& out) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "SELECT customer_id,user_id,active,type,created,updated FROM customer_users WHERE id=?");
  s.Bind(int64_t(id));
  if (!s.Step()) return false;
  out = TRtcRecord();
  SetInfo(out, id, s.Real(4), s.Real(5));
  out.setCardinal("c", static_cast<uint32_t>(s.Int(0)));
  out.setCardinal("u", static_cast<uint32_t>(s.Int(1)));
  // Any nonzero active value becomes true.
  out.setBoolean("a", s.Int(2) != 0);
  out.setInteger("t", static_cast<int>(s.Int(3)));
  return true;
}

bool AccountStore::ServerRecord(uint32_t id, TRtcRecord& out) {
  auto r = FindServer(id);
  if (!r) return false;
  out = TRtcRecord();
  SetInfo(out, r->Id, r->Created, r->Updated);
  // A server without a customer shows idc 0.
  out.setLargeInt("idc", r->CustomerId);
  out.setWideString("ca", r->Caption);
  out.setWideString("c", r->Code);
  out.setWideString("k", r->Key);
  out.setInteger("p", r->Port1);
  out.setInteger("p2", r->Port2);
  return true;
}

bool AccountStore::ServerUserRecord(uint32_t id, TRtcRecord& out) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "SELECT server_id,user_id,active,type,created,updated FROM server_users WHERE id=?");
  s.Bind(int64_t(id));
  if (!s.Step()) return false;
  out = TRtcRecord();
  SetInfo(out, id, s.Real(4), s.Real(5));
  out.setCardinal("is", static_cast<uint32_t>(s.Int(0)));
  out.setCardinal("iu", static_cast<uint32_t>(s.Int(1)));
  out.setBoolean("a", s.Int(2) != 0);
  out.setInteger("ut", static_cast<int>(s.Int(3)));
  return true;
}

// Steps 2-5 of building an account record from the customers and servers already taken.
void AccountStore::Collect(Ids& ids) {
  // The caller must hold FMutex. First step: for each seeded server, its customer and every one of
  // its server-user rows; S itself is not changed here, so indexing stays valid.
  for (size_t i = 0; i < ids.S.size(); ++i) {
    Stmt s(FDb, "SELECT customer_id FROM servers WHERE id=?");
    s.Bind(int64_t(ids.S[i]));
    if (s.Step()) AddUnique(ids.C, static_cast<uint32_t>(s.Int(0)));
    Stmt su(FDb, "SELECT id FROM server_users WHERE server_id=? ORDER BY id");
    su.Bind(int64_t(ids.S[i]));
    while (su.Step()) AddUnique(ids.SU, static_cast<uint32_t>(su.Int(0)));
  }
  // For each server user, only the first customer (lowest customer_id) that user belongs to, plus
  // that customer_users row, active or not; the loop walks a copy of SU.
  for (uint32_t suId : std::vector<uint32_t>(ids.SU)) {
    Stmt s(FDb, "SELECT cu.id, cu.customer_id FROM server_users su JOIN customer_users cu ON cu.user_id=su.user_id "
                "WHERE su.id=? ORDER BY cu.customer_id LIMIT 1");
    s.Bind(int64_t(suId));
    if (s.Step()) {
      AddUnique(ids.C, static_cast<uint32_t>(s.Int(1)));
      AddUnique(ids.CU, static_cast<uint32_t>(s.Int(0)));
    }
  }
  // Every customer_users row of each collected customer joins CU, active or not, which can bring
  // in users beyond the servers' own.
  for (uint32_t c : ids.C) {
    Stmt s(FDb, "SELECT id FROM customer_users WHERE customer_id=? ORDER BY id");
    s.Bind(int64_t(c));
    while (s.Step()) AddUnique(ids.CU, static_cast<uint32_t>(s.Int(0)));
  }
  // Users are gathered last so that members reached through either link table are included; U
  // keeps the order in which ids were first met.
  for (uint32_t cu : ids.CU) {
    Stmt s(FDb, "SELECT user_id FROM customer_users WHERE id=?");
    s.Bind(int64_t(cu));
    if (s.Step()) AddUnique(ids.U, static_cast<uint32_t>(s.Int(0)));
  }
  for (uint32_t su : ids.SU) {
    Stmt s(FDb, "SELECT user_id FROM server_users WHERE id=?");
    s.Bind(int64_t(su));
    if (s.Step()) AddUnique(ids.U, static_cast<uint32_t>(s.Int(0)));
  }
}

// Builds one array per set, in the order u, c, cu, s, su; an array is present even when empty, and
// an id whose row is gone is skipped.
TRtcRecord AccountStore::LicenseOf(Ids& ids) {
  TRtcRecord out;
  auto fill = [&](const char* name, const std::vector<uint32_t>& list, auto reader) {
    auto& arr = out.newArray(name);
    for (uint32_t id : list) {
      TRtcRecord r;
      // reader is a pointer to one of the *Record members; their locks nest under the caller's
      // through the recursive mutex.
      if ((this->*reader)(id, r)) arr.newRecord() = std::move(r);
    }
  };
  fill("u", ids.U, &AccountStore::UserRecord);
  fill("c", ids.C, &AccountStore::CustomerRecord);
  fill("cu", ids.CU, &AccountStore::CustomerUserRecord);
  fill("s", ids.S, &AccountStore::ServerRecord);
  fill("su", ids.SU, &AccountStore::ServerUserRecord);
  return out;
}

// Seeds the sets with the user, every customer the user is linked to and every server the user
// belongs to, active or not, then widens them through Collect; a userId of 0 leaves U empty.
TRtcRecord AccountStore::BuildLicenseForUser(uint32_t userId) {
  std::lock_guard lock(FMutex);
  Ids ids;
  AddUnique(ids.U, userId);
  {
    Stmt s(FDb, "SELECT customer_id FROM customer_users WHERE user_id=? ORDER BY id");
    s.Bind(int64_t(userId));
    while (s.Step()) AddUnique(ids.C, static_cast<uint32_t>(s.Int(0)));
  }
  {
    Stmt s(FDb, "SELECT server_id FROM server_users WHERE user_id=? ORDER BY id");
    s.Bind(int64_t(userId));
    while (s.Step()) AddUnique(ids.S, static_cast<uint32_t>(s.Int(0)));
  }
  Collect(ids);
  return LicenseOf(ids);
}

TRtcRecord AccountStore::BuildLicenseForServer(uint32_t serverId) {
  std::lock_guard lock(FMutex);
  Ids ids;
  // Seeds only the server, so customers and users come from that server's own links.
  AddUnique(ids.S, serverId);
  Collect(ids);
  return LicenseOf(ids);
}

void AccountStore::PutEmailCode(const std::string& ticketHash, const EmailCode& c) {
  std::lock_guard lock(FMutex);
  // Purges codes whose expiry is more than 24*3600 units of Expires before the new code's; e.g.
  // Expires 100000 deletes rows with expires below 13600.
  Stmt d(FDb, "DELETE FROM email_codes WHERE expires<?");
  d.Bind(c.Expires - 24 * 3600);
  d.Run();
  // INSERT OR REPLACE overwrites an earlier code for the same ticket hash, tries included.
  Stmt s(FDb, "INSERT OR REPLACE INTO email_codes(ticket_hash,email,code_hash,expires,tries) VALUES(?,?,?,?,?)");
  s.Bind(ticketHash).Bind(c.Email).Bind(c.CodeHash).Bind(c.Expires).Bind(int64_t(c.Tries));
  s.Run();
}

std::optional<EmailCode> AccountStore::GetEmailCode(const std::string& ticketHash) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "SELECT email,code_hash,expires,tries FROM email_codes WHERE ticket_hash=?");
  s.Bind(ticketHash);
  if (!s.Step()) return std::nullopt;
  // Field order follows EmailCode: Email, CodeHash, Expires, Tries.
  return EmailCode{s.Text(0), s.Text(1), s.Int(2), static_cast<int>(s.Int(3))};
}

void AccountStore::SetEmailCodeTries(const std::string& ticketHash, int tries) {
  std::lock_guard lock(FMutex);
  // An unknown ticket hash updates nothing.
  Stmt s(FDb, "UPDATE email_codes SET tries=? WHERE ticket_hash=?");
  s.Bind(int64_t(tries)).Bind(ticketHash);
  s.Run();
}

void AccountStore::DeleteEmailCode(const std::string& ticketHash) {
  std::lock_guard lock(FMutex);
  Stmt s(FDb, "DELETE FROM email_codes WHERE ticket_hash=?");
  s.Bind(ticketHash);
  s.Run();
}

}  // namespace vq
