#pragma once
// The answer to one page call: the WebKit reply object, answered once on the main loop with the
// envelope the bridge reads ({"ok":true,"value":…} or {"ok":false,"error":…}).

#include <webkit2/webkit2.h>

#include <memory>

#include "desktop/app.hpp"
#include "shared.hpp"

namespace desktop::gtk {

// A Reply for the framework whose answer, given on any thread, reaches `reply` on the main
// loop. A Reply dropped without an answer answers with a failure, so no page call is left
// waiting.
Reply make_page_reply(Shared& shared, WebKitScriptMessageReply* reply, JSCContext* context);

// Answers at once, on the main thread. The value's text goes into the envelope unchanged.
void answer_page_call(WebKitScriptMessageReply* reply, JSCContext* context, bool ok,
                      const JsonText& value);

}  // namespace desktop::gtk
