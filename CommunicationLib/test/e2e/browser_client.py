#!/usr/bin/python3
"""A headless Chromium page from another origin talks to the mini service: a
JSON fetch POST (with its preflight) and a WebSocket.

Usage: browser_client.py <mini service binary>
Fails with a clear message when Chromium is not installed.
"""
import http.server
import shutil
import subprocess
import sys
import tempfile
import threading

import mini_service

BROWSER = shutil.which("chromium") or shutil.which("chromium-browser")
if BROWSER is None:
    sys.exit("FAIL: Chromium is not installed (Debian package chromium); the browser check cannot run")

PAGE = """<!doctype html><html><body><script>
const base = '[::1]:%d';
async function run() {
  const results = [];
  const answer = await fetch('http://' + base + '/Svc/res/', {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify({x: 1})});
  results.push('fetch ' + answer.status + ' ' + await answer.text());
  const message = await new Promise((resolve, reject) => {
    const ws = new WebSocket('ws://' + base + '/');
    ws.onopen = () => ws.send('{"browser":1}');
    ws.onmessage = (event) => { resolve(event.data); ws.close(1000); };
    ws.onerror = () => reject(new Error('websocket error'));
  });
  results.push('ws ' + message);
  return results.join('\\n');
}
function report(text) { fetch('/result', {method: 'POST', body: text}); }
run().then((text) => report('done\\n' + text), (error) => report('error ' + error));
</script></body></html>"""


def run_page(page, timeout=120):
    """Serves `page` from an origin of its own on 127.0.0.1 and opens it in
    headless Chromium; the text the page POSTs back, or a note that none
    came within `timeout` seconds."""
    result = {}
    arrived = threading.Event()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            result["text"] = self.rfile.read(int(self.headers["Content-Length"])).decode()
            self.send_response(204)
            self.end_headers()
            arrived.set()

        def log_message(self, *args):
            pass

    origin = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=origin.serve_forever, daemon=True).start()
    with tempfile.TemporaryDirectory() as profile:
        browser = subprocess.Popen([BROWSER, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                    "--user-data-dir=" + profile,
                                    "http://127.0.0.1:%d/" % origin.server_address[1]],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            arrived.wait(timeout)
        finally:
            browser.terminate()
            try:
                browser.wait(timeout=20)
            except subprocess.TimeoutExpired:
                browser.kill()
            origin.shutdown()
    return result.get("text", "no answer from the page within %d s" % timeout)


def main():
    with mini_service.running(sys.argv[1]) as port:
        text = run_page((PAGE % port).encode())
    print(text)
    if 'fetch 201 {"received":{"x":1}}' not in text or 'ws {"echo":{"browser":1}}' not in text:
        sys.exit("FAIL: the browser page did not complete its fetch and WebSocket exchange")
    print("browser checks passed")


if __name__ == "__main__":
    main()
