#pragma once
// The two speakers of a recording's captions: the user's microphone (channel 1) and the
// computer's audio output, the far side of the call (channel 2).
#include <array>
#include <string_view>
#include <utility>

#include "KVZCore/Wire/WireEnum.h"

namespace kvz {

enum class CaptionSpeaker { me, farSide };

template <>
struct WireEnumCases<CaptionSpeaker> {
  static constexpr std::array<std::pair<CaptionSpeaker, std::string_view>, 2> cases{{
      {CaptionSpeaker::me, "me"},
      {CaptionSpeaker::farSide, "farSide"},
  }};
};

// The Korean display label: "나" for me, "상대" for the far side.
constexpr std::string_view label(CaptionSpeaker speaker) {
  return speaker == CaptionSpeaker::me ? "나" : "상대";
}

}  // namespace kvz
