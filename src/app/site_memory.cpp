/*
 * Shares one store::Memory behind a mutex so that the window and the exchange runner can record
 * searches and configurations from any thread. Store failures become warning boxes queued to the
 * GUI thread. A file chosen through ChooseSiteMemoryFile, under its own lock, decides what each
 * later NewSiteMemory opens. SearchOf and WindowSearchScope build what RecordSearch takes, and
 * ChangeNotes and ShortTime turn the events it returns into notes for a row.
 */
#include "site_memory.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QMetaObject>
#include <QStringList>

#include "core/net/broadcast_interfaces.h"
#include "core/net/errors.h"
#include "message_box.h"
#include "store/store_location.h"

namespace nimbrel::app {

namespace {

// Told from whichever thread met the failure, in a box on the GUI thread.
void TellFailure(const std::string& sentence) {
  // The text is finished here and captured by value, since the sentence may be gone by the time
  // the queued box runs.
  const QString text = QString::fromStdString(sentence) +
                       QStringLiteral(" The stations are still listed, but nothing is remembered until the program starts again.");
  QMetaObject::invokeMethod(
      qApp,
      [text] {
        ShowMessageBox({.icon = QMessageBox::Warning,
                        .caption = QStringLiteral("Memory of the site"),
                        .text = text,
                        .buttons = QMessageBox::Ok,
                        .application_modal = false});
      },
      Qt::QueuedConnection);
}

std::mutex chosen_mutex;
// An empty outer optional means nothing was chosen, so the default file is used. An outer optional
// holding an empty inner one is a chosen absence of file, passed to SiteMemory as it is.
std::optional<std::optional<std::filesystem::path>> chosen_file;

}  // namespace

std::shared_ptr<SiteMemory> NewSiteMemory() {
  const std::lock_guard lock(chosen_mutex);
  if (chosen_file) return std::make_shared<SiteMemory>(*chosen_file);
  return std::make_shared<SiteMemory>();
}

void ChooseSiteMemoryFile(std::optional<std::filesystem::path> file) {
  const std::lock_guard lock(chosen_mutex);
  chosen_file = std::move(file);
}

SiteMemory::SiteMemory() : SiteMemory(store::DefaultStoreFile()) {}

SiteMemory::SiteMemory(std::optional<std::filesystem::path> file) : memory_(std::move(file), TellFailure) {}

bool SiteMemory::Use(const std::function<void(store::Store&)>& work) {
  // store::Memory is reached only through this lock, so the record calls and outside work never
  // overlap.
  const std::lock_guard lock(mutex_);
  return memory_.Use(work);
}

RememberedSearch SiteMemory::RecordSearch(const StationSearch& search, const store::SearchScope& scope) {
  RememberedSearch remembered;
  // The result of Use is ignored: on failure the search comes back with no events and no labels.
  Use([&](store::Store& store) {
    remembered.events = store.RecordSearch(search, scope, store::Clock::now());
    const std::vector<std::string> labels = store.LabelsOf(search.stations);
    // Labels come in station order; the loop stops at the shorter list and keys only the non-empty
    // labels by MAC.
    for (std::size_t i = 0; i < labels.size() && i < search.stations.size(); ++i)
      if (!labels[i].empty()) remembered.labels[search.stations[i].mac] = labels[i];
  });
  return remembered;
}

void SiteMemory::RecordConfiguration(const MacBytes& mac, const IPv4Settings& settings, bool acknowledged) {
  Use([&](store::Store& store) { store.RecordConfiguration(mac, settings, acknowledged, store::Clock::now()); });
}

StationSearch SearchOf(const ListedStations& listed, const CollectOutcome& outcome) {
  StationSearch search;
  search.stations = listed.Announcements();
  // Row k of the table pairs with answer slot k - first_index, so row first_index + 2 reads
  // rounds_answered[2].
  for (int k = DeviceTable::first_index; k < DeviceTable::first_index + listed.device_count; ++k) {
    const Station station = listed.At(k);
    // A station heard on no interface gets an empty description and index 0, which keeps the three
    // lists aligned with stations.
    search.heard_on.push_back(station.heard_on ? DescribeInterface(*station.heard_on) : std::string());
    search.heard_via.push_back(station.heard_on ? station.heard_on->index : 0U);
    const auto r = static_cast<std::size_t>(k - DeviceTable::first_index);
    // A row past the recorded counts is taken as answering one round.
    search.rounds_answered.push_back(r < outcome.rounds_answered.size() ? outcome.rounds_answered[r] : 1);
  }
  search.rounds = outcome.rounds_sent;
  search.trouble = outcome.trouble;
  search.ended_by_deadline = outcome.end == CollectEnd::deadline;
  search.answers_lost = outcome.answers_lost;
  return search;
}

store::SearchScope WindowSearchScope() {
  store::SearchScope scope;
  try {
    for (const BroadcastInterface& adapter : ReadBroadcastInterfaces())
      if (adapter.can_broadcast) scope.adapters.push_back(adapter.name);
  } catch (const NetworkError&) {
  }
  // A failed read throws NetworkError and leaves adapters empty; an empty list, whether read or
  // not, makes the scope not known.
  scope.known = !scope.adapters.empty();
  return scope;
}

QString ShortTime(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  const auto ms = [](std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  };
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms(at));
  const QDateTime today = QDateTime::fromMSecsSinceEpoch(ms(now));
  const QLocale c = QLocale::c();
  // Compares local calendar days. With now on 12 Dec, an event at 09:12 that day gives "09:12" and
  // one the day before gives "11 Dec 09:12"; the C locale keeps the month names in English.
  if (when.date() == today.date()) return c.toString(when, QStringLiteral("HH:mm"));
  return c.toString(when, QStringLiteral("d MMM HH:mm"));
}

QStringList ChangeNotes(const std::vector<store::StationEvent>& events, const MacBytes& mac,
                        std::chrono::system_clock::time_point now) {
  QStringList notes;
  for (const store::StationEvent& event : events) {
    if (event.mac != mac) continue;
    if (event.kind == store::EventKind::appeared) {
      notes << QStringLiteral("New since %1").arg(ShortTime(event.at, now));
    } else if (event.kind == store::EventKind::back) {
      notes << QStringLiteral("Back since %1").arg(ShortTime(event.at, now));
    } else if (event.kind == store::EventKind::changed && event.before && event.after) {
      const AnnouncementTexts before = FormatAnnouncement(*event.before);
      const AnnouncementTexts after = FormatAnnouncement(*event.after);
      const QString where = event.here ? QStringLiteral("changed here") : QStringLiteral("changed elsewhere");
      // Holds references into before and after, which live through the loop. Each of the five
      // fields that differs adds one note with the same time and place.
      const struct {
        const char* name;
        const std::u16string& was;
        const std::u16string& now;
      } fields[] = {{"Identifier", before.id, after.id},
                    {"Address", before.ip, after.ip},
                    {"Gateway", before.gateway, after.gateway},
                    {"Mask", before.netmask, after.netmask},
                    {"DNS", before.dns, after.dns}};
      for (const auto& field : fields)
        if (field.was != field.now)
          notes << QStringLiteral("%1 was %2 until %3 (%4)")
                       .arg(QString::fromUtf8(field.name), QString::fromStdU16String(field.was),
                            ShortTime(event.at, now), where);
    }
  }
  return notes;
}

}  // namespace nimbrel::app
