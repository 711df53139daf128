/*
 * Keeps the station memory in one SQLite file through a private Impl that owns the connection and
 * a cache of prepared statements. Every Store method but File and the constructor reaches Impl
 * through Guarded, so each SqliteFailure comes out as a StoreError naming the file. RecordSearch
 * compares each heard station with its row in stations, writes what moved and appends events;
 * settings are packed into 20 bytes, and a changed event keeps only the parts that changed, so
 * History replays events in sequence order to rebuild each change. The addresses table names the
 * last MAC seen on each address and feeds the shared and reused events.
 */
#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "store/schema.h"
#include "store/sqlite_handle.h"
#include "store/store_location.h"

namespace nimbrel::store {

namespace {

// Bytes in a packed announcement: five 4-byte parts, identifier, address, mask, gateway and DNS,
// as Encode writes them.
constexpr std::size_t announced_size = 20;
// How long SQLite waits on another connection's lock before answering busy; it also bounds the
// constructor's retries and shows in the busy message as 5000 / 1000 = 5 s.
constexpr int busy_timeout_ms = 5000;

// Paths go to SQLite and to the user as UTF-8 bytes, copied out of u8string because char8_t text
// does not convert to std::string directly.
std::string Utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::string Quoted(const std::filesystem::path& file) { return "\"" + Utf8(file) + "\""; }

// without_memory closes a message for a file that could not be used at all; no_more_memory closes
// one for a file that is open but can no longer be written.
constexpr const char* without_memory = " It is left as it is, and nothing is remembered in this run.";
constexpr const char* no_more_memory = " Nothing more is remembered in this run; the stations are still listed.";

// Turns an SQLite result code into a sentence for the user. Not a database, damaged and cannot
// open say the file is left as it is; full, read-only, busy and any other code say only that
// nothing more is remembered.
StoreError Explain(const std::filesystem::path& file, const SqliteFailure& failure) {
  const std::string name = "The station memory " + Quoted(file);
  switch (failure.Code()) {
    case SQLITE_NOTADB:
      return StoreError(name + " is not a database." + without_memory);
    case SQLITE_CORRUPT:
      return StoreError(name + " is damaged." + without_memory);
    case SQLITE_FULL:
      return StoreError(name + " cannot be written: the disk is full." + no_more_memory);
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return StoreError(name + " cannot be written: its file or folder is read-only." + no_more_memory);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreError(name + " is held by another program for longer than " +
                        std::to_string(busy_timeout_ms / 1000) + " s." + no_more_memory);
    case SQLITE_CANTOPEN:
      return StoreError(name + " cannot be opened: " + failure.what() + "." + without_memory);
    default:
      return StoreError(name + " cannot be used: " + failure.what() + "." + no_more_memory);
  }
}

// Packs the MAC into one integer, first byte highest, as the stations, events and addresses tables
// key it; MacOf undoes it.
std::int64_t MacKey(const MacBytes& mac) {
  std::int64_t key = 0;
  for (const std::uint8_t byte : mac) key = (key << 8) | byte;
  return key;
}

MacBytes MacOf(std::int64_t key) {
  MacBytes mac{};
  // Fills from the last byte back, taking the lowest 8 bits each time, so MacOf(MacKey(mac)) gives
  // mac again.
  for (std::size_t i = mac.size(); i-- > 0; key >>= 8) mac[i] = static_cast<std::uint8_t>(key & 0xFF);
  return mac;
}

std::int64_t AddressKey(const IPv4Bytes& ip) {
  return (std::int64_t{ip[0]} << 24) | (std::int64_t{ip[1]} << 16) | (std::int64_t{ip[2]} << 8) | ip[3];
}

// The MAC is left out, being the row's key; the five parts fill the 20 bytes in this order.
std::array<std::uint8_t, announced_size> Encode(const Announcement& station) {
  std::array<std::uint8_t, announced_size> bytes{};
  auto out = bytes.begin();
  for (const auto& part : {station.id, station.ip, station.netmask, station.gateway, station.dns})
    out = std::copy(part.begin(), part.end(), out);
  return bytes;
}

std::optional<Announcement> Decode(const std::vector<std::uint8_t>& bytes, const MacBytes& mac) {
  // Any blob not exactly 20 bytes long, an empty one included, reads as no settings.
  if (bytes.size() != announced_size) return std::nullopt;
  Announcement station;
  auto in = bytes.begin();
  for (auto* part : {&station.id, &station.ip, &station.netmask, &station.gateway, &station.dns}) {
    std::copy(in, in + 4, part->begin());
    in += 4;
  }
  station.mac = mac;
  return station;
}

// A change as kept in an event: a byte whose bits say which of identifier,
// address, mask, gateway and DNS follow, then those, 4 bytes each. The rest
// is what the station announced before, so that a change of address alone
// takes 5 bytes.
std::vector<std::uint8_t> EncodeChange(const Announcement& before, const Announcement& after) {
  const std::array<const std::array<std::uint8_t, 4>*, 5> old_parts{&before.id, &before.ip, &before.netmask,
                                                                     &before.gateway, &before.dns};
  const std::array<const std::array<std::uint8_t, 4>*, 5> new_parts{&after.id, &after.ip, &after.netmask,
                                                                     &after.gateway, &after.dns};
  // Starts with the flag byte at zero; bit n stands for part n of the lists above, so a change of
  // address alone gives flag 2 and then the 4 new address bytes. The length is always 1 + 4 ×
  // parts changed (1, 5, 9, 13, 17 or 21), never 20, which is how DecodeChange tells it from a
  // full announcement.
  std::vector<std::uint8_t> bytes{0};
  for (std::size_t part = 0; part < new_parts.size(); ++part)
    if (*old_parts[part] != *new_parts[part]) {
      bytes[0] = static_cast<std::uint8_t>(bytes[0] | (1u << part));
      bytes.insert(bytes.end(), new_parts[part]->begin(), new_parts[part]->end());
    }
  return bytes;
}

// The settings after a change kept by EncodeChange (or in full, 20 bytes).
std::optional<Announcement> DecodeChange(const std::vector<std::uint8_t>& bytes, const Announcement& before) {
  // A 20-byte value is a full announcement and is read whole, whatever before holds.
  if (bytes.size() == announced_size) return Decode(bytes, before.mac);
  if (bytes.empty()) return std::nullopt;
  // Parts whose bit is clear keep their value from before; a flag byte of 0 gives before
  // unchanged.
  Announcement after = before;
  const std::array<std::array<std::uint8_t, 4>*, 5> parts{&after.id, &after.ip, &after.netmask, &after.gateway,
                                                          &after.dns};
  std::size_t at = 1;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    if (!(bytes[0] & (1u << part))) continue;
    // A flag that names more parts than the bytes hold makes the whole value unreadable instead of
    // applying part of it.
    if (at + 4 > bytes.size()) return std::nullopt;
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
              parts[part]->begin());
    at += 4;
  }
  return after;
}

// The settings a configuration request asks for, as an announcement without
// an identifier.
Announcement Asked(const MacBytes& mac, const IPv4Settings& settings) {
  // id stays at its default, so a request's packed form holds no identifier; RecordSearch builds
  // the same form from a heard station when it looks for a matching request.
  Announcement asked;
  asked.mac = mac;
  asked.ip = settings.ip;
  asked.netmask = settings.netmask;
  asked.gateway = settings.gateway;
  asked.dns = settings.dns;
  return asked;
}

// Times are stored as milliseconds since the clock's epoch; TimeOf reads them back, so anything
// finer than a millisecond is lost.
std::int64_t Millis(Clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
}

Clock::time_point TimeOf(std::int64_t millis) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(millis)));
}

// "eth1" of "eth1 (192.168.2.10/24)".
std::string AdapterName(const std::string& described) {
  // The last " (" is the cut; text without it, or not ending in ')', is taken as a bare name
  // already.
  const auto open = described.rfind(" (");
  if (open == std::string::npos || !described.ends_with(')')) return described;
  return described.substr(0, open);
}

}  // namespace

struct Store::Impl {
  std::filesystem::path file;
  // Declared before statements, so it is destroyed after them: the cached statements are finalized
  // while the connection is still open.
  Connection connection;
  // Prepared once and kept, by their text's address; finalized before the
  // connection closes.
  std::map<const char*, std::unique_ptr<Statement>> statements;

  Statement& Cached(const char* sql) {
    // Keyed by the pointer, not the text: each call site passes its own literal and so gets its
    // own statement, prepared on first use.
    auto& statement = statements[sql];
    if (!statement) statement = std::make_unique<Statement>(connection.Handle(), sql);
    statement->Reset();  // one left mid-way by a failure starts afresh
    return *statement;
  }

  Impl(std::filesystem::path path, const std::string& utf8) : file(std::move(path)), connection(utf8) {}

  template <typename Work>
  auto Guarded(Work&& work) -> decltype(work()) {
    try {
      return work();
    } catch (const SqliteFailure& failure) {
      throw Explain(file, failure);
    }
  }

  // Inserts one event row and appends the same event to events, returning its sequence. The row
  // keeps after packed, in full or as a change, while the event in memory keeps before and after
  // whole for the caller.
  std::int64_t AddEvent(std::vector<StationEvent>& events, std::int64_t at, const MacBytes& mac, EventKind kind,
                        const std::optional<Announcement>& before, const std::optional<Announcement>& after,
                        const std::optional<MacBytes>& other, bool here) {
    Statement& insert = Cached("INSERT INTO events(at, mac, kind, before, after, other, here) VALUES(?, ?, ?, ?, ?, ?, ?)");
    insert.Bind(1, at).Bind(2, MacKey(mac)).Bind(3, static_cast<std::int64_t>(kind));
    // What a station announced before a change is the settings of its
    // event before: not kept twice, and a change keeps only what changed,
    // so that the file stays small.
    insert.BindNull(4);
    // A changed event with a known before keeps only the parts that differ; any other event with
    // settings keeps all 20 bytes.
    if (after && before && kind == EventKind::changed)
      insert.Bind(5, EncodeChange(*before, *after));
    else if (after)
      insert.Bind(5, Encode(*after));
    else
      insert.BindNull(5);
    if (other) insert.Bind(6, MacKey(*other)); else insert.BindNull(6);
    insert.Bind(7, std::int64_t{here ? 1 : 0});
    insert.Run();
    // The rowid of the row just inserted on this connection becomes the event's sequence, so it is
    // read before any other insert.
    const std::int64_t sequence = sqlite3_last_insert_rowid(connection.Handle());
    events.push_back({sequence, TimeOf(at), mac, kind, before, after, other, here});
    return sequence;
  }

  // The station now announces `ip`, which it did not before: another MAC
  // that announces it too, and one that held it before.
  void CheckAddress(std::vector<StationEvent>& events, std::int64_t at, const MacBytes& mac, const IPv4Bytes& ip) {
    if (ip == IPv4Bytes{}) return;  // no address yet: not an address to share
    const std::int64_t mac_key = MacKey(mac);
    const std::int64_t ip_key = AddressKey(ip);
    std::vector<std::int64_t> sharing;
    // Up to 16 other MACs that have been heard, are not gone and announce this address now; each
    // gives this station a shared event.
    Statement& shared = Cached("SELECT mac FROM stations WHERE ip = ? AND mac != ? AND first_seen IS NOT NULL "
                     "AND gone_since IS NULL LIMIT 16");
    shared.Bind(1, ip_key).Bind(2, mac_key);
    while (shared.Step()) sharing.push_back(shared.Integer(0));
    // Every row is read before the first event is inserted, so the select has ended when the
    // inserts run.
    for (const std::int64_t other : sharing)
      AddEvent(events, at, mac, EventKind::shared, std::nullopt, std::nullopt, MacOf(other), false);

    // The address's recorded holder counts only when it is another MAC that no longer announces
    // this address or is gone; a holder still announcing it is left to the shared check above.
    Statement& held = Cached("SELECT a.mac FROM addresses a JOIN stations s ON s.mac = a.mac WHERE a.ip = ? AND a.mac != ? "
                   "AND (s.ip IS NOT a.ip OR s.gone_since IS NOT NULL)");
    held.Bind(1, ip_key).Bind(2, mac_key);
    std::optional<std::int64_t> before;
    if (held.Step()) {
      before = held.Integer(0);
      // Reset once its one row is taken, so the statement is not left mid-step; when Step returned
      // false it has already ended.
      held.Reset();
    }
    if (before) AddEvent(events, at, mac, EventKind::reused, std::nullopt, std::nullopt, MacOf(*before), false);

    // Runs after the reused check, which would otherwise find this MAC as the holder; from here on
    // this MAC holds the address.
    Statement& holder = Cached("INSERT INTO addresses(ip, mac) VALUES(?, ?) ON CONFLICT(ip) DO UPDATE SET mac = excluded.mac");
    holder.Bind(1, ip_key).Bind(2, mac_key).Run();
  }

  // Everything below is written inside one transaction, committed only after the search counter is
  // raised.
  std::vector<StationEvent> RecordSearch(const StationSearch& search, const SearchScope& scope, std::int64_t at) {
    Transaction transaction(connection);
    std::vector<StationEvent> events;
    // MACs already handled in this search: a MAC listed twice is taken from its first entry only.
    std::unordered_set<std::int64_t> heard;
    // What is remembered of every station, read in one pass: a known site's
    // search then costs one statement a station.
    struct Remembered {
      bool heard_before = false;
      bool gone = false;
      std::int64_t last_seen = 0;
      std::int64_t missed = 0;
      std::vector<std::uint8_t> announced;
      std::string adapter;
    };
    std::unordered_map<std::int64_t, Remembered> remembered;
    // first_seen IS NOT NULL tells a station ever heard from a MAC that only has a label or a
    // note.
    Statement& every = Cached(
        "SELECT mac, first_seen IS NOT NULL, gone_since IS NOT NULL, last_seen, missed, announced, adapter "
        "FROM stations");
    while (every.Step())
      remembered.emplace(every.Integer(0), Remembered{every.Integer(1) != 0, every.Integer(2) != 0, every.Integer(3),
                                                      every.Integer(4), every.Blob(5), every.Text(6)});
    // For a MAC not yet heard: a new row, or a labelled-only row filled in with its label and note
    // kept, first and last seen both set to now.
    Statement& insert = Cached("INSERT INTO stations(mac, first_seen, last_seen, announced, ip, adapter, missed, gone_since) "
                     "VALUES(?1, ?2, ?2, ?3, ?4, ?5, 0, NULL) ON CONFLICT(mac) DO UPDATE SET "
                     "first_seen = ?2, last_seen = ?2, announced = ?3, ip = ?4, adapter = ?5, missed = 0, "
                     "gone_since = NULL");
    // For a known station whose settings changed or which comes back: clears missed and
    // gone_since.
    Statement& seen = Cached("UPDATE stations SET last_seen = ?2, announced = ?3, ip = ?4, adapter = ?5, missed = 0, "
                   "gone_since = NULL WHERE mac = ?1");
    Statement& unchanged = Cached("UPDATE stations SET last_seen = ?2, adapter = ?3, missed = 0 WHERE mac = ?1");
    // Kind 7 is request: an event that asked for exactly the settings now announced, at or after
    // the time the station was last heard.
    Statement& requested = Cached("SELECT 1 FROM events WHERE mac = ? AND kind = 7 AND after = ? AND at >= ? LIMIT 1");

    for (std::size_t i = 0; i < search.stations.size(); ++i) {
      const Announcement& station = search.stations[i];
      const std::int64_t key = MacKey(station.mac);
      if (!heard.insert(key).second) continue;
      // heard_on runs beside stations; a station with no entry there gets an empty adapter.
      const std::string adapter = i < search.heard_on.size() ? search.heard_on[i] : std::string();
      const auto announced = Encode(station);

      const auto found = remembered.find(key);
      // A labelled-only row counts as not known, so the MAC's first hearing gives appeared.
      const bool known = found != remembered.end() && found->second.heard_before;
      // Known, present and announcing the same 20 bytes: only last_seen, adapter and the miss
      // count move. A stored blob of another length never compares equal and takes the change
      // path.
      if (known && !found->second.gone &&
          std::equal(announced.begin(), announced.end(), found->second.announced.begin(),
                     found->second.announced.end())) {
        unchanged.Bind(1, key).Bind(2, at).Bind(3, adapter).Run();  // heard as before: no event
        continue;
      }
      // A gone station never takes the path above, even with the same settings, so it comes here
      // and its gone_since is cleared; with unchanged settings it gets only a back event.
      const bool was_gone = known && found->second.gone;
      const std::int64_t last_seen = known ? found->second.last_seen : 0;
      const std::optional<Announcement> before =
          known ? Decode(found->second.announced, station.mac) : std::optional<Announcement>();

      bool new_address = false;
      Statement& write = known ? seen : insert;
      write.Bind(1, key).Bind(2, at).Bind(3, announced).Bind(4, AddressKey(station.ip)).Bind(5, adapter);
      write.Run();
      if (!known) {
        AddEvent(events, at, station.mac, EventKind::appeared, std::nullopt, station, std::nullopt, false);
        new_address = true;
      } else {
        if (was_gone) AddEvent(events, at, station.mac, EventKind::back, std::nullopt, std::nullopt, std::nullopt, false);
        if (before != station) {
          // here is set when a request asked for these settings since last_seen: a request at time
          // 100 for a station last heard at 90 and now announcing them marks the change as this
          // PC's.
          requested.Bind(1, key).Bind(2, Encode(Asked(station.mac, SettingsOf(station)))).Bind(3, last_seen);
          const bool here = requested.Step();
          if (here) requested.Reset();
          AddEvent(events, at, station.mac, EventKind::changed, before, station, std::nullopt, here);
          // Only a new address is checked for sharing and reuse; a change of mask, gateway or DNS
          // alone is not.
          new_address = !before || before->ip != station.ip;
        }
      }
      if (new_address) CheckAddress(events, at, station.mac, station.ip);
    }

    // A search that sent nothing, or sent as the system routes for want of
    // the adapter list, misses no one.
    if (scope.known && search.rounds > 0 && !search.trouble.adapter_list) {
      std::unordered_set<std::string> failed;
      // Adapters whose sends failed count as not searched; names are cut to their bare form so
      // they match the scope's names.
      for (const SendFailure& send : search.trouble.failed_sends) failed.insert(AdapterName(send.adapter));
      const auto searched = [&](const std::string& adapter) {
        const std::string name = AdapterName(adapter);
        if (failed.contains(name)) return false;
        // An empty scope means every adapter, so even a station with no recorded adapter is
        // searched; under a named scope such a station never is.
        if (scope.adapters.empty()) return true;
        return !name.empty() && std::find(scope.adapters.begin(), scope.adapters.end(), name) != scope.adapters.end();
      };
      std::vector<std::pair<std::int64_t, std::int64_t>> missed;  // MAC, searches missed in a row
      // Missed: heard before, not gone yet, not heard in this search, and last heard on an adapter
      // this search went through.
      for (const auto& [key, station] : remembered)
        if (station.heard_before && !station.gone && !heard.contains(key) && searched(station.adapter))
          missed.emplace_back(key, station.missed + 1);
      Statement& miss = Cached("UPDATE stations SET missed = ?2, gone_since = ?3 WHERE mac = ?1");
      for (const auto& [key, count] : missed) {
        // The second search in a row without it marks it gone: missed 0 becomes 1 and it stays;
        // next time 2 sets gone_since and adds a gone event.
        const bool gone = count >= 2;
        miss.Bind(1, key).Bind(2, count);
        if (gone) miss.Bind(3, at); else miss.BindNull(3);
        miss.Run();
        if (gone) AddEvent(events, at, MacOf(key), EventKind::gone, std::nullopt, std::nullopt, std::nullopt, false);
      }
    }
    // Counted for every search recorded, whether or not misses were considered.
    connection.Execute("UPDATE counts SET searches = searches + 1");
    transaction.Commit();
    return events;
  }

  std::vector<StationEvent> History(const std::optional<MacBytes>& mac) {
    // Prepared afresh on each call, since the text depends on whether one MAC is asked for.
    Statement select(connection.Handle(),
                     mac ? "SELECT sequence, at, mac, kind, before, after, other, here FROM events WHERE mac = ? "
                           "ORDER BY sequence"
                         : "SELECT sequence, at, mac, kind, before, after, other, here FROM events "
                           "ORDER BY sequence");
    if (mac) select.Bind(1, MacKey(*mac));
    std::vector<StationEvent> events;
    // The settings each MAC last announced by the events read so far; sequence order makes this
    // the state just before each change.
    std::map<MacBytes, Announcement> announced;  // by each station's events so far
    while (select.Step()) {
      StationEvent event;
      event.sequence = select.Integer(0);
      event.at = TimeOf(select.Integer(1));
      event.mac = MacOf(select.Integer(2));
      event.kind = static_cast<EventKind>(select.Integer(3));
      // AddEvent writes column 4 as NULL, so a changed event's before normally comes from the
      // replay below.
      event.before = Decode(select.Blob(4), event.mac);
      const std::vector<std::uint8_t> after = select.Blob(5);
      if (!select.IsNull(6)) event.other = MacOf(select.Integer(6));
      event.here = select.Integer(7) != 0;
      if (event.kind == EventKind::changed) {
        const auto known = announced.find(event.mac);
        if (!event.before && known != announced.end()) event.before = known->second;
        Announcement base;
        base.mac = event.mac;
        // With no earlier settings the change applies to a base holding only the MAC, so the parts
        // it does not flag read as zero.
        event.after = DecodeChange(after, event.before.value_or(base));
      } else {
        event.after = Decode(after, event.mac);
      }
      // Only appeared and changed move the replayed settings; a request's after is what was asked,
      // not what the station announced.
      if ((event.kind == EventKind::appeared || event.kind == EventKind::changed) && event.after)
        announced.insert_or_assign(event.mac, *event.after);
      events.push_back(std::move(event));
    }
    std::reverse(events.begin(), events.end());  // newest first
    return events;
  }

  std::vector<StoredStation> Stations(const std::optional<MacBytes>& mac) {
    // All rows in integer key order, which is the MACs' byte order, or the one row of a MAC.
    Statement select(connection.Handle(),
                     std::string("SELECT mac, first_seen, last_seen, announced, adapter, label, note, gone_since "
                                 "FROM stations") +
                         (mac ? " WHERE mac = ?" : " ORDER BY mac"));
    if (mac) select.Bind(1, MacKey(*mac));
    std::vector<StoredStation> stations;
    while (select.Step()) {
      StoredStation station;
      station.mac = MacOf(select.Integer(0));
      if (!select.IsNull(1)) station.first_seen = TimeOf(select.Integer(1));
      if (!select.IsNull(2)) station.last_seen = TimeOf(select.Integer(2));
      station.announced = Decode(select.Blob(3), station.mac);
      station.adapter = select.Text(4);
      station.label = select.Text(5);
      station.note = select.Text(6);
      if (!select.IsNull(7)) station.gone_since = TimeOf(select.Integer(7));
      stations.push_back(std::move(station));
    }
    return stations;
  }

  // column is spliced into the SQL text; its callers pass only label or note. A MAC without a row
  // gets one with nothing else set, which Stations shows without first_seen.
  void SetText(const char* column, const MacBytes& mac, std::string_view text) {
    Statement upsert(connection.Handle(), std::string("INSERT INTO stations(mac, ") + column +
                                              ") VALUES(?1, ?2) ON CONFLICT(mac) DO UPDATE SET " + column + " = ?2");
    upsert.Bind(1, MacKey(mac)).Bind(2, text).Run();
  }
};

Store::Store(const std::filesystem::path& file) {
  const std::string name = "The station memory " + Quoted(file);
  try {
    // A folder or file that cannot be made becomes a StoreError before SQLite is involved.
    PrepareStoreFile(file);
  } catch (const std::system_error& failure) {
    throw StoreError(name + " cannot be created: " + failure.code().message() + "." + without_memory);
  }
  // Two programs that open a new file at once can meet each other's lock
  // where SQLite does not wait but answers busy at once (changing the
  // journal, say): opening is tried again until the busy time-out.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(busy_timeout_ms);
  while (true) {
    try {
      // Each attempt opens a fresh connection; a failed one is released below before the next try.
      impl_ = std::make_unique<Impl>(file, Utf8(file));
      Connection& connection = impl_->connection;
      // Set before the schema is read or written, so those statements wait for another program's
      // lock instead of failing at once.
      sqlite3_busy_timeout(connection.Handle(), busy_timeout_ms);
      switch (PrepareSchema(connection)) {
        case SchemaState::foreign:
          throw StoreError(name + " belongs to another program." + without_memory);
        case SchemaState::newer:
          throw StoreError(name + " was written by a newer version of this program." + without_memory);
        case SchemaState::ready:
          break;
      }
      // WAL lets the window and nimbrel write at once; NORMAL loses no commit
      // when a process dies, only when the system does.
      connection.Execute("PRAGMA journal_mode = WAL");
      connection.Execute("PRAGMA synchronous = NORMAL");
      // Reads a history through the system's page cache, without copying.
      connection.Execute("PRAGMA mmap_size = 268435456");
      connection.Execute("PRAGMA foreign_keys = OFF");
      return;
    } catch (const SqliteFailure& failure) {
      impl_.reset();
      // Only busy is retried, every 20 ms until 5 s after the first try; any other failure, or
      // busy after that, is explained and thrown.
      if (failure.Code() == SQLITE_BUSY && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      throw Explain(file, failure);
    }
  }
}

Store::~Store() = default;
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;

const std::filesystem::path& Store::File() const { return impl_->file; }

std::vector<StationEvent> Store::RecordSearch(const StationSearch& search, const SearchScope& scope,
                                              Clock::time_point at) {
  // The time is turned into milliseconds once, so every event of this search gets the same time.
  return impl_->Guarded([&] { return impl_->RecordSearch(search, scope, Millis(at)); });
}

void Store::RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged,
                                Clock::time_point at) {
  impl_->Guarded([&] {
    Transaction transaction(impl_->connection);
    std::vector<StationEvent> events;
    // The asked settings carry no identifier, and acknowledged is kept as here; the event returned
    // in the vector is not used.
    impl_->AddEvent(events, Millis(at), mac, EventKind::request, std::nullopt, Asked(mac, settings), std::nullopt,
                    acknowledged);
    transaction.Commit();
  });
}

void Store::SetLabel(const MacBytes& mac, std::string_view label) {
  // An empty label is stored as empty text, which reads back as no label.
  impl_->Guarded([&] { impl_->SetText("label", mac, label); });
}

void Store::SetNote(const MacBytes& mac, std::string_view note) {
  impl_->Guarded([&] { impl_->SetText("note", mac, note); });
}

std::vector<std::string> Store::LabelsOf(const std::vector<Announcement>& stations) {
  return impl_->Guarded([&] {
    std::vector<std::string> labels;
    labels.reserve(stations.size());
    // One statement serves every station and is bound anew for each MAC.
    Statement select(impl_->connection.Handle(), "SELECT label FROM stations WHERE mac = ?");
    for (const Announcement& station : stations) {
      select.Bind(1, MacKey(station.mac));
      if (select.Step()) {
        labels.push_back(select.Text(0));
        // Reset after its one row so the next Bind finds an ended statement; with no row Step has
        // already ended it. Each station gets one entry, duplicates included, so labels line up
        // with stations.
        select.Reset();
      } else {
        labels.emplace_back();
      }
    }
    return labels;
  });
}

std::vector<StationEvent> Store::History(const std::optional<MacBytes>& mac) {
  return impl_->Guarded([&] { return impl_->History(mac); });
}

std::vector<StoredStation> Store::Stations() {
  return impl_->Guarded([&] { return impl_->Stations(std::nullopt); });
}

std::optional<StoredStation> Store::StationOf(const MacBytes& mac) {
  return impl_->Guarded([&]() -> std::optional<StoredStation> {
    auto found = impl_->Stations(mac);
    // A MAC with no row, neither heard nor labelled, gives nothing.
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
  });
}

std::int64_t Store::SearchCount() {
  // The searches value that RecordSearch raises by one each time.
  return impl_->Guarded([&] { return impl_->connection.IntegerOf("SELECT searches FROM counts"); });
}

}  // namespace nimbrel::store
