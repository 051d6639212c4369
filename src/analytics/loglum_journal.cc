/*
 * Keeps a queue of records durable as an append-only log of framed entries, each a length, a
 * CRC-32 and a typed payload. Every public append first encodes the change, writes it to the file
 * through writeEntry, then applies it to memory with the same apply* method that load() uses to
 * replay the file. live_ holds each record's add entry and its batch (0 while queued), order_ the
 * queue order with stale ids skipped lazily, and batches_ the unanswered handouts. liveBytes_ sums
 * the entries a compaction would write and fileBytes_ the file length; their ratio decides when
 * compact() rewrites the file. A failed write sets needsRewrite_, so the next write rewrites the
 * file whole from memory first.
 */
#include "analytics/loglum_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "lum/platform/encoding.h"
#include "lum/platform/log.h"
#include "lum/platform/sealed_file.h"

namespace lum::loglum {
namespace {

constexpr char kMagic[4] = {'L', 'M', 'L', 'J'};
// load() rejects a file whose fifth byte differs from this value, then starts empty and rewrites
// the file.
constexpr unsigned char kVersion = 1;
// Four magic bytes, one version byte and three zero bytes.
constexpr size_t kHeaderBytes = 8;
// The stored length counts only the body (type byte and payload), so a reader skips kEntryHead +
// length bytes per entry.
constexpr size_t kEntryHead = 8;                 // length + checksum
constexpr uint32_t kMaxEntryBytes = 64u << 20;  // far beyond any record; a larger length is corruption
// Compaction needs the file to exceed 64 KiB and to be more than twice liveBytes_: a 100 KiB file
// with 40 KiB live compacts, one with 60 KiB live does not.
constexpr uint64_t kCompactFloorBytes = 64u << 10;

// Both answer types carry only the batch id; the type byte alone says whether the records return
// to the queue.
constexpr char kAdd = 'A';
constexpr char kHandout = 'H';
constexpr char kDropped = 'D';
constexpr char kPutBack = 'R';

// Little-endian, least significant byte first: 0x01020304 is written as 04 03 02 01.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void putU64(std::string& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// No bounds check: the caller must ensure at + 4 <= in.size().
uint32_t getU32(std::string_view in, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}
uint64_t getU64(std::string_view in, size_t at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// [length][checksum][type][payload]
std::string encodeEntry(char type, std::string_view payload) {
  // The checksum covers the type byte and payload: a 20-byte payload gives a 21-byte body and a
  // 29-byte entry.
  std::string body;
  body.reserve(1 + payload.size());
  body.push_back(type);
  body.append(payload);
  std::string out;
  out.reserve(kEntryHead + body.size());
  putU32(out, static_cast<uint32_t>(body.size()));
  putU32(out, crc32(body));
  out.append(body);
  return out;
}

// Exactly kHeaderBytes long, as load() expects before the first entry.
std::string header() {
  std::string h(kMagic, sizeof kMagic);
  h.push_back(static_cast<char>(kVersion));
  h.append(3, '\0');
  return h;
}

// The JSON text has no length field of its own; it runs to the entry's end, which is why load()
// reads it as payload.substr(8).
std::string addEntry(const StoredAction& action) {
  std::string payload;
  putU64(payload, action.id);
  payload += toJsonText(action.record);
  return encodeEntry(kAdd, payload);
}

// Payload is 8 bytes of batch, 4 of count and 8 per id: three ids make 36 bytes, and load()
// demands that exact size.
std::string handoutEntry(uint64_t batch, const std::vector<uint64_t>& ids) {
  std::string payload;
  payload.reserve(12 + 8 * ids.size());
  putU64(payload, batch);
  putU32(payload, static_cast<uint32_t>(ids.size()));
  for (uint64_t id : ids) putU64(payload, id);
  return encodeEntry(kHandout, payload);
}

std::string answerEntry(uint64_t batch, bool putBack) {
  std::string payload;
  putU64(payload, batch);
  return encodeEntry(putBack ? kPutBack : kDropped, payload);
}

// On an open failure, `missing` tells a nonexistent file (ENOENT) apart from other errors, so
// load() logs only the latter.
bool readWholeFile(const std::string& path, std::string& out, bool& missing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    missing = errno == ENOENT;
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return true;
}

}  // namespace

// No file is opened here; load() or the first write opens it.
Journal::Journal(std::string path) : path_(std::move(path)) {}

// Skips 0, which a counter that wraps past its top reaches, and any id still in live_.
uint64_t Journal::nextActionId() {
  uint64_t id = nextActionId_++;
  while (id == 0 || live_.contains(id)) id = nextActionId_++;
  return id;
}

uint64_t Journal::nextBatchId() {
  uint64_t batch = nextBatchId_++;
  while (batch == 0 || batches_.contains(batch)) batch = nextBatchId_++;
  return batch;
}

Journal::~Journal() {
  if (file_) file_->close();
}

// load() rejects duplicate ids before calling this. Raising the counter past every replayed id
// keeps new ids distinct: replaying ids 1 to 7 leaves nextActionId_ at 8.
void Journal::applyAdd(uint64_t id, std::string entry) {
  liveBytes_ += entry.size();
  live_[id] = Live{std::move(entry), 0};
  order_.push_back(id);
  if (id >= nextActionId_) nextActionId_ = id + 1;
}

// Takes only ids that are live and still queued: with {4,5,6} where 5 sits in another batch, the
// stored entry is re-encoded for {4,6}, so compaction writes what the batch holds.
void Journal::applyHandout(uint64_t batch, std::vector<uint64_t> ids, std::string entry) {
  std::vector<uint64_t> taken;
  taken.reserve(ids.size());
  for (uint64_t id : ids) {
    auto it = live_.find(id);
    if (it == live_.end() || it->second.batch != 0) continue;
    it->second.batch = batch;
    taken.push_back(id);
  }
  // The counter is raised even when no id was taken and the batch is not stored.
  if (batch >= nextBatchId_) nextBatchId_ = batch + 1;
  if (taken.empty()) return;
  if (taken.size() != ids.size()) entry = handoutEntry(batch, taken);
  liveBytes_ += entry.size();
  // batches_ is ordered by batch id, which load() relies on to recover the oldest batch first.
  batches_[batch] = Batch{std::move(taken), std::move(entry)};
  // Ids handed out leave `order_` lazily; drop the ones at its front now so
  // the usual case (the whole queue handed out) leaves nothing behind.
  while (!order_.empty()) {
    auto it = live_.find(order_.front());
    if (it != live_.end() && it->second.batch == 0) break;
    order_.pop_front();
  }
}

// An answer for an unknown batch changes nothing, as when its handout took no ids or the answer is
// replayed twice.
void Journal::applyAnswer(uint64_t batch, bool putBack) {
  auto found = batches_.find(batch);
  if (found == batches_.end()) return;
  Batch done = std::move(found->second);
  batches_.erase(found);
  liveBytes_ -= done.handoutEntry.size();
  // Walking backwards while pushing to the front restores the batch's order: ids {4,6} push 6 then
  // 4, so the queue reads 4, 6. Their add entries stay counted in liveBytes_.
  if (putBack) {
    for (auto it = done.ids.rbegin(); it != done.ids.rend(); ++it) {
      auto live = live_.find(*it);
      if (live == live_.end()) continue;
      live->second.batch = 0;
      order_.push_front(*it);
    }
    return;
  }
  // Dropped records leave memory for good, and their add entries leave liveBytes_.
  for (uint64_t id : done.ids) {
    auto live = live_.find(id);
    if (live == live_.end()) continue;
    liveBytes_ -= live->second.addEntry.size();
    live_.erase(live);
  }
}

// Duplicates arise because handouts trim only the front of order_: with order_ 1,4, handing out 4
// leaves it behind 1, and putting it back gives 4,1,4, which reads 4,1.
std::vector<uint64_t> Journal::queueOrder() const {
  std::vector<uint64_t> ids;
  ids.reserve(live_.size());
  std::set<uint64_t> seen;
  for (uint64_t id : order_) {
    auto it = live_.find(id);
    if (it == live_.end() || it->second.batch != 0) continue;
    // A record put back and queued again may stand twice in `order_`.
    if (!seen.insert(id).second) continue;
    ids.push_back(id);
  }
  return ids;
}

Journal::Loaded Journal::load() {
  // All queue state is reset; the id counters are not, and replay only raises them.
  live_.clear();
  order_.clear();
  batches_.clear();
  liveBytes_ = 0;
  fileBytes_ = 0;

  std::string bytes;
  bool missing = false;
  bool rewrite = false;
  // A missing or unreadable file starts an empty queue, and the rewrite creates a file holding
  // only the header.
  if (!readWholeFile(path_, bytes, missing)) {
    if (!missing) Log::line("loglum: cannot read the queue file ", path_, ": ", std::strerror(errno), "; starting empty");
    rewrite = true;
  } else if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0 ||
             static_cast<unsigned char>(bytes[4]) != kVersion) {
    // The rewrite replaces the unrecognized file with an empty journal.
    Log::line("loglum: the queue file ", path_, " is not a queue journal of this version; starting empty");
    rewrite = true;
  } else {
    size_t at = kHeaderBytes;
    std::string reason;
    while (at < bytes.size()) {
      // Fewer than eight bytes left cannot hold an entry head.
      if (bytes.size() - at < kEntryHead) {
        reason = "a torn entry head";
        break;
      }
      const uint32_t length = getU32(bytes, at);
      const uint32_t checksum = getU32(bytes, at + 4);
      // A zero length would leave no type byte.
      if (length == 0 || length > kMaxEntryBytes) {
        reason = "an entry length out of range";
        break;
      }
      // The subtraction cannot underflow, because the check above leaves at least kEntryHead bytes
      // after `at`.
      if (bytes.size() - at - kEntryHead < length) {
        reason = "a torn entry";
        break;
      }
      const std::string_view body(bytes.data() + at + kEntryHead, length);
      if (crc32(body) != checksum) {
        reason = "an entry whose checksum does not match";
        break;
      }
      const char type = body[0];
      const std::string_view payload = body.substr(1);
      // The whole framed entry is kept, so compaction re-emits it byte for byte.
      const std::string entry(bytes.data() + at, kEntryHead + length);
      bool ok = true;
      // An add needs its id and at least one byte of JSON that parses to an object, with a nonzero
      // id not already live.
      if (type == kAdd && payload.size() > 8) {
        std::optional<Json> record = parseJson(payload.substr(8));
        const uint64_t id = getU64(payload, 0);
        ok = record && record->is_object() && id != 0 && !live_.contains(id);
        if (ok) applyAdd(id, entry);
      } else if (type == kHandout && payload.size() >= 12) {
        const uint64_t batch = getU64(payload, 0);
        const uint32_t count = getU32(payload, 8);
        // The size is computed in size_t, and a batch id seen twice counts as corrupt.
        ok = batch != 0 && payload.size() == 12 + 8 * static_cast<size_t>(count) && !batches_.contains(batch);
        if (ok) {
          std::vector<uint64_t> ids(count);
          for (uint32_t i = 0; i < count; ++i) ids[i] = getU64(payload, 12 + 8 * static_cast<size_t>(i));
          applyHandout(batch, std::move(ids), entry);
        }
      } else if ((type == kDropped || type == kPutBack) && payload.size() == 8) {
        applyAnswer(getU64(payload, 0), type == kPutBack);
      } else {
        ok = false;
      }
      // An entry that passes its checksum but does not decode ends reading just like a corrupt
      // one.
      if (!ok) {
        reason = "an entry that does not decode";
        break;
      }
      at += kEntryHead + length;
    }
    // Marks the end of the last good entry, header included; a rewrite is what drops the bad tail
    // from the file.
    fileBytes_ = at;
    if (!reason.empty()) {
      Log::line("loglum: the queue file ", path_, " ends in ", reason, " at byte ", at,
                "; keeping the entries before it");
      rewrite = true;
    }
  }

  Loaded loaded;
  // Batches handed out by an earlier process without a recorded answer go
  // first, oldest batch first: they were the oldest records queued.
  std::vector<uint64_t> recovered;
  // Counts the recovered ids before the batches are dissolved.
  for (const auto& [batch, handed] : batches_) recovered.insert(recovered.end(), handed.ids.begin(), handed.ids.end());
  if (!recovered.empty()) {
    // Newest batch first, each batch's ids reversed, so the oldest batch's first id ends up in
    // front: batches 2:{5,6} and 3:{7} push 7, 6, 5 and the queue reads 5, 6, 7.
    for (auto it = batches_.rbegin(); it != batches_.rend(); ++it) {
      for (auto id = it->second.ids.rbegin(); id != it->second.ids.rend(); ++id) {
        live_[*id].batch = 0;
        order_.push_front(*id);
      }
      liveBytes_ -= it->second.handoutEntry.size();
    }
    batches_.clear();
    // The rewrite writes these records as queued, so the file no longer shows their handouts as
    // unanswered.
    rewrite = true;
  }
  loaded.recovered = recovered.size();
  for (uint64_t id : queueOrder()) {
    const std::string& entry = live_[id].addEntry;
    // Skips the 8-byte head and the type byte; the JSON follows the 8-byte id and was checked to
    // parse when the entry was replayed.
    const std::string_view payload(entry.data() + kEntryHead + 1, entry.size() - kEntryHead - 1);
    loaded.queued.push_back(StoredAction{id, *parseJson(payload.substr(8))});
  }

  // A rewrite is forced after any loss or recovery; otherwise the same ratio test as
  // compactIfWorthwhile applies.
  if (rewrite || (fileBytes_ > kCompactFloorBytes && fileBytes_ > 2 * liveBytes_)) {
    compact();
  } else {
    openForAppend();
  }
  return loaded;
}

// Closes any earlier handle and opens the file for appending with mode 0600, creating it if
// needed.
bool Journal::openForAppend() {
  if (file_) file_->close();
  int err = 0;
  file_ = FileSystem::current()->openWritable(path_, FileSystem::OpenMode::kAppend, 0600, &err);
  if (!file_) {
    Log::line("loglum: cannot open the queue file ", path_, ": ", std::strerror(err));
    return false;
  }
  // The real size on disk, so a truncation after a failed write cuts back to it.
  fileBytes_ = file_->size();
  // A file this process just created gets its header first.
  if (fileBytes_ == 0) {
    const std::string h = header();
    size_t written = 0;
    if (const int failed = file_->append(h, &written); failed != 0) {
      Log::line("loglum: cannot write the queue file ", path_, ": ", std::strerror(failed));
      // A partly written header is cut away, so the next open finds an empty file and writes the
      // header again.
      if (written > 0) file_->truncate(0);
      file_->close();
      file_.reset();
      return false;
    }
    fileBytes_ = h.size();
  }
  return true;
}

bool Journal::writeEntry(const std::string& entry) {
  // A failed rewrite fails this write too, without appending to a file that lacks earlier changes.
  if (needsRewrite_ && !compact()) return false;
  if (!file_ && !openForAppend()) return false;
  size_t written = 0;
  if (const int failed = file_->append(entry, &written); failed != 0) {
    // writeFailureLogged_ is never cleared, so only the first failure in the object's life is
    // logged.
    if (!writeFailureLogged_) {
      Log::line("loglum: cannot write the queue file ", path_, ": ", std::strerror(failed));
      writeFailureLogged_ = true;
    }
    // A partial entry would hide every later one: cut it off again. When
    // that fails too, stop appending to this file. Either way the file now
    // lacks this change, so the next write rewrites it from the queue.
    if (written > 0 && file_->truncate(fileBytes_) != 0) {
      file_->close();
      file_.reset();
    }
    needsRewrite_ = true;
    return false;
  }
  // fileBytes_ stays the cut-back point for a torn entry and the numerator of the compaction
  // ratio.
  fileBytes_ += entry.size();
  return true;
}

// The change is applied in memory even when the write fails, so the queue keeps it and the rewrite
// set up by writeEntry restores it to the file.
bool Journal::appendAdd(const StoredAction& action) {
  std::string entry = addEntry(action);
  const bool ok = writeEntry(entry);
  applyAdd(action.id, std::move(entry));
  return ok;
}

bool Journal::appendHandout(uint64_t batch, const std::vector<uint64_t>& ids) {
  std::string entry = handoutEntry(batch, ids);
  const bool ok = writeEntry(entry);
  applyHandout(batch, ids, std::move(entry));
  return ok;
}

// All handout entries go out in one append; with no batches nothing is written and the result is
// true.
bool Journal::appendHandouts(const std::vector<std::pair<uint64_t, std::vector<uint64_t>>>& batches) {
  std::vector<std::string> entries;
  entries.reserve(batches.size());
  std::string joined;
  for (const auto& [batch, ids] : batches) {
    entries.push_back(handoutEntry(batch, ids));
    joined += entries.back();
  }
  const bool ok = joined.empty() || writeEntry(joined);
  for (size_t i = 0; i < batches.size(); ++i) applyHandout(batches[i].first, batches[i].second, std::move(entries[i]));
  return ok;
}

// As with the other appends, memory changes whether or not the write succeeds.
bool Journal::appendAnswer(uint64_t batch, bool putBack) {
  const bool ok = writeEntry(answerEntry(batch, putBack));
  applyAnswer(batch, putBack);
  return ok;
}

// A fresh batch is handed out and dropped at once. Ids not queued are skipped; if none is taken,
// the answer finds no batch and memory is unchanged, though the file still gets both entries.
bool Journal::appendDrop(const std::vector<uint64_t>& ids) {
  if (ids.empty()) return true;
  const uint64_t batch = nextBatchId();
  std::string handout = handoutEntry(batch, ids);
  const bool ok = writeEntry(handout + answerEntry(batch, false));
  applyHandout(batch, ids, std::move(handout));
  applyAnswer(batch, false);
  return ok;
}

// The full framed add entry, head included.
uint64_t Journal::recordBytes(uint64_t id) const {
  auto it = live_.find(id);
  return it == live_.end() ? 0 : it->second.addEntry.size();
}

// A sync failure is logged, not returned.
void Journal::sync() {
  if (file_) {
    if (const int failed = file_->sync(); failed != 0) {
      Log::line("loglum: cannot sync the queue file ", path_, ": ", std::strerror(failed));
    }
  }
}

// Same test as in load(): a 200 KiB file with 90 KiB live compacts, one with 150 KiB live does
// not.
bool Journal::compactIfWorthwhile() {
  if (fileBytes_ <= kCompactFloorBytes || fileBytes_ <= 2 * liveBytes_) return false;
  return compact();
}

// Writes the header, the queued records in queue order, then each unanswered batch as its records'
// add entries followed by its handout entry. The adds must come first, or replay's applyHandout
// would skip the unknown ids. No answers are written, since dropped records are already gone.
bool Journal::compact() {
  std::string out = header();
  out.reserve(out.size() + liveBytes_);
  std::deque<uint64_t> order;
  for (uint64_t id : queueOrder()) {
    out += live_[id].addEntry;
    order.push_back(id);
  }
  for (const auto& [batch, handed] : batches_) {
    for (uint64_t id : handed.ids) out += live_[id].addEntry;
    out += handed.handoutEntry;
  }
  Error error;
  const size_t parent = path_.find_last_of('/');
  // Makes sure the parent directory exists for a path with a '/'; its result is not checked.
  if (parent != std::string::npos) ensurePrivateDirectory(path_.substr(0, parent));
  // On failure the file, file_, order_ and needsRewrite_ stay as they were.
  if (!writeFileAtomically(path_, out, 0600, &error)) {
    Log::line("loglum: cannot rewrite the queue file: ", error.localizedDescription());
    return false;
  }
  // order_ now holds only the queued ids, without stale or duplicate ones.
  order_ = std::move(order);
  // The old handle refers to the file before the rename, so appends go through a fresh open of the
  // rewritten file.
  if (file_) file_->close();
  file_.reset();
  needsRewrite_ = false;
  const bool ok = openForAppend();
  // Set to the written size even if reopening failed; writeEntry then retries the open.
  fileBytes_ = out.size();
  return ok;
}

}  // namespace lum::loglum
