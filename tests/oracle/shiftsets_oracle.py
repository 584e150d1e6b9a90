#!/usr/bin/env python3
"""Literal, deliberately simple reference implementation of the shiftsets run.

Usage: python3 shiftsets_oracle.py zelt_result_dir celltypeorder OGID_file
           srccelltype threshold outputdir maxgenesetsize

Standard library only.  All text is handled as latin-1 so that every byte maps
to one character and string comparison is byte-wise.  Floating-point work is
done in the same order of operations as the tool, so results are bit-equal.
"""

import errno
import math
import os
import re
import struct
import sys

VERSION = "shiftsets 0.1.0"

USAGE = [
    "Usage: ./shiftsets zelt_result_dir celltypeorder OGID_file srccelltype threshold outputdir maxgenesetsize",
    "If your results are in separate cell type-specific directories (as for QUIB), ",
    "please specify a pattern for the result directories where #CELL# ",
    "is used as a placeholder for the cell type name.",
]

# The NaN that x86-64 hardware produces for 0/0 (sign bit set, prints as -nan).
DEFAULT_NAN = struct.unpack(">d", bytes.fromhex("fff8000000000000"))[0]
CAP = 1e8


# ----------------------------------------------------------------------------
# Process control and printing


class Exit(Exception):
    def __init__(self, status):
        Exception.__init__(self, status)
        self.status = status


def _emit(stream, text):
    stream.buffer.write(text.encode("latin-1") + b"\n")
    stream.buffer.flush()


def say(text):
    """One line on standard output, flushed."""
    _emit(sys.stdout, text)


def fatal(text, stream=None):
    """Print one line (standard output unless told otherwise) and end with 1."""
    _emit(stream or sys.stdout, text)
    raise Exit(1)


# ----------------------------------------------------------------------------
# Numbers


def fdiv(a, b):
    """IEEE division as the hardware does it (Python raises on a zero divisor)."""
    if b == 0.0:
        if a != a:
            return a
        if a == 0.0:
            return DEFAULT_NAN
        neg = (math.copysign(1.0, a) < 0) != (math.copysign(1.0, b) < 0)
        return -math.inf if neg else math.inf
    return a / b


def fadd(a, b):
    """a + b with the NaN x86-64 gives: with one NaN operand that one, with two
    the left one, from numbers alone (inf - inf) the default NaN.  Python's own
    + leaves the choice to the C compiler that built the interpreter."""
    if a != a:
        return a
    if b != b:
        return b
    s = a + b
    return DEFAULT_NAN if s != s else s


def excerpt(text):
    """Input text as a message quotes it: after 200 bytes, cut (not inside a
    UTF-8 character) and followed by the ellipsis and the whole length."""
    if len(text) <= 200:
        return text
    cut = 200
    back = 0
    while back < 3 and (ord(text[cut]) & 0xC0) == 0x80:
        cut -= 1
        back += 1
    if (ord(text[cut]) & 0xC0) == 0x80:
        cut = 200
    return text[:cut] + "\xe2\x80\xa6 (%d bytes)" % len(text)


def fmt_g(x):
    """C printf "%g" of a double."""
    if x != x:
        return "-nan" if math.copysign(1.0, x) < 0 else "nan"
    return "%g" % x


_WS = " \t\n\v\f\r"
_HEX_RE = re.compile(r"0[xX]((?:[0-9a-fA-F]+\.?[0-9a-fA-F]*)|(?:\.[0-9a-fA-F]+))([pP][+-]?[0-9]+)?")
_DEC_RE = re.compile(r"((?:[0-9]+\.?[0-9]*)|(?:\.[0-9]+))([eE][+-]?[0-9]+)?")
_NAN_RE = re.compile(r"[nN][aA][nN](\([0-9A-Za-z_]*\))?")
_INF_RE = re.compile(r"[iI][nN][fF]([iI][nN][iI][tT][yY])?")
_INT_RE = re.compile(r"[0-9]+")
LONG_MIN, LONG_MAX = -(1 << 63), (1 << 63) - 1


def _skip_sign(s):
    i = 0
    while i < len(s) and s[i] in _WS:
        i += 1
    neg = False
    if i < len(s) and s[i] in "+-":
        neg = s[i] == "-"
        i += 1
    return i, neg


def parse_double(s):
    """Value of the longest numeric prefix as C's strtod reads it; 0.0 if none."""
    i, neg = _skip_sign(s)
    rest = s[i:]
    m = _INF_RE.match(rest)
    if m:
        v = math.inf
    elif _NAN_RE.match(rest):
        v = math.nan
    else:
        m = _HEX_RE.match(rest)
        if m:
            mant = m.group(1)
            exp = m.group(2) or "p0"
            try:
                v = float.fromhex("0x" + mant + exp)
            except OverflowError:
                v = math.inf
        else:
            m = _DEC_RE.match(rest)
            if not m:
                return 0.0
            v = float(m.group(0))
    return -v if neg else v


def parse_long(s):
    """(value, has_digits) as C's strtol in base 10 reads a prefix."""
    i, neg = _skip_sign(s)
    m = _INT_RE.match(s, i)
    if not m:
        return 0, False
    v = int(m.group(0))
    v = -v if neg else v
    return max(LONG_MIN, min(LONG_MAX, v)), True


def to_int32(v):
    """Wrap an integer into the range of a 32-bit int."""
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= (1 << 31) else v


def parse_int(s):
    return to_int32(parse_long(s)[0])


# ----------------------------------------------------------------------------
# Text input


# Why the last file read_lines could not open could not be opened, as the
# messages print it: ": " and the system's text.
open_error = ""


class Lines(list):
    """A file's lines.  Going through them ends the run at the first line that
    holds a NUL byte, after the lines before it were handled."""

    def __init__(self, lines, path):
        list.__init__(self, lines)
        self.path = path

    def __iter__(self):
        for number, line in enumerate(list.__iter__(self), 1):
            if "\0" in line:
                fatal("NUL byte at line %d of %s" % (number, self.path))
            yield line


def read_lines(path):
    """All lines of a file (split at newlines), or None when it cannot be opened."""
    global open_error
    try:
        with open(path.encode("latin-1"), "rb") as f:
            data = f.read()
    except OSError as e:
        open_error = ": " + os.strerror(e.errno)
        return None
    lines = data.decode("latin-1").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    return Lines(lines, path)


def fields(line):
    """Tab-separated fields; a run of tabs is one separator, leading tabs skipped."""
    return [f for f in line.split("\t") if f != ""]


def can_open(path):
    try:
        fd = os.open(path.encode("latin-1"), os.O_RDONLY)
    except OSError:
        return False
    os.close(fd)
    return True


def resolve(pattern, name):
    return pattern.replace("#CELL#", name, 1)


# ----------------------------------------------------------------------------
# Orthogroup map


class OrthogroupMap:
    def __init__(self):
        self.species = {}      # position -> cell-type name
        self.groups = {}       # orthogroup id -> {cell type: member name}
        self.index = {}        # cell type -> {member name: orthogroup id}

    def read_positions(self, path):
        lines = read_lines(path) or []
        pos = 0
        for line in lines:
            if line == "":
                continue
            self.species[pos] = line
            pos += 1

    def read_groups(self, path):
        lines = read_lines(path)
        if lines is None:
            fatal("Cannot open orthogroup file " + path + open_error)
        current = None
        prev_id = None
        for lineno, line in enumerate(lines, 1):
            if lineno == 1 or line == "":
                continue
            fs = fields(line)
            if not fs:
                continue
            name = fs[0]
            us = name.find("_")
            where = " at line %d of %s" % (lineno, path)
            if us < 2:
                fatal("Bad OG name " + excerpt(name) + where)
            oid = parse_long(name[2:us])[0]
            if not -2 ** 31 <= oid < 2 ** 31:
                fatal("Bad OG name " + excerpt(name) + where)
            if current is None or oid != prev_id:
                current = {}
                self.groups[oid] = current
            prev_id = oid
            if len(fs) > 1:
                self._add_members(fs[1], current, where)
        for oid in sorted(self.groups):
            members = self.groups[oid]
            for ct in sorted(members):
                self.index.setdefault(ct, {})[members[ct]] = oid

    def _add_members(self, text, group, where):
        temp = {}
        for pos, piece in enumerate(text.split(",")):
            if pos not in self.species:
                fatal("No species with id %d%s" % (pos, where))
            if piece != "NONE":
                temp[self.species[pos]] = piece
        group.update(temp)

    def group_of(self, name, celltype):
        oid = self.index.get(celltype, {}).get(name, -1)
        if oid == -1:
            return None
        return self.groups[oid]


# ----------------------------------------------------------------------------
# Cluster nodes and distances


class Node:
    def __init__(self, name="", expr=None):
        self.expr = list(expr or [])
        self.left = None
        self.right = None
        self.parent = None
        self.id = -1
        self.nodeName = name
        self.size = 1
        self.height = 0.0

    def is_leaf(self):
        return self.left is None and self.right is None


def mean_of(v):
    s = 0.0
    for x in v:
        s += x
    return fdiv(s, float(len(v)))


def compute_cc(v1, v2):
    """Magnitude of the correlation, negative when most positions are opposed."""
    m1 = mean_of(v1)
    m2 = mean_of(v2)
    xx = yy = xy = 0.0
    opp = 0
    for i in range(len(v1)):
        d1 = v1[i] - m1
        d2 = v2[i] - m2
        xx += d1 * d1
        yy += d2 * d2
        xy += d1 * d2
        if d1 * d2 < 0:
            opp += 1
    q = fdiv(xy * xy, xx * yy)
    cc = q if (q != q or q < 0) else math.sqrt(q)
    threshold = len(v1) / 2.0
    return -cc if opp > threshold else cc


CITYBLOCK, PEARSON = 0, 1


def profile_distance(kind, a, b):
    if kind == CITYBLOCK:
        s = 0.0
        for e in range(len(a)):
            mx = b[e] if b[e] > a[e] else a[e]
            s += fdiv(math.fabs(a[e] - b[e]), mx)
        return fdiv(s, float(len(a)))
    return (1.0 - compute_cc(a, b)) * 0.5


# ----------------------------------------------------------------------------
# Merge queue: array binary heap, smallest value on top


class Pair:
    __slots__ = ("node1", "node2", "value")

    def __init__(self, n1, n2, v):
        self.node1, self.node2, self.value = n1, n2, v

    def __repr__(self):
        return "Pair(%d,%d,%r)" % (self.node1, self.node2, self.value)


class MergeQueue:
    def __init__(self):
        self.a = []

    def empty(self):
        return not self.a

    def top(self):
        return self.a[0]

    def _sift_up(self, h, x):
        a = self.a
        while h > 0 and a[(h - 1) // 2].value > x.value:
            a[h] = a[(h - 1) // 2]
            h = (h - 1) // 2
        a[h] = x

    def push(self, x):
        self.a.append(x)
        self._sift_up(len(self.a) - 1, x)

    def pop(self):
        a = self.a
        x = a.pop()
        if not a:
            return
        n = len(a)
        h = 0
        while h < (n - 1) // 2:
            r = 2 * h + 2
            s = r - 1 if a[r].value > a[r - 1].value else r
            a[h] = a[s]
            h = s
        if n % 2 == 0 and h == (n - 2) // 2:
            a[h] = a[2 * h + 1]
            h = 2 * h + 1
        self._sift_up(h, x)


# ----------------------------------------------------------------------------
# Agglomerative clustering with group-average linkage and lazy deletion


class Clustering:
    def __init__(self, kind):
        self.kind = kind
        self.threshold = 0.0
        self.backup = {}
        self.dist = []
        self.visited = []
        self.queue = MergeQueue()
        self.live = {}
        self.next_id = 0

    def run(self, attribs, threshold):
        """Cluster the leaves of attribs (name -> Node); returns (live, modules)."""
        self.threshold = threshold
        self.next_id = 0
        for name in sorted(attribs):
            node = attribs[name]
            self.live[self.next_id] = node
            node.id = self.next_id
            self.next_id += 1
        self._pairwise()
        for name in attribs:
            self.backup[name] = attribs[name]
        while len(self.live) > 1:
            if not self._merge_step():
                break
        modules = {}
        for k, nid in enumerate(sorted(self.live)):
            members = set()
            collect_leaf_names(self.live[nid], members)
            modules[k] = sorted(members)
        return self.live, modules

    def distance(self, a, b):
        return profile_distance(self.kind, a, b)

    def _pairwise(self):
        n = len(self.live)
        cnt = 2 * n - 1 if n > 0 else 0
        self.dist = [[-1000.0] * cnt for _ in range(cnt)]
        self.visited = [0] * cnt
        for i in range(n):
            for j in range(i + 1, n):
                d = self.distance(self.live[i].expr, self.live[j].expr)
                self.dist[i][j] = d
                self.dist[j][i] = d
                self.queue.push(Pair(i, j, d))

    def _merge_step(self):
        q = self.queue
        if q.empty():
            return False
        if q.top().value >= self.threshold:
            return False
        while not q.empty() and (self.visited[q.top().node1] or self.visited[q.top().node2]):
            q.pop()
        if q.empty():
            return False
        p = q.top()
        min_dist = p.value
        self.visited[p.node1] = 1
        self.visited[p.node2] = 1
        if p.node1 not in self.live:
            fatal("node1 %d not found in pair %d-%d" % (p.node1, p.node1, p.node2))
        if p.node2 not in self.live:
            fatal("node2 %d not found in pair %d-%d" % (p.node2, p.node1, p.node2))
        c1 = self.live[p.node1]
        c2 = self.live[p.node2]
        c12 = Node()
        c12.left, c12.right = c1, c2
        c1.parent = c12
        c2.parent = c12
        c12.height = min_dist / 2.0
        c12.nodeName = c1.nodeName + "-" + c2.nodeName
        del self.live[p.node1]
        del self.live[p.node2]
        g = self.next_id
        D = self.dist
        for xid in sorted(self.live):
            d = fdiv(float(c1.size) * D[c1.id][xid] + float(c2.size) * D[c2.id][xid],
                     float(c1.size + c2.size))
            D[g][xid] = d
            D[xid][g] = d
            q.push(Pair(xid, g, d))
        c12.id = g
        self.live[g] = c12
        self.next_id += 1
        c12.size = c1.size + c2.size
        if not c1.is_leaf():
            self.backup[c1.nodeName] = c1
        if not c2.is_leaf():
            self.backup[c2.nodeName] = c2
        return True

    def get_root(self):
        if not self.backup:
            fatal("No nodes you fool!!")
        n = self.backup[min(self.backup)]
        while n.parent is not None:
            n = n.parent
        return n


def collect_leaf_names(node, out):
    if node.is_leaf():
        out.add(node.nodeName)
        return
    if node.left is not None:
        collect_leaf_names(node.left, out)
    if node.right is not None:
        collect_leaf_names(node.right, out)


def leaves_left_to_right(node, out):
    if node.is_leaf():
        out.append(node.nodeName)
        return
    leaves_left_to_right(node.left, out)
    leaves_left_to_right(node.right, out)


# ----------------------------------------------------------------------------
# Optimal leaf ordering (direct search over every pair of ends and inner ends)


class OloNode:
    def __init__(self, src):
        self.id = src.id
        self.nodeName = src.nodeName
        self.cost = {}      # end u -> {end w: least total distance}
        self.choice = {}    # pair key -> (leftextreme, rightextreme)
        self.left = OloNode(src.left) if src.left is not None else None
        self.right = OloNode(src.right) if src.right is not None else None


def pair_key(a, b):
    return "%d-%d" % (min(a, b), max(a, b))


def _fill(n, dist):
    if n.left is None and n.right is None:
        n.cost = {n.id: {n.id: 0.0}}
        return
    A, B = n.left, n.right
    _fill(A, dist)
    _fill(B, dist)
    for u in sorted(A.cost):
        for w in sorted(B.cost):
            best = CAP
            choice = (u, w)
            au = A.cost[u]
            bw = B.cost[w]
            for m in sorted(au):
                for k in sorted(bw):
                    score = (dist[m][k] + au[m]) + bw[k]
                    if score < best:
                        best = score
                        choice = (m, k)
            n.cost.setdefault(u, {})[w] = best
            n.cost.setdefault(w, {})[u] = best
            n.choice[pair_key(u, w)] = choice


def _append(n, a, b, out):
    if n.left is None and n.right is None:
        out.append(n.nodeName)
        return
    key = pair_key(a, b)
    if key not in n.choice:
        fatal("No key " + key + " at " + n.nodeName)
    le, re_ = n.choice[key]
    if a in n.left.cost:
        _append(n.left, a, le, out)
        _append(n.right, re_, b, out)
    else:
        _append(n.right, a, re_, out)
        _append(n.left, le, b, out)


def optimal_leaf_order(root, dist, out):
    """Append the leaf names of the tree at root in optimal leaf order to out."""
    r = OloNode(root)
    if r.left is None and r.right is None:
        out.append(r.nodeName)
        return out
    _fill(r, dist)
    best = CAP
    ends = None
    for u in sorted(r.cost):
        for w in sorted(r.cost[u]):
            if r.cost[u][w] < best:
                best = r.cost[u][w]
                ends = (u, w)
    if ends is None:
        leaves_left_to_right(root, out)
        return out
    _append(r, ends[0], ends[1], out)
    return out


# ----------------------------------------------------------------------------
# Expression tables


class ExprTable:
    def __init__(self):
        self.rows = {}
        self.colNames = []

    def read(self, lines):
        count = 0
        for line in lines:
            if line == "":
                continue
            fs = fields(line)
            if count == 0:
                self.colNames.extend(fs[1:])
            elif fs:
                self.rows[fs[0]] = [parse_double(f) for f in fs[1:]]
            count += 1


# ----------------------------------------------------------------------------
# The run


def cell(row, rstyle, col, cstyle, value):
    return "%s||%d\t%s||%d\t%s" % (row, rstyle, col, cstyle, value)


def cannot_write(path, error):
    fatal("Error writing output file %s: %s" % (path, os.strerror(error)), sys.stderr)


def check_replaceable(path):
    """A directory in the way of an output file cannot be replaced by it."""
    p = path.encode("latin-1")
    if os.path.isdir(p) and not os.path.islink(p):
        cannot_write(path, errno.EISDIR)


class OutFile:
    """An output file.  Its lines are kept until the run has made every file;
    then commit() writes them all, so a run that fails changes no file."""

    made = []

    def __init__(self, path):
        self.path = path
        check_replaceable(path)
        self.lines = []
        OutFile.made.append(self)

    def line(self, text):
        self.lines.append(text.encode("latin-1") + b"\n")

    def close(self):
        pass

    @staticmethod
    def commit():
        for f in OutFile.made:
            try:
                with open(f.path.encode("latin-1"), "wb") as out:
                    out.write(b"".join(f.lines))
            except OSError as e:
                cannot_write(f.path, e.errno)


class Run:
    def __init__(self):
        self.mor = OrthogroupMap()
        self.nodeSet = {}
        self.backup = {}
        self.nameID = {}
        self.idName = {}
        self.markID = {}
        self.tables = {}
        self.tablePaths = {}
        self.clusterset = {}
        self.src = ""

    # -- cell-type order
    def read_order(self, ofname, result_dir):
        col = 0
        for line in read_lines(ofname) or []:
            if line == "":
                continue
            fs = fields(line)
            name = fs[0] if fs else ""
            probe = resolve("%s/%s_clusterassign.txt" % (result_dir, name), name)
            if not can_open(probe):
                say("No data found for celltype " + name)
                continue
            self.nameID[name] = col
            self.idName[col] = name
            col += 1
        if not self.nameID:
            fatal("Did not find any cell types in order file: " + ofname)

    # -- name translations
    def source_name(self, locus, celltype, where=""):
        g = self.mor.group_of(locus, celltype)
        if g is None:
            fatal("No region with name " + excerpt(locus) + " in " + celltype + "!" + where)
        hit = g.get(self.src)
        if hit is None:
            fatal("No region representation of " + excerpt(locus) + "in " + self.src + "!" + where)
        return hit

    def name_in(self, locus, celltype, where=""):
        g = self.mor.group_of(locus, self.src)
        if g is None:
            fatal("No region with name " + excerpt(locus) + " in " + self.src + "!" + where)
        hit = g.get(celltype)
        if hit is None:
            fatal("No region representation of " + excerpt(locus) + "in " + celltype + "!" + where)
        return hit

    @staticmethod
    def _named(src, own):
        return excerpt(src) if src == own else "%s (named %s there)" % (excerpt(src), excerpt(own))

    # -- assignments, profiles, expression tables, checks
    def read_data(self, adir):
        if not self.nameID:
            fatal("Did not find any cell types to read data! ")
        values = {}
        freq = {}
        seen_in = {}    # source name -> set of cell-type ids with a line
        dirnames = {}
        for cid in sorted(self.idName):
            ct = self.idName[cid]
            d = resolve(adir, ct)
            dirnames[ct] = d
            say("Looking in directory " + d + " for results for celltype " + ct)
            path = "%s/%s_speciesspecnames_clusterassign.txt" % (d, ct)
            say("...Reading cluster assignments: " + path)
            lines = read_lines(path)
            if lines is None:
                fatal("Cannot open assignment file " + path + open_error)
            first_line = {}
            for lineno, line in enumerate(lines, 1):
                if line == "":
                    continue
                fs = fields(line)
                where = "Bad cluster assignment at line %d of %s: " % (lineno, path)
                if len(fs) < 2:
                    fatal(where + "no second field")
                a, ok = parse_long(fs[1])
                if not ok:
                    fatal(where + "the second field does not begin with an integer")
                if not -2 ** 31 <= a < 2 ** 31:
                    fatal(where + "cluster number beyond the range of int")
                if a < 0:
                    fatal(where + "negative cluster number %d" % a)
                own = fs[0]
                srcname = self.source_name(own, ct, " (line %d of %s)" % (lineno, path))
                if srcname in first_line:
                    fatal("Region %s is listed twice in %s (again at line %d)"
                          % (self._named(srcname, own), path, lineno))
                first_line[srcname] = lineno
                if srcname not in values:
                    values[srcname] = []
                    freq[srcname] = {}
                    seen_in[srcname] = set()
                values[srcname].append(float(a + 1))
                freq[srcname][a] = freq[srcname].get(a, 0) + 1
                seen_in[srcname].add(cid)
        all_ids = set(self.idName)
        left_out = sorted(r for r in values if seen_in[r] != all_ids)
        for r in sorted(values):
            if seen_in[r] != all_ids or len(freq[r]) == 1:
                continue
            node = Node(r, values[r])
            node.size = 1
            self.nodeSet[r] = node
            self.backup[r] = node
        if left_out:
            r = left_out[0]
            missing = self.idName[min(all_ids - seen_in[r])]
            say("Left out %d %s without a cluster assignment in every cell type, such as %s (no line in %s)"
                % (len(left_out), "region" if len(left_out) == 1 else "regions", r, missing))
        say("Found %d loci that change cluster assignment of total %d"
            % (len(self.nodeSet), len(freq)))
        # expression tables
        for cid in sorted(self.idName):
            ct = self.idName[cid]
            path = "%s/%s_exprtab.txt" % (dirnames[ct], ct)
            say("...Reading expression: " + path)
            lines = read_lines(path)
            if lines is None:
                fatal("Cannot open expression table " + path + open_error)
            t = ExprTable()
            t.read(lines)
            self.tables[ct] = t
            self.tablePaths[ct] = path
        say("Read %d different datasets " % len(self.tables))
        nxt = 0
        for cid in sorted(self.idName):
            ct = self.idName[cid]
            for c in self.tables[ct].colNames:
                self.markID["%s_%s" % (ct, c)] = nxt
                nxt += 1
        # everything the output stages need must be there
        for r in sorted(self.nodeSet):
            for cid in sorted(self.idName):
                ct = self.idName[cid]
                own = self.name_in(r, ct, " (orthogroup file %s)" % self.ogPath)
                t = self.tables[ct]
                row = t.rows.get(own)
                who = self._named(r, own)
                if row is None:
                    fatal("Region %s has no row in the expression table of cell type %s: %s"
                          % (who, ct, self.tablePaths[ct]))
                if len(row) < len(t.colNames):
                    fatal("Region %s has only %d of the %d values in the expression table of cell type %s: %s"
                          % (who, len(row), len(t.colNames), ct, self.tablePaths[ct]))

    # -- first output stage
    def _row_block(self, r, i, c, fa, fc, gene_file):
        p = self.backup[r]
        n = len(p.expr)
        if fc is not None:
            fc.line(r + "".join("\t" + fmt_g(p.expr[j]) for j in range(n)))
        for j in range(n):
            v = fmt_g(p.expr[j])
            fa.line(cell(r, 6, self.idName[j], 8, v + "|1|" + v))
        if gene_file or c == 0:
            fa.line("|- MyVspacer1|Spacer")
        for j in range(n):
            ct = self.idName[j]
            t = self.tables[ct]
            row = t.rows[self.name_in(r, ct)]
            for m, mark in enumerate(t.colNames):
                fa.line(cell(r, 6, ct + "_" + mark, 6, fmt_g(row[m]) + "|2"))
            if gene_file:
                if i == 0:
                    fa.line("|- cellmarkerVspacer%d|Spacer" % (j + 1))
            elif c == 0 and i == 0 and j < n - 1:
                fa.line("|- cellmarkerVspacer%d|Spacer" % (j + 1))

    def stage_one(self, threshold, outdir, minsize):
        eng = Clustering(CITYBLOCK)
        live, _modules = eng.run(self.nodeSet, threshold)
        fa = OutFile("%s/all_assign.txt" % outdir)
        fg = OutFile("%s/all_genesets.txt" % outdir)
        fc = OutFile("%s/all_clusterassign.txt" % outdir)
        fc.line("Loci" + "".join("\t" + self.idName[j] for j in sorted(self.idName)))
        c = 0
        for nid in sorted(live):
            ordering = optimal_leaf_order(live[nid], eng.dist, [])
            for i, r in enumerate(ordering):
                self._row_block(r, i, c, fa, fc, False)
            fa.line("|Spacer||%d |-" % c)
            if len(ordering) >= minsize:
                fg.line("Cluster%d\t%s" % (c, "#".join(ordering)))
                self.clusterset[c] = ordering
                fs = OutFile("%s/clusterset%d.txt" % (outdir, c))
                for i, r in enumerate(ordering):
                    self._row_block(r, i, c, fs, None, True)
                fs.close()
            c += 1
        fa.close()
        fg.close()
        fc.close()

    # -- second output stage
    def mean_continuous(self, members):
        out = []
        for cid in sorted(self.idName):
            ct = self.idName[cid]
            t = self.tables[ct]
            for j in range(len(t.colNames)):
                s = 0.0
                for r in members:
                    s = fadd(s, t.rows[self.name_in(r, ct)][j])
                out.append(fdiv(s, float(len(members))))
        return out

    def mean_discrete(self, members):
        out = []
        for cid in sorted(self.idName):
            counts = {}
            for r in members:
                v = int(self.backup[r].expr[cid])
                counts[v] = counts.get(v, 0) + 1
            best_count, best = -1, -1
            for v in sorted(counts):
                if counts[v] > best_count:
                    best_count, best = counts[v], v
            for v in sorted(counts):
                if counts[v] == best_count and v != best:
                    say("Oops found a tie of %d with %d" % (best, v))
                    best = v
            out.append(best)
        return out

    def stage_two(self, outdir):
        path = "%s/ordered_clusterset_means.txt" % outdir
        meanNodes, meanD, sizes = {}, {}, {}
        for k in sorted(self.clusterset):
            g = self.clusterset[k]
            name = "clusterset%d" % k
            mc = self.mean_continuous(g)
            md = self.mean_discrete(g)
            node = Node(name, mc)
            node.size = 1
            meanNodes[name] = node
            meanD[name] = md
            sizes[name] = len(g)
        if not meanNodes:
            say("No nodes you fool!!")
            OutFile(path).close()
            return
        eng = Clustering(PEARSON)
        live, modules = eng.run(meanNodes, 1.0)
        # trees in ascending order of the smallest gene-set name each holds
        trees = sorted((modules[k][0], nid) for k, nid in enumerate(sorted(live)))
        ordering = []
        for _first, nid in trees:
            optimal_leaf_order(live[nid], eng.dist, ordering)
        f = OutFile(path)
        n = len(self.idName)
        for i, s in enumerate(ordering):
            h = meanNodes[s]
            for t in range(n):
                ct = self.idName[t]
                for mark in self.tables[ct].colNames:
                    lab = "%s_%s" % (ct, mark)
                    f.line(cell(s, 8, lab, 8, fmt_g(h.expr[self.markID[lab]]) + "|2"))
                if i == 0:
                    f.line("|- cellmarkerVspacer%d|Spacer" % (t + 1))
            for t in range(n):
                v = meanD[s][t]
                f.line(cell(s, 8, self.idName[t], 8, "%d|1|%d" % (v, v)))
            if i == 0:
                f.line("|- genesetSizeVspacer|Spacer")
            f.line(cell(s, 8, "Size", 8, "%d|3|%d" % (sizes[s], sizes[s])))
        f.close()


FIXED_OUTPUTS = ["all_assign.txt", "all_genesets.txt", "all_clusterassign.txt",
                 "ordered_clusterset_means.txt"]


def make_output_dir(path):
    """Creates the directory, then checks that every file each run writes can
    be put in place, before the clustering."""
    p = path.encode("latin-1")
    error = None
    if path == "":
        error = errno.ENOENT
    else:
        try:
            os.makedirs(p, exist_ok=True)
        except FileExistsError:
            error = errno.ENOTDIR
        except OSError as e:
            error = e.errno
    if error is None and not os.path.isdir(p):
        error = errno.ENOTDIR
    if error is not None:
        fatal("Error creating output directory %s: %s" % (path, os.strerror(error)), sys.stderr)
    for name in FIXED_OUTPUTS:
        check_replaceable("%s/%s" % (path, name))


def run(args):
    if len(args) == 1 and args[0] in ("-h", "--help"):
        for u in USAGE:
            say(u)
        return 0
    if len(args) == 1 and args[0] == "--version":
        say(VERSION)
        return 0
    if len(args) != 7:
        for u in USAGE:
            say(u)
        return 1
    rdir, order, ogfile, src, thr, outdir, minsize = args
    fw = Run()
    OutFile.made = []
    fw.read_order(order, rdir)
    fw.mor.read_positions(order)
    fw.mor.read_groups(ogfile)
    fw.ogPath = ogfile
    fw.src = src
    fw.read_data(rdir)
    make_output_dir(outdir)
    fw.stage_one(parse_double(thr), outdir, parse_int(minsize))
    fw.stage_two(outdir)
    OutFile.commit()
    return 0


def main(argv=None):
    if argv is None:
        argv = [os.fsencode(a).decode("latin-1") for a in sys.argv[1:]]
    try:
        return run(argv)
    except Exit as e:
        return e.status


if __name__ == "__main__":
    sys.exit(main())
