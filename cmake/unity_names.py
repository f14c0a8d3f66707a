#!/usr/bin/env python3
"""Finds file-local names that two sources of one unity batch both define.

A unity batch compiles several .cpp files as one translation unit, so what
each file keeps to itself (an anonymous namespace, a `static` function or
variable, a namespace-scope `const` or `constexpr` variable) meets what the
others keep. The same name twice is either a redefinition error pointing at
a file nobody touched, or, worse, a second overload that silently wins in
the other file. This script reads the batches CMake wrote (one line per
source: "<batch> <path>"), lists every source's file-local names with a light
reading of the text (comments, strings and preprocessor lines dropped, braces
followed), and fails naming each clash and the way out.

    unity_names.py [--regrouped-by-cmake[=benches]] <batches file> <stamp to write on success> <header folder>...

(--regrouped-by-cmake: the batches are the tests' (=benches: the benches'),
grouped whenever cmake runs, so the way out is running it again; a source
that must now compile on its own, by test_batches.py's rule, fails the check
too.)

It also fails on a file-local name that a project header gives a function or
a type in the global namespace (the file's own could answer the other files'
uses), and on a global type two headers define.
"""

import os
import re
import sys
from collections import defaultdict

TOKEN = re.compile(
    r"""(?P<raw>R"(?P<delim>[^()\\\s]{0,16})\((?:.|\n)*?\)(?P=delim)")"""
    r"""|(?P<str>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")"""
    r"""|(?P<chr>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])+')"""
    r"""|(?P<line>//[^\n]*)"""
    r"""|(?P<block>/\*(?:.|\n)*?\*/)"""
    r"""|(?P<ident>[A-Za-z_][A-Za-z0-9_]*)"""
    r"""|(?P<num>[0-9](?:[0-9A-Za-z_.']|[eEpP][+-])*)"""
    r"""|(?P<scope>::)"""
    r"""|(?P<punct>[{}()\[\];=<>,~&*:#])"""
    r"""|(?P<other>\S)""")

KEYWORDS = {
    "alignas", "auto", "bool", "char", "char16_t", "char32_t", "char8_t", "const", "consteval",
    "constexpr", "constinit", "decltype", "double", "explicit", "extern", "float", "friend", "inline",
    "int", "long", "mutable", "noexcept", "operator", "override", "final", "register", "short",
    "signed", "static", "thread_local", "typename", "unsigned", "void", "volatile", "wchar_t",
    "return", "requires",
}


def strip_preprocessor(text):
    out = []
    continued = False
    for line in text.split("\n"):
        directive = continued or line.lstrip().startswith("#")
        continued = directive and line.endswith("\\")
        out.append("" if directive else line)
    return "\n".join(out)


def tokens(text):
    for match in TOKEN.finditer(strip_preprocessor(text)):
        kind = match.lastgroup
        if kind in ("line", "block"):
            continue
        if kind in ("raw", "str", "chr", "num"):
            yield ("lit", "0")
        elif kind == "ident":
            yield ("id", match.group())
        else:
            yield ("p", match.group())


def skip_angles(toks, i):
    """toks[i] is '<': the index after its matching '>' (parentheses respected)."""
    depth = 0
    paren = 0
    while i < len(toks):
        t = toks[i][1]
        if t == "(":
            paren += 1
        elif t == ")":
            paren -= 1
        elif paren == 0 and t == "<":
            depth += 1
        elif paren == 0 and t == ">":
            depth -= 1
            if depth == 0:
                return i + 1
        elif paren == 0 and t in (";", "{", "}"):
            return i
        i += 1
    return i


def declarator_name(head):
    """The declarator's name in a declaration's tokens: the last identifier
    before the first '(' '=' '{' '[' ';' or ':' outside angle brackets, with
    whether it is qualified (a member) and the position of that stop; None
    for an operator."""
    j = 0
    name = None
    qualified = False
    while j < len(head):
        k, t = head[j]
        if t == "<":
            j = skip_angles(head, j)
            continue
        if t == "operator":
            return None
        if t in ("(", "=", "{", "[", ";", ":"):
            break
        if k == "id":
            qualified = j > 0 and head[j - 1][1] == "::"
            name = t
        j += 1
    return name, qualified, j


def without_attributes(decl):
    """decl without [[...]] attributes and alignas(...)."""
    out = []
    i = 0
    while i < len(decl):
        if decl[i][1] == "[" and i + 1 < len(decl) and decl[i + 1][1] == "[":
            depth = 0
            while i < len(decl):
                if decl[i][1] == "[":
                    depth += 1
                elif decl[i][1] == "]":
                    depth -= 1
                    if depth == 0:
                        break
                i += 1
            i += 1
            continue
        out.append(decl[i])
        i += 1
    return out


def is_macro_name(name):
    return name.startswith("Q_") or (name.isupper() and len(name) > 1)


def declared_name(decl, local_scope):
    """The name a namespace-scope declaration introduces when it is file-local:
    anything in an anonymous namespace (local_scope), else a static function or
    variable, or a const/constexpr variable. Type aliases are left out: the same
    alias twice is allowed, a different one fails loudly."""
    decl = without_attributes(decl)
    i = 0
    while i < len(decl) and decl[i][1] == "template":
        i += 1
        if i < len(decl) and decl[i][1] == "<":
            i = skip_angles(decl, i)
    head = decl[i:]
    if not head:
        return None
    first = head[0][1]
    if first in ("using", "typedef", "static_assert", "namespace", "extern", "friend"):
        return None
    if first in ("struct", "class", "union", "enum"):
        j = 1
        if j < len(head) and head[j][1] in ("class", "struct"):
            j += 1
        if local_scope and j < len(head) and head[j][0] == "id":
            nxt = head[j + 1][1] if j + 1 < len(head) else ";"
            if nxt in (";", ":", "final"):
                return head[j][1]
        return None
    is_static = any(t == "static" for _, t in head)
    is_const = any(t in ("const", "constexpr") for _, t in head)
    is_inline = any(t == "inline" for _, t in head)
    found = declarator_name(head)
    if found is None:
        return None
    name, qualified, j = found
    if name is None or qualified or name in KEYWORDS:
        return None
    stop = head[j][1] if j < len(head) else ";"
    if stop == "(":
        if local_scope or is_static:
            return name
        return None
    if local_scope or is_static or (is_const and not is_inline):
        return name
    return None


def macro_statement(toks, i):
    """When toks[i] starts a macro invocation at namespace scope (NAME(...)),
    the index after its ')' and the name it defines (Q_GLOBAL_STATIC's second
    argument, Q_LOGGING_CATEGORY's first), else None."""
    k, t = toks[i]
    if k != "id" or not is_macro_name(t) or i + 1 >= len(toks) or toks[i + 1][1] != "(":
        return None
    depth = 0
    j = i + 1
    args = [[]]
    while j < len(toks):
        tt = toks[j][1]
        if tt == "(":
            depth += 1
            if depth == 1:
                j += 1
                continue
        elif tt == ")":
            depth -= 1
            if depth == 0:
                break
        elif tt == "," and depth == 1:
            args.append([])
            j += 1
            continue
        args[-1].append(toks[j])
        j += 1
    defined = None
    ids = [[x for kk, x in a if kk == "id"] for a in args]
    if t in ("Q_GLOBAL_STATIC", "Q_GLOBAL_STATIC_WITH_ARGS") and len(ids) >= 2 and ids[1]:
        defined = ids[1][-1]
    elif t in ("Q_LOGGING_CATEGORY", "Q_STATIC_LOGGING_CATEGORY") and ids and ids[0]:
        defined = ids[0][-1]
    return j + 1, defined


def scope_kind(decl, extern_block):
    """What the brace after `decl` opens: "anon" (an anonymous namespace),
    "ns" (a named one), `extern_block` for an `extern "C"` block, or "body"
    (a function, class or initialiser)."""
    if decl and decl[0][1] == "namespace":
        return "anon" if len(decl) == 1 else "ns"
    if len(decl) == 2 and decl[0][1] == "extern" and decl[1][0] == "lit":
        return extern_block
    return "body"


def file_local_names(text):
    """The file-local names a source defines at namespace scope."""
    toks = list(tokens(text))
    names = set()
    stack = []  # 'anon', 'ns' or 'body' (a function, class or initialiser)
    decl = []
    i = 0
    while i < len(toks):
        k, t = toks[i]
        at_namespace = all(s in ("anon", "ns") for s in stack)
        if not at_namespace:
            if t == "{":
                stack.append("body")
            elif t == "}":
                stack.pop()
            i += 1
            continue
        if not decl:
            macro = macro_statement(toks, i)
            if macro:
                i, defined = macro
                if defined:
                    names.add(defined)
                if i < len(toks) and toks[i][1] == ";":
                    i += 1
                continue
        if t == "{":
            kind = scope_kind(decl, extern_block="ns")
            if kind == "body":
                name = declared_name(decl, "anon" in stack)
                if name:
                    names.add(name)
            decl = []
            stack.append(kind)
        elif t == "}":
            if stack:
                stack.pop()
            decl = []
        elif t == ";":
            name = declared_name(decl, "anon" in stack)
            if name:
                names.add(name)
            decl = []
        else:
            decl.append((k, t))
        i += 1
    return names


def global_names(text):
    """The functions a header declares in the global namespace, and the types
    it defines there (a class, a struct, an enumeration or an alias)."""
    toks = list(tokens(text))
    names = set()
    types = set()
    stack = []
    decl = []
    for k, t in toks:
        if not all(s in ("anon", "ns", "c") for s in stack):
            if t == "{":
                stack.append("body")
            elif t == "}":
                stack.pop()
            continue
        if t == "{":
            kind = scope_kind(decl, extern_block="c")
            if kind == "body" and all(s == "c" for s in stack):
                name = function_name(decl)
                if name:
                    names.add(name)
                name = defined_type_name(decl)
                if name:
                    types.add(name)
            decl = []
            stack.append(kind)
        elif t == "}":
            if stack:
                stack.pop()
            decl = []
        elif t == ";":
            if all(s == "c" for s in stack):
                name = function_name(decl)
                if name:
                    names.add(name)
                if len(decl) >= 3 and decl[0][1] == "using" and decl[1][0] == "id" and decl[2][1] == "=":
                    types.add(decl[1][1])
            decl = []
        else:
            decl.append((k, t))
    return names, types


def defined_type_name(decl):
    """The name of the class, struct or enumeration whose body follows `decl`."""
    decl = without_attributes(decl)
    i = 0
    while i < len(decl) and decl[i][1] == "template":
        i += 1
        if i < len(decl) and decl[i][1] == "<":
            i = skip_angles(decl, i)
    head = decl[i:]
    if not head or head[0][1] not in ("struct", "class", "union", "enum"):
        return None
    j = 1
    if j < len(head) and head[j][1] in ("class", "struct"):
        j += 1
    if j < len(head) and head[j][0] == "id" and (j + 1 == len(head) or head[j + 1][1] in (":", "final")):
        return head[j][1]
    return None


def function_name(decl):
    decl = without_attributes(decl)
    i = 0
    while i < len(decl) and decl[i][1] == "template":
        i += 1
        if i < len(decl) and decl[i][1] == "<":
            i = skip_angles(decl, i)
    head = decl[i:]
    if not head or head[0][1] in ("using", "typedef", "struct", "class", "enum", "union", "friend",
                                  "static_assert", "namespace", "extern", "static"):
        return None
    found = declarator_name(head)
    if found is None:
        return None
    name, qualified, j = found
    if j < len(head) and head[j][1] == "(" and name and not qualified and name not in KEYWORDS \
            and not is_macro_name(name):
        return name
    return None


def main():
    args = sys.argv[1:]
    regrouped = args[:1] in (["--regrouped-by-cmake"], ["--regrouped-by-cmake=benches"])
    benches = args[:1] == ["--regrouped-by-cmake=benches"]
    if regrouped:
        args = args[1:]
    batches_file, stamp, header_roots = args[0], args[1], args[2:]
    batches = defaultdict(list)
    with open(batches_file, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                batch, path = line.split(" ", 1)
                batches[batch].append(path)
    alone = []
    declared_late = []  # declares a meta-type an earlier source of its batch uses
    if regrouped:
        # The tests' and benches' own rules.
        from test_batches import WORD, bench_stands_alone, meta_type_words, stands_alone
        alone_rule = bench_stands_alone if benches else stands_alone
        for batch, paths in sorted(batches.items()):
            earlier_words = set()
            for path in paths:
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                if alone_rule(text):
                    alone.append((batch, path))
                if meta_type_words(text) & earlier_words:
                    declared_late.append((batch, path))
                earlier_words |= set(WORD.findall(text))
    shared = defaultdict(list)
    type_homes = defaultdict(list)
    for root in header_roots:
        for folder, _, files in sorted(os.walk(root)):
            for name in sorted(files):
                if name.endswith(".h"):
                    path = os.path.join(folder, name)
                    with open(path, encoding="utf-8") as f:
                        functions, types = global_names(f.read())
                    for function in functions:
                        shared[function].append(path)
                    for type_name in types:
                        shared[type_name].append(path)
                        type_homes[type_name].append(path)
    twice = [(name, homes) for name, homes in sorted(type_homes.items()) if len(homes) > 1]
    clashes = []
    shadows = []
    for batch, paths in sorted(batches.items()):
        owners = defaultdict(list)
        for path in paths:
            with open(path, encoding="utf-8") as f:
                for name in sorted(file_local_names(f.read())):
                    owners[name].append(path)
                    if name in shared:
                        shadows.append((batch, name, path, shared[name][0]))
        for name, files in sorted(owners.items()):
            if len(files) > 1:
                clashes.append((batch, name, files))
    if clashes or shadows or twice or alone or declared_late:
        out = sys.stderr
        if declared_late:
            out.write("Sources compiled in a batch now declare a meta-type that a source before them in the batch\n"
                      "uses (its template would be instantiated before the declaration):\n")
            for batch, path in declared_late:
                out.write(f"  {path} (batch {batch})\n")
        if alone:
            if benches:
                out.write("Benches compiled in a batch now have a main of another form, another use of the word main,\n"
                          "a macro or a file-wide using namespace of their own:\n")
            else:
                out.write("Tests compiled in a batch now have a main, a macro or a file-wide using namespace of their\n"
                          "own, which would reach the tests after them:\n")
            for batch, path in alone:
                out.write(f"  {path} (batch {batch})\n")
        if twice:
            out.write("Headers define the same global type; a batch including both fails:\n")
            for name, homes in twice:
                out.write(f"  {name}: {', '.join(homes)}\n")
        if clashes:
            out.write("Sources compiled together in one unity batch define the same file-local name:\n")
            for batch, name, files in clashes:
                out.write(f"  {name}: {', '.join(files)} (batch {batch})\n")
        if shadows:
            out.write("Sources define a file-local name that a header also gives a function or a type; in a unity\n"
                      "batch the other files could reach the file's own:\n")
            for batch, name, path, header in shadows:
                out.write(f"  {name}: {path} (batch {batch}), shared in {header}\n")
        if regrouped:
            out.write("These batches were grouped when cmake last ran; run cmake again and it groups the sources\n"
                      "anew, none of a batch sharing a name and each of these alone (docs/ARCHITECTURE.md,\n"
                      "\"The build\").\n")
        else:
            out.write("Rename the file's own (a name that says what it does there), use the shared one if it does\n"
                      "the same, or, for a file that cannot share a batch, set SKIP_UNITY_BUILD_INCLUSION on it\n"
                      "(docs/ARCHITECTURE.md, \"The build\").\n")
        return 1
    with open(stamp, "w", encoding="utf-8") as f:
        f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
