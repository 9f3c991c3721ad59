(function () {
  'use strict';

  // Filled in by the program when it writes the page.
  var STYLE = __STYLE_JSON__;
  var T = __L10N_JSON__;

  var EVENTS = window.__TRIGGER_REPORT_EVENTS__ || (window.__TRIGGER_REPORT_EVENTS__ = {});
  // Looked up at every use: a data script may have replaced the object.
  function cache() { return window.__TRIGGER_REPORT_CACHE__ || (window.__TRIGGER_REPORT_CACHE__ = {}); }
  function channels() { return window.__TRIGGER_REPORT_CHANNELS__ || (window.__TRIGGER_REPORT_CHANNELS__ = {}); }
  cache();
  channels();

  var ANALOG_COLORS = ['#00e5ff', '#ff9f1c', '#ff5fd2', '#38e68f', '#ffd166', '#6c8cff'];
  var DIGITAL_COLORS = ['#8be9fd', '#f1fa8c'];
  var LEFT = 68, RIGHT = 18, TOP = 30, BOTTOM = 42;

  function el(id) { return document.getElementById(id); }
  var statusEl = el('status'), hitsEl = el('hits'), infoEl = el('info'), rowsEl = el('event_rows');
  var channelsEl = el('channels'), canvas = el('plot'), readoutEl = el('readout'), statsEl = el('stats');
  var btnLanes = el('btn_lanes'), btnShared = el('btn_shared');

  var state = {
    id: '',
    meta: null,
    analog: [],          // {name, samples}
    words: null,         // Uint32Array, two halves per sample
    digitalNames: [],
    analogPaths: [],
    digitalPath: '',
    visible: {},         // channel key -> bool
    loadState: {},       // data key -> 'loading' | 'loaded'
    stats: [],
    viewBegin: 0,
    viewEnd: 1,
    hover: null,
    drag: null,
    manual: { shared: null, lanes: {} },
    lastRange: {},
    prepared: []
  };

  // Every data text reaches the page as text, never as markup.
  function setText(node, text) { node.textContent = text; }
  function make(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }
  function clear(node) { while (node.firstChild) node.removeChild(node.firstChild); }
  function setStatus(text) { setText(statusEl, text); }

  function fmt(v, low, digits) {
    if (typeof v !== 'number' || !isFinite(v)) return '--';
    var a = Math.abs(v);
    if (a !== 0 && (a < low || a >= 100000)) return v.toExponential(2);
    return v.toFixed(digits);
  }
  function fmtValue(v) { return fmt(v, 0.01, 2); }
  function fmtStat(v) { return fmt(v, 0.0001, 6); }

  function safeId(text) { return String(text).replace(/[^A-Za-z0-9_]/g, '_'); }

  // ---- base64 and sample access

  function decodeBase64(text) {
    if (typeof text !== 'string' || text.length === 0) return new Uint8Array(0);
    var bin = atob(text);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; ++i) out[i] = bin.charCodeAt(i);
    return out;
  }

  function channelList() {
    var list = [];
    for (var i = 0; i < state.analog.length; ++i) {
      list.push({ key: 'a' + i, dataKey: 'a' + i, name: state.analog[i].name, digital: false, index: i,
                  color: ANALOG_COLORS[i % 6], dot: 'a' + (i % 6) });
    }
    for (var b = 0; b < state.digitalNames.length; ++b) {
      list.push({ key: 'd' + b, dataKey: 'd', name: state.digitalNames[b], digital: true, index: b,
                  color: DIGITAL_COLORS[b % 2], dot: 'a' + (6 + (b % 2)) });
    }
    return list;
  }

  function sampleCount() { return state.meta ? Number(state.meta.sample_count) || 0 : 0; }

  function valueAt(ch, s) {
    if (state.loadState[ch.dataKey] !== 'loaded') return NaN;
    if (!ch.digital) {
      var arr = state.analog[ch.index].samples;
      return s >= 0 && s < arr.length ? arr[s] : NaN;
    }
    if (s < 0 || s >= sampleCount() || !state.words) return 0;
    var half = ch.index < 32 ? 0 : 1;
    var bit = ch.index < 32 ? ch.index : ch.index - 32;
    var w = state.words[2 * s + half];
    if (w === undefined) return 0;
    return ((w >>> bit) & 1) ? 1 : 0;
  }

  // ---- channel data

  function requestChannel(ch) {
    var path = ch.digital ? state.digitalPath : state.analogPaths[ch.index];
    if (!path) return;
    var key = ch.dataKey;
    if (state.loadState[key] === 'loading' || state.loadState[key] === 'loaded') return;
    state.loadState[key] = 'loading';
    var old = el('dynamic_channel_' + key);
    if (old) old.parentNode.removeChild(old);
    var id = state.id;
    var script = document.createElement('script');
    script.id = 'dynamic_channel_' + key;
    script.onload = function () {
      if (id !== state.id) return;
      var entry = channels()[id] && channels()[id][key];
      var bytes = decodeBase64(entry ? entry.data : '');
      var buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      if (key === 'd') {
        state.words = new Uint32Array(buffer, 0, Math.floor(bytes.byteLength / 4));
      } else {
        state.analog[ch.index].samples = new Float32Array(buffer, 0, Math.floor(bytes.byteLength / 4));
      }
      state.loadState[key] = 'loaded';
      draw();
    };
    script.onerror = function () {
      if (id !== state.id) return;
      delete state.loadState[key];
      setStatus(T.chLoadFail + path);
    };
    script.src = path;
    document.body.appendChild(script);
  }

  // ---- event table

  function buildEventTable() {
    clear(rowsEl);
    Object.keys(EVENTS).forEach(function (id) {
      var ev = EVENTS[id] || {};
      var tr = document.createElement('tr');
      tr.appendChild(make('td', '', id));
      tr.appendChild(make('td', '', ev.time === undefined ? '' : String(ev.time)));
      tr.appendChild(make('td', '', ev.hits === undefined ? '0' : String(ev.hits)));
      tr.appendChild(make('td', '', ev.integrity === undefined ? '' : String(ev.integrity)));
      var td = document.createElement('td');
      var button = make('button', '', T.load);
      button.type = 'button';
      button.addEventListener('click', function () { loadEvent(id); });
      td.appendChild(button);
      tr.appendChild(td);
      rowsEl.appendChild(tr);
    });
  }

  // ---- loading and installing an event

  function forgetEvent() {
    state.meta = null;
    state.analog = [];
    state.words = null;
    state.digitalNames = [];
    state.analogPaths = [];
    state.digitalPath = '';
    state.prepared = [];
    state.loadState = {};
  }

  function loadEvent(id) {
    if (id === state.id && state.meta) {
      installEvent(id);
      return;
    }
    forgetEvent();
    state.id = '';
    var ev = EVENTS[id] || {};
    state.stats = Array.isArray(ev.stats) ? ev.stats : [];
    delete cache()[id];
    delete channels()[id];
    setStatus(T.loading + id + ' ...');
    var scriptId = 'dynamic_cache_' + safeId(id);
    var old = el(scriptId);
    if (old) old.parentNode.removeChild(old);
    var path = ev.cache || '';
    var script = document.createElement('script');
    script.id = scriptId;
    script.onload = function () { installEvent(id); };
    script.onerror = function () { setStatus(T.loadFail + path); };
    script.src = path;
    document.body.appendChild(script);
  }

  function installEvent(id) {
    var data = cache()[id];
    if (!data) { setStatus(T.cacheMissing); return; }
    if (!data.meta || data.meta.style === undefined) { setStatus(T.cacheOutdated); return; }
    var meta = data.meta;
    STYLE = meta.style;
    state.id = id;
    state.meta = meta;
    state.analog = (Array.isArray(data.analog) ? data.analog : []).map(function (a) {
      return { name: a && a.name !== undefined ? String(a.name) : '', samples: new Float32Array(0) };
    });
    state.analogPaths = (Array.isArray(data.analog) ? data.analog : []).map(function (a) {
      return a && a.path ? String(a.path) : '';
    });
    state.words = null;
    state.digitalPath = data.digital_words_path ? String(data.digital_words_path) : '';
    state.digitalNames = (Array.isArray(data.digital_names) ? data.digital_names : []).map(String);
    state.loadState = {};
    state.visible = {};
    state.manual = { shared: null, lanes: {} };
    state.lastRange = {};
    state.viewBegin = 0;
    state.viewEnd = Math.max(2, sampleCount());
    state.hover = null;
    var stats = EVENTS[id] && Array.isArray(EVENTS[id].stats) ? EVENTS[id].stats : null;
    if (stats) state.stats = stats;

    buildChannelList();
    markStyle();
    channelList().forEach(function (ch) { if (state.visible[ch.key]) requestChannel(ch); });
    buildHitBar();
    buildInfo();
    clear(readoutEl);
    setStatus(T.loaded + id);
    draw();
  }

  function buildChannelList() {
    var heading = channelsEl.querySelector('h3');
    clear(channelsEl);
    if (heading) channelsEl.appendChild(heading);
    channelList().forEach(function (ch) {
      state.visible[ch.key] = true;
      var row = make('label', 'chrow');
      var box = document.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.addEventListener('change', function () {
        state.visible[ch.key] = box.checked;
        if (box.checked) requestChannel(ch);
        draw();
      });
      row.appendChild(box);
      row.appendChild(make('span', 'dot ' + ch.dot));
      row.appendChild(make('span', '', ch.name));
      channelsEl.appendChild(row);
    });
  }

  function buildHitBar() {
    clear(hitsEl);
    var hits = Array.isArray(state.meta.hit_samples) ? state.meta.hit_samples : [];
    hits.forEach(function (s, i) {
      var button = make('button', '', i === 0 ? 'T0' : 'hit ' + i);
      button.type = 'button';
      button.addEventListener('click', function () {
        var n = sampleCount();
        var half = Math.max(4, Math.floor((state.viewEnd - state.viewBegin) / 8));
        state.viewBegin = Math.max(0, s - half);
        state.viewEnd = Math.min(n, s + half);
        draw();
      });
      hitsEl.appendChild(button);
    });
  }

  function buildInfo() {
    var m = state.meta;
    var hits = Array.isArray(m.hit_samples) ? m.hit_samples.length : 0;
    clear(infoEl);
    infoEl.appendChild(make('b', '', state.id));
    infoEl.appendChild(document.createTextNode(' \u00b7 ' + (m.time === undefined ? '' : m.time) + ' \u00b7 hits=' + hits +
      ' \u00b7 ' + (m.integrity === undefined ? '' : m.integrity) + ' \u00b7 ' + closeReasonText(m.close_reason)));
  }

  // The stored reason in the report's language; a reason the page does not know stays as stored.
  function closeReasonText(reason) {
    if (reason === undefined) return '';
    var texts = T.closeReasons || {};
    return Object.prototype.hasOwnProperty.call(texts, reason) ? texts[reason] : reason;
  }

  function markStyle() {
    btnLanes.className = STYLE === 'lanes' ? 'active' : '';
    btnShared.className = STYLE === 'shared' ? 'active' : '';
  }

  function selectStyle(style) {
    if (style === STYLE) return;
    STYLE = style;
    state.manual = { shared: null, lanes: {} };
    markStyle();
    draw();
  }

  // ---- geometry

  function geometry() {
    var w = canvas.clientWidth, h = canvas.clientHeight;
    var x0 = LEFT, x1 = Math.max(69, w - RIGHT), y0 = TOP, y1 = Math.max(31, h - BOTTOM);
    return { w: w, h: h, x0: x0, x1: x1, y0: y0, y1: y1, cols: Math.max(1, Math.floor(x1 - x0)) };
  }

  function laneInfo(g, count, index) {
    var laneH = Math.max(1, (g.y1 - g.y0) / count);
    var top = g.y0 + index * laneH;
    var b0 = Math.min(g.y1 - 1, top + 10);
    var b1 = Math.max(b0 + 1, Math.min(g.y1, top + laneH - 2));
    return { laneH: laneH, top: top, b0: b0, b1: b1 };
  }

  function laneIndexAt(g, y, count) {
    var laneH = Math.max(1, (g.y1 - g.y0) / count);
    return Math.min(count - 1, Math.max(0, Math.floor((y - g.y0) / laneH)));
  }

  function autoRange(bins) {
    var lo = Infinity, hi = -Infinity;
    for (var c = 0; c < bins.has.length; ++c) {
      if (!bins.has[c]) continue;
      if (bins.min[c] < lo) lo = bins.min[c];
      if (bins.max[c] > hi) hi = bins.max[c];
    }
    if (lo === Infinity) { lo = 0; hi = 1; }
    if (hi <= lo) hi = lo + 1;
    var pad = (hi - lo) * 0.08;
    return { lo: lo - pad, hi: hi + pad };
  }

  function binChannel(ch, g) {
    var cols = g.cols;
    var bins = { min: new Float64Array(cols), max: new Float64Array(cols), last: new Float64Array(cols),
                 has: new Uint8Array(cols) };
    var n = sampleCount();
    var from = Math.max(0, Math.floor(state.viewBegin));
    var to = Math.min(n, Math.ceil(state.viewEnd));
    var span = Math.max(1, state.viewEnd - state.viewBegin);
    if (state.loadState[ch.dataKey] !== 'loaded') return bins;
    for (var s = from; s < to; ++s) {
      var c = Math.floor((s - state.viewBegin) / span * cols);
      if (c < 0 || c >= cols) continue;
      var v = valueAt(ch, s);
      if (!isFinite(v)) continue;
      if (!bins.has[c]) { bins.has[c] = 1; bins.min[c] = v; bins.max[c] = v; }
      else { if (v < bins.min[c]) bins.min[c] = v; if (v > bins.max[c]) bins.max[c] = v; }
      bins.last[c] = v;
    }
    return bins;
  }

  function prepare(g) {
    return channelList().filter(function (ch) { return state.visible[ch.key]; }).map(function (ch) {
      var bins = binChannel(ch, g);
      return { ch: ch, bins: bins, auto: autoRange(bins) };
    });
  }

  function sharedAuto(prepared) {
    if (!prepared.length) return { lo: 0, hi: 1 };
    var lo = Infinity, hi = -Infinity;
    prepared.forEach(function (p) { lo = Math.min(lo, p.auto.lo); hi = Math.max(hi, p.auto.hi); });
    return { lo: lo, hi: hi };
  }

  function sharedRange(prepared) { return state.manual.shared || sharedAuto(prepared); }

  // ---- drawing

  function draw() {
    var dpr = window.devicePixelRatio || 1;
    var pw = Math.floor(canvas.clientWidth * dpr), ph = Math.floor(canvas.clientHeight * dpr);
    if (canvas.width !== pw || canvas.height !== ph) { canvas.width = pw; canvas.height = ph; }
    if (!state.meta) return;
    var ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    var g = geometry();
    ctx.fillStyle = '#0c121a';
    ctx.fillRect(0, 0, g.w, g.h);

    var prepared = prepare(g);
    state.prepared = prepared;
    var t0 = Number(state.meta.t0_sample) || 0;

    ctx.font = '13px sans-serif';
    ctx.fillStyle = '#dcf1ff';
    ctx.fillText(state.id + ' \u00b7 ' + String(STYLE).toUpperCase() + ' \u00b7 T0=' + t0, 8, 18);

    ctx.strokeStyle = '#3e5c70';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (var i = 1; i <= 7; ++i) {
      var gx = g.x0 + (g.x1 - g.x0) * i / 8;
      ctx.moveTo(gx, g.y0); ctx.lineTo(gx, g.y1);
    }
    for (var j = 1; j <= 3; ++j) {
      var gy = g.y0 + (g.y1 - g.y0) * j / 4;
      ctx.moveTo(g.x0, gy); ctx.lineTo(g.x1, gy);
    }
    ctx.stroke();
    ctx.strokeRect(g.x0, g.y0, g.x1 - g.x0, g.y1 - g.y0);

    var span = Math.max(1e-9, state.viewEnd - state.viewBegin);
    function xOf(s) { return g.x0 + (s - state.viewBegin) / span * (g.x1 - g.x0); }
    function mark(s, color, width) {
      var x = xOf(s);
      if (x < g.x0 || x > g.x1) return;
      ctx.strokeStyle = color; ctx.lineWidth = width;
      ctx.beginPath(); ctx.moveTo(x, g.y0); ctx.lineTo(x, g.y1); ctx.stroke();
    }
    mark(t0, '#8a3333', 2);
    (Array.isArray(state.meta.hit_samples) ? state.meta.hit_samples : []).forEach(function (s) {
      mark(Number(s), '#653030', 1);
    });

    var bands = [];
    if (STYLE === 'shared') {
      var r = sharedRange(prepared);
      prepared.forEach(function (p) {
        state.lastRange[p.ch.key] = r;
        bands.push({ p: p, top: g.y0, bottom: g.y1, range: r });
      });
    } else {
      prepared.forEach(function (p, index) {
        var lane = laneInfo(g, prepared.length, index);
        var rr = state.manual.lanes[p.ch.key] || p.auto;
        state.lastRange[p.ch.key] = rr;
        bands.push({ p: p, top: lane.b0, bottom: lane.b1, range: rr });
      });
    }

    bands.forEach(function (band) {
      var bins = band.p.bins, ch = band.p.ch, lo = band.range.lo, hi = band.range.hi;
      var height = band.bottom - band.top;
      function yOf(v) { return band.bottom - (v - lo) / Math.max(1e-9, hi - lo) * height; }
      ctx.strokeStyle = ch.color;
      ctx.lineWidth = 1;
      ctx.beginPath();
      var prev = null;
      for (var c = 0; c < g.cols; ++c) {
        if (!bins.has[c]) continue;
        var x = g.x0 + (c + 0.5) / g.cols * (g.x1 - g.x0);
        if (prev !== null) {
          ctx.moveTo(prev.x, yOf(prev.v));
          if (ch.digital) { ctx.lineTo(x, yOf(prev.v)); }
          ctx.lineTo(x, yOf(bins.last[c]));
        }
        ctx.moveTo(x, yOf(bins.min[c]));
        ctx.lineTo(x, yOf(bins.max[c]));
        prev = { x: x, v: bins.last[c] };
      }
      ctx.stroke();
      if (STYLE !== 'shared') {
        ctx.font = '13px sans-serif';
        ctx.fillStyle = '#9fc7dc';
        ctx.fillText(ch.name, g.x0 + 6, band.top + 2);
      }
    });

    ctx.font = '11px sans-serif';
    ctx.fillStyle = '#9fc7dc';
    var rate = Math.max(1e-9, Number(state.meta.sample_rate_hz) || 0);
    for (var k = 0; k <= 4; ++k) {
      var lx = g.x0 + (g.x1 - g.x0) * k / 4;
      var sample = state.viewBegin + span * k / 4;
      ctx.fillText(fmtValue((sample - t0) / rate * 1000) + 'ms', Math.max(2, lx - 22), g.y1 + 16);
    }
    function yLabels(top, bottom, range, count) {
      for (var q = 0; q < count; ++q) {
        var f = count === 1 ? 0 : q / (count - 1);
        var y = top + (bottom - top) * f;
        ctx.fillText(fmtValue(range.hi - (range.hi - range.lo) * f), 4, y + 4);
      }
    }
    if (STYLE === 'shared') {
      yLabels(g.y0, g.y1, sharedRange(prepared), 5);
    } else {
      bands.forEach(function (band) {
        var h = band.bottom - band.top;
        yLabels(band.top, band.bottom, band.range, h >= 76 ? 3 : (h >= 38 ? 2 : 1));
      });
    }

    if (state.hover !== null) {
      var hx = xOf(state.hover);
      ctx.strokeStyle = '#cfe8ff'; ctx.lineWidth = 1;
      ctx.beginPath(); ctx.moveTo(hx, g.y0); ctx.lineTo(hx, g.y1); ctx.stroke();
    }

    buildStats(prepared);
  }

  function buildStats(prepared) {
    var rows = state.stats.filter(function (r) {
      return r && typeof r.panel === 'string' && / Overview$/.test(r.panel);
    }).map(function (r) {
      return { panel: r.panel, channel: r.channel, max: r.max, min: r.min, rms: r.rms, mean: r.mean };
    });
    if (STYLE === 'shared' && rows.length === 0) {
      prepared.forEach(function (p) {
        rows.push({ panel: '', channel: p.ch.name, max: p.auto.hi, min: p.auto.lo, rms: NaN, mean: NaN });
      });
    }
    clear(statsEl);
    if (!rows.length) return;
    statsEl.appendChild(make('h3', '', T.channelStats));
    var table = make('table', 'stat-table');
    var head = document.createElement('tr');
    [T.group, T.channel, 'max', 'min', 'rms', 'mean'].forEach(function (t) { head.appendChild(make('th', '', t)); });
    table.appendChild(head);
    rows.forEach(function (r) {
      var tr = document.createElement('tr');
      tr.appendChild(make('td', '', r.panel === undefined ? '' : String(r.panel)));
      tr.appendChild(make('td', '', r.channel === undefined ? '' : String(r.channel)));
      [r.max, r.min, r.rms, r.mean].forEach(function (v) {
        tr.appendChild(make('td', '', fmtStat(v === null ? NaN : Number(v))));
      });
      table.appendChild(tr);
    });
    statsEl.appendChild(table);
  }

  function showReadout(s) {
    clear(readoutEl);
    readoutEl.appendChild(make('h3', '', T.cursorReadout));
    var table = document.createElement('table');
    var rate = Math.max(1e-9, Number(state.meta.sample_rate_hz) || 0);
    var first = document.createElement('tr');
    first.appendChild(make('th', '', T.relativeT0));
    first.appendChild(make('td', '', fmtValue((s - (Number(state.meta.t0_sample) || 0)) / rate * 1000) + ' ms'));
    table.appendChild(first);
    channelList().forEach(function (ch) {
      if (!state.visible[ch.key]) return;
      var tr = document.createElement('tr');
      tr.appendChild(make('td', '', ch.name));
      tr.appendChild(make('td', '', fmtValue(valueAt(ch, s))));
      table.appendChild(tr);
    });
    readoutEl.appendChild(table);
  }

  // ---- plot interaction

  function pointer(e) {
    // Relative to the drawing area, inside the canvas's border.
    var rect = canvas.getBoundingClientRect();
    return { x: e.clientX - rect.left - canvas.clientLeft, y: e.clientY - rect.top - canvas.clientTop };
  }

  function zoneAt(g, p) {
    if (p.y >= g.y1) return 'x';
    if (p.x >= 0 && p.x <= g.x0 && p.y >= g.y0 && p.y <= g.y1) return 'y';
    return 'plot';
  }

  function copyManual() {
    var lanes = {};
    Object.keys(state.manual.lanes).forEach(function (k) { lanes[k] = state.manual.lanes[k]; });
    return { shared: state.manual.shared, lanes: lanes };
  }

  function onMove(e) {
    if (!state.meta) return;
    var g = geometry(), p = pointer(e), n = sampleCount();
    var d = state.drag;
    if (d) {
      if (d.zone !== 'y') {
        var span = d.viewEnd - d.viewBegin;
        var shift = (p.x - d.x) / Math.max(1, g.w - (LEFT + RIGHT)) * span;
        state.viewBegin = Math.min(Math.max(d.viewBegin - shift, 0), Math.max(0, n - span));
        state.viewEnd = state.viewBegin + span;
      }
      if (d.zone !== 'x') {
        state.manual = { shared: d.manual.shared, lanes: Object.assign({}, d.manual.lanes) };
        var dy = p.y - d.y;
        var prepared = state.prepared;
        if (STYLE === 'shared') {
          var r = state.manual.shared || sharedAuto(prepared);
          var off = dy / Math.max(1, g.y1 - g.y0) * (r.hi - r.lo);
          state.manual.shared = { lo: r.lo + off, hi: r.hi + off };
        } else if (prepared.length) {
          var idx = laneIndexAt(g, d.y, prepared.length);
          var key = prepared[idx].ch.key;
          var lane = laneInfo(g, prepared.length, idx);
          var lr = d.lastRange[key] || prepared[idx].auto;
          var loff = dy / Math.max(1, lane.b1 - lane.b0) * (lr.hi - lr.lo);
          state.manual.lanes[key] = { lo: lr.lo + loff, hi: lr.hi + loff };
        }
      }
      draw();
      return;
    }
    if (p.x < g.x0 || p.x > g.x1) return;
    var s = Math.floor(state.viewBegin + (p.x - g.x0) / Math.max(1, g.x1 - g.x0) * (state.viewEnd - state.viewBegin));
    s = Math.min(Math.max(s, 0), Math.max(0, n - 1));
    state.hover = s;
    showReadout(s);
    draw();
  }

  function onDown(e) {
    if (!state.meta) return;
    var g = geometry(), p = pointer(e);
    var last = {};
    Object.keys(state.lastRange).forEach(function (k) { last[k] = state.lastRange[k]; });
    state.drag = { x: p.x, y: p.y, viewBegin: state.viewBegin, viewEnd: state.viewEnd, zone: zoneAt(g, p),
                   manual: copyManual(), lastRange: last };
  }

  function onUp() { state.drag = null; }

  function onLeave() {
    state.drag = null;
    state.hover = null;
    clear(readoutEl);
    if (state.meta) draw();
  }

  function valueAtY(y, top, bottom, r) { return r.hi - (y - top) / Math.max(1, bottom - top) * (r.hi - r.lo); }

  function onWheel(e) {
    if (!state.meta) return;
    e.preventDefault();
    var g = geometry(), p = pointer(e), n = sampleCount();
    var factor = e.deltaY > 0 ? 1.25 : 0.8;
    var zone = zoneAt(g, p);
    if (zone !== 'y') {
      var span = Math.max(1, state.viewEnd - state.viewBegin);
      var next = Math.max(8, Math.min(n, Math.floor(span * factor)));
      if (next >= n) {
        state.viewBegin = 0;
        state.viewEnd = n;
      } else {
        var anchor = state.viewBegin + (p.x - g.x0) / Math.max(1, g.x1 - g.x0) * span;
        var begin = anchor - (anchor - state.viewBegin) * next / span;
        state.viewBegin = Math.min(Math.max(begin, 0), n - next);
        state.viewEnd = state.viewBegin + next;
      }
    }
    var prepared = state.prepared;
    if (zone !== 'x' && prepared.length) {
      if (STYLE === 'shared') {
        var r = sharedRange(prepared);
        var c = valueAtY(p.y, g.y0, g.y1, r);
        state.manual.shared = { lo: c - (c - r.lo) * factor, hi: c + (r.hi - c) * factor };
      } else {
        var idx = laneIndexAt(g, p.y, prepared.length);
        var key = prepared[idx].ch.key;
        var lane = laneInfo(g, prepared.length, idx);
        var lr = state.lastRange[key] || prepared[idx].auto;
        var lc = valueAtY(p.y, lane.b0, lane.b1, lr);
        state.manual.lanes[key] = { lo: lc - (lc - lr.lo) * factor, hi: lc + (lr.hi - lc) * factor };
      }
    }
    draw();
  }

  function onDoubleClick() {
    if (!state.meta) return;
    state.viewBegin = 0;
    state.viewEnd = sampleCount();
    state.manual = { shared: null, lanes: {} };
    draw();
  }

  // ---- splitters

  function bindSplitter(id, variable, minimum, axis, direction) {
    var bar = el(id);
    if (!bar) return;
    bar.addEventListener('pointerdown', function (e) {
      var root = document.documentElement;
      var start = parseFloat(getComputedStyle(root).getPropertyValue(variable));
      if (!isFinite(start)) start = minimum;
      var origin = axis === 'x' ? e.clientX : e.clientY;
      if (bar.setPointerCapture) bar.setPointerCapture(e.pointerId);
      function move(ev) {
        var delta = (axis === 'x' ? ev.clientX : ev.clientY) - origin;
        root.style.setProperty(variable, Math.max(minimum, start + delta * direction) + 'px');
        draw();
      }
      function up() {
        bar.removeEventListener('pointermove', move);
        bar.removeEventListener('pointerup', up);
        bar.removeEventListener('pointercancel', up);
      }
      bar.addEventListener('pointermove', move);
      bar.addEventListener('pointerup', up);
      bar.addEventListener('pointercancel', up);
      e.preventDefault();
    });
  }

  // ---- start-up

  buildEventTable();
  canvas.addEventListener('mousemove', onMove);
  canvas.addEventListener('mousedown', onDown);
  window.addEventListener('mouseup', onUp);
  canvas.addEventListener('mouseleave', onLeave);
  canvas.addEventListener('wheel', onWheel, { passive: false });
  canvas.addEventListener('dblclick', onDoubleClick);
  btnLanes.addEventListener('click', function () { selectStyle('lanes'); });
  btnShared.addEventListener('click', function () { selectStyle('shared'); });
  bindSplitter('vsplit', '--channels-w', 140, 'x', 1);
  bindSplitter('hsplit', '--readout-h', 100, 'y', -1);
  bindSplitter('esplit', '--events-h', 80, 'y', 1);
  markStyle();
  window.addEventListener('resize', draw);
  draw();
})();
