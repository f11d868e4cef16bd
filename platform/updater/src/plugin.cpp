/*
 * Gives pages two operations, "check" and "download_and_install", built on one Updater that
 * initialize creates. A check runs on a blocking pool thread and returns to the main loop. There a
 * found Update is stored in the Resources table under the calling window, and the page gets its
 * rid with the version details. An install looks that rid up and runs on the pool, emitting
 * download events to that window and replying through reply_later. The atomic flag installing_
 * lets only one install run at a time.
 */
#include "updater/plugin.hpp"

#include "desktop/resources.hpp"

namespace updater {
namespace {

// Longer than any check needs; a page cannot hold the pool's thread for hours.
constexpr std::chrono::milliseconds kMaxCheckTimeout{120'000};

// This is null when the app has no Resources plugin, and every caller checks for that.
std::shared_ptr<desktop::Resources> resources_of(const desktop::App& app) {
  return app.plugin<desktop::Resources>();
}

// Replies on the main loop, so that the events emitted before reach the page first.
void reply_later(const desktop::App& app, const desktop::Reply& reply, base::Status status) {
  // On success the page gets an empty Json value; on failure it gets the status's error text.
  app.run_on_main([reply, status = std::move(status)] {
    if (status) {
      reply.resolve(desktop::Json());
    } else {
      reply.reject(status.error());
    }
  });
}

}  // namespace

base::Status UpdaterPlugin::initialize(desktop::App& app) {
  // A Resources plugin is registered only when none exists, so an app that already has one shares
  // it. A failed registration stops initialize before any Updater is made.
  if (!resources_of(app)) {
    if (auto registered = app.register_plugin(std::make_shared<desktop::Resources>());
        !registered) {
      return registered;
    }
  }
  auto created = Updater::create(config_);
  if (!created) return base::fail("The updater could not be started: " + created.error());
  // updater_ is set only after create has succeeded; handle relies on an empty updater_ to refuse
  // both operations.
  updater_.emplace(std::move(*created));
  return {};
}

bool UpdaterPlugin::handle(desktop::App& app, std::string_view operation,
                           desktop::Invocation& call) {
  // Both operations count as handled, returning true, even when they are refused. Any other
  // operation name returns false with no reply.
  if ((operation == "check" || operation == "download_and_install") && !updater_) {
    call.reply.reject("The updater is not running.");
    return true;
  }
  if (operation == "check") {
    check(app, call);
    return true;
  }
  if (operation == "download_and_install") {
    download_and_install(app, call);
    return true;
  }
  return false;
}

void UpdaterPlugin::check(desktop::App& app, desktop::Invocation& call) {
  // "timeout" is optional; without it, kCheckTimeout is used. Values such as 0, -5, 2.5 or 120001
  // are refused, and 1 through 120000 ms are used as given.
  auto timeout = kCheckTimeout;
  if (auto given = call.args.find("timeout"); given != call.args.end()) {
    if (!given->is_number_integer() || given->get<std::int64_t>() <= 0 ||
        given->get<std::int64_t>() > kMaxCheckTimeout.count()) {
      call.reply.reject(desktop::invalid_args_message(call.command, "timeout",
                                                      "a time-out of 1 to 120000 ms is expected"));
      return;
    }
    timeout = std::chrono::milliseconds(given->get<std::int64_t>());
  }
  app.runtime().spawn_blocking(
      [app, updater = *updater_, timeout, reply = call.reply, window = call.window_label] {
        auto found = updater.check(timeout);
        // The result is handed back to the main loop, and only there is the resource table
        // touched.
        app.run_on_main([app, found = std::move(found), reply, window]() mutable {
          if (!found) {
            reply.reject(found.error());
            return;
          }
          // The outer Result succeeded but holds no Update when no newer version exists; the page
          // then gets null.
          if (!found->has_value()) {
            reply.resolve(desktop::Json());
            return;
          }
          auto resources = resources_of(app);
          if (!resources) {
            reply.reject("The updater's resource table is missing.");
            return;
          }
          auto update = std::make_shared<Update>(std::move(**found));
          desktop::OrderedJson answer;
          // The Update is stored under the caller's window label, and download_and_install looks
          // it up with the caller's label too.
          answer["rid"] = resources->add(window, update);
          answer["version"] = update->version;
          answer["currentVersion"] = update->current_version;
          answer["notes"] = update->notes;
          reply.resolve(answer);
        });
      });
}

void UpdaterPlugin::download_and_install(desktop::App& app, desktop::Invocation& call) {
  auto rid = call.args.find("rid");
  // A missing, non-integer or negative rid is refused before it is converted to ResourceId.
  if (rid == call.args.end() || !rid->is_number_integer() || rid->get<std::int64_t>() < 0) {
    call.reply.reject(
        desktop::invalid_args_message(call.command, "rid", "a resource id is expected"));
    return;
  }
  const auto id = rid->get<desktop::ResourceId>();
  auto resources = resources_of(app);
  // A missing resource table and an unknown rid both give the same "no longer available" answer.
  auto update = resources ? resources->get<Update>(call.window_label, id) : nullptr;
  if (!update) {
    call.reply.reject("The update is no longer available.");
    return;
  }
  // exchange returns the flag's old value: the first caller sees false and goes on, while any call
  // made during an install sees true and is refused.
  if (installing_->exchange(true)) {
    call.reply.reject("An update is already being installed.");
    return;
  }
  app.runtime().spawn_blocking([app, updater = *updater_, update, id, reply = call.reply,
                                window = call.window_label, installing = installing_] {
    // Each event goes only to the calling window and carries the rid, so a page can tell downloads
    // apart. Emit failures are ignored.
    const auto emit = [&](desktop::OrderedJson payload) {
      (void)app.emit_to(window, kDownloadEvent, payload);
    };
    // The callbacks capture by reference; they are called only inside updater.download_and_install
    // below, while these locals still exist.
    DownloadListener listener;
    listener.started = [&](std::optional<std::uint64_t> total) {
      desktop::OrderedJson payload;
      payload["rid"] = id;
      payload["event"] = "Started";
      // contentLength is null when the server announced no length.
      payload["contentLength"] = total ? desktop::OrderedJson(*total) : desktop::OrderedJson();
      emit(std::move(payload));
    };
    listener.progress = [&](std::size_t chunk) {
      desktop::OrderedJson payload;
      payload["rid"] = id;
      payload["event"] = "Progress";
      payload["chunkLength"] = chunk;
      emit(std::move(payload));
    };
    listener.finished = [&] {
      desktop::OrderedJson payload;
      payload["rid"] = id;
      payload["event"] = "Finished";
      emit(std::move(payload));
    };
    auto installed = updater.download_and_install(*update, listener);
    // The flag is cleared before the reply is queued, so a page that retries as soon as it gets an
    // answer is not refused as busy.
    installing->store(false);
    reply_later(app, reply, std::move(installed));
  });
}

}  // namespace updater
