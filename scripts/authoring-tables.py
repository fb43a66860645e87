#!/usr/bin/env python3
"""Keeps the tables of docs/authoring.md in step with the code.

    scripts/authoring-tables.py          rewrites the generated tables in place
    scripts/authoring-tables.py --check  exits 1, naming what differs, when the
                                         reference lags the code
    (--doc PATH reads another copy of the reference)

Each table lies between "<!-- BEGIN GENERATED name -->" and "<!-- END GENERATED name -->".
Its first columns come from the code (names, types, the program that reads a key, exit
codes and their comments); the columns after them are written by hand and kept by the
row's name. A row for a name that the code no longer has is dropped; a name new in the
code gets a row whose hand-written cells say "(to be written)", which --check refuses.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
DOC = ROOT / "docs" / "authoring.md"
ENGINE = ROOT / "zulsetup"
TODO = "(to be written)"


def sources(folder, suffixes=(".cpp", ".h")):
    for path in sorted(folder.rglob("*")):
        if path.suffix in suffixes and "duilib" not in path.parts:
            yield path, path.read_text(encoding="utf-8", errors="replace")


def program_of(path):
    parts = path.parts
    if "zuluninstaller" in parts:
        return "uninstaller"
    if "zulinstaller" in parts:
        return "installer"
    return "both"


def host_functions():
    """(name, family) in registration order: the engine's table, then the uninstaller's own."""
    library = (ENGINE / "utility/zulscriptengine/host/hostlibrary.cpp").read_text(encoding="utf-8")
    names = re.findall(r'\{"(Lua_\w+)", HostEntry<', library)
    declared = {}
    for path, text in sources(ENGINE / "utility/zulscriptengine/host", (".h",)):
        for name in re.findall(r"int (Lua_\w+)\(lua_State", text):
            declared[name] = path.name
    rows = [(name, "`" + declared.get(name, "?") + "`") for name in names]
    for path, text in sources(ENGINE):
        for name in re.findall(r'lua_(?:register|setglobal)\([^,]+, "(Lua_\w+)"', text):
            rows.append((name, "uninstaller only"))
    return rows


def host_modules():
    library = (ENGINE / "utility/zulscriptengine/host/hostlibrary.cpp").read_text(encoding="utf-8")
    modules = re.findall(r'\{"(\w+)", Open\w+\}', library)
    return [(name, "module") for name in modules] + [("GLibTab", "global table")]


READS = {"ReadText": "text", "ReadFlag": "boolean", "ReadInteger": "integer",
         "ReadTextTables": "table of text tables"}
WRITES = {"WriteText": "text", "WriteFlag": "boolean"}


def configuration_keys():
    """Every global the engine reads or sets through its configuration table."""
    keys = {}
    for path, text in sources(ENGINE):
        for call, name in re.findall(r'ConfigTable::(\w+)\("(\w+)"', text):
            entry = keys.setdefault(name, {"read": set(), "set": set(), "programs": set()})
            if call in READS:
                entry["read"].add(READS[call])
            elif call in WRITES:
                entry["set"].add(WRITES[call])
            entry["programs"].add(program_of(path))
    rows = []
    for name in sorted(keys, key=str.lower):
        entry = keys[name]
        how = []
        if entry["read"]:
            how.append("read as " + " or ".join(sorted(entry["read"])))
        if entry["set"]:
            how.append("set as " + " or ".join(sorted(entry["set"])))
        rows.append((name, ", ".join(how) or "tested for nil", ", ".join(sorted(entry["programs"]))))
    return rows


def events():
    found = {}
    for path, text in sources(ENGINE):
        for name in re.findall(r'"(ZULSE_\w+)"', text):
            found.setdefault(name, set()).add(program_of(path))
    order = ["BeforeInit", "BeforeInstall", "OnInstall", "BeforeComplete", "AfterComplete",
             "BeforeUninstall", "OnUninstall", "AfterUninstall"]
    rank = {"ZULSE_" + name: i for i, name in enumerate(order)}
    return [(name, ", ".join(sorted(found[name]))) for name in sorted(found, key=lambda n: (rank.get(n, 99), n))]


def exit_codes(header):
    text = (ROOT / header).read_text(encoding="utf-8")
    return [(code, "`" + name + "`", comment.strip())
            for name, code, comment in re.findall(r"(k\w+) = (\d+),\s*// (.*)", text)]


def function_bodies(text, signature):
    """(name captured by `signature`, body) for each definition that matches."""
    for match in re.finditer(signature + r"[^{]*\{\n(.*?)\n\}\n", text, re.S):
        yield match.group(1), match.group(2)


def layout_attributes():
    """The skin's elements and every attribute the toolkit reads of each, from its code."""
    toolkit = ROOT / "zulsetup" / "duilib"
    text = "\n".join(path.read_text(encoding="utf-8") for path in sorted(toolkit.glob("*.cpp")))
    headers = "\n".join(path.read_text(encoding="utf-8") for path in sorted(toolkit.glob("*.h")))
    own, fallback = {}, {}
    for cls, body in function_bodies(text, r"bool (C\w+UI)::SetAttribute\("):
        own[cls] = re.findall(r'name == L"(\w+)"', body)
        base = re.search(r"return (C\w+UI)::SetAttribute", body)
        fallback[cls] = base.group(1) if base else None

    def base_of(cls):
        # A class without a SetAttribute of its own uses its base's, as the header says.
        if cls in own:
            return fallback[cls]
        base = re.search(r"class " + cls + r" : public (C\w+UI)", headers)
        return base.group(1) if base else None

    def names_in(pattern):
        body = re.search(pattern, text, re.S)
        return ", ".join(re.findall(r'name == L"(\w+)"', body.group(1))) if body else ""

    rows = [("Window", names_in(r"::ApplyWindowAttribute\([^{]*\{\n(.*?)\n\}\n"), ""),
            ("Font", names_in(r"bool ApplyFontAttribute\([^{]*\{\n(.*?)\n\}\n"), ""),
            ("Include", "source", "")]
    made = re.findall(r"if \(((?:type == L\"\w+\"(?: \|\| )?)+)\) return new (C\w+UI);", text)
    element = {cls: re.findall(r'L"(\w+)"', names)[0] for names, cls in made}
    for names, cls in made:
        base = base_of(cls)
        rows.append((" / ".join(re.findall(r'L"(\w+)"', names)), ", ".join(own.get(cls, [])) or "none of its own",
                     element.get(base, base or "")))
    return rows


def engine_texts():
    """The engine's own texts: id, the built-in (Chinese) text and its placeholders."""
    text = (ENGINE / "utility/zulscriptengine/core/enginetexts.cpp").read_text(encoding="utf-8")
    rows = []
    for name, chinese in re.findall(r'\{TextId::k\w+, "(\w+)", L"((?:[^"\\]|\\.)*)"\}', text):
        shown = chinese.replace("\\uFF05", "\uFF05").replace("\\r\\n", " ").replace('\\"', '"').replace("|", "\\|")
        placeholders = ", ".join("`{" + p + "}`" for p in dict.fromkeys(re.findall(r"\{(\w+)\}", chinese)))
        rows.append((name, shown, placeholders))
    return rows


TABLES = {
    # name: (rows, generated column titles, hand-written column titles)
    "host-functions": (host_functions, ["Function", "Declared in"],
                       ["Arguments", "Results", "On failure", "Example"]),
    "host-modules": (host_modules, ["Name", "Kind"], ["What it gives"]),
    "configuration-keys": (configuration_keys, ["Key", "The engine", "Program"],
                           ["Default when absent", "Meaning"]),
    "events": (events, ["Event", "Program"], ["When", "Thread", "What it may do"]),
    "engine-texts": (engine_texts, ["Text id", "Built-in text", "Placeholders"], ["Where it shows"]),
    "layout-attributes": (layout_attributes, ["Element", "Its own attributes", "And those of"], []),
    "installer-exit-codes": (lambda: exit_codes("qvpublic/qvbase/base/exitcodes.h"),
                             ["Code", "Name", "Meaning"], []),
    "uninstaller-exit-codes": (lambda: exit_codes("zulsetup/zuluninstaller/uninstallexitcodes.h"),
                               ["Code", "Name", "Meaning"], []),
    "zulpack-exit-codes": (lambda: exit_codes("tools/zulpack/productbuild.h"), ["Code", "Name", "Meaning"], []),
}


def cells(row):
    """The cells of a Markdown table row; "\\|" stays inside a cell."""
    parts = re.split(r"(?<!\\)\|", row.strip())
    return [part.strip() for part in parts[1:-1]]


def render(name, block):
    make, generated, hand = TABLES[name]
    kept = {}
    for line in block.splitlines():
        row = cells(line) if line.startswith("|") else []
        if len(row) == len(generated) + len(hand) and not set(row[0]) <= set("-: "):
            kept[row[0].strip("`")] = row[len(generated):]
    titles = generated + hand
    lines = ["| " + " | ".join(titles) + " |", "|" + "---|" * len(titles)]
    for row in make():
        first = str(row[0])
        name_cell = first if first.isdigit() else "`" + first + "`"
        own = kept.get(first, [TODO] * len(hand))
        lines.append("| " + " | ".join([name_cell] + [str(c) for c in row[1:]] + own) + " |")
    return "\n".join(lines)


def regenerate(text, doc):
    def replace(match):
        name = match.group(1)
        if name not in TABLES:
            raise SystemExit(f"{doc}: unknown generated table '{name}'")
        return f"<!-- BEGIN GENERATED {name} -->\n{render(name, match.group(2))}\n<!-- END GENERATED {name} -->"

    pattern = re.compile(r"<!-- BEGIN GENERATED ([\w-]+) -->\n(.*?)\n?<!-- END GENERATED \1 -->", re.S)
    present = {match.group(1) for match in pattern.finditer(text)}
    missing = sorted(set(TABLES) - present)
    if missing:
        raise SystemExit(f"{doc}: the generated tables {', '.join(missing)} are missing")
    return pattern.sub(replace, text)


def main():
    arguments = sys.argv[1:]
    check = "--check" in arguments
    doc = pathlib.Path(arguments[arguments.index("--doc") + 1]) if "--doc" in arguments else DOC
    text = doc.read_text(encoding="utf-8")
    fresh = regenerate(text, doc)
    if not check:
        doc.write_text(fresh, encoding="utf-8")
        return 0
    problems = []
    old, new = text.splitlines(), fresh.splitlines()
    for line in new:
        if line.startswith("|") and line not in old:
            problems.append("missing or changed in the reference: " + line[:160])
    for line in old:
        if line.startswith("|") and line not in new:
            problems.append("no longer in the code: " + line[:160])
    for line in new:
        if TODO in line:
            problems.append("not described yet: " + line[:160])
    for problem in dict.fromkeys(problems):
        print(f"{doc}: {problem}")
    if problems:
        print("Run scripts/authoring-tables.py and describe the new rows.")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
