/*
 * Streams AAC packets straight into the media data of an .m4a file and appends the index at the
 * end. The constructor writes a header of fixed length whose media size stays 0; write() then adds
 * each packet's bytes to the output and its size to a side file, while memory holds just the
 * chunks and the runs of equal durations. finish() patches the media size, and writeIndex() builds
 * the boxes around the size table, which it copies from the side file. Packets must come in pts
 * order, because a packet's duration is taken from the start of the next one.
 */
#include "Capture/BoundedM4aMuxer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "Capture/AudioFileError.h"

namespace welm {

namespace {

// FFmpeg's muxer starts a new chunk before one would reach this size.
constexpr std::uint64_t kChunkLimit = 1 << 20;
// Chunk offsets count from here, so this must equal what the constructor writes: 28 + 8 + 8 puts
// the first packet at byte 44.
constexpr std::uint64_t kHeaderBytes = 28 + 8 + 8;  // ftyp, free, mdat header
constexpr std::uint32_t kMax32 = std::numeric_limits<std::uint32_t>::max();

// Big-endian box bytes.
class Bytes {
 public:
  Bytes& u8(std::uint64_t v) { return push(v, 1); }
  Bytes& u16(std::uint64_t v) { return push(v, 2); }
  Bytes& u24(std::uint64_t v) { return push(v, 3); }
  Bytes& u32(std::uint64_t v) { return push(v, 4); }
  Bytes& u64(std::uint64_t v) { return push(v, 8); }
  // The array reference of five accepts a four-letter literal; its closing 0 is not copied.
  Bytes& tag(const char (&fourcc)[5]) {
    data.insert(data.end(), fourcc, fourcc + 4);
    return *this;
  }
  Bytes& append(const Bytes& other) {
    data.insert(data.end(), other.data.begin(), other.data.end());
    return *this;
  }
  Bytes& append(const std::vector<std::uint8_t>& raw) {
    data.insert(data.end(), raw.begin(), raw.end());
    return *this;
  }
  Bytes& zeros(std::size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
  // A box header for a body of `bodySize` bytes.
  Bytes& header(const char (&type)[5], std::uint64_t bodySize) { return u32(8 + bodySize).tag(type); }
  std::size_t size() const { return data.size(); }

  std::vector<std::uint8_t> data;

 private:
  // Writes the low n bytes, highest first, and drops the bits above them without notice, so
  // callers must choose a wide enough field or clamp. For example, u24(3) gives 00 00 03.
  Bytes& push(std::uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) data.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
};

// The stated size counts the 8 header bytes too: a body of 20 bytes gives 28.
Bytes box(const char (&type)[5], const Bytes& body) { return Bytes().header(type, body.size()).append(body); }

// The unity matrix of the movie and track headers.
Bytes& unityMatrix(Bytes& b) {
  return b.u32(0x00010000).u32(0).u32(0).u32(0).u32(0x00010000).u32(0).u32(0).u32(0).u32(0x40000000);
}

// An MPEG-4 descriptor with its length in four bytes, as FFmpeg writes it.
Bytes descriptor(int tag, const Bytes& body) {
  Bytes b;
  b.u8(static_cast<std::uint64_t>(tag));
  const std::size_t n = body.size();
  // Each byte carries seven bits, and a set high bit says that another byte follows. A length of
  // 300 becomes 80 80 82 2C.
  for (int i = 3; i > 0; --i) b.u8(((n >> (7 * i)) & 0x7F) | 0x80);
  b.u8(n & 0x7F);
  return b.append(body);
}

// Reads errno, so a call that may fail without setting it needs errno cleared beforehand, or an
// older error would be reported. An errno of 0 becomes EIO, which keeps the code nonzero.
void check(bool ok, const char* step, const std::filesystem::path& path) {
  if (!ok) throw AudioFileError(step, path.string(), AVERROR(errno != 0 ? errno : EIO));
}

// An unnamed file in `directory` (on the output's disk, never in memory), or a named one that is
// unlinked at once where the file system has no unnamed files.
int unnamedFile(const std::filesystem::path& directory) {
  // An output path without a folder has an empty parent, which open() would refuse.
  const std::filesystem::path folder = directory.empty() ? "." : directory;
  // Any failure here falls through to the named file, so the caller reports the errno of that
  // second attempt.
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = (folder / ".welm-index-XXXXXX").string();
  // mkostemp puts the chosen name into the string itself, which is why unlink can use it
  // afterwards. The open descriptor keeps the unlinked file alive.
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

// Copies what it needs from the encoder, including the decoder configuration, so the context need
// not outlive this call.
BoundedM4aMuxer::BoundedM4aMuxer(const std::filesystem::path& path, const AVCodecContext& encoder)
    : path_(path),
      rate_(encoder.sample_rate),
      channels_(encoder.ch_layout.nb_channels),
      bitRate_(encoder.bit_rate) {
  // The mp4a entry stores the rate in 16 bits, where 65536 would become 0. The test comes before
  // open(), so a refused encoder does not truncate an existing file.
  if (encoder.codec_id != AV_CODEC_ID_AAC || rate_ < 1 || rate_ > 65535 || channels_ < 1) {
    throw AudioFileError("the m4a muxer takes one AAC track up to 65535 Hz", path_.string(), AVERROR(EINVAL));
  }
  if (encoder.extradata != nullptr && encoder.extradata_size > 0) {
    decoderConfig_.assign(encoder.extradata, encoder.extradata + encoder.extradata_size);
  }

  // Mode 0600, as every file of a recording.
  errno = 0;
  const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  check(fd >= 0, "cannot create the file", path_);
  file_.reset(::fdopen(fd, "w+b"));
  // fdopen takes over the descriptor only when it succeeds; otherwise it must be closed here.
  if (!file_) ::close(fd);
  check(file_ != nullptr, "cannot open the file for writing", path_);

  errno = 0;
  const int sizesFd = unnamedFile(path_.parent_path());
  check(sizesFd >= 0, "cannot create the file's index", path_);
  sizes_.reset(::fdopen(sizesFd, "w+b"));
  if (!sizes_) ::close(sizesFd);
  check(sizes_ != nullptr, "cannot create the file's index", path_);

  Bytes head;
  head.header("ftyp", 20).tag("M4A ").u32(0x200).tag("M4A ").tag("isom").tag("iso2");
  // Room for a 64-bit media data size, should the audio pass 4 GiB.
  head.header("free", 0);
  head.u32(0).tag("mdat");
  put(file_.get(), head.data.data(), head.size(), "cannot write the file header");
}

BoundedM4aMuxer::~BoundedM4aMuxer() = default;

// The write is buffered, so a full disk may show up only when finish() flushes.
void BoundedM4aMuxer::put(std::FILE* file, const void* data, std::size_t size, const char* step) {
  errno = 0;
  check(std::fwrite(data, 1, size, file) == size, step, path_);
}

void BoundedM4aMuxer::write(const AVPacket& packet) {
  if (finished_) throw AudioFileError("write after the end", path_.string(), AVERROR(EINVAL));
  if (packet.size <= 0 || packet.pts == AV_NOPTS_VALUE || packet.duration < 0) {
    throw AudioFileError("an audio packet without data or timing", path_.string(), AVERROR(EINVAL));
  }
  if (samples_ == 0) {
    // The negated first pts becomes the edit list's start, which must not be below 0.
    if (packet.pts > 0) throw AudioFileError("the audio starts after frame 0", path_.string(), AVERROR(EINVAL));
    firstPts_ = packet.pts;
  } else {
    if (packet.pts <= lastPts_) throw AudioFileError("audio packets out of order", path_.string(), AVERROR(EINVAL));
    // This is the previous packet's duration, measured from start to start, so a gap between
    // packets stays in the timeline. A pts of -1024 followed by 0 gives 1024.
    addDuration(packet.pts - lastPts_);
  }
  // The index states the packet count in 32 bits.
  if (samples_ >= kMax32) throw AudioFileError("too many audio packets", path_.string(), AVERROR(EINVAL));

  put(file_.get(), packet.data, static_cast<std::size_t>(packet.size), "cannot write audio to the file");
  // The bytes have the form of the index's size table, so writeIndex() can copy them unchanged.
  const std::array<std::uint8_t, 4> size = {
      static_cast<std::uint8_t>(packet.size >> 24), static_cast<std::uint8_t>(packet.size >> 16),
      static_cast<std::uint8_t>(packet.size >> 8), static_cast<std::uint8_t>(packet.size)};
  put(sizes_.get(), size.data(), size.size(), "cannot write the file's index");

  const auto bytes = static_cast<std::uint64_t>(packet.size);
  // A packet that would bring the chunk to exactly the limit already opens a new one: 1048000 +
  // 576 bytes does. The first packet always opens one, since back() below needs an entry.
  if (chunks_.empty() || chunkBytes_ + bytes >= kChunkLimit) {
    // dataBytes_ does not include this packet yet, so the offset is where the packet starts.
    chunks_.push_back({kHeaderBytes + dataBytes_, 0});
    chunkBytes_ = 0;
  }
  ++chunks_.back().samples;
  chunkBytes_ += bytes;
  dataBytes_ += bytes;
  ++samples_;
  lastPts_ = packet.pts;
  lastDuration_ = packet.duration;
}

// Equal neighbours share one run, so ten packets of 1024 frames take a single entry {10, 1024}.
// The clamp keeps the value within the table's 32-bit field.
void BoundedM4aMuxer::addDuration(std::int64_t delta) {
  const auto d = static_cast<std::uint32_t>(std::clamp<std::int64_t>(delta, 0, kMax32));
  if (!durations_.empty() && durations_.back().delta == d) {
    ++durations_.back().count;
  } else {
    durations_.push_back({1, d});
  }
}

void BoundedM4aMuxer::finish() {
  if (finished_) return;
  // Set before the work, so a call after a failed finish returns at once and write() refuses
  // further packets.
  finished_ = true;
  // writeIndex() reads the last chunk, so at least one packet must exist.
  if (samples_ == 0) throw AudioFileError("no audio to write", path_.string(), AVERROR(EINVAL));
  // The last packet has no successor to measure against, so its own stated duration counts.
  addDuration(lastDuration_);

  // The media data's size, in its 32-bit header or, past 4 GiB, over the free box as 64 bits.
  Bytes mdat;
  long at = 36;
  if (8 + dataBytes_ <= kMax32) {
    mdat.u32(8 + dataBytes_);
  } else {
    // The 16-byte header covers the free box and the short mdat header, bytes 28 to 43, so the
    // audio and its chunk offsets stay where they are. A size of 1 announces the 64-bit size after
    // the tag.
    at = 28;
    mdat.u32(1).tag("mdat").u64(16 + dataBytes_);
  }
  errno = 0;
  check(std::fseek(file_.get(), at, SEEK_SET) == 0, "cannot write the file's media size", path_);
  put(file_.get(), mdat.data.data(), mdat.size(), "cannot write the file's media size");
  errno = 0;
  check(std::fseek(file_.get(), 0, SEEK_END) == 0, "cannot write the file index", path_);

  writeIndex();

  errno = 0;
  check(std::fflush(file_.get()) == 0, "cannot write the file index", path_);
  check(::fsync(::fileno(file_.get())) == 0, "cannot sync the file", path_);
  // Released first because fclose ends the stream even when it fails; the destructor must not
  // close it again.
  std::FILE* file = file_.release();
  errno = 0;
  check(std::fclose(file) == 0, "cannot close the file", path_);
  sizes_.reset();
}

void BoundedM4aMuxer::writeIndex() {
  // The track's media duration includes the priming before frame 0, which the edit list skips.
  std::uint64_t mediaDuration = 0;
  for (const auto& run : durations_) mediaDuration += static_cast<std::uint64_t>(run.count) * run.delta;
  // write() lets no first pts above 0 through, so this is never negative. With a first pts of
  // -1024 and 100 packets of 1024 frames, the media lasts 102400 frames and the edit shows 101376.
  const auto skipped = static_cast<std::uint64_t>(-firstPts_);
  const std::uint64_t duration = mediaDuration > skipped ? mediaDuration - skipped : 0;
  // 64-bit times where a reader might take 32 bits as signed (past about 12 hours at 48 kHz).
  const bool long64 = mediaDuration >= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  const auto time = [long64](Bytes& b, std::uint64_t v) -> Bytes& { return long64 ? b.u64(v) : b.u32(v); };

  Bytes mvhd;
  mvhd.u8(long64 ? 1 : 0).u24(0);
  time(mvhd, 0);
  // The movie shares the track's time scale, so the durations in tkhd and elst are exact frame
  // counts.
  time(mvhd, 0).u32(static_cast<std::uint64_t>(rate_));
  time(mvhd, duration).u32(0x00010000).u16(0x0100).zeros(10);
  unityMatrix(mvhd).zeros(24).u32(2);

  Bytes tkhd;
  tkhd.u8(long64 ? 1 : 0).u24(3);  // enabled, in the movie
  time(tkhd, 0);
  time(tkhd, 0).u32(1).u32(0);
  time(tkhd, duration).zeros(8).u16(0).u16(1).u16(0x0100).u16(0);
  unityMatrix(tkhd).u32(0).u32(0);

  Bytes elst;
  elst.u8(long64 ? 1 : 0).u24(0).u32(1);
  time(elst, duration);
  time(elst, skipped).u32(0x00010000);
  const Bytes edts = box("edts", box("elst", elst));

  Bytes mdhd;
  mdhd.u8(long64 ? 1 : 0).u24(0);
  time(mdhd, 0);
  time(mdhd, 0).u32(static_cast<std::uint64_t>(rate_));
  time(mdhd, mediaDuration).u16(0x55C4).u16(0);  // language "und"

  Bytes hdlr;
  hdlr.u32(0).u32(0).tag("soun").zeros(12);
  const char handlerName[] = "SoundHandler";
  hdlr.data.insert(hdlr.data.end(), handlerName, handlerName + sizeof handlerName);  // with its 0

  const Bytes smhd = Bytes().u32(0).u16(0).u16(0);
  const Bytes dinf = box("dinf", box("dref", Bytes().u32(0).u32(1).append(box("url ", Bytes().u32(1)))));

  // The same bit rates FFmpeg's muxer states: the average over the whole track and, as the
  // highest, the encoder's rate unless the average is higher.
  const std::uint64_t average = mediaDuration > 0 ? dataBytes_ * 8 * static_cast<std::uint64_t>(rate_) / mediaDuration : 0;
  // An encoder rate of 0 or below counts as 0, which leaves the average as the highest.
  const std::uint64_t highest = std::max<std::uint64_t>(static_cast<std::uint64_t>(std::max<std::int64_t>(bitRate_, 0)), average);
  Bytes config;
  config.u8(0x40).u8(0x15).u24(0).u32(std::min<std::uint64_t>(highest, kMax32)).u32(std::min<std::uint64_t>(average, kMax32));
  if (!decoderConfig_.empty()) config.append(descriptor(0x05, Bytes().append(decoderConfig_)));
  Bytes es;
  es.u16(1).u8(0).append(descriptor(0x04, config)).append(descriptor(0x06, Bytes().u8(0x02)));
  const Bytes esds = box("esds", Bytes().u32(0).append(descriptor(0x03, es)));
  Bytes mp4a;
  mp4a.zeros(6).u16(1).u16(0).u16(0).u32(0).u16(static_cast<std::uint64_t>(channels_)).u16(16).u16(0).u16(0);
  mp4a.u16(static_cast<std::uint64_t>(rate_)).u16(0).append(esds);
  const Bytes stsd = box("stsd", Bytes().u32(0).u32(1).append(box("mp4a", mp4a)));

  Bytes stts;
  stts.u32(0).u32(durations_.size());
  for (const auto& run : durations_) stts.u32(run.count).u32(run.delta);

  // A new entry wherever the samples per chunk change.
  Bytes stscEntries;
  std::uint32_t stscCount = 0, lastSamples = 0;
  // Chunks are numbered from 1. Four chunks of 40, 40, 40 and 12 packets give two entries: 40 from
  // chunk 1 and 12 from chunk 4.
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (i > 0 && chunks_[i].samples == lastSamples) continue;
    stscEntries.u32(i + 1).u32(chunks_[i].samples).u32(1);
    lastSamples = chunks_[i].samples;
    ++stscCount;
  }
  const Bytes stsc = Bytes().u32(0).u32(stscCount).append(stscEntries);

  // Offsets only grow, so the last one decides the width for the whole table.
  const bool offsets64 = chunks_.back().offset > kMax32;
  Bytes stco;
  stco.u32(0).u32(chunks_.size());
  for (const auto& chunk : chunks_) offsets64 ? stco.u64(chunk.offset) : stco.u32(chunk.offset);

  // Every packet belongs to the one roll group: decoding it needs the packet before.
  const Bytes sgpd = Bytes().u8(1).u24(0).tag("roll").u32(2).u32(1).u16(0xFFFF);
  const Bytes sbgp = Bytes().u32(0).tag("roll").u32(1).u32(samples_).u32(1);

  const std::uint64_t stszBody = 12 + 4 * samples_;
  const Bytes stblFront = Bytes().append(stsd).append(box("stts", stts)).append(box("stsc", stsc));
  const Bytes stblBack =
      Bytes().append(offsets64 ? box("co64", stco) : box("stco", stco)).append(box("sgpd", sgpd)).append(box("sbgp", sbgp));
  // Sizes are added from the innermost box outwards because each header precedes its content. The
  // stsz table is not in memory, so its length is calculated; each 8 is the header of a nested
  // box.
  const std::uint64_t stbl = stblFront.size() + 8 + stszBody + stblBack.size();
  const std::uint64_t minf = box("smhd", smhd).size() + dinf.size() + 8 + stbl;
  const std::uint64_t mdia = box("mdhd", mdhd).size() + box("hdlr", hdlr).size() + 8 + minf;
  const std::uint64_t trak = box("tkhd", tkhd).size() + edts.size() + 8 + mdia;
  const std::uint64_t moov = box("mvhd", mvhd).size() + 8 + trak;
  // Tested before the first index byte is written, as the moov header has just 32 bits for its
  // size.
  if (8 + moov > kMax32) throw AudioFileError("the file index is too large", path_.string(), AVERROR(EINVAL));

  Bytes front;
  front.header("moov", moov).append(box("mvhd", mvhd));
  front.header("trak", trak).append(box("tkhd", tkhd)).append(edts);
  front.header("mdia", mdia).append(box("mdhd", mdhd)).append(box("hdlr", hdlr));
  front.header("minf", minf).append(box("smhd", smhd)).append(dinf);
  front.header("stbl", stbl).append(stblFront);
  // The fixed part of stsz must come last here, since the packet sizes follow directly. The first
  // 0 after the version says that sizes vary per packet.
  front.header("stsz", stszBody).u32(0).u32(0).u32(samples_);
  put(file_.get(), front.data.data(), front.size(), "cannot write the file index");

  // The sample sizes, streamed back from their file.
  errno = 0;
  // The stream was last written to, so it must be flushed and repositioned before it can be read.
  check(std::fflush(sizes_.get()) == 0 && std::fseek(sizes_.get(), 0, SEEK_SET) == 0, "cannot read the file's index",
        path_);
  std::array<std::uint8_t, 64 * 1024> block{};
  std::uint64_t left = 4 * samples_;
  while (left > 0) {
    // The last block may be shorter: 20000 packets make 80000 bytes, read as 65536 and then 14464.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    errno = 0;
    check(std::fread(block.data(), 1, want, sizes_.get()) == want, "cannot read the file's index", path_);
    put(file_.get(), block.data(), want, "cannot write the file index");
    left -= want;
  }
  put(file_.get(), stblBack.data.data(), stblBack.size(), "cannot write the file index");
}

}  // namespace welm
