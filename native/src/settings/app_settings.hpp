#pragma once
// The one settings record. Field order is the order of its JSON form.

#include <cstdint>
#include <string>

namespace quorvane {

struct AppSettings {
  std::uint32_t version = 1;
  std::string voiceHotkey = "Ctrl+Shift+G";
  std::string chatHotkey = "Ctrl+Shift+C";
  std::string gameName;
  std::string gamePttHotkey;
  std::string gameChatHotkey;
  std::string inputDevice;
  std::string outputDevice;
  bool hearOutput = true;
  bool showPopup = true;
  std::string apiKey;
  std::string voice = "onyx";
  std::string vibe = "none";
  std::string customPrompt;
  std::string translationModel = "gpt-5.6-terra";
  std::string transcriptionModel = "gpt-4o-mini-transcribe";
  std::string ttsModel = "gpt-4o-mini-tts";

  bool operator==(const AppSettings&) const = default;
};

AppSettings default_settings();

}  // namespace quorvane
