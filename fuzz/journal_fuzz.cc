// The event-logging client's journal, read as at launch. The first byte picks
// the form: odd, the rest is the file as it stands; even, the rest is a list
// of entries ([type][u16 length][payload]) that the target frames with the
// header, lengths and checksums, so that the entry decoder is reached. The
// queue read must then survive one record added, one batch handed out and
// answered, and a compaction: a reread gives exactly the queue expected.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/loglum_journal.h"
#include "fuzz_support.h"
#include "lum/platform/encoding.h"

namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "journal_fuzz: %s\n", what);
    std::abort();
  }
}

void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::string framed(lum::fuzz::Reader& in) {
  std::string out("LMLJ\x01\x00\x00\x00", 8);
  while (!in.empty()) {
    std::string body(1, static_cast<char>(in.byte()));
    body.append(in.take(in.u16()));
    putU32(out, static_cast<uint32_t>(body.size()));
    putU32(out, lum::crc32(body));
    out += body;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lum::fuzz::Reader in(data + 1, size - 1);
  const bool putBack = data[0] & 2;
  const std::string path = lum::fuzz::scratchDir() + "/LMLoglumActions";
  lum::fuzz::writeFile(path, (data[0] & 1) ? std::string(in.rest()) : framed(in));

  std::vector<lum::loglum::StoredAction> expected;
  {
    lum::loglum::Journal journal(path);
    lum::loglum::Journal::Loaded loaded = journal.load();
    check(loaded.recovered <= loaded.queued.size(), "more records recovered than queued");
    expected = loaded.queued;
    lum::loglum::StoredAction added{journal.nextActionId(), {{"action", "fuzz"}, {"data", {}}, {"timestamp", 1}}};
    for (const auto& action : expected) check(action.id != added.id, "a new id repeats a queued one");
    check(journal.appendAdd(added), "an add could not be written");
    expected.push_back(added);

    const size_t taken = expected.size() < 2 ? expected.size() : 2;
    std::vector<uint64_t> ids;
    for (size_t i = 0; i < taken; ++i) ids.push_back(expected[i].id);
    const uint64_t batch = journal.nextBatchId();
    check(journal.appendHandout(batch, ids), "a handout could not be written");
    check(journal.appendAnswer(batch, putBack), "an answer could not be written");
    if (!putBack) expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(taken));
    check(journal.compact(), "compaction failed");
    check(journal.liveCount() == expected.size(), "the live count disagrees with the queue");
  }

  lum::loglum::Journal reread(path);
  lum::loglum::Journal::Loaded again = reread.load();
  check(again.recovered == 0, "a compacted journal recovered a batch");
  check(again.queued.size() == expected.size(), "a reread changed the queue's length");
  for (size_t i = 0; i < expected.size(); ++i) {
    check(again.queued[i].id == expected[i].id, "a reread changed the queue's order");
    check(lum::toJsonText(again.queued[i].record) == lum::toJsonText(expected[i].record),
          "a reread changed a record");
  }
  lum::fuzz::clearScratch();
  return 0;
}
