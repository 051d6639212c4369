// The durable queue of the event-logging client: an append-only journal in
// the file "LMLoglumActions".
//
// Every change of the queue is one journal entry, written with a single
// write() before the client acts on it, so a killed process loses nothing it
// had recorded:
//   add       a record joined the queue (its id and JSON text)
//   handout   records left the queue for one upload batch
//   answered  the batch's answer arrived: its records are gone for good, or
//             (put back) they return to the front of the queue
// A batch handed out without a recorded answer is sent again after a restart.
//
// Layout: the header "LMLJ" + version byte + three zero bytes, then entries of
// [u32 length][u32 CRC-32 of type and payload][u8 type][payload], integers
// little-endian. Reading stops at the first entry that is torn (cut short) or
// corrupt (bad length, checksum or payload) and keeps everything before it;
// the reason is logged and the file rewritten.
//
// Compaction rewrites the file atomically (temporary file, fsync, rename)
// with only the live entries once the dead ones outweigh them, so the cost of
// a change does not grow with the queue or with the file's history.
//
// Durability: entries reach the kernel at once (they survive the end of the
// process); sync() makes them survive a power loss too. The client syncs on
// its life-cycle triggers and its timer, compaction always. The file is
// created 0600.
//
// Thread safety: none; the client calls it only from its action queue.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "lum/platform/file_system.h"
#include "lum/platform/json.h"

namespace lum::loglum {

struct StoredAction {
  uint64_t id = 0;
  Json record;  // {"action", "data", "timestamp", ["user_id"]}
};

class Journal {
 public:
  struct Loaded {
    std::vector<StoredAction> queued;  // in queue order
    // How many of `queued` came from batches handed out before the process
    // ended and never answered (they stand first).
    size_t recovered = 0;
  };

  explicit Journal(std::string path);
  ~Journal();
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Reads the file (a missing one is empty), returns the queue it describes
  // and opens the file for appending. Batches without an answer rejoin the
  // queue at its front.
  Loaded load();

  // Each returns false when the entry could not be written (logged).
  bool appendAdd(const StoredAction& action);
  bool appendHandout(uint64_t batch, const std::vector<uint64_t>& ids);
  // Several batches handed out together, in one write.
  bool appendHandouts(const std::vector<std::pair<uint64_t, std::vector<uint64_t>>>& batches);
  bool appendAnswer(uint64_t batch, bool putBack);
  // Queued records that leave for good without an upload (the client's bound
  // on the queue): a batch handed out and answered at once, in one write.
  bool appendDrop(const std::vector<uint64_t>& ids);

  // Flushes written entries to the disk.
  void sync();
  // Rewrites the file with the live entries when the dead ones outweigh them.
  bool compactIfWorthwhile();
  // Rewrites the file with the live entries now.
  bool compact();

  // Ids for a new record and a new batch: never 0 (no reader takes it) and
  // never one in use, even after a file holding the largest id has run the
  // counter past its top.
  uint64_t nextActionId();
  uint64_t nextBatchId();
  uint64_t fileBytes() const { return fileBytes_; }
  uint64_t liveBytes() const { return liveBytes_; }
  // Records queued or handed out and not yet answered.
  size_t liveCount() const { return live_.size(); }
  // The bytes the record `id` holds in the file (0 for an unknown id).
  uint64_t recordBytes(uint64_t id) const;
  const std::string& path() const { return path_; }

 private:
  struct Live {
    std::string addEntry;  // the encoded add entry, re-emitted by compaction
    uint64_t batch = 0;    // 0 while queued
  };
  struct Batch {
    std::vector<uint64_t> ids;
    std::string handoutEntry;
  };

  bool openForAppend();
  bool writeEntry(const std::string& entry);
  void applyAdd(uint64_t id, std::string entry);
  void applyHandout(uint64_t batch, std::vector<uint64_t> ids, std::string entry);
  void applyAnswer(uint64_t batch, bool putBack);
  std::vector<uint64_t> queueOrder() const;

  const std::string path_;
  std::unique_ptr<WritableFile> file_;  // open for appending, or nothing
  uint64_t fileBytes_ = 0;
  uint64_t liveBytes_ = 0;
  uint64_t nextActionId_ = 1;
  uint64_t nextBatchId_ = 1;
  bool writeFailureLogged_ = false;
  // A write failed: the file lacks a change the queue in memory holds (or
  // ends in a torn entry). The next write rewrites the file whole first.
  bool needsRewrite_ = false;
  std::unordered_map<uint64_t, Live> live_;
  std::deque<uint64_t> order_;  // queue order; ids no longer queued are skipped
  std::map<uint64_t, Batch> batches_;  // handed out, not answered
};

}  // namespace lum::loglum
