#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""bgx for musicians, as a process: MIDI files written by mido imported and checked clean, with
the durations of the original; the piano roll against its golden pictures and the editor's own
key colours; the MusicXML score read by MuseScore and LilyPond; play's display and its fade."""
import array
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

import mido

BGX = None
HERE = os.path.dirname(os.path.abspath(__file__))
GOLDENS = os.path.join(HERE, "goldens")
FONT = os.path.join(HERE, "..", "support", "glyphs", "golden_glyphs.hex")
EDITOR_START = os.path.join(HERE, "..", "scenarios", "editor", "goldens", "start.png")
Q = 480  # ticks a quarter in the files written here


def run(*args, env=None, cwd=None):
    return subprocess.run([BGX, *args], env=env, cwd=cwd, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)


def melody(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode())
    return path


def song(path, tempos, notes, end_after=0):
    """A format 1 file: a conductor track with (tick, bpm) tempos, a track of (on, off, key)
    notes; off None leaves the note on; end_after: ticks from the last event to the track's end."""
    midi = mido.MidiFile(type=1, ticks_per_beat=Q)
    conductor = mido.MidiTrack()
    now = 0
    for tick, bpm in tempos:
        conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=tick - now))
        now = tick
    events = []
    for on, off, key in notes:
        events.append((on, 1, key))
        if off is not None:
            events.append((off, 0, key))
    events.sort(key=lambda e: (e[0], e[1]))
    voice = mido.MidiTrack()
    now = 0
    for tick, kind, key in events:
        voice.append(mido.Message("note_on", note=key, velocity=90 if kind else 0, time=tick - now))
        now = tick
    voice.append(mido.MetaMessage("end_of_track", time=end_after))
    midi.tracks += [conductor, voice]
    midi.save(path)
    return midi.length


def duration_ms(path, *options):
    # Without the player's gap of 5 ms after each note, which belongs to the player, not to the
    # music written.
    r = run("info", "--sound-time", "0", *options, path)
    assert r.returncode == 0, r.stderr
    return int(re.search(r"\((\d+) ms\)", r.stdout.decode()).group(1))


def scale(start, count, length=Q, first=60):
    keys = [0, 2, 4, 5, 7, 9, 11, 12]
    return [(start + i * length, start + (i + 1) * length, first + keys[i % 8]) for i in range(count)]


class Import(unittest.TestCase):
    def test_files_import_check_clean_and_last_as_long_as_the_original(self):
        triplets = [(i * Q // 3, (i + 1) * Q // 3, (69, 71, 73)[i % 3]) for i in range(24)]
        # Each: name, tempos, notes, the tempo written, what the warnings say (or None), the
        # ticks the track runs on after its last event.
        cases = [
            # 120 for the first bar, then 90 for seven: 90 holds most; the file plays longer.
            ("late-tempo", [(4 * Q, 90)], scale(0, 32), "T90", "keeps T90 (88 % of the music) and not T120 from bar 1", 0),
            # A tempo after the music's most part: 120 holds, as MIDI has it until then.
            ("late-tempo-at-end", [(30 * Q, 60)], scale(0, 32), "T120", "not T60 from bar 8", 0),
            ("two-at-tick-0", [(0, 100), (0, 60)], scale(0, 16), "T60", None, 0),
            ("halfway", [(0, 120), (16 * Q, 80)], scale(0, 32), "T120", "not T80 from bar 5", 0),
            ("triplets", [(0, 100)], triplets, "T100", None, 0),
            ("outside", [], [(0, Q, 20), (Q, 2 * Q, 120), (2 * Q, 3 * Q, 60), (3 * Q, 4 * Q, 108)],
             "T120", "3 of 4 notes lay outside the keyboard at left octave 4", 0),
            ("never-off", [], [(0, Q, 60), (Q, None, 64)], "T120", "1 note is never switched off", Q),
        ]
        for name, tempos, notes, tempo, warning, end_after in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as d:
                source = os.path.join(d, name + ".mid")
                seconds = song(source, tempos, notes, end_after)
                r = run("import", source)
                self.assertEqual(r.returncode, 0, r.stderr)
                imported = os.path.join(d, name + ".BGX")
                with open(imported, "rb") as f:
                    text = f.read().decode()
                self.assertTrue(text.startswith(f"p:\r\n{tempo}\r\n;\r\n"), text[:20])
                stderr = r.stderr.decode()
                if warning is None:
                    self.assertEqual(stderr, "")
                else:
                    self.assertIn(warning, stderr)
                c = run("check", imported)
                self.assertEqual((c.returncode, c.stdout, c.stderr), (0, b"", b""))
                # A melody of one tempo lasts as long as the original; where the tempo changes,
                # as long as the warning says.
                expected = seconds
                said = re.search(r"plays ([\d.]+) s (longer|shorter)", stderr)
                if said:
                    expected += float(said.group(1)) * (1 if said.group(2) == "longer" else -1)
                self.assertAlmostEqual(duration_ms(imported) / 1000, expected, delta=expected * 0.01)

    def test_triplets_are_12ths_and_notes_on_one_32nd_are_both_kept(self):
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "T.mid")
            # A B C# as 8th triplets, as 16th triplets; a grace note 20 ticks before E.
            notes = [(0, 160, 69), (160, 320, 71), (320, 480, 73),
                     (480, 560, 69), (560, 640, 71), (640, 720, 73), (720, 960, 74),
                     (960, 980, 62), (980, 1440, 64)]
            song(source, [], notes)
            r = run("import", source)
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(d, "T.BGX"), "rb") as f:
                self.assertEqual(f.read(), b"p:\r\nT120\r\n;\r\np:\r\n"
                                           b"O5A12B12O6C+12O5A24B24O6C+24D8O5D32E8.E32\r\n;\r\n")

    def test_transpose_and_left_octave_choose_the_keys(self):
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "K.mid")
            song(source, [], [(0, Q, 60), (Q, 2 * Q, 96)])
            for options, notes in ((["--transpose", "-12"], b"O4C4O7C4"),
                                   (["--transpose", "5"], b"O5F4O6F4"),
                                   (["--left-octave", "5"], b"O5C4O8C4")):
                out = os.path.join(d, "K.BGX")
                r = run("import", "-f", *options, source, "-o", out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read().split(b"\r\n")[4], notes, options)
                left = options[1] if options[0] == "--left-octave" else "4"
                c = run("check", "--left-octave", left, out)
                self.assertEqual((c.returncode, c.stdout), (0, b""), options)

    def test_a_track_without_notes_is_an_error_and_writes_nothing(self):
        with tempfile.TemporaryDirectory() as d:
            source = os.path.join(d, "E.mid")
            song(source, [(0, 100)], [])
            r = run("import", source)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"no notes", r.stderr)
            song(source, [], [(0, Q, 60)])
            r = run("import", "--track", "1", source)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"no notes on track 1", r.stderr)
            self.assertEqual(os.listdir(d), ["E.mid"])


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit palette or RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, idat, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 3), (depth, colour)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    size = 3 if colour == 2 else 1
    stride = width * size
    rows, previous, p = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[p], bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for x in range(stride):
            a = line[x - size] if x >= size else 0
            b = previous[x]
            c = previous[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                guess = a + b - c
                pa, pb, pc = abs(guess - a), abs(guess - b), abs(guess - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        previous = line
        if colour == 3:
            rows.append([palette[v] for v in line])
        else:
            rows.append([tuple(line[i:i + 3]) for i in range(0, stride, 3)])
    return width, height, rows


# A 20-note phrase: a scale up with dots, a triplet, a rest, a note below the keyboard (silent),
# a sharp, a note above it (heard as the top C), over two phrases.
PHRASE = ("p:\nT150\n;\np:\nO4C8D8E8.F16G4A12B12O5C12D2R8\n;\n"
          "p:\nO2C4O5E8F+8G8A8B8O6C8O7D4O6C4G8\n;\n")


TIME_LEFT = 76  # where time starts, right of the names and keys


class Roll(unittest.TestCase):
    env = dict(os.environ, TONVERA_FONT=FONT)

    def roll(self, folder, text, name="R.BGX", extension=".png"):
        path = melody(folder, name, text)
        out = os.path.splitext(path)[0] + extension
        r = run("roll", path, "-o", out, env=self.env)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        return out

    def test_the_phrase_against_its_golden_picture(self):
        with tempfile.TemporaryDirectory() as d:
            out = self.roll(d, PHRASE, "PHRASE.BGX")
            golden = os.path.join(GOLDENS, "roll-phrase.png")
            if os.environ.get("TONVERA_UPDATE_GOLDENS"):
                shutil.copyfile(out, golden)
            if read_png(out) != read_png(golden):
                actual = os.path.join(GOLDENS, "roll-phrase-actual.png")
                shutil.copyfile(out, actual)
                self.fail(f"the roll differs from {golden}; see {actual}")

    def test_keys_take_the_colours_the_editor_shows(self):
        # The editor's white keys at start-up, C to B of its first octave, and a black key.
        _, _, screen = read_png(EDITOR_START)
        editor = [screen[200][28 * (k + 1) - 10] for k in range(7)] + [screen[150][36]]
        with tempfile.TemporaryDirectory() as d:
            _, _, rows = read_png(self.roll(d, PHRASE, "PHRASE.BGX"))
            # The keys beside the names: rows of 14 pixels from the top C (O7C) down, from
            # y 48; the key's box is framed, its fill one pixel in.
            def key(semitones_below_top):
                return rows[48 + 14 * semitones_below_top + 7][8 + 40 + 8]
            # O4C is 36 semitones below O7C; D, E, F, G, A, B above it; C sharp is a black key.
            ours = [key(36 - s) for s in (0, 2, 4, 5, 7, 9, 11)] + [key(35)]
            self.assertEqual(ours, editor)

    def test_svg_is_xml_with_a_bar_for_every_note_heard(self):
        with tempfile.TemporaryDirectory() as d:
            out = self.roll(d, PHRASE, "PHRASE.BGX", ".svg")
            root = ET.parse(out).getroot()
            self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
            texts = [t.text for t in root.iter("{http://www.w3.org/2000/svg}text")]
            # 19 notes and a rest; at tempo 150 a whole note is 1600 ms: 5199 ms and 20 gaps.
            self.assertIn("PHRASE.BGX  T150  19 notes, 1 rest  0:05.2", texts)
            for name in ("O4C", "O5F+", "O7C", "rest", "0:05", "3"):
                self.assertIn(name, texts)
            # Note bars are framed in white; the keyboard's keys at x 48 are framed too.
            bars = [r for r in root.iter("{http://www.w3.org/2000/svg}rect")
                    if r.get("stroke") == "#ffffff" and int(r.get("x")) >= TIME_LEFT]
            self.assertEqual(len(bars), 18)  # 20 notes less the rest and the silent one

    def test_a_long_melody_wraps_into_rows(self):
        notes = ["CDEFGAB"[i % 7] + ("8" if i % 3 else "16") for i in range(2000)]
        text = "p:\nT120\n;\n" + "".join("p:\nO5" + "".join(notes[i:i + 50]) + "\n;\n"
                                          for i in range(0, len(notes), 50))
        with tempfile.TemporaryDirectory() as d:
            width, height, _ = read_png(self.roll(d, text, "LONG.BGX"))
            self.assertLessEqual(width, 1700)
            self.assertGreater(height, 3 * width)
            root = ET.parse(self.roll(d, text, "LONG.BGX", ".svg")).getroot()
            bars = [r for r in root.iter("{http://www.w3.org/2000/svg}rect")
                    if r.get("stroke") == "#ffffff" and int(r.get("x")) >= TIME_LEFT]
            # A note cut by the end of a row is drawn in both rows.
            self.assertGreaterEqual(len(bars), 2000)
            self.assertLess(len(bars), 2100)


def midi_notes(path):
    """(on, off, key) in seconds of every note, in time order."""
    out, sounding, now = [], {}, 0.0
    for m in mido.MidiFile(path):
        now += m.time
        if m.type == "note_on" and m.velocity > 0:
            sounding[m.note] = now
        elif m.type in ("note_on", "note_off") and m.note in sounding:
            out.append((sounding.pop(m.note), now, m.note))
    return sorted(out)


SCORE = ("p:\nT100\n;\np:\nO4C4D8.E16F+12G12A12B2.O5C1C+8R8D-4.E4\n;\n"
         "p:\nC24D24E24F24G24A24O2C4O7E4O5G4A8.B16O6C2\n;\n")


class MusicXml(unittest.TestCase):
    def test_the_score_parses_with_bars_ties_and_tuplets(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", SCORE)
            # 20.5 quarters: 6 bars of 4/4, 7 of 3/4.
            for time_signature, bars in (("4/4", 6), ("3/4", 7)):
                r = run("musicxml", "-f", "--time", time_signature, path)
                self.assertEqual(r.returncode, 0, r.stderr)
                root = ET.parse(os.path.join(d, "S.musicxml")).getroot()
                self.assertEqual((root.tag, root.get("version")), ("score-partwise", "4.0"))
                self.assertIsNotNone(root.find("part-list/score-part/score-instrument"))
                measures = root.findall("part/measure")
                self.assertEqual(len(measures), bars, time_signature)
                divisions = int(root.find("part/measure/attributes/divisions").text)
                beats, beat_type = map(int, time_signature.split("/"))
                for m in measures:
                    total = sum(int(n.find("duration").text) for n in m.findall("note"))
                    self.assertEqual(total, divisions * 4 * beats // beat_type, m.get("number"))
                self.assertEqual(root.find(".//sound").get("tempo"), "100")
                notes = root.findall(".//note")
                self.assertGreater(len([n for n in notes if n.find("tie") is not None]), 0)
                self.assertEqual(len([n for n in notes if n.find("time-modification") is not None]), 9)
                # The dotted D flat from the 11th quarter, tied over the bar line at the 12th in
                # both: its sign on the first note only.
                flat = [n for n in notes if n.findtext("pitch/alter") == "-1"]
                self.assertEqual([n.findtext("accidental") for n in flat], ["flat", None])

    def test_the_clef_follows_the_melody(self):
        with tempfile.TemporaryDirectory() as d:
            for text, sign in (("O4C4D4E4F4G4", "F"), ("O4G4O5C4D4", "G")):
                path = melody(d, "C.BGX", f"p:\n{text}\n;\n")
                self.assertEqual(run("musicxml", "-f", path).returncode, 0)
                root = ET.parse(os.path.join(d, "C.musicxml")).getroot()
                self.assertEqual(root.findtext(".//clef/sign"), sign, text)

    def test_options_out_of_range_or_of_another_command_are_usage_errors(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "U.BGX", "p:\nO4C4\n;\n")
            for args in (["musicxml", "--time", "3/5", path], ["musicxml", "--time", "0/4", path],
                         ["musicxml", "--time", "x", path], ["midi", "--time", "3/4", path],
                         ["import", "--transpose", "97", path], ["wav", "--transpose", "2", path]):
                r = run(*args)
                self.assertEqual(r.returncode, 2, args)
            self.assertEqual(os.listdir(d), ["U.BGX"])

    @unittest.skipUnless(shutil.which("mscore3"), "musescore3 is not installed (scripts/setup.sh)")
    def test_musescore_plays_the_notes_bgx_midi_plays(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", SCORE)
            for time_signature in ("4/4", "3/4"):
                self.assertEqual(run("musicxml", "-f", "--time", time_signature, path).returncode, 0)
                env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=d, HOME=d)
                r = subprocess.run(["mscore3", "-o", os.path.join(d, "MS.mid"),
                                    os.path.join(d, "S.musicxml")], env=env, timeout=120,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertNotIn(b"no instrument", r.stderr)
                # bgx midi without the player's gaps: the times the score writes.
                r = run("midi", "-f", "--sound-time", "0", path, "-o", os.path.join(d, "BGX.mid"))
                self.assertEqual(r.returncode, 0, r.stderr)
                ours, theirs = midi_notes(os.path.join(d, "BGX.mid")), midi_notes(os.path.join(d, "MS.mid"))
                self.assertEqual([k for _, _, k in theirs], [k for _, _, k in ours])
                for (on, off, key), (their_on, their_off, _) in zip(ours, theirs):
                    self.assertAlmostEqual(their_on, on, delta=0.002, msg=key)
                    self.assertAlmostEqual(their_off, off, delta=0.01, msg=key)

    @unittest.skipUnless(shutil.which("musicxml2ly"), "lilypond is not installed (scripts/setup.sh)")
    def test_lilypond_reads_the_score_without_errors(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", SCORE)
            self.assertEqual(run("musicxml", path).returncode, 0)
            r = subprocess.run(["musicxml2ly", "-o", os.path.join(d, "S.ly"),
                                os.path.join(d, "S.musicxml")], timeout=120,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotRegex(r.stderr.decode(), r"(?i)error|warning")
            with open(os.path.join(d, "S.ly")) as f:
                ly = f.read()
            self.assertIn("\\tempo 4=100", ly)
            self.assertIn("\\times 2/3", ly)


class Play(unittest.TestCase):
    def test_the_display_names_the_note_heard_and_its_phrase(self):
        with tempfile.TemporaryDirectory() as d:
            # At tempo 60 each quarter is heard for a second: O4C, a silent O2E, the top key for
            # O7D, a rest in the next phrase.
            path = melody(d, "P.BGX", "p:\nT60\n;\np:\nO4C4O2E4O7D4\n;\np:\nR4\n;\n")
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=os.path.join(d, "raw"))
            pid, fd = pty.fork()
            if pid == 0:
                os.execve(BGX, [BGX, "play", path], env)
            shown = b""
            while True:
                ready, _, _ = select.select([fd], [], [], 10)
                if not ready:
                    break
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                shown += chunk
            _, status = os.waitpid(pid, 0)
            self.assertEqual(os.waitstatus_to_exitcode(status), 0)
            lines = [l.strip() for l in shown.decode().replace("\r", "\n").split("\n")]
            seen = [re.sub(r"^\d:\d\d\.\d / 0:04\.0\s+", "", l) for l in lines if "/ 0:04.0" in l]
            names = [re.sub(r"\s+", " ", s) for s in seen]
            order = list(dict.fromkeys(names))
            self.assertEqual(order, ["O4C phrase 2 of 3", "O2E (silent) phrase 2 of 3",
                                     "O7C phrase 2 of 3", "rest phrase 3 of 3"])

    def test_ctrl_c_fades_out_in_a_few_milliseconds(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "F.BGX", "p:\nO4A1A1A1A1\n;\n")
            raw = os.path.join(d, "raw")
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
            p = subprocess.Popen([BGX, "play", path], env=env, stderr=subprocess.DEVNULL)
            time.sleep(0.6)
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(timeout=5), 130)
            with open(raw, "rb") as f:
                samples = array.array("h", f.read())
            if sys.byteorder == "big":
                samples.byteswap()
            sounding = [i for i, v in enumerate(samples) if v != 0]
            self.assertTrue(sounding)
            last = sounding[-1]
            peak = max(abs(v) for v in samples)
            # The disk driver plays at 44100 Hz or its own rate; 10 ms is at most 480 samples.
            fade = samples[last - 480:last + 1]
            self.assertLess(abs(samples[last]), peak * 0.05)
            # The level falls through the fade: its last part is far below its first.
            self.assertLess(max(abs(v) for v in fade[-60:]), max(abs(v) for v in fade[:120]) / 3)
            # And the tone sounded at full level just before it.
            self.assertGreater(max(abs(v) for v in samples[last - 2000:last - 480]), peak * 0.8)


if __name__ == "__main__":
    BGX = os.path.abspath(sys.argv.pop(1))
    unittest.main()
