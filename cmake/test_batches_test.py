#!/usr/bin/env python3
"""Checks test_batches.py's grouping of a folder's tests against the names
their test headers define: each case writes a small tests folder, groups it
and compares which tests share a batch."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "test_batches.py")

TEST_BODY = """#include <QTest>
{includes}
{code}
class {name} : public QObject
{{
    Q_OBJECT
}};

QTEST_GUILESS_MAIN({name})
#include "{stem}.moc"
"""

LOCAL_EVALUATE = "namespace {\nint evaluate(int value)\n{\n    return value;\n}\n} // namespace\n"
HEADER_EVALUATE = "#pragma once\n\ninline int evaluate(int value, int scale)\n{\n    return value * scale;\n}\n"
HEADER_INCLUDING = '#pragma once\n\n#include "views/EvaluateSupport.h"\n\ninline int twice(int value)\n{\n    return 2 * value;\n}\n'


class Grouping(unittest.TestCase):
    # (case, headers {path: text}, tests {name: (includes, code)}, the groups
    # of tests expected to share a batch, pairs that must not)
    CASES = [
        ("a name a header another test includes defines",
         {"views/EvaluateSupport.h": HEADER_EVALUATE},
         {"tst_a": ("", LOCAL_EVALUATE), "tst_b": ('#include "EvaluateSupport.h"', "")},
         [], [("tst_a", "tst_b")]),
        ("one header two tests include",
         {"views/EvaluateSupport.h": HEADER_EVALUATE},
         {"tst_a": ('#include "EvaluateSupport.h"', ""), "tst_b": ('#include "views/EvaluateSupport.h"', "")},
         [("tst_a", "tst_b")], []),
        ("two headers defining one name",
         {"views/EvaluateSupport.h": HEADER_EVALUATE, "views/OtherSupport.h": HEADER_EVALUATE},
         {"tst_a": ('#include "EvaluateSupport.h"', ""), "tst_b": ('#include "OtherSupport.h"', "")},
         [], [("tst_a", "tst_b")]),
        ("a header reached through another one",
         {"views/EvaluateSupport.h": HEADER_EVALUATE, "views/TwiceSupport.h": HEADER_INCLUDING},
         {"tst_a": ("", LOCAL_EVALUATE), "tst_b": ('#include "TwiceSupport.h"', "")},
         [], [("tst_a", "tst_b")]),
        ("a header from the tests folder, as the compiler finds it",
         {"ui/EvaluateSupport.h": HEADER_EVALUATE},
         {"tst_a": ("", LOCAL_EVALUATE), "tst_b": ('#include "ui/EvaluateSupport.h"', "")},
         [], [("tst_a", "tst_b")]),
    ]

    def group(self, headers, tests):
        with tempfile.TemporaryDirectory() as root:
            tests_root = os.path.join(root, "tests")
            shared = os.path.join(root, "src")
            os.makedirs(os.path.join(tests_root, "views"))
            os.makedirs(shared)
            for path, text in headers.items():
                os.makedirs(os.path.dirname(os.path.join(tests_root, path)), exist_ok=True)
                with open(os.path.join(tests_root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            for name, (includes, code) in tests.items():
                with open(os.path.join(tests_root, "views", name + ".cpp"), "w", encoding="utf-8") as f:
                    f.write(TEST_BODY.format(includes=includes, code=code, name="T" + name, stem=name))
            listing = subprocess.run([sys.executable, SCRIPT, tests_root, "8", "100000", shared], check=True,
                                     capture_output=True, text=True).stdout
        batch_of = {}
        for line in listing.splitlines():
            batch, path = line.split()
            batch_of[os.path.splitext(os.path.basename(path))[0]] = batch
        return batch_of

    def test_grouping(self):
        for case, headers, tests, together, apart in self.CASES:
            with self.subTest(case):
                batch_of = self.group(headers, tests)
                for group in together:
                    self.assertTrue(all(name in batch_of for name in group), batch_of)
                    self.assertEqual(len({batch_of[name] for name in group}), 1, batch_of)
                for first, second in apart:
                    self.assertFalse(first in batch_of and second in batch_of
                                     and batch_of[first] == batch_of[second], batch_of)


if __name__ == "__main__":
    unittest.main()
