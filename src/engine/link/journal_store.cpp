/*
 * Packs an exchange into a fixed-size entry: its bytes go to a reference-counted arena, its mostly
 * repeated fields to a shared context. Append takes the new entry's references, then drops from
 * the front while a limit is exceeded; At turns an entry back into a full record. The exchange
 * number is not stored but is firstSeq_ plus the position, so whatever removes entries must move
 * firstSeq_ on. DropOldest gives back one reference for each one Append took.
 */
#include "engine/link/journal_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>

namespace {
size_t HashOf(const uint8_t* bytes, size_t n) {
  // FNV-1a: the strings are short and mostly equal to one just seen.
  uint64_t h = 1469598103934665603ULL;
  for (size_t i = 0; i < n; ++i) h = (h ^ bytes[i]) * 1099511628211ULL;
  return static_cast<size_t>(h);
}
}  // namespace

// ---- TBlobArena ----

// A handle is the chunk's serial (its low 16 bits) and the string's offset
// in it. The chunks in use span far fewer than 65536 serials (the store's
// byte limit keeps them to a few hundred), so the low bits tell them apart.
size_t TBlobArena::IndexOf(uint32_t handle) const {
  // The subtraction is modulo 65536, so it holds across a wrap: with the front at serial 65535, a
  // handle with low bits 1 (serial 65537) gives index 2. A handle from before the front gives a
  // huge index, which the callers' range checks turn away.
  const uint16_t serial = static_cast<uint16_t>(handle >> 16);
  return static_cast<uint16_t>(serial - static_cast<uint16_t>(frontSerial_));
}

uint32_t TBlobArena::Put(const uint8_t* bytes, size_t n) {
  if (n == 0) return None;
  n = std::min(n, MaxBlob);
  const size_t hash = HashOf(bytes, n);
  const uint64_t lastSerial = frontSerial_ + chunks_.size() - 1;
  for (const Recent& r : recent_) {
    // With lastSerial 7 only strings in chunks 6 and 7 may be shared. The last test skips strings
    // whose chunk has left the front, which would make the index below wrap. An unused slot has n
    // = 0 and so never matches.
    if (r.n != n || r.hash != hash || chunks_.empty() || r.serial + 1 < lastSerial || r.serial < frontSerial_)
      continue;
    Chunk& c = chunks_[static_cast<size_t>(r.serial - frontSerial_)];
    size_t have = 0;
    const uint8_t* d = Data(r.handle, &have);
    // A chunk may have lost its memory and kept its place. Equal hashes prove nothing, so the
    // bytes decide.
    if (!c.data || have != n || std::memcmp(d, bytes, n) != 0) continue;
    ++c.refs;
    return r.handle;
  }
  // Two length bytes precede each string, so one of MaxBlob bytes fills a new chunk exactly.
  if (chunks_.empty() || chunks_.back().used + 2 + n > ChunkBytes) {
    Chunk c;
    c.data.reset(new uint8_t[ChunkBytes]);
    chunks_.push_back(std::move(c));
    ++held_;
  }
  Chunk& c = chunks_.back();
  const uint64_t serial = frontSerial_ + chunks_.size() - 1;
  const size_t at = c.used;
  c.data[at] = static_cast<uint8_t>(n & 0xFF);
  c.data[at + 1] = static_cast<uint8_t>(n >> 8);
  std::memcpy(c.data.get() + at + 2, bytes, n);
  c.used += 2 + n;
  ++c.refs;
  // An offset is at most 65533, as two length bytes and one more must follow it, so no handle can
  // equal None.
  const uint32_t handle = static_cast<uint32_t>((serial & 0xFFFF) << 16 | at);
  // Only newly stored strings enter the ring. One that repeats keeps its slot until eight newer
  // ones have been stored; after that it is stored again.
  recent_[recentNext_] = {serial, handle, hash, n};
  recentNext_ = (recentNext_ + 1) % (sizeof recent_ / sizeof recent_[0]);
  return handle;
}

void TBlobArena::Release(uint32_t handle) {
  if (handle == None) return;
  const size_t i = IndexOf(handle);
  if (i >= chunks_.size()) return;
  Chunk& c = chunks_[i];
  if (c.refs > 0) --c.refs;
  // The last chunk is the one being written: it stays.
  if (c.refs == 0 && i + 1 < chunks_.size() && c.data) {
    // The memory goes at once but the place in chunks_ stays, since the indexes of the later
    // chunks count from the front.
    c.data.reset();
    --held_;
  }
  while (chunks_.size() > 1 && !chunks_.front().data) {
    chunks_.pop_front();
    ++frontSerial_;
  }
}

const uint8_t* TBlobArena::Data(uint32_t handle, size_t* n) const {
  *n = 0;
  if (handle == None) return nullptr;
  const size_t i = IndexOf(handle);
  if (i >= chunks_.size() || !chunks_[i].data) return nullptr;
  const uint8_t* p = chunks_[i].data.get() + (handle & 0xFFFF);
  *n = static_cast<size_t>(p[0]) | static_cast<size_t>(p[1]) << 8;
  return p + 2;
}

void TBlobArena::Clear() {
  // Moving on past the old serials keeps handles from before the clearing from matching new
  // chunks.
  frontSerial_ += chunks_.size();
  chunks_.clear();
  held_ = 0;
  for (Recent& r : recent_) r = Recent{};
}

// ---- TJournalStore ----

TJournalStore::TJournalStore(size_t maxRecords, size_t maxBytes)
    : maxRecords_(std::max<size_t>(1, maxRecords)), maxBytes_(maxBytes) {}

// Finds or makes the context with these values and takes one reference to it. The wall base is
// part of the key because older entries still need the base they were stored with.
uint32_t TJournalStore::TakeContext(const TJournalRecord& r, int64_t wallBaseMs) {
  std::string key = r.Port;
  key += '\0';
  key += std::to_string(r.Baud) + ' ' + std::to_string(r.Wall.UtcOffsetMin) + ' ' + std::to_string(wallBaseMs);
  key += '\0';
  key += r.Note.toStdString();
  auto found = contextIds_.find(key);
  if (found != contextIds_.end()) {
    ++contexts_[found->second].refs;
    return found->second;
  }
  uint32_t id;
  if (!freeContexts_.empty()) {
    id = freeContexts_.back();
    freeContexts_.pop_back();
  } else {
    id = static_cast<uint32_t>(contexts_.size());
    contexts_.emplace_back();
  }
  // Taken only now, since emplace_back may move the contexts.
  Context& c = contexts_[id];
  c.Port = r.Port;
  c.Baud = r.Baud;
  c.UtcOffsetMin = r.Wall.UtcOffsetMin;
  c.WallBaseMs = wallBaseMs;
  c.Note = r.Note;
  c.refs = 1;
  contextIds_.emplace(std::move(key), id);
  return id;
}

void TJournalStore::ReleaseContext(uint32_t id) {
  Context& c = contexts_[id];
  if (--c.refs > 0) return;
  // The key must be built exactly as in TakeContext, and before the context is emptied, or the map
  // would keep an id that is later reused.
  std::string key = c.Port;
  key += '\0';
  key += std::to_string(c.Baud) + ' ' + std::to_string(c.UtcOffsetMin) + ' ' + std::to_string(c.WallBaseMs);
  key += '\0';
  key += c.Note.toStdString();
  contextIds_.erase(key);
  c = Context{};
  freeContexts_.push_back(id);
}

void TJournalStore::Append(const TJournalRecord& r) {
  // The wall clock is kept as its distance from the monotonic one, which
  // stays the same while nobody sets the clock; a step too far for 32 bits
  // (24 days) starts a new base.
  const int64_t monoMs = r.MonoUs / 1000;
  // With base 1000000, an exchange at 2500 ms whose wall clock says 1002503 gets offset 3. At
  // divides MonoUs in the same way, so the sum gives the same wall time back.
  int64_t offset = r.Wall.EpochMs - (wallBaseMs_ + monoMs);
  if (!haveBase_ || offset > std::numeric_limits<int32_t>::max() || offset < std::numeric_limits<int32_t>::min()) {
    haveBase_ = true;
    wallBaseMs_ = r.Wall.EpochMs - monoMs;
    offset = 0;
  }
  Stored s{};
  s.MonoUs = r.MonoUs;
  s.WallOffsetMs = static_cast<int32_t>(offset);
  s.DurationUs = r.DurationUs;
  s.Request = blobs_.Put(r.Request.data(), r.Request.size());
  // The parts before the bytes: their count, then each one's kind and
  // length; they follow one another from the first byte.
  const bool parts = !r.Parts.empty() && !(r.Parts.size() == 1 && r.Parts[0].Kind == TStreamPartKind::Reply);
  // A lone Reply part is not stored: At returns such a record with no parts, which means the same.
  if (parts) {
    std::vector<uint8_t> blob;
    const size_t k = std::min<size_t>(r.Parts.size(), 255);
    // An echo of 3 bytes and a reply of 5 take 1 + 6 + 8 = 15 bytes.
    blob.reserve(1 + 3 * k + r.Received.size());
    blob.push_back(static_cast<uint8_t>(k));
    for (size_t i = 0; i < k; ++i) {
      // The last part kept runs to the end of the bytes, so parts beyond the 255th are merged into
      // it.
      const int count = i + 1 == k ? static_cast<int>(r.Received.size()) - r.Parts[i].Offset : r.Parts[i].Count;
      blob.push_back(static_cast<uint8_t>(r.Parts[i].Kind));
      blob.push_back(static_cast<uint8_t>(count & 0xFF));
      blob.push_back(static_cast<uint8_t>(count >> 8));
    }
    blob.insert(blob.end(), r.Received.begin(), r.Received.end());
    s.Received = blobs_.Put(blob.data(), blob.size());
    s.Flags |= HasParts;
  } else {
    s.Received = blobs_.Put(r.Received.data(), r.Received.size());
  }
  s.Context = TakeContext(r, wallBaseMs_);
  s.Verdict = static_cast<uint8_t>(r.Verdict);
  // The new entry already holds its references, so dropping an older one cannot free a string or
  // context they share. The byte limit never removes the last entry.
  entries_.push_back(s);
  while (entries_.size() > maxRecords_ || (entries_.size() > 1 && blobs_.BytesHeld() > maxBytes_)) DropOldest();
}

void TJournalStore::DropOldest() {
  // A reference into the deque, so the entry is popped only after its handles are released.
  // NextSeq stays the same: 5 + 3 becomes 6 + 2.
  const Stored& s = entries_.front();
  blobs_.Release(s.Request);
  blobs_.Release(s.Received);
  ReleaseContext(s.Context);
  entries_.pop_front();
  ++firstSeq_;
  ++dropped_;
}

TJournalVerdict TJournalStore::VerdictAt(size_t i) const { return static_cast<TJournalVerdict>(entries_[i].Verdict); }

// The caller keeps i below Count(); it is not checked here.
TJournalRecord TJournalStore::At(size_t i) const {
  const Stored& s = entries_[i];
  const Context& c = contexts_[s.Context];
  TJournalRecord r;
  r.Seq = firstSeq_ + i;
  r.MonoUs = s.MonoUs;
  r.Wall.EpochMs = c.WallBaseMs + s.MonoUs / 1000 + s.WallOffsetMs;
  r.Wall.UtcOffsetMin = c.UtcOffsetMin;
  r.DurationUs = s.DurationUs;
  r.Port = c.Port;
  r.Baud = c.Baud;
  r.Note = c.Note;
  r.Verdict = static_cast<TJournalVerdict>(s.Verdict);
  size_t n = 0;
  const uint8_t* d = blobs_.Data(s.Request, &n);
  // For None this is an empty range from a null pointer.
  r.Request.assign(d, d + n);
  d = blobs_.Data(s.Received, &n);
  if (s.Flags & HasParts && n > 0) {
    const size_t k = d[0];
    size_t head = 1 + 3 * k;
    if (head > n) head = n;
    int offset = 0;
    for (size_t p = 0; p < k && 1 + 3 * p + 2 < n; ++p) {
      const uint8_t* e = d + 1 + 3 * p;
      // Offsets are not stored but added up from the lengths: lengths 3 and 5 give offsets 0 and
      // 3.
      const int count = e[1] | e[2] << 8;
      r.Parts.push_back({static_cast<TStreamPartKind>(e[0]), offset, count});
      offset += count;
    }
    r.Received.assign(d + head, d + n);
  } else {
    r.Received.assign(d, d + n);
  }
  return r;
}

void TJournalStore::Clear() {
  // Cleared exchanges use up their numbers but do not count as dropped.
  firstSeq_ += entries_.size();
  entries_.clear();
  blobs_.Clear();
  contexts_.clear();
  freeContexts_.clear();
  contextIds_.clear();
}

size_t TJournalStore::BytesHeld() const {
  size_t texts = 0;
  // Released contexts keep their slot and are counted too; a QString takes two bytes a character.
  for (const Context& c : contexts_) texts += sizeof c + c.Port.capacity() + 2 * static_cast<size_t>(c.Note.capacity());
  return entries_.size() * sizeof(Stored) + blobs_.BytesHeld() + texts;
}
