#!/usr/bin/env python3
"""Runs a copy of a program in a folder full of fake system DLLs and fails if any of
them was loaded.

A fake is made of every DLL that the program imports statically and that is not
protected, and of every DLL named with --fake (those the programs delay-load or load at
run time). Each fake exports the names the program imports from it and those of the
real DLL's .def file in --def-dir, each returning 0 with the real export's stdcall
argument size (so that a caller fails rather than crashes), and leaves
"<name>.dll.loaded" when it is loaded.

The program runs under Wine told to prefer a native DLL for those names
(WINEDLLOVERRIDES name=n,b): that is the order Windows uses for a DLL that is no
KnownDLL, where the program's own folder comes first, then System32. Wine's own default
for system DLLs is its builtin copy, which would hide the fault.

Where Wine differs from Windows: Wine's builtin stand-ins for KnownDLLs import other
DLLs through the ordinary search (its user32 imports version.dll, so the fake
version.dll is loaded into every program that imports user32), while Windows takes the
imports of KnownDLLs from the KnownDLLs too. A fake loaded with the program's imports
("static" in its marker) that the program does not import itself is therefore reported
as Wine's doing and not counted; every fake loaded later, and every one the program
imports, is.

    fakedll_test.py --objdump OBJDUMP --cc CC --fake-source fakedll.c --def-dir DIR
                    --protected a,b --fake c,d [--expect-loaded c,d] [--expect-exit N]
                    [--expect-report REGEX] [--driver WINDRIVER --press CLASS:CONTROL ...]
                    -- WINE PROGRAM [ARGUMENT...]

--expect-loaded names the fakes that must be loaded (the check that the test sees a
load); --expect-report sets ZUL_FAKEDLL_REPORT to a file in the folder for the program
to write, which must then match REGEX. Each --press, in order, waits for the program's
window of class CLASS and presses its drawn control CONTROL through accessibility
(the window driver, run from its own folder, so with none of the fakes).
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile


def static_imports(objdump, program):
    """{dll base name (lower case): [imported names, or '@ordinal']}."""
    text = subprocess.run([objdump, "-p", program], check=True, capture_output=True, text=True).stdout
    imports = {}
    current = None
    for line in text.splitlines():
        name = re.match(r"\tDLL Name: (\S+)", line)
        if name:
            current = imports.setdefault(name.group(1).lower().removesuffix(".dll"), [])
            continue
        if current is None:
            continue
        member = re.match(r"\t[0-9a-f]+\s+(\d+)\s+(\S+)", line)
        if member:
            current.append(member.group(2) if member.group(2) != "<none>" else "@" + member.group(1))
        elif not line.strip():
            current = None
    return imports


def def_exports(def_dir, name):
    """{export name: bytes of stdcall arguments} from a system DLL's .def file."""
    path = os.path.join(def_dir, name + ".def")
    if not os.path.exists(path):
        return {}
    exports = {}
    with open(path) as file:
        for line in file:
            words = line.split()
            if words and words[0] not in ("LIBRARY", "EXPORTS"):
                export = re.match(r"(.+?)(?:@(\d+))?$", words[0])
                exports[export.group(1)] = int(export.group(2) or 0)
    return exports


def make_fake(cc, fake_object, folder, name, exports):
    """A fake whose every export returns 0 and removes its stdcall arguments as the real
    one does (exports: {name or '@ordinal': bytes}), so that a caller survives it."""
    stubs = sorted(set(exports.values()))
    assembly = [".text"]
    for size in stubs:
        assembly += [f".globl _FakeReturn{size}", f"_FakeReturn{size}:", "  xorl %eax, %eax", f"  ret ${size}"]
    lines = [f"LIBRARY {name}.dll", "EXPORTS"]
    for export, size in sorted(exports.items()):
        if export.startswith("@"):
            lines.append(f"FakeOrdinal{export[1:]}=FakeReturn{size} {export} NONAME")
        else:
            lines.append(f"{export}=FakeReturn{size}")
    def_path = os.path.join(folder, name + ".def")
    stub_path = os.path.join(folder, name + ".s")
    with open(def_path, "w") as file:
        file.write("\n".join(lines) + "\n")
    with open(stub_path, "w") as file:
        file.write("\n".join(assembly) + "\n")
    subprocess.run([cc, "-shared", "-s", "-o", os.path.join(folder, name + ".dll"), fake_object, stub_path, def_path],
                   check=True)
    os.remove(def_path)
    os.remove(stub_path)


def loaded_fakes(folder, imports):
    """The fakes that count as loaded, by the markers they left."""
    loaded = []
    for entry in sorted(os.listdir(folder)):
        if not entry.lower().endswith(".dll.loaded"):
            continue
        name = entry.lower().removesuffix(".dll.loaded")
        with open(os.path.join(folder, entry)) as marker:
            kind = marker.read()
        if kind == "static" and name not in imports:
            print(f"{name}.dll was loaded with the imports of one of Wine's own DLLs "
                  "(Windows takes those from the KnownDLLs): not counted")
        else:
            loaded.append(name)
    return sorted(loaded)


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def main():
    parser = argparse.ArgumentParser()
    for option in ("--objdump", "--cc", "--fake-source", "--def-dir", "--protected"):
        parser.add_argument(option, required=True)
    parser.add_argument("--fake", default="")
    parser.add_argument("--expect-loaded", default="")
    parser.add_argument("--expect-exit", type=int)
    parser.add_argument("--expect-report")
    parser.add_argument("--driver")
    parser.add_argument("--press", action="append", default=[])
    parser.add_argument("command", nargs="+")
    options = parser.parse_args()
    wine, program, arguments = options.command[0], options.command[1], options.command[2:]

    protected = set(options.protected.split(","))
    imports = static_imports(options.objdump, program)
    fakes = {name: names for name, names in imports.items() if name not in protected}
    for name in filter(None, options.fake.split(",")):
        fakes.setdefault(name, imports.get(name, []))
    for name, names in fakes.items():
        sizes = def_exports(options.def_dir, name)
        fakes[name] = {**{export: sizes.get(export, 0) for export in names}, **sizes}

    with tempfile.TemporaryDirectory(prefix="zul_fakedll_") as folder:
        fake_object = os.path.join(folder, "fakedll.o")
        subprocess.run([options.cc, "-Os", "-c", options.fake_source, "-o", fake_object], check=True)
        for name, exports in fakes.items():
            make_fake(options.cc, fake_object, folder, name, exports)
        os.remove(fake_object)
        copy = os.path.join(folder, os.path.basename(program))
        shutil.copy2(program, copy)

        environment = dict(os.environ)
        overrides = ",".join(sorted(fakes)) + "=n,b"
        environment["WINEDLLOVERRIDES"] = ";".join(filter(None, [os.environ.get("WINEDLLOVERRIDES"), overrides]))
        report = os.path.join(folder, "report.txt")
        environment["ZUL_FAKEDLL_REPORT"] = wine_path(report)
        print(f"fakes of {', '.join(sorted(fakes))} beside {copy}; "
              f"WINEDLLOVERRIDES={environment['WINEDLLOVERRIDES']}")
        failures = []
        program_run = subprocess.Popen([wine, copy] + arguments, cwd=folder, env=environment)
        for press in options.press:
            window, control = press.split(":", 1)
            try:
                driven = subprocess.run([wine, options.driver, "--window", window, "--control", control,
                                         "--timeout", "120000", "--do", "press"], timeout=180).returncode
            except subprocess.TimeoutExpired:
                driven = "time-out"
            if driven != 0:
                failures.append(f"could not press {control} in the window {window} ({driven})")
                program_run.kill()
                break
        try:
            returncode = program_run.wait(timeout=240)
        except subprocess.TimeoutExpired:
            program_run.kill()
            returncode = program_run.wait()
            failures.append("the program did not end")
        print(f"exit code {returncode}")

        loaded = loaded_fakes(folder, imports)
        expected = sorted(filter(None, options.expect_loaded.split(",")))
        if loaded != expected:
            failures.append(f"fakes loaded: {loaded or 'none'}; expected: {expected or 'none'}")
        if options.expect_exit is not None and returncode != options.expect_exit:
            failures.append(f"exit code {returncode}, expected {options.expect_exit}")
        if options.expect_report is not None:
            text = open(report).read() if os.path.exists(report) else ""
            print(f"report: {text!r}")
            if not re.search(options.expect_report, text):
                failures.append(f"the report does not match {options.expect_report!r}")
        for failure in failures:
            print("FAILED: " + failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
