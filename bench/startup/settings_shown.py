#!/usr/bin/env python3
"""settings_shown.py SOCKET: asks the test build's page driver when the main window's page first
showed the settings, and prints that moment in milliseconds since the epoch (the page's own
clock). The page may not have got there yet: the script waits in the page for the mark."""
import json
import socket
import sys

SCRIPT = """
const name = "settings-shown";
const entry = performance.getEntriesByName(name)[0] ?? await new Promise((resolve) => {
  new PerformanceObserver((list, observer) => {
    const found = list.getEntriesByName(name)[0];
    if (found) { observer.disconnect(); resolve(found); }
  }).observe({ type: "mark", buffered: true });
});
return performance.timeOrigin + entry.startTime;
"""

with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
    client.settimeout(30)
    client.connect(sys.argv[1])
    client.sendall(json.dumps({"window": "main", "script": SCRIPT, "args": {}}).encode() + b"\n")
    reply = b""
    while not reply.endswith(b"\n"):
        chunk = client.recv(4096)
        if not chunk:
            break
        reply += chunk
answer = json.loads(reply)
if not answer.get("ok"):
    sys.exit(f"settings_shown.py: {answer.get('error')}")
print(f"{answer['value']:.3f}")
