"""Headless Chromium driven over its debugging pipe (stdlib only), for the report page checks: one
browser with one page, script and load errors collected, and failed checks counted.
"""
import base64
import json
import os
import queue
import shutil
import subprocess
import threading
import time

FAILURES = []


def check(condition, what):
    if not condition:
        FAILURES.append(what)
        print('FAIL:', what)


class Browser:
    """One headless Chromium with one page, spoken to over --remote-debugging-pipe."""

    def __init__(self, profile):
        exe = shutil.which('chromium') or shutil.which('chromium-browser')
        if not exe:
            raise SystemExit('chromium is not installed (scripts/setup-deps installs it)')
        to_r, self.to_w = os.pipe()
        self.from_r, from_w = os.pipe()

        def wire_pipes():
            a, b = os.dup(to_r), os.dup(from_w)
            os.dup2(a, 3)
            os.dup2(b, 4)

        args = [exe, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--remote-debugging-pipe', '--user-data-dir=' + profile, '--window-size=1400,900']
        if os.geteuid() == 0:
            args.append('--no-sandbox')  # the sandbox refuses to run as root
        self.proc = subprocess.Popen(args + ['about:blank'], preexec_fn=wire_pipes, pass_fds=(3, 4),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_r)
        os.close(from_w)
        self.next_id = 0
        self.replies = {}
        self.events = queue.Queue()
        self.lock = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        target = self.call('Target.createTarget', {'url': 'about:blank'})['targetId']
        self.session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        for domain in ('Page', 'Runtime', 'Log'):
            self.call(domain + '.enable', session=True)
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': 1400, 'height': 900, 'deviceScaleFactor': 1, 'mobile': False}, session=True)
        self.problems = []
        self.loaded = False

    def _read(self):
        buffer = b''
        while True:
            chunk = os.read(self.from_r, 65536)
            if not chunk:
                return
            buffer += chunk
            while b'\0' in buffer:
                raw, buffer = buffer.split(b'\0', 1)
                message = json.loads(raw)
                if 'id' in message:
                    with self.lock:
                        self.replies[message['id']] = message
                        self.lock.notify_all()
                else:
                    self.events.put(message)

    def call(self, method, params=None, session=False, timeout=20):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = self.session
        os.write(self.to_w, json.dumps(message).encode() + b'\0')
        deadline = time.time() + timeout
        with self.lock:
            while message['id'] not in self.replies:
                left = deadline - time.time()
                if left <= 0:
                    raise RuntimeError('no answer to ' + method)
                self.lock.wait(left)
            reply = self.replies.pop(message['id'])
        if 'error' in reply:
            raise RuntimeError(method + ': ' + json.dumps(reply['error']))
        return reply.get('result', {})

    def pump(self):
        while True:
            try:
                event = self.events.get_nowait()
            except queue.Empty:
                return
            method, params = event.get('method'), event.get('params', {})
            if method == 'Page.loadEventFired':
                self.loaded = True
            elif method == 'Runtime.exceptionThrown':
                self.problems.append('exception: ' + json.dumps(params['exceptionDetails'], ensure_ascii=False)[:400])
            elif method == 'Runtime.consoleAPICalled' and params.get('type') in ('error', 'assert'):
                self.problems.append('console: ' + json.dumps(params.get('args'), ensure_ascii=False)[:400])
            elif method == 'Log.entryAdded' and params['entry'].get('level') == 'error':
                self.problems.append('log: ' + params['entry'].get('text', '') + ' ' + params['entry'].get('url', ''))

    def open(self, path):
        self.pump()
        self.problems = []
        self.loaded = False
        self.call('Page.navigate', {'url': 'file://' + os.path.abspath(path)}, session=True)
        self.wait(lambda: self.loaded, 'load of ' + path)

    def eval(self, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': True}, session=True)
        if 'exceptionDetails' in result:
            raise RuntimeError('evaluation failed: ' + expression + ': ' + json.dumps(result['exceptionDetails']))
        return result['result'].get('value')

    def wait(self, condition, what, timeout=10):
        deadline = time.time() + timeout
        while time.time() < deadline:
            self.pump()
            if condition():
                return True
            time.sleep(0.02)
        check(False, 'timed out waiting for ' + what)
        return False

    def wait_js(self, expression, what, timeout=10):
        return self.wait(lambda: self.eval(expression), what, timeout)

    def mouse(self, kind, x, y, **extra):
        params = {'type': kind, 'x': x, 'y': y, 'button': 'none'}
        params.update(extra)
        self.call('Input.dispatchMouseEvent', params, session=True)

    def screenshot(self, path):
        data = self.call('Page.captureScreenshot', {'format': 'png'}, session=True)['data']
        with open(path, 'wb') as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call('Browser.close', timeout=5)
        except Exception:
            pass
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def text_of(selector):
    return "[...document.querySelectorAll(%s)].map(e => e.textContent)" % json.dumps(selector)


IMAGES_LOADED = "[...document.images].every(i => i.complete && i.naturalWidth > 0)"


# Counts plot pixels by colour class; the T0 column is the reddest column near T0's x.
PIXELS = """(() => {
  const c = document.getElementById('plot'), ctx = c.getContext('2d');
  const w = c.width, h = c.height, d = ctx.getImageData(0, 0, w, h).data;
  const x0 = 68, x1 = Math.max(69, c.clientWidth - 18), y0 = 30, y1 = Math.max(31, c.clientHeight - 42);
  let cyan = 0, yellow = 0;
  for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) {
    const i = 4 * (y * w + x), r = d[i], g = d[i + 1], b = d[i + 2];
    if (r < 60 && g > 180 && b > 200) ++cyan;
    if (r > 200 && g > 200 && b < 170) ++yellow;
  }
  const t0x = x0 + %(t0)s / %(count)s * (x1 - x0);
  let best = 0;
  for (let x = Math.floor(t0x) - 2; x <= Math.floor(t0x) + 2; ++x) {
    let red = 0;
    for (let y = y0; y < y1; ++y) {
      const i = 4 * (y * w + x), r = d[i], g = d[i + 1], b = d[i + 2];
      if (r > 90 && g < 80 && b < 80) ++red;
    }
    best = Math.max(best, red / (y1 - y0));
  }
  return {cyan, yellow, t0: best};
})()"""
