#pragma once
// Fixture values several shot providers share, so the menu, onboarding and sign-in pictures show
// the same account.
namespace welm::RenderUICLI {

inline constexpr const char* kSampleEmail = "jiwoo.kim@example.com";

}  // namespace welm::RenderUICLI
