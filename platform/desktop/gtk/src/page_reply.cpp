#include "page_reply.hpp"

#include <string>
#include <thread>
#include <utility>

#include "bridge_script.hpp"

namespace desktop::gtk {
namespace {

constexpr std::string_view kEndedWithoutAnswer = "The call ended without an answer.";

// Composed around the value's text rather than re-parsed, which would sort its keys.
std::string envelope(bool ok, const JsonText& value) {
  return std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + value.text() +
         "}";
}

// `context` must be one WebKit has just handed over (see page_reply.hpp).
void answer_in(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text) {
  // Valid JSON text never holds a NUL byte (a string escapes it), so the C string is the whole
  // text.
  JSCValue* answer = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

// For a page that went away: a refusal needs no value.
void answer_ended(WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_return_error_message(reply, std::string(kEndedWithoutAnswer).c_str());
}

struct LateAnswer {
  std::weak_ptr<PageCalls> calls;
  WebKitScriptMessageReply* reply;
  std::string envelope;
};

// Its result is all that is wanted: a value in the context WebKit shares at that moment.
constexpr char kFreshValueBody[] = "return 0;";

void on_fresh_value(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                          result, &error);
  if (value != nullptr) {
    answer_in(jsc_value_get_context(value), late->reply, late->envelope);
    g_object_unref(value);
  } else {
    // The page is gone (or being replaced): nothing is left there to read an answer.
    answer_ended(late->reply);
  }
  if (error != nullptr) g_error_free(error);
  webkit_script_message_reply_unref(late->reply);
  if (auto calls = late->calls.lock()) calls->finished();
}

// Hands one answer to WebKit, on the main thread. `message` is the call's message while its
// handler runs, null after.
void deliver(WebKitScriptMessageReply* reply, JSCValue* message,
             const std::weak_ptr<PageCalls>& calls, std::string text) {
  auto window = calls.lock();
  if (message != nullptr) {
    answer_in(jsc_value_get_context(message), reply, text);
    if (window) window->finished();
  } else if (window) {
    window->answer_later(reply, std::move(text));
  } else {
    answer_ended(reply);
  }
}

}  // namespace

PageCalls::PageCalls(WebKitWebView* view) : view_(view) {}

void PageCalls::answer_later(WebKitScriptMessageReply* reply, std::string text) {
  auto* late =
      new LateAnswer{weak_from_this(), webkit_script_message_reply_ref(reply), std::move(text)};
  // In the bridge's own world, where nothing of the page can get in the way.
  const std::string world(kBridgeWorldName);
  webkit_web_view_call_async_javascript_function(view_, kFreshValueBody, -1, nullptr, world.c_str(),
                                                 nullptr, nullptr, &on_fresh_value, late);
}

class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCValue* message,
               const std::shared_ptr<PageCalls>& calls, std::weak_ptr<MainQueue> queue,
               std::thread::id main_thread)
      : reply_(webkit_script_message_reply_ref(reply)),
        message_(message),
        calls_(calls),
        queue_(std::move(queue)),
        main_thread_(main_thread) {
    calls->started();
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    // Off the main thread the handler may still be running, but its message is not ours to use.
    const bool here = on_main_thread();
    auto finish = [reply = reply_, message = here ? message_ : nullptr, calls = calls_,
                   answered = answered_] {
      if (!answered) {
        deliver(reply, message, calls,
                envelope(false, JsonText(Json(std::string(kEndedWithoutAnswer)))));
      }
      webkit_script_message_reply_unref(reply);
    };
    if (here) {
      finish();
    } else if (auto queue = queue_.lock()) {
      queue->post(finish);
    }
    // Without a main loop any more there is no page left to answer.
  }

  void answer(bool ok, const JsonText& value) {
    if (answered_) return;
    answered_ = true;
    deliver(reply_, message_, calls_, envelope(ok, value));
  }
  void leave_handler() { message_ = nullptr; }

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  std::shared_ptr<MainQueue> queue() const { return queue_.lock(); }

 private:
  WebKitScriptMessageReply* reply_;
  JSCValue* message_;  // WebKit's, alive while the handler runs
  std::weak_ptr<PageCalls> calls_;
  std::weak_ptr<MainQueue> queue_;
  std::thread::id main_thread_;
  bool answered_ = false;
};

void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, bool ok,
                const JsonText& value) {
  answer_in(jsc_value_get_context(message), reply, envelope(ok, value));
}

IncomingCall::IncomingCall(Shared& shared, const std::shared_ptr<PageCalls>& calls,
                           WebKitScriptMessageReply* reply, JSCValue* message)
    : pending_(
          std::make_shared<PendingReply>(reply, message, calls, shared.queue, shared.main_thread)),
      reply_(Reply::TextSink([pending = pending_](bool ok, JsonText value) {
        if (pending->on_main_thread()) {
          pending->answer(ok, value);
        } else if (auto queue = pending->queue()) {
          queue->post([pending, ok, value = std::move(value)] { pending->answer(ok, value); });
        }
      })) {}

IncomingCall::~IncomingCall() {
  // A reply nobody kept is dropped here, while its message can still carry the failure.
  std::weak_ptr<PendingReply> kept = pending_;
  pending_.reset();
  reply_.reset();
  if (auto pending = kept.lock()) pending->leave_handler();
}

}  // namespace desktop::gtk
