// The journal's memory: the last exchanges, packed so that a night of
// polling fits in a few megabytes. Each exchange is 32 bytes; its bytes and
// texts go into blocks shared with the exchanges before it that had the
// same (a poll's request and, mostly, its reply are those of the poll
// before). Window's thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/link/journal_record.h"

// Byte strings in 64 KiB chunks, each string taken by reference count: a
// chunk goes when no string in it is held any more. The exchanges let go in
// the order they came, so the chunks do too, but for the chunk of a string
// a long run of exchanges shares (at most two such). A string is shared
// only while its chunk is one of the last two, so that the chunks in use
// stay one stretch.
class TBlobArena {
 public:
  static constexpr uint32_t None = 0xFFFFFFFFu;  // the empty string
  static constexpr size_t ChunkBytes = 65536;
  static constexpr size_t MaxBlob = ChunkBytes - 2;

  // Held once by the caller; n <= MaxBlob (longer ones are cut).
  uint32_t Put(const uint8_t* bytes, size_t n);
  void Release(uint32_t handle);
  // The string's bytes (nullptr, 0 for None).
  const uint8_t* Data(uint32_t handle, size_t* n) const;
  // Chunk memory now held.
  size_t BytesHeld() const { return held_ * ChunkBytes; }
  void Clear();

 private:
  struct Chunk {
    std::unique_ptr<uint8_t[]> data;
    size_t used = 0;
    uint32_t refs = 0;
  };
  struct Recent {
    uint64_t serial;
    uint32_t handle;
    size_t hash;
    size_t n;
  };
  size_t IndexOf(uint32_t handle) const;

  std::deque<Chunk> chunks_;
  uint64_t frontSerial_ = 0;  // of chunks_.front()
  size_t held_ = 0;
  Recent recent_[8] = {};
  size_t recentNext_ = 0;
};

class TJournalStore {
 public:
  // Holds at most `maxRecords` exchanges and about `maxBytes` of their
  // bytes; beyond either the oldest go (counted in Dropped).
  TJournalStore(size_t maxRecords, size_t maxBytes);

  // The exchange numbered NextSeq().
  void Append(const TJournalRecord& record);
  size_t Count() const { return entries_.size(); }
  uint64_t FirstSeq() const { return firstSeq_; }
  uint64_t NextSeq() const { return firstSeq_ + entries_.size(); }
  uint64_t Dropped() const { return dropped_; }
  // i from 0 (the oldest held) to Count() - 1.
  TJournalRecord At(size_t i) const;
  TJournalVerdict VerdictAt(size_t i) const;
  // Lets every exchange go; the numbering goes on.
  void Clear();
  // The next exchange is numbered `seq` when that is later than NextSeq()
  // (a store that holds none; nothing otherwise).
  void NumberFrom(uint64_t seq) {
    if (entries_.empty() && seq > firstSeq_) firstSeq_ = seq;
  }
  // Memory the exchanges take now (entries, chunks, texts), roughly.
  size_t BytesHeld() const;

 private:
  // Port, rate, UTC offset, the wall clock's base and the note: what a run
  // of exchanges mostly shares.
  struct Context {
    std::string Port;
    uint32_t Baud = 0;
    int32_t UtcOffsetMin = 0;
    int64_t WallBaseMs = 0;
    QString Note;
    uint32_t refs = 0;
  };
  struct Stored {
    int64_t MonoUs;
    int32_t WallOffsetMs;  // wall clock − (context's base + MonoUs / 1000)
    uint32_t DurationUs;
    uint32_t Request;   // TBlobArena handles
    uint32_t Received;  // with its parts before the bytes when Flags has HasParts
    uint32_t Context;
    uint8_t Verdict;
    uint8_t Flags;
    uint16_t Spare;
  };
  static_assert(sizeof(Stored) == 32, "an exchange takes 32 bytes");
  static constexpr uint8_t HasParts = 1;

  uint32_t TakeContext(const TJournalRecord& r, int64_t wallBaseMs);
  void ReleaseContext(uint32_t id);
  void DropOldest();

  const size_t maxRecords_;
  const size_t maxBytes_;
  std::deque<Stored> entries_;
  uint64_t firstSeq_ = 1;
  uint64_t dropped_ = 0;
  TBlobArena blobs_;
  std::vector<Context> contexts_;
  std::vector<uint32_t> freeContexts_;
  std::unordered_map<std::string, uint32_t> contextIds_;
  bool haveBase_ = false;
  int64_t wallBaseMs_ = 0;
};
