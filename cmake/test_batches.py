#!/usr/bin/env python3
"""Groups the test sources of each folder, or the benches of each kind, into
batches compiled together.

Every test and bench stays an executable of its own; what its sources share (the
precompiled headers' pending templates, the project headers, the helpers'
instantiations) is compiled once a batch instead of once a test. A batch
takes the folder's next source (in name order, into the first batch it fits)
unless that passes the batch's count or bytes, or the source defines a name
one of the batch's sources defines too: a file-local name, a type or a
function of the global namespace, a type declared to the meta-type system,
or an alias of another type (the same alias twice is allowed); nor does a
source whose meta-type declarations name a type a source before it in the
batch mentions. The names a test header defines (a header of the sources'
folder outside the header folders, included from beside the source or from
the folder itself) count for each source including it: a source must not
define them unless it includes that header too, nor include another header
defining them.
A source stands alone when it has a main of its own, a file-wide
`using namespace` other than a literals one (it would reach the files after
it), a macro of its own, or a file-local name a project header gives a
function or a type (unity_names.py's check).

    test_batches.py [--test-kinds <kinds file>] <tests folder> <most files> <most bytes> <header folder>...
    test_batches.py --benches <kinds file> <bench folder> <most files> <most bytes> <header folder>...

Writes one line a batched source to standard output: "<batch> <path>", the
path relative to the tests or bench folder; a source left out compiles as it
is. With --test-kinds ("<test path> <kind>" a line), the tests their folder
leaves alone are batched again among those of the same kind (the libraries
they link), after all the folders' batches. Benches (`bench_*.cpp` of the
folder itself) are grouped by the kind the kinds file gives each ("<bench name> <kind>" a line: the benches of a batch
link the same libraries, as its object brings every member's code into each
executable). A bench's `int main(int argc, char **argv)` is renamed in its
batch (bench/CMakeLists.txt); a bench stands alone when it has no such main,
another use of the word `main`, a file-wide `using namespace` other than a
literals one or a macro of its own.
"""

import os
import re
import sys
from collections import defaultdict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from unity_names import file_local_names, global_names  # noqa: E402

TEST_MAIN = re.compile(r"^QTEST_(GUILESS_|APPLESS_)?MAIN\(", re.M)
OWN_MAIN = re.compile(r"\bint\s+main\s*\(")
USING_NAMESPACE = re.compile(r"^using namespace (?!.*[Ll]iterals;)", re.M)
MACRO = re.compile(r"^\s*#\s*define\b", re.M)
METATYPE = re.compile(r"Q_DECLARE_METATYPE\(\s*([^)]*?)\s*\)")
ALIAS = re.compile(r"^\s*using\s+([A-Za-z_][A-Za-z0-9_]*)\s*=\s*([^;]*);", re.M)


def stands_alone(text):
    """Whether a test source must compile on its own whatever its names: no
    QTEST main, a main of its own, a file-wide `using namespace` other than a
    literals one, or a macro of its own (both would reach the sources after it)."""
    return (not TEST_MAIN.search(text) or bool(OWN_MAIN.search(text)) or bool(USING_NAMESPACE.search(text))
            or bool(MACRO.search(text)))


BENCH_MAIN = re.compile(r"^int main\(int argc, char \*\*argv\)$", re.M)
WORD_MAIN = re.compile(r"\bmain\b")


def bench_stands_alone(text):
    """Whether a bench must compile on its own: its main is not the one form
    its batch renames, the word `main` names something else too (the rename
    would reach it), or it has a file-wide `using namespace` other than a
    literals one or a macro of its own."""
    code = re.sub(r"//[^\n]*|\"(?:\\.|[^\"\\\n])*\"", "", text)
    return (len(BENCH_MAIN.findall(code)) != 1 or len(WORD_MAIN.findall(code)) != 1
            or bool(USING_NAMESPACE.search(text)) or bool(MACRO.search(text)))


def shared_names(header_roots):
    names = set()
    for root in header_roots:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(".h"):
                    with open(os.path.join(folder, name), encoding="utf-8") as f:
                        functions, types = global_names(f.read())
                    names |= functions | types
    return names


WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# Words of a declared meta-type that name no type of ours.
META_TYPE_STOP_WORDS = {"std", "optional", "function", "QList", "QVector", "QHash", "QMap", "QSet", "const", "void"}


def meta_type_words(text):
    """The words naming our types in the source's meta-type declarations: a
    source of the batch before it that uses one of them has the template
    those declarations specialize instantiated already (GCC takes that,
    clang refuses it)."""
    words = set()
    for declared in METATYPE.findall(text):
        words |= set(WORD.findall(declared)) - META_TYPE_STOP_WORDS
    return words


def clashes(batch, names, aliases, headers):
    """Whether a source defining `names`, declaring `aliases` (name to type)
    and including the test headers `headers` (path to the names each defines)
    cannot join `batch`: a name both define, an alias named like a name of the
    other, an alias both declare for different types, or a name one of them
    defines that a test header only the other includes defines too (a header
    both include is compiled once)."""
    batch_names, batch_aliases, batch_headers = batch[0], batch[1], batch[5]
    if batch_names & (names | set(aliases)) or names & set(batch_aliases):
        return True
    if any(batch_aliases.get(name, target) != target for name, target in aliases.items()):
        return True
    mine = set().union(*(defined for header, defined in headers.items() if header not in batch_headers))
    theirs = set().union(*(defined for header, defined in batch_headers.items() if header not in headers))
    return bool(mine & (batch_names | theirs) or theirs & (names | set(aliases)))


def batch_key(folder):
    return re.sub(r"[^A-Za-z0-9]", "_", folder) or "top"


LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def test_headers(path, text, root, shared_roots, found=None):
    """The test headers the source at `path` (its text `text`) includes, from
    beside it or from the tests folder `root` (where the compiler looks next),
    and those they include in turn, each with the names it defines: a header
    of the shared folders is left to their own check."""
    found = {} if found is None else found
    for include in LOCAL_INCLUDE.findall(text):
        for base in (os.path.dirname(path), root):
            header = os.path.normpath(os.path.join(base, include))
            if os.path.isfile(header):
                break
        else:
            continue
        if header in found or any(os.path.commonpath([header, shared]) == shared for shared in shared_roots):
            continue
        with open(header, encoding="utf-8") as f:
            header_text = f.read()
        functions, types = global_names(header_text)
        found[header] = file_local_names(header_text) | functions | types
        test_headers(header, header_text, root, shared_roots, found)
    return found


def first_fit(sources, most_files, most_bytes):
    """The batches of `sources` ((path, names, aliases, bytes, words,
    meta-type words, test headers) in order): each source joins the first
    batch it fits into, else starts one."""
    batches = []  # [names, aliases, bytes, paths, words, test headers]
    for rel, names, aliases, size, words, meta_words, headers in sources:
        for batch in batches:
            if (len(batch[3]) < most_files and batch[2] + size <= most_bytes
                    and not clashes(batch, names, aliases, headers) and not meta_words & batch[4]):
                batch[0] |= names
                batch[1].update(aliases)
                batch[2] += size
                batch[3].append(rel)
                batch[4] |= words
                batch[5].update(headers)
                break
        else:
            batches.append([set(names), dict(aliases), size, [rel], set(words), dict(headers)])
    return batches


def main():
    args = sys.argv[1:]
    kinds = None
    test_kinds = None
    if args[:1] == ["--benches"]:
        with open(args[1], encoding="utf-8") as f:
            kinds = dict(line.split() for line in f if line.strip())
        args = args[2:]
    elif args[:1] == ["--test-kinds"]:
        with open(args[1], encoding="utf-8") as f:
            test_kinds = dict(line.split() for line in f if line.strip())
        args = args[2:]
    root, most_files, most_bytes = args[0], int(args[1]), int(args[2])
    shared = shared_names(args[3:])
    shared_roots = [os.path.abspath(folder) for folder in args[3:]]
    # Sources by group: the tests' folder, the benches' kind.
    by_folder = defaultdict(list)
    if kinds is None:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.startswith("tst_") and name.endswith(".cpp"):
                    rel = os.path.relpath(os.path.join(folder, name), root)
                    by_folder[os.path.dirname(rel)].append(rel)
    else:
        for name in os.listdir(root):
            if name.startswith("bench_") and name.endswith(".cpp") and name[:-4] in kinds:
                by_folder[kinds[name[:-4]]].append(name)
    alone_rule = stands_alone if kinds is None else bench_stands_alone
    prefix = "tst_batch" if kinds is None else "bench_batch"

    lines = []

    def write(key, batches):
        index = 0
        for paths in (batch[3] for batch in batches):
            if len(paths) < 2:
                continue
            for rel in paths:
                lines.append(f"{prefix}_{key}_{index} {rel}")
            index += 1

    # Tests their folder left alone, by the libraries they link: batched
    # together after the folders' own batches.
    left_alone = defaultdict(list)
    for folder in sorted(by_folder):
        sources = []
        for rel in sorted(by_folder[folder]):
            path = os.path.join(root, rel)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            if alone_rule(text):
                continue
            local = file_local_names(text)
            if local & shared:
                continue
            functions, types = global_names(text)
            if kinds is not None:
                functions.discard("main")  # renamed in the batch
            names = local | functions | types | {"meta:" + m for m in METATYPE.findall(text)}
            # An alias may be declared twice for the same type, not for two.
            aliases = {name: " ".join(target.split()) for name, target in ALIAS.findall(text)}
            headers = test_headers(os.path.abspath(path), text, os.path.abspath(root), shared_roots)
            sources.append((rel, names, aliases, os.path.getsize(path), set(WORD.findall(text)), meta_type_words(text),
                            headers))
        batches = first_fit(sources, most_files, most_bytes)
        write(batch_key(folder), batches)
        if test_kinds is not None:
            alone = {batch[3][0] for batch in batches if len(batch[3]) == 1}
            left_alone_here = [source for source in sources if source[0] in alone and source[0] in test_kinds]
            for source in left_alone_here:
                left_alone[test_kinds[source[0]]].append(source)
    for kind in sorted(left_alone):
        write("mixed_" + batch_key(kind), first_fit(left_alone[kind], most_files, most_bytes))
    sys.stdout.write("".join(line + "\n" for line in lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
