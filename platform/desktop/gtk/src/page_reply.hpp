#pragma once
// Answers to page calls, with the envelope the bridge reads ({"ok":true,"value":…} or
// {"ok":false,"error":…}) as a string value.
//
// WebKit takes a reply value only from the JavaScript context it shares with us: a value from a
// context of our own damages its heap, and holding on to one of its contexts past the moment it
// drops it (after 10 s without use) leaves us destroying a JavaScript machine beside its own.
// So an answer is made in the context of a value WebKit has just handed over: the message's
// own while its handler runs, and for a later answer the result of a fixed function that does
// nothing, called in the page once the answer is there.

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.hpp"
#include "shared.hpp"

namespace desktop::gtk {

// The most calls one window may have waiting for their answer. The program's pages make a
// handful at a time; a flood beyond this is refused rather than queued.
inline constexpr int kMaxWaitingCalls = 1000;
inline constexpr std::string_view kTooManyWaitingCalls =
    "The window has too many calls waiting for an answer.";

// The calls of one window's page that are still waiting for their answer, and the way a late
// answer reaches that page. Main thread only.
class PageCalls : public std::enable_shared_from_this<PageCalls> {
 public:
  // The window drops its PageCalls before its view goes.
  explicit PageCalls(WebKitWebView* view);
  PageCalls(const PageCalls&) = delete;
  PageCalls& operator=(const PageCalls&) = delete;

  bool has_room() const { return waiting_ < kMaxWaitingCalls; }
  void started() { ++waiting_; }
  void finished() { --waiting_; }
  // Gives the envelope `text` to `reply` once the page has handed over a value to make it in.
  void answer_later(WebKitScriptMessageReply* reply, std::string text);

 private:
  WebKitWebView* view_;
  int waiting_ = 0;
};

// Answers at once, while the handler of `message` runs. The value's text goes into the envelope
// unchanged.
void answer_now(WebKitScriptMessageReply* reply, JSCValue* message, bool ok, const JsonText& value);

class PendingReply;

// A call whose message handler runs now. Its Reply may be answered, copied and dropped on any
// thread; a Reply dropped without an answer answers with a failure, so no page call is left
// waiting.
class IncomingCall {
 public:
  IncomingCall(Shared& shared, const std::shared_ptr<PageCalls>& calls,
               WebKitScriptMessageReply* reply, JSCValue* message);
  // The handler is over: answers given from now on go the late way.
  ~IncomingCall();
  IncomingCall(const IncomingCall&) = delete;
  IncomingCall& operator=(const IncomingCall&) = delete;

  const Reply& reply() const { return *reply_; }

 private:
  std::shared_ptr<PendingReply> pending_;
  std::optional<Reply> reply_;
};

}  // namespace desktop::gtk
