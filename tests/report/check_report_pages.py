#!/usr/bin/env python3
"""Writes sample report directories and opens their pages in headless Chromium, driven over its
debugging pipe, checking what a user would see: no script or page errors, every image loaded,
the interactive viewer's tables, plot, readout and messages, data texts shown as text, and a report
made in English.

Usage: check_report_pages.py <report_pages_sample program> <output folder>
Screenshots land in <output folder>/screenshots.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

from headless_chromium import FAILURES, IMAGES_LOADED, PIXELS, Browser, check, text_of

MARKUP_NAME = '<img src=x onerror="window.__pwned=1">'


def check_interactive(b, page, shots):
    b.open(page)
    title = 'a<b&c - 交互触发报告'
    check(b.eval('document.title') == title, 'interactive title: %r' % b.eval('document.title'))
    check(b.eval(text_of('#event_rows tr td:first-child')) == ['E0001', 'E0002'], 'event rows')
    check(b.eval("document.getElementById('status').textContent") == '尚未载入事件。', 'initial status')
    check(b.eval("document.getElementById('btn_lanes').className") == 'active', 'lanes active at start')

    b.eval("document.querySelectorAll('#event_rows button')[0].click()")
    b.wait_js("document.getElementById('status').textContent === '已载入 E0001'", 'event E0001 loaded')
    b.wait_js("(%s).cyan > 200 && (%s).yellow > 50" % (PIXELS % {'t0': 500, 'count': 2000},
                                                      PIXELS % {'t0': 500, 'count': 2000}), 'curves drawn')
    rows = b.eval("[...document.querySelectorAll('#channels .chrow')].map("
                  "r => [r.querySelector('.dot').className, r.textContent])")
    check(rows == [['dot a0', 'CH1 电压'], ['dot a1', 'CH2 "电流"'], ['dot a6', 'D0 run'], ['dot a7', MARKUP_NAME]],
          'channel rows: %r' % rows)
    check(b.eval(text_of('#hits button')) == ['T0', 'hit 1'], 'hit buttons')
    check(b.eval("document.getElementById('info').textContent") ==
          'E0001 · 2024-05-01 10:00:00.000 · hits=2 · 完整 · post 录满', 'info line')
    pixels = b.eval(PIXELS % {'t0': 500, 'count': 2000})
    check(pixels['t0'] > 0.5, 'T0 column drawn: %r' % pixels)

    rect = b.eval("(() => { const c = document.getElementById('plot'), r = c.getBoundingClientRect();"
                  " return [r.left + c.clientLeft, r.top + c.clientTop, c.clientWidth, c.clientHeight]; })()")
    b.mouse('mouseMoved', rect[0] + rect[2] / 2, rect[1] + rect[3] / 2)
    b.wait_js("document.querySelectorAll('#readout tr').length === 5", 'readout rows')
    readout = b.eval("[...document.querySelectorAll('#readout tr')].map(r => [...r.cells].map(c => c.textContent))")
    check(readout[0][0] == '相对 T0' and readout[0][1].endswith(' ms'), 'readout T0 row: %r' % readout)
    check(readout[4][0] == MARKUP_NAME and readout[4][1] in ('0.00', '1.00'), 'readout digital row: %r' % readout)
    check(all(r[1] != '--' for r in readout), 'readout values: %r' % readout)

    b.eval("document.getElementById('btn_shared').click()")
    check(b.eval("document.getElementById('btn_shared').className") == 'active', 'shared active')
    check(b.eval("document.getElementById('btn_lanes').className") == '', 'lanes inactive')
    stats = b.eval("[...document.querySelectorAll('#stats tr')].map(r => [...r.cells].map(c => c.textContent))")
    check(len(stats) == 5 and stats[4][1] == MARKUP_NAME and stats[4][4] == '--', 'shared statistics: %r' % stats)
    check(b.eval('document.title') == title, 'title after load, hover and shared')
    check(b.eval("document.querySelectorAll('img').length") == 0, 'no element made from a name')
    check(b.eval('window.__pwned') is None, 'no handler from a name ran')
    b.screenshot(os.path.join(shots, 'interactive_E0001_shared.png'))

    check_view_interaction(b, rect)

    b.eval("document.querySelectorAll('#event_rows button')[1].click()")
    b.wait_js("document.getElementById('status').textContent === '已载入 E0002'", 'event E0002 loaded')
    b.wait_js("(%s).cyan > 200" % (PIXELS % {'t0': 500, 'count': 2000}), 'E0002 curves drawn')
    check(b.eval("document.getElementById('btn_lanes').className") == 'active', 'event style restores lanes')
    stats = b.eval("[...document.querySelectorAll('#stats tr')].map(r => [...r.cells].map(c => c.textContent))")
    check(stats == [['曲线组', '通道', 'max', 'min', 'rms', 'mean'],
                    ['g1 Overview', MARKUP_NAME, '1.000000', '0.000000', '0.500000', '0.250000']],
          'overview statistics: %r' % stats)
    b.screenshot(os.path.join(shots, 'interactive_E0002_lanes.png'))
    check(b.eval('document.title') == title, 'title after the second event')
    b.pump()
    check(not b.problems, 'interactive page errors: %r' % b.problems)


def check_view_interaction(b, rect):
    """The view window, read back through the readout at the plot's left and right edges."""
    left, top, width, height = rect
    x0, x1 = left + 68, left + width - 18  # the readout shows floor(viewBegin) and floor(viewEnd) there
    middle = (left + width / 2, top + height / 2)

    def readout_at(x):
        b.mouse('mouseMoved', x, middle[1])
        return float(b.eval("document.querySelector('#readout td').textContent").split()[0])

    def view():
        return readout_at(x0), readout_at(x1)

    check(view() == (-500.0, 1499.0), 'whole event at first: %r' % (view(),))
    for _ in range(40):
        b.mouse('mouseWheel', middle[0], middle[1], deltaX=0, deltaY=-100)
    begin, end = view()
    check(end - begin == 8, 'zoomed in no further than 8 samples: %r' % ((begin, end),))
    for _ in range(40):
        b.mouse('mouseWheel', middle[0], middle[1], deltaX=0, deltaY=100)
    check(view() == (-500.0, 1499.0), 'zoomed out to the whole event: %r' % (view(),))
    b.eval("document.querySelectorAll('#hits button')[0].click()")
    check(view() == (-250.0, 250.0), 'T0 button centres a quarter of the view: %r' % (view(),))
    b.mouse('mousePressed', x0 + 10, middle[1], button='left', buttons=1, clickCount=1)
    b.mouse('mouseMoved', x1 - 10, middle[1], button='left', buttons=1)
    b.mouse('mouseReleased', x1 - 10, middle[1], button='left', buttons=0, clickCount=1)
    check(view() == (-500.0, 0.0), 'dragging right stops at the start: %r' % (view(),))
    b.eval("document.getElementById('plot').dispatchEvent(new MouseEvent('dblclick'))")
    check(view() == (-500.0, 1499.0), 'double-click shows the whole event: %r' % (view(),))


def check_legacy(b, page, shots):
    b.open(page)
    b.eval("document.querySelectorAll('#event_rows button')[0].click()")
    b.wait_js("document.getElementById('status').textContent === '载入失败：无法读取 assets/curves/GONE.js'",
              'missing index script message')
    b.eval("document.querySelectorAll('#event_rows button')[1].click()")
    b.wait_js("document.getElementById('status').textContent === "
              "'缓存格式过期：请重新生成报告（内部开发不做旧格式兼容）'", 'old format message')
    b.screenshot(os.path.join(shots, 'interactive_legacy.png'))
    b.pump()
    check(not [p for p in b.problems if not p.startswith('log: ')], 'legacy page script errors: %r' % b.problems)


def check_without_events_script(b, page):
    b.open(page)
    check(b.eval("document.querySelectorAll('#event_rows tr').length") == 0, 'no events without events.js')
    check(b.eval("document.getElementById('status').textContent") == '尚未载入事件。', 'initial status stays')
    b.pump()
    check(not [p for p in b.problems if not p.startswith('log: ')], 'page without events.js: %r' % b.problems)


def check_static(b, page, title, sections, shots, name):
    b.open(page)
    b.wait_js(IMAGES_LOADED, 'images of ' + name)
    check(b.eval('document.title') == title, '%s title: %r' % (name, b.eval('document.title')))
    check(b.eval("document.images.length") == 2 * sections, name + ' image count')
    check(b.eval("document.querySelectorAll('section.report-event').length") == sections, name + ' sections')
    check(b.eval("document.querySelectorAll('.toc-row').length") == sections, name + ' contents rows')
    check(b.eval('window.__pwned') is None, name + ': no script from data ran')
    b.screenshot(os.path.join(shots, name + '.png'))
    b.pump()
    check(not b.problems, name + ' errors: %r' % b.problems)


def check_english(b, folder, shots):
    """A report made in English: the stored close reason is shown translated on both pages, while the
    ledger keeps it as the recorder wrote it; the link to the static page is readable."""
    with open(os.path.join(folder, 'report.json'), encoding='utf-8') as f:
        check(json.load(f)['events'][0]['close_reason'] == '布防撤除', 'ledger keeps the stored reason')
    b.open(os.path.join(folder, 'StaticReport.html'))
    b.wait_js(IMAGES_LOADED, 'images of the English static page')
    rows = b.eval("[...document.querySelectorAll('.source-info tr')].map(r => [...r.cells].map(c => c.textContent))")
    check(['Close reason', 'disarmed'] in rows, 'static close reason: %r' % rows)
    b.pump()
    check(not b.problems, 'English static page errors: %r' % b.problems)

    b.open(os.path.join(folder, 'InteractiveReport.html'))
    link = "document.querySelector('#toolbar a')"
    check(b.eval(link + '.textContent') == 'Static report', 'link text')
    colour = b.eval('getComputedStyle(%s).color' % link)
    check(colour == 'rgb(139, 233, 253)', 'link in the static page\'s colour: %r' % colour)
    b.eval("document.querySelectorAll('#event_rows button')[0].click()")
    b.wait_js("document.getElementById('status').textContent === 'Loaded E0001'", 'English event loaded')
    info = b.eval("document.getElementById('info').textContent")
    check(info.endswith(' · disarmed'), 'viewer close reason: %r' % info)
    b.screenshot(os.path.join(shots, 'interactive_english.png'))
    b.pump()
    check(not b.problems, 'English interactive page errors: %r' % b.problems)


def main():
    maker, out = sys.argv[1], sys.argv[2]
    shutil.rmtree(out, ignore_errors=True)
    shots = os.path.join(out, 'screenshots')
    os.makedirs(shots)
    subprocess.run([maker, os.path.join(out, 'base')], check=True)
    reports = os.path.join(out, 'base', 'Reports')
    lonely = os.path.join(out, 'lonely')
    os.makedirs(lonely)
    shutil.copy(os.path.join(reports, 'a_b_c', 'InteractiveReport.html'), lonely)

    profile = tempfile.mkdtemp(prefix='kv-chromium-')
    b = Browser(profile)
    try:
        check_interactive(b, os.path.join(reports, 'a_b_c', 'InteractiveReport.html'), shots)
        check_legacy(b, os.path.join(reports, 'legacy', 'InteractiveReport.html'), shots)
        check_without_events_script(b, os.path.join(lonely, 'InteractiveReport.html'))
        check_static(b, os.path.join(reports, 'a_b_c', 'StaticReport.html'), 'a<b&c - 静态触发记录报告', 2, shots,
                     'static')
        check_static(b, os.path.join(reports, 'snaps', 'CanvasSnapshotReport.html'), 'snaps - 画布快照报告', 2,
                     shots, 'snapshots')
        note = b.eval(text_of('.note'))
        check(note == ['备注：<script>window.__pwned=1</script>'] * 2, 'snapshot notes as text: %r' % note)
        check_english(b, os.path.join(reports, 'english'), shots)
    finally:
        b.close()
        shutil.rmtree(profile, ignore_errors=True)
    if FAILURES:
        print('%d check(s) failed' % len(FAILURES))
        return 1
    print('all page checks passed; screenshots in', shots)
    return 0


if __name__ == '__main__':
    sys.exit(main())
