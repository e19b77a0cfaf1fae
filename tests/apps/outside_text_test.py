#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Names and arguments that hold terminal controls, given to every program: what the programs
write for people shows them in caret notation, and no ESC byte reaches the terminal; names of
the longest length the system allows work for every output."""
import os
import subprocess
import sys
import tempfile
import unittest

TONVERA = RELPITCH = BGX = None

# Clear the screen, and an OSC 52 sequence that would set the terminal's clipboard.
CONTROLS = b"\x1b[2J\x1b]52;c;SGVsbG8=\x07"
NAME = b"ab" + CONTROLS + b"cd"
SHOWN = b"ab^[[2J^[]52;c;SGVsbG8=^Gcd"
MELODY = b"p:\r\nT120\r\n;\r\np:\r\nO4C4D4x\r\n;\r\n"


def run(program, *args, cwd, env=None):
    return subprocess.run([program, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


class TerminalControls(unittest.TestCase):
    def assertShownNotObeyed(self, r, what):
        self.assertNotIn(b"\x1b", r.stdout + r.stderr, what)
        self.assertNotIn(b"\x07", r.stdout + r.stderr, what)
        self.assertNotIn(b"\xc2\x9b", r.stdout + r.stderr, what)

    def test_bgx_shows_names_values_and_commands_escaped(self):
        with tempfile.TemporaryDirectory() as d:
            folder = d.encode()
            with open(os.path.join(folder, NAME + b".BGX"), "wb") as f:
                f.write(MELODY)
            name = NAME + b".BGX"
            missing = b"missing" + CONTROLS
            cases = [
                ("check of a file with problems", ["check", name], 1, True),
                ("info", ["info", name], 0, True),
                ("a missing file", ["wav", missing], 1, True),
                ("play of a missing file", ["play", missing], 1, True),
                ("import of a missing file", ["import", missing], 1, True),
                ("an output that exists", ["midi", name, "-o", name], 1, True),
                ("an option's value", ["check", "--tempo", CONTROLS, name], 2, True),
                ("an unknown command", [CONTROLS, name], 2, True),
                ("an unknown option", ["check", b"--" + CONTROLS, name], 2, True),
                ("a C1 control in UTF-8", ["info", b"x\xc2\x9b2J"], 1, False),
            ]
            for what, args, code, names_it in cases:
                r = run(BGX, *args, cwd=folder)
                self.assertEqual(r.returncode, code, what)
                self.assertShownNotObeyed(r, what)
                if names_it:
                    self.assertIn(b"^[[2J", r.stdout + r.stderr, what)
            # check names the file in every message, the same way; the source lines shown under
            # the messages start with a blank.
            r = run(BGX, "check", name, cwd=folder)
            lines = [l for l in r.stdout.splitlines() if not l.startswith(b" ")]
            self.assertTrue(lines)
            for line in lines:
                self.assertTrue(line.startswith(SHOWN + b".BGX:"), line)
            # The outputs' bytes are the program's: a melody file made by import is plain MML.
            self.assertEqual(run(BGX, "midi", name, "-o", "m.mid", cwd=folder).returncode, 0)
            r = run(BGX, "import", "m.mid", "-o", NAME + b".out", cwd=folder)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertShownNotObeyed(r, "import")

    def test_relpitch_shows_the_missing_and_present_names_escaped(self):
        with tempfile.TemporaryDirectory() as d:
            folder = d.encode()
            r = run(RELPITCH, NAME, cwd=folder)
            self.assertEqual(r.returncode, 1)
            self.assertShownNotObeyed(r, "missing input")
            self.assertIn(SHOWN, r.stdout)
            with open(os.path.join(folder, NAME), "wb") as f:
                f.write(MELODY)
            open(os.path.join(folder, NAME + b".out"), "wb").close()
            r = run(RELPITCH, NAME, NAME + b".out", cwd=folder)
            self.assertEqual(r.returncode, 1)
            self.assertShownNotObeyed(r, "present output")
            self.assertIn(SHOWN, r.stdout)
            # Converted, the melody text piped out stays as it is.
            r = run(RELPITCH, NAME, NAME + b".BG2", cwd=folder)
            self.assertEqual(r.returncode, 0, r.stdout)
            self.assertShownNotObeyed(r, "conversion")
            self.assertIn(b"C4D4x", r.stdout)

    def test_tonvera_shows_arguments_and_script_words_escaped(self):
        with tempfile.TemporaryDirectory() as d:
            folder = d.encode()
            env = {k: v for k, v in os.environ.items() if not k.startswith("TONVERA_")}
            env["TONVERA_HOST"] = "headless"
            r = run(TONVERA, NAME, cwd=folder, env=env)
            self.assertEqual(r.returncode, 2)
            self.assertShownNotObeyed(r, "an argument")
            self.assertIn(SHOWN, r.stderr)
            r = run(TONVERA, b"--" + CONTROLS, cwd=folder, env=env)
            self.assertEqual(r.returncode, 2)
            self.assertShownNotObeyed(r, "an option")
            script = os.path.join(folder, NAME + b".txt")
            with open(script, "wb") as f:
                f.write(b"wait 10\nkey " + CONTROLS + b"\n")
            env_script = dict(env)
            env_script["TONVERA_SCRIPT"] = script
            r = run(TONVERA, cwd=folder, env={k.encode(): (v if isinstance(v, bytes) else v.encode())
                                               for k, v in env_script.items()})
            self.assertNotEqual(r.returncode, 0)
            self.assertShownNotObeyed(r, "a script's unknown key")
            self.assertIn(b"unknown key", r.stderr)
            self.assertIn(SHOWN, r.stderr)
            # A dump folder that cannot be made.
            env_dump = dict(env)
            env_dump["TONVERA_DUMP"] = b"/dev/null/" + NAME
            r = run(TONVERA, cwd=folder, env={k.encode(): (v if isinstance(v, bytes) else v.encode())
                                               for k, v in env_dump.items()})
            self.assertNotEqual(r.returncode, 0)
            self.assertShownNotObeyed(r, "a dump folder")
            self.assertIn(b"dump folder", r.stderr)
            self.assertIn(SHOWN, r.stderr)


class LongestNames(unittest.TestCase):
    def test_a_252_byte_output_name_works_for_bgx_and_relpitch(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "S.BGX"), "wb") as f:
                f.write(MELODY)
            stem = "n" * 248
            for program, args, out in (
                    (BGX, ["wav", "S.BGX", "-o", stem + ".wav"], stem + ".wav"),
                    (BGX, ["midi", "S.BGX", "-o", stem + ".mid"], stem + ".mid"),
                    (RELPITCH, ["S.BGX", stem + ".BG2"], stem + ".BG2")):
                self.assertEqual(len(out.encode()), 252)
                r = run(program, *args, cwd=d)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertGreater(os.path.getsize(os.path.join(d, out)), 0)
            self.assertEqual(len(os.listdir(d)), 4)


if __name__ == "__main__":
    TONVERA, RELPITCH, BGX = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
