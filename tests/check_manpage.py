#!/usr/bin/env python3
"""Checks a manual page against the binary it documents.

  check_manpage.py BINARY MANPAGE VERSION

- The first form of the SYNOPSIS is the first line of the usage text that
  `BINARY --help` prints (less "Usage: " and a leading "./"), word for word.
- Every option line of the usage text ("  --name VALUE   what it does") is an
  entry of OPTIONS with the same value, and OPTIONS has no entry beyond those,
  the options of that first form, -h/--help and --version.
- An ARGUMENTS section, where there is one, has one entry per argument of the
  first form, in the same order.
- The other SYNOPSIS forms work: -h prints what --help prints, and --version
  prints the program's name and VERSION, which the title line carries too.

Exits 1 with every difference found.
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


def run(binary, arg):
    p = subprocess.run([binary, arg], capture_output=True, text=True)
    return p.returncode, p.stdout


def check(binary, manpage, version):
    faults = []
    with open(manpage) as f:
        page = f.read()
    parts = sections(page)
    name = os.path.basename(binary)
    status, usage = run(binary, "--help")
    if status != 0 or not usage.startswith("Usage: "):
        return ["%s --help: status %d, text %r" % (name, status, usage[:80])]
    usage_lines = usage.splitlines()
    usage_form = " ".join(usage_lines[0][len("Usage: "):].split())
    usage_form = usage_form[2:] if usage_form.startswith("./") else usage_form

    forms = synopsis_forms(parts.get("SYNOPSIS", []))
    if not forms or forms[0] != usage_form:
        faults.append("SYNOPSIS begins %r, the usage text %r" % (forms[0] if forms else "", usage_form))

    usage_options = [re.split(r"\s{2,}", line.strip())[0] for line in usage_lines[1:]
                     if re.match(r"\s+-", line)]
    man_options = entries(parts.get("OPTIONS", []))
    for option in usage_options:
        if option not in man_options:
            faults.append("OPTIONS lacks %r of the usage text" % option)
    for option in man_options:
        if option not in usage_options and option not in ("-h, --help", "--version") \
                and " %s " % option not in " %s " % usage_form:
            faults.append("OPTIONS has %r, which the usage text does not know" % option)

    if "ARGUMENTS" in parts:
        arguments = [w for w in usage_form.split()[1:] if not w.startswith("-")]
        if entries(parts["ARGUMENTS"]) != arguments:
            faults.append("ARGUMENTS lists %r, the usage text %r" % (entries(parts["ARGUMENTS"]), arguments))

    if run(binary, "-h") != (0, usage):
        faults.append("%s -h does not print what --help prints" % name)
    if run(binary, "--version") != (0, "%s %s\n" % (name, version)):
        faults.append("%s --version prints %r, not %r" % (name, run(binary, "--version"), name + " " + version))
    title = next((line for line in page.splitlines() if line.startswith(".TH ")), "")
    if version not in title:
        faults.append("the title line %r lacks the version %s" % (title, version))
    return faults


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    faults = check(*sys.argv[1:])
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
