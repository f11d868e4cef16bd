#include "page_reply.hpp"

#include <string>
#include <thread>

namespace desktop::gtk {
namespace {

class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, std::weak_ptr<MainQueue> queue,
               std::thread::id main_thread)
      : reply_(webkit_script_message_reply_ref(reply)),
        queue_(std::move(queue)),
        main_thread_(main_thread) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  ~PendingReply() {
    auto finish = [reply = reply_, answered = answered_] {
      if (!answered) {
        answer_page_call(reply, false, JsonText(Json("The call ended without an answer.")));
      }
      webkit_script_message_reply_unref(reply);
    };
    if (std::this_thread::get_id() == main_thread_) {
      finish();
    } else if (auto queue = queue_.lock()) {
      queue->post(finish);
    }
    // Without a main loop any more there is no page left to answer.
  }

  void answer(bool ok, const JsonText& value) {
    if (answered_) return;
    answered_ = true;
    answer_page_call(reply_, ok, value);
  }

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  std::shared_ptr<MainQueue> queue() const { return queue_.lock(); }

 private:
  WebKitScriptMessageReply* reply_;
  std::weak_ptr<MainQueue> queue_;
  std::thread::id main_thread_;
  bool answered_ = false;
};

}  // namespace

JSCContext* answer_context() {
  static JSCContext* const context = jsc_context_new();
  return context;
}

void answer_page_call(WebKitScriptMessageReply* reply, bool ok, const JsonText& value) {
  // Composed around the value's text rather than re-parsed, which would sort its keys.
  const std::string text =
      std::string(ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)") + value.text() + "}";
  // Valid JSON text never holds a NUL byte (a string escapes it), so the C string is the whole
  // text.
  JSCValue* answer = jsc_value_new_string(answer_context(), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
}

Reply make_page_reply(Shared& shared, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, shared.queue, shared.main_thread);
  return Reply(Reply::TextSink([pending](bool ok, JsonText value) {
    if (pending->on_main_thread()) {
      pending->answer(ok, value);
    } else if (auto queue = pending->queue()) {
      queue->post([pending, ok, value = std::move(value)] { pending->answer(ok, value); });
    }
  }));
}

}  // namespace desktop::gtk
