#pragma once
// The answer to one page call: the WebKit reply object, answered once on the main loop with the
// envelope the bridge reads ({"ok":true,"value":…} or {"ok":false,"error":…}).

#include <webkit2/webkit2.h>

#include <memory>

#include "desktop/app.hpp"
#include "shared.hpp"

namespace desktop::gtk {

// The context page answers are built in. The context of a message belongs to WebKit, which does
// not keep it usable for as long as a reply may wait. This one is made at the first answer, on
// the main thread once WebKit has read a message (made earlier, beside a web context that had
// not loaded a page yet, it upset the first page now and then), and kept to the end of the
// process, since destroying a JavaScript machine beside WebKit's own is not safe.
JSCContext* answer_context();

// A Reply for the framework whose answer, given on any thread, reaches `reply` on the main
// loop. A Reply dropped without an answer answers with a failure, so no page call is left
// waiting.
Reply make_page_reply(Shared& shared, WebKitScriptMessageReply* reply);

// Answers at once, on the main thread. The value's text goes into the envelope unchanged.
void answer_page_call(WebKitScriptMessageReply* reply, bool ok, const JsonText& value);

}  // namespace desktop::gtk
