#pragma once
// The updater as a service of the desktop framework, for the page:
//   "plugin:updater|check" {timeout?: ms} -> null, or {rid, version, currentVersion, notes}
//   "plugin:updater|download_and_install" {rid} -> null once installed; meanwhile the calling
//     window gets "updater-download" events {rid, event: "Started", contentLength: n|null},
//     {rid, event: "Progress", chunkLength: n} and {rid, event: "Finished"}
//   "plugin:resources|close" {rid} drops the update (see desktop/resources.hpp).
// The work runs on the blocking pool; replies come after the events they follow.

#include <atomic>
#include <memory>
#include <optional>

#include "desktop/app.hpp"
#include "updater/updater.hpp"

namespace updater {

inline constexpr std::string_view kDownloadEvent = "updater-download";

class UpdaterPlugin : public desktop::Plugin {
 public:
  explicit UpdaterPlugin(UpdaterConfig config) : config_(std::move(config)) {}

  std::string name() const override { return "updater"; }
  // Reads the configuration and makes sure a resource table is registered.
  base::Status initialize(desktop::App& app) override;
  bool handle(desktop::App& app, std::string_view operation, desktop::Invocation& call) override;

 private:
  void check(desktop::App& app, desktop::Invocation& call);
  void download_and_install(desktop::App& app, desktop::Invocation& call);

  UpdaterConfig config_;
  std::optional<Updater> updater_;
  std::shared_ptr<std::atomic<bool>> installing_ = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace updater
