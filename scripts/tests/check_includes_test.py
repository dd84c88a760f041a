"""The include rules' check over small trees: the tree's own rules, and planted includes."""
import contextlib
import glob
import io
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TREE = os.path.normpath(os.path.join(HERE, '..', '..'))
sys.path.insert(0, os.path.join(TREE, 'scripts'))
check_includes = __import__('check-includes')


class IncludeRulesTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        # The tree's own rules, each folder with one source that includes nothing.
        for rules in glob.glob(os.path.join(TREE, '*', 'INCLUDE_RULES')):
            top = os.path.basename(os.path.dirname(rules))
            os.makedirs(os.path.join(self.root, top))
            shutil.copy(rules, os.path.join(self.root, top))
            self.plant(f'{top}/Own.h', '#pragma once\n')

    def plant(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)

    def run_check(self):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            status = check_includes.main(['check-includes.py', self.root])
        return status, err.getvalue()

    def test_includes_of_the_folder_itself_and_of_lower_layers_keep_the_rules(self):
        self.plant('halsvc/Read.cpp', '#include "halsvc/Own.h"\n#include "lld/Own.h"\n#include <vector>\n'
                   '#include "platform/Own.h"\n#include "servers/Own.h"\n#include "Local.h"\n')
        self.assertEqual(self.run_check(), (0, ''))

    def test_an_include_of_a_higher_folder_fails_and_names_its_line(self):
        cases = [('common/diag/Sink.h', 'servers'), ('platform/fs/Root.cpp', 'common'),
                 ('lld/driver/Read.cpp', 'halsvc'), ('tools/sc/Main.cpp', 'hosts'),
                 ('servers/rastermm/Block.h', 'tools'), ('halsvc/Read.cpp', 'hosts')]
        for path, higher in cases:
            with self.subTest(path=path, higher=higher):
                self.plant(path, f'#include "platform/Own.h"\n#include "{higher}/Own.h"\n')
                status, err = self.run_check()
                self.assertEqual(status, 1)
                self.assertIn(f'{path}:2: includes {higher}/', err)
                os.remove(os.path.join(self.root, path))
        self.assertEqual(self.run_check()[0], 0)

    def test_tests_may_reach_what_their_rules_list_for_tests_and_no_further(self):
        self.plant('lld/driver/tests/ScanTest.cpp', '#include "sim/Own.h"\n')
        self.assertEqual(self.run_check(), (0, ''))
        self.plant('lld/driver/Scan.cpp', '#include "sim/Own.h"\n')
        self.assertEqual(self.run_check()[0], 1)
        os.remove(os.path.join(self.root, 'lld/driver/Scan.cpp'))
        self.plant('lld/driver/tests/ScanTest.cpp', '#include "cfgui/Own.h"\n')
        self.assertEqual(self.run_check()[0], 1)

    def test_a_source_folder_without_rules_fails(self):
        self.plant('newfolder/Thing.cpp', '#include "platform/Own.h"\n')
        status, err = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('newfolder/: holds sources but no INCLUDE_RULES', err)

    def test_a_rules_line_that_is_no_folder_fails(self):
        with open(os.path.join(self.root, 'sim', 'INCLUDE_RULES'), 'a') as f:
            f.write('lld halsvc\n')
        status, err = self.run_check()
        self.assertEqual(status, 1)
        self.assertIn('"lld halsvc" is neither a folder nor [tests]', err)


if __name__ == '__main__':
    unittest.main()
