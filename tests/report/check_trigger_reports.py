#!/usr/bin/python3
"""Trigger reports made by the real engine from the virtual device (trigger_report_sample), opened
in headless Chromium: both report directories (episodes kept in memory, episodes written to disk)
load without script or page errors, every image loads at its size, one event row and one section
per episode; the first episode of both runs (the same frames) gives the same image pixels, decoded
by python3-png, and the same channel data scripts byte for byte.

Usage: check_trigger_reports.py <trigger_report_sample program> <output folder>
Screenshots land in <output folder>/screenshots.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

import png

from headless_chromium import FAILURES, IMAGES_LOADED, PIXELS, Browser, check, text_of

IMAGE_SIZES = "[...document.images].map(i => [i.getAttribute('src'), i.naturalWidth, i.naturalHeight])"


def pixels_of(path):
    width, height, rows, _ = png.Reader(filename=path).asRGB8()
    return width, height, [bytes(row) for row in rows]


def check_static(b, page, episodes, shots, name):
    b.open(page)
    b.wait_js(IMAGES_LOADED, 'images of ' + name)
    sizes = b.eval(IMAGE_SIZES)
    # Per episode: its thumbnail in the contents, then its three images.
    check(len(sizes) == 4 * episodes, '%s: four images per episode: %r' % (name, sizes))
    for src, width, height in sizes:
        expected = 680 if '_g2_' in src else 600
        check((width, height) == (1600, expected), '%s: %s is %dx%d' % (name, src, width, height))
    check(b.eval("document.querySelectorAll('section.report-event').length") == episodes, name + ' sections')
    check(b.eval("document.querySelectorAll('.toc-row').length") == episodes, name + ' contents rows')
    check(b.eval('window.__pwned') is None, name + ': the note ran no script')
    b.screenshot(os.path.join(shots, name + '_static.png'))
    b.pump()
    check(not b.problems, name + ' static page errors: %r' % b.problems)


def check_interactive(b, page, episodes, shots, name):
    b.open(page)
    ids = ['E%04d' % (i + 1) for i in range(episodes)]
    check(b.eval(text_of('#event_rows tr td:first-child')) == ids, name + ' event rows')
    b.eval("document.querySelectorAll('#event_rows button')[0].click()")
    b.wait_js("document.getElementById('status').textContent === '已载入 E0001'", name + ' E0001 loaded')
    # T0 is sample 100 of the 301 of the first episode (5 ms before, 10 ms after, 20000 per second).
    b.wait_js("(%s).cyan > 200" % (PIXELS % {'t0': 100, 'count': 301}), name + ' curves drawn')
    rows = b.eval(text_of('#channels .chrow'))
    check(rows[:5] == ['CH1 Ua', 'CH2 Ub', 'CH3 Uc', 'CH4 Ia', 'run'] and rows[5] == '<b>stop</b>' and len(rows) == 12,
          name + ' channel rows: %r' % rows)
    check(b.eval("document.querySelectorAll('#channels b').length") == 0, name + ': names shown as text')
    b.screenshot(os.path.join(shots, name + '_interactive.png'))
    b.pump()
    check(not b.problems, name + ' interactive page errors: %r' % b.problems)


def main():
    maker, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    shots = os.path.join(out, 'screenshots')
    os.makedirs(shots)
    made = subprocess.run([maker, os.path.join(out, 'base')], check=True, stdout=subprocess.PIPE, text=True)
    summary = json.loads(made.stdout)
    reports = {mode: os.path.join(out, 'base', mode, 'Reports', 'trig') for mode in ('memory', 'disk')}
    for mode, folder in reports.items():
        with open(os.path.join(folder, 'report.json'), encoding='utf-8') as f:
            events = json.load(f)['events']
        check(summary[mode] >= 3 and len(events) == summary[mode],
              '%s: %d events for %d episodes' % (mode, len(events), summary[mode]))
        check(all(e['interactive_cache_ok'] for e in events), mode + ': every event index script written')
    check(os.path.isdir(summary['first_disk_episode']), 'episodes on disk: %r' % summary['first_disk_episode'])

    # The first episode of both runs holds the same frames.
    memory, disk = reports['memory'], reports['disk']
    for image in ('E0001_g1_overview.png', 'E0001_g1_detail.png', 'E0001_g2_overview.png'):
        a, b = pixels_of(os.path.join(memory, 'assets', image)), pixels_of(os.path.join(disk, 'assets', image))
        check(a == b, 'same pixels from the snapshot and from the directory: ' + image)
    for script in ('E0001_ch000.js', 'E0001_ch001.js', 'E0001_ch002.js', 'E0001_ch003.js', 'E0001_dig.js'):
        with open(os.path.join(memory, 'assets', 'curves', script), 'rb') as f:
            a = f.read()
        with open(os.path.join(disk, 'assets', 'curves', script), 'rb') as f:
            b = f.read()
        check(a == b and len(a) > 100, 'same data script from the snapshot and from the directory: ' + script)

    profile = tempfile.mkdtemp(prefix='kv-chromium-')
    browser = Browser(profile)
    try:
        for mode, folder in reports.items():
            check_static(browser, os.path.join(folder, 'StaticReport.html'), summary[mode], shots, mode)
            check_interactive(browser, os.path.join(folder, 'InteractiveReport.html'), summary[mode], shots, mode)
    finally:
        browser.close()
        shutil.rmtree(profile, ignore_errors=True)
    if FAILURES:
        print('%d check(s) failed' % len(FAILURES))
        return 1
    print('all trigger report checks passed; screenshots in', shots)
    return 0


if __name__ == '__main__':
    sys.exit(main())
