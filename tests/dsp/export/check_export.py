#!/usr/bin/env python3
"""An independent reader of what an export wrote, for the export tests.

It decodes the source recording itself (a single uncompressed shard: "wave_000.json" and
"wave_000.dat", read by the recording format's rules), then reads the outputs by their own rules and
compares every value:
- a COMTRADE pair after IEEE C37.111-1999: the .cfg (ASCII, CR LF, field counts, TT = A + D, channel
  lines, line frequency, sampling rates, the two date lines, file type, timemult) and the binary .dat
  (record size, sample numbers, time stamps, analog values as a * stored + b, status bits);
- a CSV table through Python's csv module (BOM, header, LF line ends, decimation, times, values).

Usage: check_export.py <case.json>. The case names the source, the request and the output files.
Prints one line per problem and exits 1 when there is any.
"""
import csv
import io
import json
import math
import os
import struct
import sys
import time

problems = []


def problem(text):
    problems.append(text)


# ---- the source recording --------------------------------------------------------------------

SAMPLE = {  # type name: (struct code, bytes)
    "Int16": ("h", 2), "Uint16": ("H", 2), "Int32": ("i", 4), "Uint32": ("I", 4), "Float32": ("f", 4),
}


class Source:
    def __init__(self, directory, begin, count):
        with open(os.path.join(directory, "wave_000.json"), "rb") as f:
            record = json.loads(f.read().decode("utf-8"))["录波"]
        layout = record["frame_layout"]
        self.record = record
        self.analog = layout["analog_channel_num"]
        self.digital_bits = layout["digital_channel_num"]
        self.type = layout["analog_type"]
        self.big = layout["big_endian"]
        self.msb = layout["msb_first"]
        self.ratio = layout["oversample_ratio"]
        self.time_major = layout["oversample_order"] == "TimeMajor"
        self.code, self.width = SAMPLE[self.type]
        self.frame_bytes = 4 + self.ratio * (self.digital_bits // 8 + self.analog * self.width)
        self.period_us = layout["frame_period_us"]
        self.rate = self.ratio * (1000000.0 / self.period_us)
        self.analog_names = record.get("channel_names", [])
        self.digital_names = record.get("digital_channel_names", [])
        with open(os.path.join(directory, "wave_000.dat"), "rb") as f:
            f.seek(begin * self.frame_bytes)
            self.data = f.read(count * self.frame_bytes)
        if len(self.data) != count * self.frame_bytes:
            problem("the source holds fewer frames than the case asks for")
        self.points = count * self.ratio
        self.directory = directory

    def _frame(self, point):
        return point // self.ratio, point % self.ratio

    def sample_bytes(self, channel, point):
        frame, j = self._frame(point)
        index = channel + j * self.analog if self.time_major else j + channel * self.ratio
        at = frame * self.frame_bytes + 4 + self.ratio * (self.digital_bits // 8) + self.width * index
        return self.data[at:at + self.width]

    def value(self, channel, point):
        """The recorded sample: an int for the integer types, a float for Float32."""
        order = ">" if self.big else "<"
        return struct.unpack(order + self.code, self.sample_bytes(channel, point))[0]

    def bit(self, bit, point):
        frame, j = self._frame(point)
        n = self.digital_bits // 8
        at = frame * self.frame_bytes + 4 + j * n
        word = int.from_bytes(self.data[at:at + n], "big" if self.big else "little")
        byte_index = n - 1 - bit // 8 if self.big else bit // 8
        in_byte = 7 - bit % 8 if self.msb else bit % 8
        return (word >> (byte_index * 8 + in_byte)) & 1

    def analog_name(self, channel):
        return self.analog_names[channel] if channel < len(self.analog_names) else ""

    def digital_name(self, bit):
        return self.digital_names[bit] if bit < len(self.digital_names) else ""


def same_float(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


# ---- COMTRADE 1999 -----------------------------------------------------------------------------

def printable_ascii(text):
    return text != "" and all(0x20 <= ord(c) <= 0x7E and c != "," for c in text)


def parse_date(text):
    """dd/mm/yyyy,hh:mm:ss.ssssss -> (seconds since the epoch in local time, microseconds)."""
    day, clock = text.split(",")
    d, m, y = (int(x) for x in day.split("/"))
    hh, mm, rest = clock.split(":")
    ss, us = rest.split(".")
    if len(us) != 6:
        problem(f"date line {text!r}: the fraction must have six digits")
    seconds = time.mktime((y, m, d, int(hh), int(mm), int(ss), 0, 0, -1))
    return int(seconds), int(us)


def check_comtrade(case, source):
    with open(case["cfg"], "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        problem("the .cfg is not ASCII")
        return
    if not text.endswith("\r\n"):
        problem("the .cfg's last line does not end with CR LF")
    lines = text.split("\r\n")[:-1]
    if any("\n" in line or "\r" in line for line in lines):
        problem("a .cfg line ends with something else than CR LF")
    lines = iter(lines)

    def fields(count, what):
        parts = next(lines).split(",")
        if len(parts) != count:
            problem(f"{what}: {len(parts)} fields instead of {count}: {parts}")
        return parts

    station, device, year = fields(3, "station line")
    expected_station = case["station"] or os.path.basename(source.directory.rstrip("/"))
    if not printable_ascii(expected_station):
        expected_station = "Korvessan"
    if (station, device, year) != (expected_station, "Korvessan", "1999"):
        problem(f"station line {station},{device},{year}")
    tt, na, nd = fields(3, "channel counts")
    if not na.endswith("A") or not nd.endswith("D"):
        problem("channel counts without A and D")
    A, D = int(na[:-1]), int(nd[:-1])
    if int(tt) != A + D:
        problem(f"TT {tt} is not {A} + {D}")
    analog = [c for c, on in enumerate(case["analog"]) if on]
    digital = [b for b, on in enumerate(case["digital"]) if on]
    if (A, D) != (len(analog), len(digital)):
        problem(f"{A} analog and {D} status channels, expected {len(analog)} and {len(digital)}")

    scale = []  # (source channel, a, b)
    for n in range(1, A + 1):
        an, ch_id, ph, ccbm, uu, a, b, skew, lo, hi, primary, secondary, ps = fields(13, f"analog line {n}")
        if int(an) != n:
            problem(f"analog line {n} is numbered {an}")
        if not ch_id.startswith("CH"):
            problem(f"analog line {n}: ch_id {ch_id}")
            continue
        channel = int(ch_id[2:]) - 1
        name = source.analog_name(channel)
        expected = name if printable_ascii(name) else ch_id
        if (ph, ccbm, uu, skew, primary, secondary, ps) != ("", expected, "raw", "0", "1", "1", "P"):
            problem(f"analog line {n}: {ph},{ccbm},{uu},{skew},{primary},{secondary},{ps}")
        # min and max state the range of the recorded codes: stored values map into it.
        lo_code = {"Int16": -32768, "Uint16": 0, "Int32": -2147483648, "Uint32": 0, "Float32": -3.4e38}[source.type]
        hi_code = {"Int16": 32767, "Uint16": 65535, "Int32": 2147483647, "Uint32": 4294967295,
                   "Float32": 3.4e38}[source.type]
        if float(lo) != lo_code or float(hi) != hi_code:
            problem(f"analog line {n}: range {lo}..{hi}")
        scale.append((channel, float(a), float(b)))
    if [s[0] for s in scale] != analog:
        problem(f"analog channels {[s[0] for s in scale]}, expected {analog}")

    status = []
    for n in range(1, D + 1):
        dn, ch_id, ph, ccbm, y = fields(5, f"status line {n}")
        if int(dn) != n or not ch_id.startswith("D") or y not in ("0", "1") or ph != "":
            problem(f"status line {n}: {dn},{ch_id},{ph},{ccbm},{y}")
            continue
        bit = int(ch_id[1:]) - 1  # COMTRADE channel ids count from 1
        name = source.digital_name(bit)
        if ccbm != (name if printable_ascii(name) else ch_id):
            problem(f"status line {n}: ccbm {ccbm}")
        status.append(bit)
    if status != digital:
        problem(f"status channels {status}, expected {digital}")

    (lf,) = fields(1, "line frequency")
    if float(lf) != 50:
        problem(f"line frequency {lf}")
    (nrates,) = fields(1, "nrates")
    if int(nrates) != 1:
        problem(f"nrates {nrates}")
    samp, endsamp = fields(2, "sampling rate")
    samp, endsamp = float(samp), int(endsamp)
    if abs(samp - source.rate) > source.rate * 1e-8 or endsamp != source.points:
        problem(f"rate {samp} and {endsamp} samples, expected {source.rate} and {source.points}")

    first = next(lines)
    trigger = next(lines)
    if first != trigger:
        problem(f"the trigger date {trigger} is not the start date {first}")
    seconds, micros = parse_date(first)
    start = case["startTimeUs"]
    if start == 0:  # taken from the recording: its start is the session's first point
        offset = (float(source.record["time_axis_start_offset"] + source.ratio * case["begin"]) -
                  float(source.record["session_start_time_point"])) / source.rate * 1000000.0
        start = source.record["开始时间_us"] + math.floor(offset + 0.5)
    if seconds * 1000000 + micros != start:
        problem(f"start date {first} is {seconds * 1000000 + micros} us, expected {start}")

    (ft,) = fields(1, "file type")
    width = {"BINARY": 2, "BINARY32": 4, "FLOAT32": 4}.get(ft)
    if width is None or width != source.width:
        problem(f"file type {ft} for {source.type}")
        return
    (timemult,) = fields(1, "timemult")
    timemult = float(timemult)
    if next(lines, None) is not None:
        problem("the .cfg has lines after timemult")
    span_us = source.points * 1e6 / source.rate
    if timemult < 1 or (source.points - 1) * 1e6 / source.rate / timemult > 4294967295:
        problem(f"timemult {timemult} cannot stamp a span of {span_us} us")

    with open(case["dat"], "rb") as f:
        data = f.read()
    words = (D + 15) // 16
    record = 8 + A * width + 2 * words
    if len(data) != endsamp * record:
        problem(f".dat has {len(data)} bytes, expected {endsamp} records of {record}")
        return
    value_code = {"BINARY": "h", "BINARY32": "i", "FLOAT32": "f"}[ft]
    layout = "<II" + value_code * A + "H" * words
    for i, values in enumerate(struct.iter_unpack(layout, data)):
        if len(problems) > 20:
            return
        n, stamp = values[0], values[1]
        if n != i + 1:
            problem(f"record {i}: sample number {n}")
        ideal = i * 1e6 / source.rate
        if abs(stamp * timemult - ideal) > timemult / 2 + 1e-6 * ideal + 1e-3:
            problem(f"record {i}: time stamp {stamp} x {timemult} us, ideal {ideal} us")
        for (channel, a, b), stored in zip(scale, values[2:2 + A]):
            got = a * stored + b
            want = source.value(channel, i)
            if not same_float(got, want):
                problem(f"record {i} CH{channel + 1}: {got}, recorded {want}")
        for k, bit in enumerate(status):
            got = (values[2 + A + k // 16] >> (k % 16)) & 1
            if got != source.bit(bit, i):
                problem(f"record {i} D{bit + 1}: {got}")
        if words and D % 16 and values[-1] >> (D % 16):
            problem(f"record {i}: unused status bits set")


# ---- CSV ---------------------------------------------------------------------------------------

def check_csv(case, source):
    with open(case["csv"], "rb") as f:
        raw = f.read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    if bom != case["bom"]:
        problem(f"BOM {bom}, expected {case['bom']}")
    if b"\r" in raw:
        problem("the CSV holds a CR: lines must end with LF only")
    if not raw.endswith(b"\n"):
        problem("the CSV's last line is not ended")
    text = raw.decode("utf-8-sig" if bom else "utf-8")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=case["separator"]))
    analog = [c for c, on in enumerate(case["analog"]) if on]
    digital = [b for b, on in enumerate(case["digital"]) if on]
    if case["header"]:
        header = rows.pop(0)
        want = ["time_s"]
        for c in analog:
            name = source.analog_name(c)
            want.append(f"CH{c + 1}" + (f" {name}" if name else ""))
        for b in digital:  # digital columns count from 0
            name = source.digital_name(b)
            want.append(f"D{b}" + (f" {name}" if name else ""))
        if header != want:
            problem(f"header {header}, expected {want}")
    keep = max(case["decimation"], 1)
    points = range(0, source.points, keep)
    if len(rows) != len(points):
        problem(f"{len(rows)} rows, expected {len(points)}")
    for row, i in zip(rows, points):
        if len(problems) > 20:
            return
        if len(row) != 1 + len(analog) + len(digital):
            problem(f"point {i}: {len(row)} fields")
            continue
        if row[0] != "%.9f" % (i / source.rate):
            problem(f"point {i}: time {row[0]}")
        for c, field in zip(analog, row[1:]):
            want = source.value(c, i)
            if source.type == "Float32":
                ok = (math.isnan(want) and field in ("nan", "-nan")) or field == "%.9g" % want
            else:
                ok = field == str(want)
            if not ok:
                problem(f"point {i} CH{c + 1}: {field!r}, recorded {want!r}")
        for b, field in zip(digital, row[1 + len(analog):]):
            if field != str(source.bit(b, i)):
                problem(f"point {i} D{b}: {field!r}")


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    source = Source(case["source"], case["begin"], case["count"])
    if "cfg" in case:
        check_comtrade(case, source)
    if "csv" in case:
        check_csv(case, source)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
