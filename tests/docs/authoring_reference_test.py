#!/usr/bin/env python3
"""docs/authoring.md describes everything the code offers a product team.

The reference as committed passes the check; a copy that lacks the row of one name the
code has (a registered host function, a key the engine reads, an event, an exit code, a
layout element, an id of the engine's own texts) fails it, naming that row; a copy with a row the code does not have fails
too.
"""
import pathlib
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
CHECKER = ROOT / "scripts" / "authoring-tables.py"
DOC = ROOT / "docs" / "authoring.md"


def check(doc):
    run = subprocess.run([sys.executable, str(CHECKER), "--check", "--doc", str(doc)],
                         capture_output=True, text=True)
    return run.returncode, run.stdout + run.stderr


def main():
    failures = []
    code, output = check(DOC)
    if code != 0:
        failures.append("the committed reference fails its check:\n" + output)

    text = DOC.read_text(encoding="utf-8")
    cases = [  # (what the copy lacks, the row's first cell, the check's exit code)
        ("a registered host function", "`Lua_HttpPost`", 1),
        ("the uninstaller's own host function", "`Lua_SetUninstallProgress`", 1),
        ("a key the engine reads", "`global_webview2_required`", 1),
        ("a key the engine sets", "`InstallPath`", 1),
        ("an event", "`ZULSE_OnInstall`", 1),
        ("an exit code", "5", 1),
        ("a layout element", "`Progress`", 1),
        ("an engine text id", "`exit_question`", 1),
    ]
    with tempfile.TemporaryDirectory() as folder:
        copy = pathlib.Path(folder) / "authoring.md"
        for what, first, expected in cases:
            rows = [line for line in text.splitlines() if line.startswith("| " + first + " |")]
            if not rows:
                failures.append(f"{what}: the reference has no row {first}")
                continue
            copy.write_text(text.replace(rows[0] + "\n", ""), encoding="utf-8")
            code, output = check(copy)
            if code != expected or first not in output:
                failures.append(f"{what}: without its row the check gave {code}:\n{output}")
        # A row for a name the code does not have.
        stale = "| `Lua_NoSuchFunction` | `hostfiles.h` | a | b | c | d |\n"
        copy.write_text(text.replace("| `Lua_HttpPost` |", stale + "| `Lua_HttpPost` |"), encoding="utf-8")
        code, output = check(copy)
        if code != 1 or "no longer in the code" not in output or "Lua_NoSuchFunction" not in output:
            failures.append(f"a stale row: the check gave {code}:\n{output}")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
