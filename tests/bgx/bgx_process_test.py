#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""bgx as a process: its MIDI read back by mido, the import round trip, outputs that never
overwrite an existing file nor stay behind half written, play on SDL's disk and dummy drivers."""
import io
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

import mido

BGX = None


def run(*args, cwd=None, env=None, preexec_fn=None):
    return subprocess.run([BGX, *args], cwd=cwd, env=env, preexec_fn=preexec_fn,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def melody(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(text.replace("\n", "\r\n").encode())
    return path


def notes_of(midi):
    """(on tick, off tick, key) of each note, and the tempos, in absolute ticks."""
    notes, tempos, sounding, programs = [], [], {}, []
    for track in midi.tracks:
        tick = 0
        for m in track:
            tick += m.time
            if m.type == "set_tempo":
                tempos.append(m.tempo)
            elif m.type == "program_change":
                programs.append(m.program)
            elif m.type == "note_on" and m.velocity > 0:
                sounding[m.note] = tick
            elif m.type in ("note_off", "note_on"):
                notes.append((sounding.pop(m.note), tick, m.note))
    return sorted(notes), tempos, programs


class Midi(unittest.TestCase):
    def test_tempo_notes_and_ticks_read_back_by_mido(self):
        # Durations by the playback rule, in ms; 480 ticks a quarter, so a tick is
        # 60000 / (tempo * 480) ms, and every time is rounded to its nearest tick.
        cases = [
            (120, 500000, [(48, 500), (50, 750), None, (53, 63), (69, 1000)]),
            (200, 300000, [(48, 300), (50, 450), None, (53, 38), (69, 600)]),
        ]
        for tempo, micro, expected in cases:
            with tempfile.TemporaryDirectory() as d:
                # C4, D4., a rest, E+32 (sounds F), then the A of octave 5 as a half note; the
                # note outside the keyboard (O2) sounds nothing and is no MIDI note.
                path = melody(d, "M.BGX", f"p:\nT{tempo}\n;\np:\nO4C4D4.R8E+32O2C4O5A2\n;\n")
                r = run("midi", path)
                self.assertEqual(r.returncode, 0, r.stderr)
                midi = mido.MidiFile(os.path.join(d, "M.mid"))
                self.assertEqual(midi.type, 0)
                self.assertEqual(midi.ticks_per_beat, 480)
                notes, tempos, programs = notes_of(midi)
                self.assertEqual(tempos, [micro])
                self.assertEqual(programs, [80])
                rest = {120: 250, 200: 150}[tempo]
                silent = {120: 500, 200: 300}[tempo]
                got, now = [], 0
                for item in expected:
                    if item is None:
                        now += rest + 5
                        continue
                    key, ms = item
                    got.append((round(now * 1000 * 480 / micro), round((now + ms) * 1000 * 480 / micro), key))
                    now += ms + 5
                    if key == 53:
                        now += silent + 5
                self.assertEqual(notes, got)
                # The track ends after the last gap.
                self.assertEqual(sum(m.time for m in midi.tracks[0]),
                                 round(now * 1000 * 480 / micro))

    def test_a_tempo_after_the_first_note_times_every_note(self):
        # The last tempo times the whole file: written at another before its first note and
        # changed after it, the file gives the bytes of one written at the last tempo alone.
        with tempfile.TemporaryDirectory() as d:
            notes = "p:\nO4C4D4.R8E+32O5A2\n;\n"
            late = melody(d, "LATE.BGX", "p:\nT200\n;\n" + notes + "p:\nT90\n;\n" + notes +
                          "p:\nT120\n;\n")
            plain = melody(d, "PLAIN.BGX", "p:\nT120\n;\n" + notes + notes)
            for command in ("midi", "wav"):
                for output in ("-", None):
                    out = [] if output is None else ["-o", output]
                    a = run(command, late, *out, "--force")
                    b = run(command, plain, *out, "--force")
                    self.assertEqual((a.returncode, b.returncode), (0, 0))
                    if output is None:
                        extension = ".mid" if command == "midi" else ".wav"
                        with open(os.path.join(d, "LATE" + extension), "rb") as f:
                            a_bytes = f.read()
                        with open(os.path.join(d, "PLAIN" + extension), "rb") as f:
                            b_bytes = f.read()
                    else:
                        a_bytes, b_bytes = a.stdout, b.stdout
                    self.assertEqual(a_bytes, b_bytes, f"{command} {output}")

    def test_a_base_between_semitones_adds_one_pitch_bend(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "B.BGX", "p:\nO4A4\n;\n")
            r = run("midi", "--base-frequency", "113", path, "-o", "-")
            self.assertEqual(r.returncode, 0, r.stderr)
            midi = mido.MidiFile(file=io.BytesIO(r.stdout))
            bends = [m for m in midi.tracks[0] if m.type == "pitchwheel"]
            self.assertEqual(len(bends), 1)
            # 113 Hz is 0.466 semitones above A2: 0.466 / 2 of the range above the middle.
            self.assertEqual(bends[0].pitch, 1908)
            self.assertEqual(notes_of(midi)[0][0][2], 57)  # the A of octave 4 at 226 Hz


class RoundTrip(unittest.TestCase):
    def test_a_midi_file_through_import_and_midi_keeps_its_notes(self):
        with tempfile.TemporaryDirectory() as d:
            source = mido.MidiFile(type=1, ticks_per_beat=96)
            conductor = mido.MidiTrack([mido.MetaMessage("set_tempo", tempo=600000, time=0)])
            voice = mido.MidiTrack([mido.Message("program_change", program=0, time=0)])
            # (key, length in ticks at 96 a quarter, rest after it): quarter, eighth, dotted
            # quarter, 16th, half; a chord whose lower note is dropped; a drum note left out.
            tune = [(60, 96, 0), (62, 48, 0), (64, 144, 48), (65, 24, 0), (67, 192, 0)]
            for key, length, rest in tune:
                voice.append(mido.Message("note_on", note=key, velocity=90, time=0))
                if key == 67:
                    voice.append(mido.Message("note_on", note=55, velocity=90, time=0))
                    voice.append(mido.Message("note_on", channel=9, note=36, velocity=90, time=0))
                voice.append(mido.Message("note_off", note=key, velocity=0, time=length))
                if key == 67:
                    voice.append(mido.Message("note_on", note=55, velocity=0, time=0))
                    voice.append(mido.Message("note_off", channel=9, note=36, time=0))
                if rest:
                    voice.append(mido.Message("note_on", note=0, velocity=0, time=rest))
            source.tracks += [conductor, voice]
            source.save(os.path.join(d, "IN.mid"))

            r = run("import", os.path.join(d, "IN.mid"))
            self.assertEqual(r.returncode, 0, r.stderr)
            with open(os.path.join(d, "IN.BGX"), "rb") as f:
                self.assertEqual(f.read(), b"p:\r\nT100\r\n;\r\np:\r\nO5C4D8E4.R8O5F16G2\r\n;\r\n")
            r = run("midi", os.path.join(d, "IN.BGX"), "-o", os.path.join(d, "BACK.mid"))
            self.assertEqual(r.returncode, 0, r.stderr)
            back = mido.MidiFile(os.path.join(d, "BACK.mid"))
            notes, tempos, _ = notes_of(back)
            self.assertEqual(tempos, [600000])
            self.assertEqual([k for _, _, k in notes], [60, 62, 64, 65, 67])
            # At 480 ticks a quarter the lengths come back exactly; each onset is later by the
            # 5 ms gaps of the notes and the rest before it (4 ticks at tempo 100).
            scale = 480 // 96
            onset = 0
            gaps = 0
            for (on, off, key), (k, length, rest) in zip(notes, tune):
                self.assertEqual(off - on, length * scale, key)
                self.assertEqual(on, onset + gaps * 4, key)
                onset += (length + rest) * scale
                gaps += 2 if rest else 1

    def test_import_refuses_what_is_no_midi_file(self):
        with tempfile.TemporaryDirectory() as d:
            bad = os.path.join(d, "BAD.mid")
            with open(bad, "wb") as f:
                f.write(b"MThd\0\0\0\6\0\0\0\1\1\xe0MTrk\0\0\0\4\0\x90\x3c")
            r = run("import", bad)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"BAD.mid", r.stderr)
            self.assertEqual(os.listdir(d), ["BAD.mid"])


class Outputs(unittest.TestCase):
    def test_an_existing_file_is_never_overwritten_without_force(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", "p:\nO4C4\n;\n")
            for command, extension in (("wav", ".wav"), ("midi", ".mid")):
                out = os.path.join(d, "S" + extension)
                with open(out, "wb") as f:
                    f.write(b"keep")
                r = run(command, path)
                self.assertEqual(r.returncode, 1)
                self.assertIn(b"already exists", r.stderr)
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"keep")
                r = run(command, path, "--force")
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    self.assertIn(f.read(4), (b"RIFF", b"MThd"))
            self.assertEqual(sorted(os.listdir(d)), ["S.BGX", "S.mid", "S.wav"])

    def test_standard_output(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", "p:\nO4C4\n;\n")
            r = run("wav", path, "-o", "-")
            self.assertEqual(r.returncode, 0, r.stderr)
            with wave.open(io.BytesIO(r.stdout)) as w:
                self.assertEqual((w.getframerate(), w.getnchannels(), w.getsampwidth()),
                                 (44100, 1, 2))
                self.assertEqual(w.getnframes(), 22271)  # 505 ms
            self.assertEqual(os.listdir(d), ["S.BGX"])

    def test_no_partial_file_after_a_write_error(self):
        with tempfile.TemporaryDirectory() as d:
            # A minute of sound, far beyond a file size limit of 64 kB.
            path = melody(d, "L.BGX", "p:\n" + "O4C1" * 30 + "\n;\n")

            def limit():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (65536, 65536))

            r = run("wav", path, preexec_fn=limit)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"L.wav", r.stderr)
            self.assertEqual(os.listdir(d), ["L.BGX"])

    def test_no_partial_file_after_ctrl_c(self):
        with tempfile.TemporaryDirectory() as d:
            # Eight hours of sound (460 MB at 8000 Hz), in phrases short enough to be read: a
            # render that takes far longer than a loaded machine's delay in noticing its start.
            path = melody(d, "L.BGX", ("p:\n" + "O4C1" * 60 + "\n;\n") * 240)
            p = subprocess.Popen([BGX, "wav", "--rate", "8000", path], stderr=subprocess.PIPE)
            deadline = time.monotonic() + 10
            while not any(n.startswith(".L.wav.") for n in os.listdir(d)):
                self.assertIsNone(p.poll(), "finished before it could be interrupted")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.001)
            p.send_signal(signal.SIGINT)
            self.assertEqual(p.wait(timeout=5), 130)
            p.stderr.close()
            self.assertEqual(os.listdir(d), ["L.BGX"])

    def test_no_file_when_the_input_is_missing_or_a_folder(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ("NONE.BGX", "."):
                r = run("wav", os.path.join(d, name), "-o", os.path.join(d, "X.wav"))
                self.assertEqual(r.returncode, 1)
                self.assertIn(os.path.join(d, name).encode(), r.stderr)
            self.assertEqual(os.listdir(d), [])

    def test_usage_errors_exit_2_and_help_and_version_exit_0(self):
        self.assertEqual(run().returncode, 2)
        self.assertEqual(run("wav").returncode, 2)
        r = run("--help")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"usage: bgx", r.stdout)
        r = run("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(), r"^bgx \(Tonvera\) \d+\.\d+\n$")


class CarefulOutputs(unittest.TestCase):
    def test_import_of_a_fifo_ends_at_once(self):
        with tempfile.TemporaryDirectory() as d:
            fifo = os.path.join(d, "F.mid")
            os.mkfifo(fifo)
            start = time.monotonic()
            r = run("import", fifo)
            self.assertLess(time.monotonic() - start, 5)
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"F.mid: is a FIFO (named pipe), not a regular file", r.stderr)
            self.assertEqual(os.listdir(d), ["F.mid"])

    def test_the_file_size_limit_is_a_message_and_leaves_no_temporary_file(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "L.BGX", "p:\n" + "O4C1" * 30 + "\n;\n")
            # wav -o - streams; midi -o - is made in TMPDIR first.
            many = melody(d, "M.BGX", ("p:\nO4" + "C64" * 80 + "\n;\n") * 60)

            def limit():
                # As the shell's ulimit -f 20 sets it: 20 blocks of 1 kB, the signal left at its
                # default, which would kill the program.
                signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
                resource.setrlimit(resource.RLIMIT_FSIZE, (20 * 1024, 20 * 1024))

            for args in (["wav", path], ["midi", many, "-o", "-"]):
                r = run(*args, preexec_fn=limit, env=dict(os.environ, TMPDIR=d))
                self.assertEqual(r.returncode, 1, args)
                self.assertIn(b"File too large", r.stderr)
                self.assertEqual(sorted(os.listdir(d)), ["L.BGX", "M.BGX"])
                if "-" in args:
                    # The folder that filled up is named, not standard output.
                    self.assertIn(d.encode() + b" (TMPDIR", r.stderr)
                    self.assertEqual(r.stdout, b"")

    def test_force_never_replaces_the_input(self):
        with tempfile.TemporaryDirectory() as d:
            text = "p:\nO4C4\n;\n"
            path = melody(d, "x.BGX", text)
            os.link(path, os.path.join(d, "same.BGX"))
            for command, output in (("wav", "./x.BGX"), ("midi", "same.BGX"),
                                    ("import", "x.BGX")):
                r = run(command, "x.BGX", "-o", output, "--force", cwd=d)
                self.assertEqual(r.returncode, 1, command)
                if command != "import":
                    self.assertIn(b"is the input file", r.stderr)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), text.replace("\n", "\r\n").encode())
            self.assertEqual(sorted(os.listdir(d)), ["same.BGX", "x.BGX"])

    def test_what_is_no_regular_file_is_named_for_what_it_is(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "S.BGX", "p:\nO4C4\n;\n")
            for force in ([], ["--force"]):
                r = run("wav", path, "-o", "/dev/full", *force)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(
                    r.stderr, b"bgx: /dev/full: is a character device, not a regular file\n")
            fifo = os.path.join(d, "F.BGX")
            os.mkfifo(fifo)
            for command in ("check", "info", "wav", "midi"):
                for name, what in ((fifo, b"is a FIFO (named pipe), not a regular file"),
                                   (d, b"is a directory"),
                                   ("/dev/zero", b"is a character device, not a regular file")):
                    r = run(command, name)
                    self.assertEqual(r.returncode, 1, (command, name))
                    self.assertEqual(r.stderr, b"bgx: " + name.encode() + b": " + what + b"\n")
            self.assertEqual(sorted(os.listdir(d)), ["F.BGX", "S.BGX"])


class CheckAndInfo(unittest.TestCase):
    def test_check_prints_file_line_column_and_exits_1_on_problems(self):
        with tempfile.TemporaryDirectory() as d:
            clean = melody(d, "C.BGX", "p:\nT120\n;\np:\nO4C4D4.E+8^R4O5G8\n;\n")
            r = run("check", clean)
            self.assertEqual((r.returncode, r.stdout), (0, b""))
            bad = melody(d, "B.BGX", "p:\nO4C4 x\n;\n")
            r = run("check", bad)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout.decode(),
                             f"{bad}:2:6: error: 'x' is not a command of this MML: it is not read\n"
                             "    2 | O4C4 x\n"
                             "      |      ^\n")

    def test_check_shows_the_line_decoded_with_the_caret_and_the_fix(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "S.BGX")
            # The tab is read as part of the text before it, which starts no command.
            with open(path, "wb") as f:
                f.write("p:どれ\tCDEH;\r\n".encode("cp932"))
            r = run("check", path)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stdout.decode(),
                             f"{path}:1:3: error: 'どれ' inside a phrase is not MML: the reader "
                             "takes its bytes for commands\n"
                             "    1 | p:どれ^ICDEH;\n"
                             "      |   ^~~~\n"
                             f"{path}:1:11: error: 'H' is not a command of this MML: it is not "
                             "read; did you mean B?\n"
                             "    1 | p:どれ^ICDEH;\n"
                             "      |            ^\n"
                             "      |            B\n")

    def test_check_reads_standard_input_and_several_files_in_turn(self):
        with tempfile.TemporaryDirectory() as d:
            clean = melody(d, "C.BGX", "p:\nO4C4\n;\n")
            warned = melody(d, "W.BGX", "p:\nO4C4&\n;\n")
            wrong = melody(d, "E.BGX", "p:\nO4C4H\n;\n")
            missing = os.path.join(d, "NONE.BGX")
            tie = "'&' (a tie) is not read: the note is not tied to the next"
            # A pipe is read once, whatever the reader needs.
            r = subprocess.run([BGX, "check", "-"], input=b"p:\r\nCDEH;\r\n", capture_output=True,
                               timeout=60)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertTrue(r.stdout.decode().startswith(
                "<stdin>:2:4: error: 'H' is not a command of this MML: it is not read; did you "
                "mean B?\n"))
            r = subprocess.run([BGX, "check", clean, "-", warned], input=b"p:\r\nCDE;\r\n",
                               capture_output=True, timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual([l for l in r.stdout.decode().splitlines() if ": warning: " in l],
                             [f"{warned}:2:5: warning: {tie}"])
            self.assertEqual(run("check", "--strict", clean, warned).returncode, 1)
            self.assertEqual(run("check", "--strict", clean).returncode, 0)
            r = run("check", warned, missing, wrong, clean)
            self.assertEqual(r.returncode, 1)
            self.assertIn(f"bgx: {missing}: ".encode(), r.stderr)
            heads = [l for l in r.stdout.decode().splitlines() if not l.startswith(" ")]
            self.assertEqual(heads, [f"{warned}:2:5: warning: {tie}",
                                     f"{wrong}:2:5: error: 'H' is not a command of this MML: it "
                                     "is not read; did you mean B?"])

    def test_check_writes_json_for_editors_and_ci(self):
        with tempfile.TemporaryDirectory() as d:
            first = melody(d, "A.BGX", "p:\nO4D4# E4&\n;\n")
            second = melody(d, "B.BGX", "p:CDE,EGB;\n")
            r = run("check", "--format=json", first, second)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertEqual(json.loads(r.stdout), [
                {"file": first, "line": 2, "column": 3, "endColumn": 6, "severity": "warning",
                 "message": "'D4#' has its sign after the length: it plays as D+4 only because a "
                            "length that is no number is read as 4", "fix": "D+4"},
                {"file": first, "line": 2, "column": 9, "endColumn": 10, "severity": "warning",
                 "message": "'&' (a tie) is not read: the note is not tied to the next"},
                {"file": second, "line": 1, "column": 6, "endColumn": 7, "severity": "error",
                 "message": "',' is not a command of this MML: the rest of the phrase after it is "
                            "not read"},
            ])
            clean = melody(d, "C.BGX", "p:CDE;\n")
            r = run("check", "--format", "json", clean)
            self.assertEqual((r.returncode, json.loads(r.stdout)), (0, []))

    def test_info_midi_and_wav_read_standard_input(self):
        with tempfile.TemporaryDirectory() as d:
            text = "p:\nT90\n;\np:\nO4C4D4.E+8^R4O2G8O6B16\n;\n"
            path = melody(d, "I.BGX", text)
            piped = text.replace("\n", "\r\n").encode()
            for command in (["info"], ["midi"], ["wav", "--rate", "8000"]):
                from_file = run(*command, path, "-o", "-") if command[0] != "info" else run("info", path)
                r = subprocess.run([BGX, *command, "-"], input=piped, capture_output=True,
                                   timeout=60, cwd=d)
                self.assertEqual(r.returncode, 0, r.stderr)
                expected = from_file.stdout
                if command[0] == "info":
                    expected = expected.replace(path.encode(), b"<stdin>")
                self.assertEqual(r.stdout, expected, command)
            # Nothing is left behind, in the folder or the one for temporary files.
            self.assertEqual(os.listdir(d), ["I.BGX"])
            r = subprocess.run([BGX, "info", path, "-"], input=piped, capture_output=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            first, second = r.stdout.decode().split("\n\n")
            self.assertEqual(first.replace(path, "<stdin>") + "\n", second)

    def test_info(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "I.BGX", "p:\nT90\n;\np:\nO4C4D4.E+8^R4O2G8O6B16\n;\n")
            r = run("info", path)
            self.assertEqual(r.returncode, 0, r.stderr)
            # At tempo 90 a whole note is 2666.7 ms: 667 + 1000 + 333 + 667 + 667 + 333 + 167,
            # and seven gaps of 5 ms.
            self.assertEqual(r.stdout.decode(), f"""file:     {path}
phrases:  2
notes:    6 (1 outside the keyboard at left octave 4, silent)
rests:    1
tempo:    90
duration: 0:03.8 (3869 ms)
range:    O2G to O6B
""")


class Play(unittest.TestCase):
    def test_play_sends_the_rendered_samples_to_the_device(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "P.BGX", "p:\nT240\n;\np:\nO4C8E8G8\n;\n")
            raw = os.path.join(d, "device.raw")
            # The disk driver takes the samples at the pace of a real device.
            env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=raw)
            r = run("play", path, env=env)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(run("wav", path).returncode, 0)
            with wave.open(os.path.join(d, "P.wav")) as w:
                rendered = w.readframes(w.getnframes())
            with open(raw, "rb") as f:
                played = f.read()
            # The device writes silence while it waits to start; then it gets the whole render
            # in one piece, then silence. The render's first sample is the first note's onset,
            # where its edge begins: silent itself, the next one not.
            self.assertEqual(rendered[:2], b"\0\0")
            self.assertNotEqual(rendered[2:4], b"\0\0")
            start = next(i for i in range(0, len(played), 2) if played[i:i + 2] != b"\0\0") - 2
            self.assertEqual(played[start:start + len(rendered)], rendered)
            self.assertEqual(played[start + len(rendered):].strip(b"\0"), b"")

    def test_ctrl_c_stops_at_once_and_exits_130(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "P.BGX", "p:\n" + "O4C1" * 20 + "\n;\n")  # 40 s
            env = dict(os.environ, SDL_AUDIODRIVER="dummy")
            p = subprocess.Popen([BGX, "play", path], env=env, stderr=subprocess.DEVNULL)
            time.sleep(0.5)
            p.send_signal(signal.SIGINT)
            start = time.monotonic()
            self.assertEqual(p.wait(timeout=5), 130)
            self.assertLess(time.monotonic() - start, 1.0)

    def test_no_sound_device_is_a_clear_error(self):
        with tempfile.TemporaryDirectory() as d:
            path = melody(d, "P.BGX", "p:\nO4C4\n;\n")
            r = run("play", path, env=dict(os.environ, SDL_AUDIODRIVER="nosuchdriver"))
            self.assertEqual(r.returncode, 1)
            self.assertIn(b"sound", r.stderr)


if __name__ == "__main__":
    BGX = os.path.abspath(sys.argv.pop(1))
    unittest.main()
