// The joined file's muxer: for the same packets it writes the index FFmpeg's muxer writes, the
// same media data, and a file that reads back with its exact length.
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "AudioSignals.h"
#include "Capture/AacFileReader.h"
#include "Capture/AacFileSettings.h"
#include "Capture/AacPacketEncoder.h"
#include "Capture/AudioFileError.h"
#include "Capture/BoundedM4aMuxer.h"
#include "Capture/M4aMuxer.h"
#include "ServiceGuard.h"

namespace {

namespace fs = std::filesystem;
using welm::AacPacketEncoder;
using welm::BoundedM4aMuxer;
using welm::M4aMuxer;
using namespace welm::test;

constexpr double kRate = 48000;

std::string bytesOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of the box reached by `path` (box types from the top level down), header included;
// empty when there is none.
std::string boxAt(const std::string& data, std::vector<std::string> path) {
  // The range [from, to) starts as the whole file and shrinks to the payload of each box found, so
  // the next type is looked up only among its direct children.
  std::size_t from = 0, to = data.size();
  std::string found;
  for (const auto& type : path) {
    found.clear();
    for (std::size_t at = from; at + 8 <= to;) {
      std::uint64_t size = 0;
      // Sizes are big-endian, so bytes 00 00 00 1C give 28. The cast to unsigned char keeps a byte
      // of 0x80 or more from sign-extending into the upper bits.
      for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
      std::size_t header = 8;
      // A 32-bit size of 1 means the real size is the 64-bit number after the type, which makes
      // the header 16 bytes long.
      if (size == 1) {
        size = 0;
        for (int i = 8; i < 16; ++i) size = size << 8 | static_cast<unsigned char>(data[at + static_cast<std::size_t>(i)]);
        header = 16;
      }
      // This also stops a size of 0, with which `at` would never advance, and a box that claims to
      // reach beyond its parent.
      if (size < header || at + size > to) return {};
      if (data.compare(at + 4, 4, type) == 0) {
        found = data.substr(at, size);
        from = at + header;
        to = at + size;
        break;
      }
      at += size;
    }
    if (found.empty()) return {};
  }
  return found;
}

class BoundedM4aMuxerTest : public ::testing::Test {
 protected:
  fs::path dir() const { return fs::path(tmp_.path().toStdString()); }

  // Encodes `channels` once and hands every packet to both muxers.
  void writeBoth(const std::vector<std::vector<float>>& channels, const fs::path& ours, const fs::path& theirs) {
    const auto settings = welm::aacSegmentSettings(80000, kRate);
    // The encoder's callback needs the muxers and the muxers need the encoder's context, so they
    // are declared empty and filled before the first write. Declared ahead of the encoder, they
    // also outlive it.
    std::optional<BoundedM4aMuxer> bounded;
    std::optional<M4aMuxer> reference;
    AacPacketEncoder encoder(settings, "both", [&](AVPacket& packet) {
      bounded->write(packet);
      reference->write(packet);
    });
    bounded.emplace(ours, encoder.context());
    reference.emplace(theirs, encoder.context());
    const float* block[] = {channels[0].data(), channels[1].data()};
    encoder.write(block, static_cast<std::int64_t>(channels[0].size()));
    // The encoder finishes first, because any packets it still holds must reach both muxers before
    // those close their files.
    encoder.finish();
    bounded->finish();
    reference->finish();
  }

  QTemporaryDir tmp_;
};

TEST_F(BoundedM4aMuxerTest, WritesTheIndexAndMediaDataOfFfmpegsMuxer) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
  // Lengths on and off the encoder's frame grid; the noise fills more than one 1 MiB chunk.
  struct Case {
    std::int64_t frames;
    bool noisy;
  };
  // 3 * 1024 + 17 = 3089 frames end 17 frames into a fourth packet's worth, while 1024 fills one
  // exactly.
  for (const Case c : {Case{1, false}, Case{1024, false}, Case{3 * 1024 + 17, false}, Case{70 * 48000 + 5, true}}) {
    SCOPED_TRACE(c.frames);
    std::vector<std::vector<float>> channels = {tone(440, 0.25, c.frames), tone(1000, 0.0625, c.frames)};
    if (c.noisy) {
      for (auto& channel : channels) {
        for (auto& sample : channel) sample = noise(random);
      }
    }
    // Each case overwrites the same two files, so after the loop ours.m4a is that of the last
    // case, 3360005 frames long.
    const auto ours = dir() / "ours.m4a", theirs = dir() / "theirs.m4a";
    writeBoth(channels, ours, theirs);
    const std::string a = bytesOf(ours), b = bytesOf(theirs);

    EXPECT_EQ(boxAt(a, {"ftyp"}), boxAt(b, {"ftyp"}));
    EXPECT_EQ(boxAt(a, {"moov", "mvhd"}), boxAt(b, {"moov", "mvhd"}));
    // The track box holds chunk offsets counted from the start of the file, so equal boxes also
    // require the media chunks to lie at the same places in both files.
    const std::string trak = boxAt(a, {"moov", "trak"});
    // boxAt returns an empty string for a missing box, and two missing boxes would compare equal.
    ASSERT_FALSE(trak.empty());
    EXPECT_TRUE(trak == boxAt(b, {"moov", "trak"})) << "the track boxes differ";
    const std::string mdat = boxAt(a, {"mdat"});
    ASSERT_FALSE(mdat.empty());
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(mdat == boxAt(b, {"mdat"})) << "the media data differ";
    if (c.noisy) {
      EXPECT_GT(mdat.size(), std::size_t{1} << 20);
    }

    EXPECT_EQ(welm::AacFileReader(ours).length(), c.frames);
    EXPECT_EQ(readAllChannels(ours), readAllChannels(theirs));
  }

  // Checked only after the loop, so the comparisons above need no ffprobe.
  WELM_REQUIRE_SERVICE(toolAvailable("ffprobe"), "ffprobe is not installed");
  const auto fields = probeAudioStream(dir() / "ours.m4a");
  EXPECT_EQ(fields.at("codec_name"), "aac");
  EXPECT_EQ(fields.at("sample_rate"), "48000");
  EXPECT_EQ(fields.at("channels"), "2");
  EXPECT_EQ(fields.at("duration_ts"), std::to_string(70 * 48000 + 5));
}

TEST_F(BoundedM4aMuxerTest, RefusesPacketsOutOfOrderAndLeavesNothingBesideTheFile) {
  const auto settings = welm::aacSegmentSettings(80000, kRate);
  // This encoder is never fed; it only supplies the context the muxer is built from.
  const AacPacketEncoder model(settings, "model", [](AVPacket&) {});
  const auto output = dir() / "out.m4a";
  {
    BoundedM4aMuxer muxer(output, model.context());
    std::uint8_t data[4] = {1, 2, 3, 4};
    AVPacket packet{};
    packet.data = data;
    packet.size = 4;
    packet.duration = 1024;
    packet.pts = 1024;
    EXPECT_THROW(muxer.write(packet), welm::AudioFileError);  // the first packet must start the audio
    // The audio starts one 1024-frame packet before time 0. That this write succeeds also shows
    // the refused packet left no trace: had 1024 been recorded, -1024 would now be out of order.
    packet.pts = -1024;
    muxer.write(packet);
    // With a duration of 1024 the next packet would be due at 0, so a repeated -1024 goes
    // backwards.
    packet.pts = -1024;
    EXPECT_THROW(muxer.write(packet), welm::AudioFileError);
  }
  // The sizes waited in an unnamed file: only the output is there.
  std::vector<fs::path> files;
  // Listed after the muxer has gone out of scope without finish(), so this covers the abandoned
  // case too.
  for (const auto& entry : fs::directory_iterator(dir())) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<fs::path>{"out.m4a"});
  EXPECT_EQ(fs::status(output).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace
