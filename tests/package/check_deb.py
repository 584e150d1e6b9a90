#!/usr/bin/env python3
"""Builds the Debian package of a build tree with CPack and inspects it.

  check_deb.py BUILD_DIR VERSION WORK_DIR

- its name, shiftsets_<VERSION>_<arch>.deb, and its control fields;
- its contents: both programs, their manual pages, the licence as
  /usr/share/doc/shiftsets/copyright and the example data under
  /usr/share/doc/shiftsets/examples;
- its Depends: for every library the programs link (their NEEDED entries,
  found on this system), the Debian package that holds it is there, so the list
  is complete whatever computes it;
- unpacked, the programs run: --version, and the README's example run on the
  packaged examples.
"""

import os
import re
import shutil
import subprocess
import sys

PROGRAMS = ("shiftsets", "shiftsets-heatmap")
DOC = "usr/share/doc/shiftsets"


def run(*cmd, **kw):
    done = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed ({done.returncode}):\n{done.stdout}{done.stderr}")
    return done.stdout


def fail(message):
    sys.exit(f"FAIL: {message}")


def main(build, version, work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    run("cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work)
    arch = run("dpkg", "--print-architecture").strip()
    deb = os.path.join(work, f"shiftsets_{version}_{arch}.deb")
    if not os.path.isfile(deb):
        fail(f"no {os.path.basename(deb)} in {sorted(os.listdir(work))}")

    fields = {f: run("dpkg-deb", "--field", deb, f).strip() for f in ("Package", "Version", "Architecture", "Depends")}
    expected = {"Package": "shiftsets", "Version": version, "Architecture": arch}
    for field, value in expected.items():
        if fields[field] != value:
            fail(f"{field} is {fields[field]!r}, not {value!r}")

    contents = {line.split()[-1].removeprefix("./").rstrip("/") for line in run("dpkg-deb", "--contents", deb).splitlines()}
    wanted = [f"usr/bin/{p}" for p in PROGRAMS] + [f"usr/share/man/man1/{p}.1" for p in PROGRAMS]
    wanted += [f"{DOC}/copyright", f"{DOC}/examples/celltype_order.txt", f"{DOC}/examples/orthogroups.txt"]
    wanted += [f"{DOC}/examples/results/{c}/{c}_{kind}.txt" for c in ("liver", "heart", "brain")
               for kind in ("speciesspecnames_clusterassign", "exprtab")]
    missing = [f for f in wanted if f not in contents]
    if missing:
        fail(f"the package lacks {', '.join(missing)}")
    stray = [f for f in contents if f not in ("", "usr") and not f.startswith("usr/")]
    if stray:
        fail(f"the package installs outside /usr: {', '.join(stray)}")

    root = os.path.join(work, "root")
    run("dpkg-deb", "-x", deb, root)
    with open(os.path.join(root, DOC, "copyright")) as f:
        if "Permission is hereby granted" not in f.read():
            fail("copyright does not hold the licence")

    # Every library a program links, by the package that holds it here.
    depends = {re.split(r"[ (]", d.strip())[0] for d in fields["Depends"].split(",")}
    for program in PROGRAMS:
        exe = os.path.join(root, "usr", "bin", program)
        for line in run("ldd", exe).splitlines():
            m = re.match(r"\s*(\S+) => (/\S+)", line)
            if not m:
                continue
            owner = subprocess.run(["dpkg", "-S", os.path.realpath(m.group(2))], capture_output=True, text=True)
            if owner.returncode != 0:
                owner = subprocess.run(["dpkg", "-S", m.group(2)], capture_output=True, text=True)
            if owner.returncode != 0:
                fail(f"{program} links {m.group(1)}, which no Debian package holds here")
            package = owner.stdout.split(":")[0]
            # Libraries that Cairo brings along are its own dependencies; the
            # program's are those it names itself (NEEDED).
            if m.group(1) in needed(exe) and package not in depends:
                fail(f"{program} needs {m.group(1)} of {package}, which Depends ({fields['Depends']}) lacks")
        printed = run(exe, "--version")
        if printed != f"{program} {version}\n":
            fail(f"{program} --version printed {printed!r}")

    ex = os.path.join(root, DOC, "examples")
    out = os.path.join(work, "example_run")
    run(os.path.join(root, "usr", "bin", "shiftsets"), "--results", f"{ex}/results/#CELL#", "--order",
        f"{ex}/celltype_order.txt", "--orthogroups", f"{ex}/orthogroups.txt", "--source", "liver", "--threshold",
        "0.2", "--min-size", "5", "-o", out)
    for name in ("all_assign.txt", "all_genesets.txt", "summary.json"):
        if not os.path.isfile(os.path.join(out, name)):
            fail(f"the example run on the packaged examples wrote no {name}")
    shutil.rmtree(work)
    print(f"{os.path.basename(deb)}: Depends: {fields['Depends']}")


def needed(exe):
    return set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.+?)\]", run("readelf", "-d", exe)))


if __name__ == "__main__":
    main(*sys.argv[1:])
