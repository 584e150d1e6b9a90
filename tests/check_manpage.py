#!/usr/bin/env python3
"""Checks a manual page against the binary it documents.

  check_manpage.py BINARY MANPAGE VERSION [GUIDE]

The usage line is the first line of what `BINARY --help` prints that begins
with "Usage: "; its form is that line less "Usage: " and a leading "./". Its
option lines are those that begin with white space and "-" in the block after
the usage line (past blank lines and an "Options:" heading, up to the next
blank line), such as "  -o,--out DIR   what it does"; an option's tag is the
part before the first run of two spaces.

- The first form of the SYNOPSIS is the usage form, word for word.
- Every option line's tag is an entry of OPTIONS, and OPTIONS has no entry
  beyond those, the options of the usage form, -h/--help and --version. A tag
  may be written with or without a space after its commas ("-o, --out DIR" or
  "-o,--out DIR").
- `BINARY -h` exits with status 0 and prints either
  - what --help prints (shiftsets-heatmap): then an ARGUMENTS section, where
    there is one, has one entry per argument of the first form, in order; or
  - a usage text of its own (shiftsets: the compatible form's four usage lines,
    a fixed text that scripts rely on): then its first line begins with
    "Usage: ", the second SYNOPSIS form is that line less "Usage: " and a
    leading "./", word for word, and ARGUMENTS has one entry per argument of
    that form, in order.
- `BINARY --version` prints the program's name and VERSION, which the title
  line carries too.

- GUIDE, a Markdown file (the README, the renderer's page under docs/), has an
  options table (the first table whose header begins "| option |"): it lists
  the same options as OPTIONS, each with the same value word ("-o DIR",
  "--scale mark|table|run"), so the user's guide and the page cannot drift.

The arguments of a form are its words after the program name that do not
begin with "-". Exits 1 with every difference found.
"""
import os
import re
import subprocess
import sys


def plain(text):
    """Roff text with its font changes and escapes taken out."""
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\-", "-").replace("\\&", "").replace("\\(lq", '"').replace("\\(rq", '"')


def macro_text(line):
    """The text a roff line shows: alternating-font macros join their
    arguments, .B and .I separate them by spaces, other requests show nothing."""
    if not line.startswith("."):
        return plain(line)
    name, _, rest = line[1:].partition(" ")
    args = [m.group(1) if m.group(1) is not None else m.group(2) for m in re.finditer(r'"([^"]*)"|(\S+)', rest)]
    if name in ("B", "I"):
        return plain(" ".join(args))
    if name in ("BR", "RB", "BI", "IB", "IR", "RI"):
        return plain("".join(args))
    return ""


def sections(page):
    """Section name -> its lines."""
    result, current = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            current = line[4:].strip().strip('"')
            result[current] = []
        elif current is not None and not line.startswith('.\\"'):
            result[current].append(line)
    return result


def synopsis_forms(lines):
    forms, words = [], []
    for line in lines + [".br"]:
        if line.strip() == ".br":
            if words:
                forms.append(" ".join(words))
            words = []
            continue
        text = macro_text(line)
        if text:
            words.append(text)
    return [" ".join(form.split()) for form in forms]


def entries(lines):
    """The tag of every .TP entry, as shown."""
    return [" ".join(macro_text(lines[i + 1]).split()) for i, line in enumerate(lines[:-1])
            if line.strip() == ".TP"]


def tag(text):
    """An option tag with the spaces after its commas taken out."""
    return re.sub(r",\s+", ",", text)


def usage_form(line):
    """A usage line less "Usage: " and a leading "./", white space folded."""
    form = " ".join(line[len("Usage: "):].split())
    return form[2:] if form.startswith("./") else form


def arguments(form):
    return [w for w in form.split()[1:] if not w.startswith("-")]


def option_lines(usage_lines, at):
    """The option lines of the block after the usage line usage_lines[at]."""
    rest = usage_lines[at + 1:]
    while rest and (not rest[0].strip() or rest[0].strip() == "Options:"):
        rest = rest[1:]
    block = rest[:next((i for i, line in enumerate(rest) if not line.strip()), len(rest))]
    return [line for line in block if re.match(r"\s+-", line)]


def option_values(text):
    """The (option, value word) pairs of an option tag, such as "-o, --out DIR"
    or "--vmin X, --vmax Y": a value word belongs to the options before it that
    have none yet."""
    pairs, waiting = [], []
    for word in re.split(r"[\s,]+", text.strip()):
        if not word:
            continue
        if re.match(r"--?[A-Za-z]", word):
            waiting.append(word)
        else:
            pairs += [(option, word) for option in waiting]
            waiting = []
    return pairs + [(option, "") for option in waiting]


def guide_options(markdown):
    """The (option, value word) pairs of the first column of the Markdown
    options table; None when there is no such table."""
    lines = markdown.splitlines()
    start = next((i for i, line in enumerate(lines) if re.match(r"\|\s*option\s*\|", line)), None)
    if start is None:
        return None
    pairs = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cell = line.replace("\\|", "\0").split("|")[1].replace("\0", "|")
        for code in re.findall(r"`([^`]*)`", cell):
            pairs += option_values(code)
    return pairs


def run(binary, arg):
    p = subprocess.run([binary, arg], capture_output=True, text=True)
    return p.returncode, p.stdout


def check(binary, manpage, version, guide=None):
    faults = []
    with open(manpage) as f:
        page = f.read()
    parts = sections(page)
    name = os.path.basename(binary)
    status, usage = run(binary, "--help")
    usage_lines = usage.splitlines()
    at = next((i for i, line in enumerate(usage_lines) if line.startswith("Usage: ")), None)
    if status != 0 or at is None:
        return ["%s --help: status %d, no usage line in %r" % (name, status, usage[:160])]
    form = usage_form(usage_lines[at])

    forms = synopsis_forms(parts.get("SYNOPSIS", []))
    if not forms or forms[0] != form:
        faults.append("SYNOPSIS begins %r, the usage text %r" % (forms[0] if forms else "", form))

    usage_options = [tag(re.split(r"\s{2,}", line.strip())[0]) for line in option_lines(usage_lines, at)]
    man_options = [tag(option) for option in entries(parts.get("OPTIONS", []))]
    for option in usage_options:
        if option not in man_options:
            faults.append("OPTIONS lacks %r of the usage text" % option)
    for option in man_options:
        if option not in usage_options and option not in ("-h,--help", "--version") \
                and " %s " % option not in " %s " % form:
            faults.append("OPTIONS has %r, which the usage text does not know" % option)

    short_status, short_usage = run(binary, "-h")
    listed = entries(parts.get("ARGUMENTS", []))
    if short_status != 0:
        faults.append("%s -h exits with status %d" % (name, short_status))
    elif short_usage == usage:
        if "ARGUMENTS" in parts and listed != arguments(form):
            faults.append("ARGUMENTS lists %r, the usage text %r" % (listed, arguments(form)))
    elif not short_usage.startswith("Usage: "):
        faults.append("%s -h prints neither what --help prints nor a usage line: %r" % (name, short_usage[:80]))
    else:
        short_form = usage_form(short_usage.splitlines()[0])
        if len(forms) < 2 or forms[1] != short_form:
            faults.append("the second SYNOPSIS form is %r, the usage line of -h %r"
                          % (forms[1] if len(forms) > 1 else "", short_form))
        if listed != arguments(short_form):
            faults.append("ARGUMENTS lists %r, the usage line of -h %r" % (listed, arguments(short_form)))

    if run(binary, "--version") != (0, "%s %s\n" % (name, version)):
        faults.append("%s --version prints %r, not %r" % (name, run(binary, "--version"), name + " " + version))
    title = next((line for line in page.splitlines() if line.startswith(".TH ")), "")
    if version not in title:
        faults.append("the title line %r lacks the version %s" % (title, version))

    if guide is not None:
        with open(guide) as f:
            listed = guide_options(f.read())
        if listed is None:
            faults.append("%s has no options table" % guide)
        else:
            documented = [pair for entry in entries(parts.get("OPTIONS", [])) for pair in option_values(entry)]
            for option, value in listed:
                if (option, value) not in documented:
                    faults.append("%s lists %r, which OPTIONS does not" % (guide, (option + " " + value).strip()))
            for option, value in documented:
                if (option, value) not in listed:
                    faults.append("%s lacks %r of OPTIONS" % (guide, (option + " " + value).strip()))
    return faults


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    faults = check(*sys.argv[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
